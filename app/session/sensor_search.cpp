// Sensor search and initialisation: which configuration a play start uses, the identity
// check every path runs, the recent-list search and the I2C scan matched against the
// sensor library.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/config/settings_file.h"
#include "app/session/app_text.h"
#include "app/session/camera_session.h"
#include "zq_status.h"

namespace {

// One bus answer from the scan: the address that acknowledged and the pin value (3 down to 0) that
// was driving the power lines at the time. The match loop compares both against a record's SlaveID
// and pin.
struct ScanEntry {
  uint8_t address;
  int pin;
};

// Cap on scan answers. Both scan loops stop once this many are found. A full list also skips the
// "no sensor" checks, so the library match still runs over what was found.
constexpr size_t kMaxScanEntries = 32;

// A config counts as usable only when its main register list holds words. An empty or zeroed
// config fails here, which lets a full search fall through to the recent list and the scan.
bool HasParaList(const SensorConfig& c) { return !SensorConfigListWords(c, kParaList).empty(); }

// Addresses the scan leaves alone: the focus drivers' and the EEPROMs'.
bool ScanSkips(int address) { return address == 0x18 || address == 0x1C || (address >= 0xA0 && address <= 0xA8); }

// The pin-level code of a pin value: camera 1 drives PWDN and RESET at the pin's levels
// and PWDN2 at the opposite of PWDN; camera 2 swaps the two power-down lines.
uint8_t CodeOf(int pin, int otherPinBit0, int camera) {
  // Bit 1 of the pin always stays bit 1 of the code. Bit 0 goes to bit 2 for camera 1 and to bit 0
  // otherwise, and the remaining bit takes the inverse of otherPinBit0. Example: pin 2 with
  // otherPinBit0 0 gives 1|2|0 = 3 for camera 1, and 0|2|4 = 6 for the other camera.
  const int b0 = pin & 1, b1 = (pin >> 1) & 1;
  if (camera == 1) return static_cast<uint8_t>((otherPinBit0 ^ 1) | b1 << 1 | b0 << 2);
  return static_cast<uint8_t>(b0 | b1 << 1 | (otherPinBit0 ^ 1) << 2);
}

// fmt must take exactly one int conversion. The millisecond count is narrowed to int for it, and
// the text is cut at 95 characters.
std::string TimeUsed(const char* fmt, uint32_t ms) {
  char buf[96];
  snprintf(buf, sizeof(buf), fmt, static_cast<int>(ms));
  return buf;
}

}  // namespace

// Under multi-camera mode, when the config of the other camera index has a list, the inverted bit
// comes from that config's pin rather than from cfg's own. Outside that mode, or when the other
// config has no list, cfg's pin supplies every bit.
uint8_t CameraSession::PinLevelCode(const SensorConfig& cfg, int camera) const {
  const SensorConfig& other = camera == 1 ? m_SensorCam1 : m_SensorCam2;
  const bool useOther = m_Settings.normal.MultiCamMode != 0 && HasParaList(other);
  return CodeOf(cfg.pin, (useOther ? other.pin : cfg.pin) & 1, camera == 1 ? 1 : 0);
}

// Mode 10 (behind the UART) and a config with either mask zero pass without any read. Otherwise
// both flag registers are read, and either one matching is enough. Example: FlagMask 0xFF and
// FlagData 0x56 match a reading of 0x1256, since 0x1256 & 0xFF = 0x56.
int CameraSession::CheckSensorFlags(const SensorConfig& cfg) {
  if (cfg.mode == 10 || cfg.FlagMask == 0 || cfg.FlagMask1 == 0) return 1;
  const uint8_t slave = static_cast<uint8_t>(cfg.SlaveID), mode = static_cast<uint8_t>(cfg.mode);
  uint16_t v0 = 0, v1 = 0;
  const bool r0 = m_Sdk.ReadSensorReg(slave, static_cast<uint16_t>(cfg.FlagReg), &v0, mode, m_nDeviceId) == 1;
  const bool r1 = m_Sdk.ReadSensorReg(slave, static_cast<uint16_t>(cfg.FlagReg1), &v1, mode, m_nDeviceId) == 1;
  // A register that could not be read matches nothing.
  const bool m0 = r0 && (v0 & cfg.FlagMask) == cfg.FlagData;
  const bool m1 = r1 && (v1 & cfg.FlagMask1) == cfg.FlagData1;
  return (m0 || m1) ? 1 : 0;
}

namespace {

// Ports 0, 5, 129 and 133 count as MIPI; every other port value is taken as parallel.
bool MipiPort(int port) { return port == 0 || port == 5 || port == 129 || port == 133; }

// True when the chosen pin family (PIN_Channel: 0 MIPI, 1 parallel) cannot serve the sensor.
bool PinFamilyRefuses(const SensorConfig& cfg, int channel) {
  // A PIN_Channel other than 0 or 1 refuses neither family.
  const bool mipi = MipiPort(cfg.port);
  return (mipi && channel == 1) || (!mipi && channel == 0);
}

// What the operator changes when `cfg` was refused for its pin family.
std::string PinFamilyHint(const SensorConfig& cfg, int channel) {
  // The text's format takes, in order: the sensor name, the chosen family, the sensor's own
  // family, and the PIN_Channel value that would serve it (0 for MIPI, 1 for parallel). The result
  // is cut at 223 characters.
  const bool mipi = MipiPort(cfg.port);
  char text[224];
  snprintf(text, sizeof(text), Tx(TextId::kPinFamilyRefused), cfg.SensorName, channel == 0 ? "MIPI" : "parallel",
           mipi ? "MIPI" : "parallel", mipi ? 0 : 1);
  return text;
}

}  // namespace

// Returns 1, and makes cfg the active config, only when every step passes. A null cfg or a refused
// pin family gives 0. A failed identity check returns that check's own result, so the scan can
// tell SDK timeout and short-transfer codes from a plain mismatch. A camera of 2 or more means the
// session's current camera index.
int CameraSession::IdentifySensor(SensorConfig* cfg, int camera, int pulse) {
  if (cfg == nullptr) return 0;
  const BoardLinks& L = m_BoardLinks;
  const int dev = m_nDeviceId;
  // 1. The pin family must fit the sensor's port.
  const int channel = m_Settings.normal.PIN_Channel;
  if (PinFamilyRefuses(*cfg, channel)) return 0;
  if (camera >= 2) camera = m_nCameraIndex;
  const uint8_t e = PinLevelCode(*cfg, camera);

  // With pulse set, the lines are driven first with bit 1 of the code flipped, then with bit 0
  // flipped, then at the code itself. The waits are 20, 10 and 30 ms.
  if (pulse) {
    m_Sdk.SensorEnable(e ^ 2, 1, dev);
    L.delayMs(20);
    m_Sdk.SensorEnable(e ^ 1, 1, dev);
    L.delayMs(10);
    m_Sdk.SensorEnable(e, 1, dev);
    L.delayMs(30);
    // With m_Ti954Eanble set, GPIO 4 is raised after a further 500 ms wait.
    if (m_Settings.normal.m_Ti954Eanble) {
      L.delayMs(500);
      m_Sdk.SetGpioPinLevel(4, 1, dev);
    }
  }

  // 5. A part at 0x60 that needs its reset registers cleared after power-up.
  bool resetFix = false;
  // Only a config at 0x60 with pin 2 and mode 0 is probed, after enabling with code 2. A low byte
  // of 0x22 in register 0x0A or 0x0B marks the part, but a failed read of 0x0A rules it out even
  // when 0x0B matches. The clearing itself waits until identity has passed.
  if (cfg->SlaveID == 0x60 && cfg->pin == 2 && cfg->mode == 0) {
    m_Sdk.SensorEnable(2, 1, dev);
    L.delayMs(30);
    uint16_t a = 0, b = 0;
    const int ra = m_Sdk.ReadSensorReg(0x60, 0x0A, &a, 0, dev);
    m_Sdk.ReadSensorReg(0x60, 0x0B, &b, 0, dev);
    resetFix = ra == 1 && ((a & 0xFF) == 0x22 || (b & 0xFF) == 0x22);
  }

  // ApplyGpioControl looks at m_pSensorConfig, which still points to the previously active config
  // at this step. cfg only becomes active at the end.
  ApplyGpioControl();

  // 7. Identity.
  int ret;
  // m_InitsensorMode selects the session's own flag-register check. Otherwise the SDK decides from
  // a record built from cfg.
  if (m_Settings.normal.m_InitsensorMode) {
    ret = CheckSensorFlags(*cfg);
  } else {
    const ZqSensorRecord rec = ZqSensorRecordFrom(*cfg);
    ret = m_Sdk.SensorIsMe2(&rec, 1, 0, dev);
  }
  if (ret != 1) return ret;

  // 8. Two variants of one part share their identity; an OTP bit tells them apart.
  if (cfg->FlagReg == 0xF0 && cfg->FlagData == 0x50 && cfg->FlagReg1 == 0xF1 && cfg->FlagData1 == 0x25 &&
      cfg->SlaveID == 0x6E) {
    // The read helper keeps only the low byte. The first read of 0xD7 is discarded; only the
    // second, taken after 0xD5 is set to 0x38, decides the variant. Bit 4 of 0xFA and bit 7 of
    // 0xD4 are set at the start and cleared again at the end.
    const uint8_t s = static_cast<uint8_t>(cfg->SlaveID), m = static_cast<uint8_t>(cfg->mode);
    auto w = [&](uint16_t reg, uint16_t value) { m_Sdk.WriteSensorReg(s, reg, value, m, dev); };
    auto r = [&](uint16_t reg) {
      uint16_t v = 0;
      m_Sdk.ReadSensorReg(s, reg, &v, m, dev);
      return static_cast<uint16_t>(v & 0xFF);
    };
    for (int i = 0; i < 3; ++i) w(0xFE, 0x00);
    w(0xF7, 0x01);
    w(0xF8, 0x11);
    w(0xF9, 0x00);
    w(0xFA, 0xA0);
    w(0xFC, 0x2E);
    uint16_t a = r(0xFA), b = r(0xD4);
    a |= 0x10;
    b |= 0x80;
    L.delayMs(5);
    w(0xFA, a);
    w(0xD4, b);
    w(0xFE, 0x00);
    uint16_t c = r(0xD4);
    c |= 0x04;
    L.delayMs(5);
    w(0xD4, c);
    uint16_t d = r(0xD4);
    w(0xFE, 0x00);
    w(0xD4, static_cast<uint16_t>((d & 0xFC) + 1));
    w(0xD5, 0x30);
    w(0xF3, 0x20);
    r(0xD7);
    d = r(0xD4);
    w(0xFE, 0x00);
    w(0xD4, static_cast<uint16_t>((d & 0xFC) + 1));
    w(0xD5, 0x38);
    w(0xF3, 0x20);
    const uint16_t v = r(0xD7);
    a = r(0xFA);
    b = r(0xD4);
    b &= 0x7F;
    a &= 0xEF;
    L.delayMs(5);
    w(0xD4, b);
    w(0xFA, a);
    // Bit 0 of that reading picks the name the config must carry. A config carrying the other name
    // is refused with 0, even though its identity flags matched.
    const char* want = (v & 1) ? "GC5025A_2L_1944_062_6E" : "GC5025_2L_1944_062_6E_15P";
    if (strncmp(cfg->SensorName, want, sizeof(cfg->SensorName)) != 0) return 0;
  }

  // Runs only for the part marked at step 5 and only with pulse set. The lines are driven with
  // code 6 (camera 1) or 3, then 0x1D and 0x1E are cleared, then the normal code is restored with
  // a 50 ms settle.
  if (resetFix && pulse) {
    m_Sdk.SensorEnable(camera == 1 ? 6 : 3, 1, dev);
    L.delayMs(1);
    m_Sdk.WriteSensorReg(0x60, 0x1D, 0, 0, dev);
    m_Sdk.WriteSensorReg(0x60, 0x1E, 0, 0, dev);
    L.delayMs(1);
    m_Sdk.SensorEnable(e, 1, dev);
    L.delayMs(50);
  }
  // On any earlier return the previous active config stays in place.
  m_pSensorConfig = cfg;
  return 1;
}

// Play mode is re-read on every call. Mode 6 sends the quick list through the SDK. Otherwise
// m_InitsensorMode routes the main list through RegisterWriter, and with read-back enabled the
// read-back's result replaces the write's.
bool CameraSession::InitialiseSensor(const SensorConfig& cfg) {
  m_byPlayMode = m_BoardLinks.getPlayMode();
  const uint16_t slave = static_cast<uint16_t>(cfg.SlaveID);
  const uint8_t mode = static_cast<uint8_t>(cfg.mode);
  int ret;
  if (m_byPlayMode == 6) {
    const auto list = SensorConfigListWords(cfg, kQuick_ParaList);
    ret = m_Sdk.InitSensor2(slave, list.data(), static_cast<int>(list.size()), mode, m_nDeviceId);
  } else {
    const auto list = SensorConfigListWords(cfg, kParaList);
    if (m_Settings.normal.m_InitsensorMode) {
      ret = WriteRegisterList(static_cast<uint8_t>(slave), list.data(), static_cast<int>(list.size()), mode);
      if (m_Settings.read_en.Read_Eanble)
        ret = m_BoardLinks.readBackRegisterList(static_cast<uint8_t>(slave), list.data(), static_cast<int>(list.size()),
                                                mode);
    } else {
      ret = m_Sdk.InitSensor2(slave, list.data(), static_cast<int>(list.size()), mode, m_nDeviceId);
    }
  }
  // The SDK's failures are negative codes: only a positive result initialised the sensor.
  return ret > 0;
}

// Rebuilds the current camera's config from the library, using the name its settings give. An
// unknown name leaves a zeroed config, which still goes to identification. Initialisation here
// always uses the SDK, never RegisterWriter.
int CameraSession::InitSpecifiedSensors() {
  const int cam = m_nCameraIndex == 1 ? 1 : 0;
  SensorConfig* target = cam == 1 ? &m_SensorCam2 : &m_SensorCam1;
  const char* name = cam == 1 ? m_Settings.normal.Multi_Cam2_Camera : m_Settings.normal.Multi_Cam1_Camera;
  FreeSensorConfigLists(target);
  const SensorRecord* rec = FindSensorRecord(m_pSensorLibrary, name);
  if (rec != nullptr)
    SensorConfigFromRecord(rec, target, 1, *m_pSensorLibrary);
  else
    ZeroSensorConfig(target);
  if (IdentifySensor(target, cam, 1) != 1) return 0;
  m_byPlayMode = m_BoardLinks.getPlayMode();
  const auto list = SensorConfigListWords(*target, m_byPlayMode == 6 ? kQuick_ParaList : kParaList);
  const int ret = m_Sdk.InitSensor2(static_cast<uint16_t>(target->SlaveID), list.data(), static_cast<int>(list.size()),
                                    static_cast<uint8_t>(target->mode), m_nDeviceId);
  return ret > 0 ? 1 : 0;
}

// startMode 0 is the full search: chosen config, recent list, then bus scan. Any other value tries
// only the chosen config, with 11 attempts instead of 2, then gives up. Mode 10 forces the loaded
// config file.
int CameraSession::SearchAndInitSensor(int startMode) {
  BoardLinks& L = m_BoardLinks;
  SensorLibraryData* lib = m_pSensorLibrary;
  // The name held before the search is used only in the multi-camera path, to add a newly found
  // sensor to the recent list.
  const bool hadActive = m_pSensorConfig != nullptr;
  const std::string remembered = hadActive ? std::string(m_pSensorConfig->SensorName) : std::string();
  const int cam = m_nCameraIndex == 1 ? 1 : 0;
  SensorConfig* camRecord = cam == 1 ? &m_SensorCam2 : &m_SensorCam1;

  // 2. The configuration to use.
  SensorConfig* chosen = nullptr;
  if (startMode == 10) {
    chosen = &m_SensorFile;
    m_bConfigFileLoaded = 1;
  } else if (m_pSensorConfig == &m_SensorFile && m_SensorFile.width != 0) {
    chosen = &m_SensorFile;
  } else if (m_Settings.normal.MultiCamMode) {
    const int ret = InitSpecifiedSensors();
    if (ret == 1 && hadActive && m_pSensorConfig != nullptr) {
      const std::string now = m_pSensorConfig->SensorName;
      if (now != remembered && now != kVendorEndMarker) RememberRecentSensor(lib, now.c_str());
    }
    return ret;
  } else if (m_Settings.last_load_file.FileName[0] != '\0') {
    const char* file = m_Settings.last_load_file.FileName;
    // The stored file name is bounded by its field's size, since it may fill the field without a
    // terminator.
    LoadSensorConfigFile(std::string(file, strnlen(file, sizeof(m_Settings.last_load_file.FileName))), &m_FileBuffers,
                         &m_SensorFile);
    chosen = &m_SensorFile;
  } else {
    ZeroSensorConfig(&m_SensorFile);
    chosen = camRecord;
    // An empty camera record (width 0) is filled from the first recent-list name, when the library
    // has that name.
    if (chosen->width == 0 && lib != nullptr) {
      if (const SensorRecord* rec = FindSensorRecord(lib, lib->recent.names[0])) {
        FreeSensorConfigLists(chosen);
        SensorConfigFromRecord(rec, chosen, 1, *lib);
      }
    }
  }

  // 3., 4. Identify and initialise, with retries.
  if (chosen->mode == 10) ConfigureUart();
  if (HasParaList(*chosen)) {
    // A sensor of the other pin family is refused without a try: say what to change.
    if (PinFamilyRefuses(*chosen, m_Settings.normal.PIN_Channel)) {
      SetStatus(PinFamilyHint(*chosen, m_Settings.normal.PIN_Channel));
      L.refreshStatus();
      if (startMode != 0) return 0;
    }
    const int attempts = startMode == 0 ? 2 : 11;
    for (int i = 0; i < attempts && !PinFamilyRefuses(*chosen, m_Settings.normal.PIN_Channel); ++i) {
      if (IdentifySensor(chosen, cam, 1) == 1 && InitialiseSensor(*chosen)) return 1;
      L.delayMs(100);
    }
  }
  if (startMode != 0) return 0;
  if (lib == nullptr) return 0;

  // 6. The recently found sensors.
  SensorConfig* target = camRecord;
  ZeroSensorConfig(&m_SensorFile);
  // Names are walked until the first empty one, and the last slot is never tried. Each name is
  // copied and terminated, since a stored name may fill its buffer.
  for (size_t i = 0; i + 1 < kRecentSensorCount; ++i) {
    char name[kLibraryNameSize];
    memcpy(name, lib->recent.names[i], sizeof(name));
    name[sizeof(name) - 1] = '\0';
    if (name[0] == '\0') break;
    const SensorRecord* rec = FindSensorRecord(lib, name);
    if (rec != nullptr) {
      FreeSensorConfigLists(target);
      // The record is converted with 0 for identification, and again with 1 only once the sensor
      // answers. When the name is missing from the library, target is identified with whatever it
      // holds.
      SensorConfigFromRecord(rec, target, 0, *lib);
    }
    if (IdentifySensor(target, cam, 1) == 1) {
      if (rec != nullptr) SensorConfigFromRecord(rec, target, 1, *lib);
      // A sensor that is identified but fails initialisation ends the search with 0, without
      // trying further names.
      if (!InitialiseSensor(*target)) return 0;
      RememberRecentSensor(lib, target->SensorName);
      return 1;
    }
  }

  // 7. Scan the bus under each pin value.
  SetStatus(Tx(TextId::kSearching));
  L.refreshStatus();
  FreeSensorConfigLists(target);
  const uint32_t t0 = L.tickMs();
  std::vector<ScanEntry> found;
  // Pin values run 3 down to 0, and pv&1 feeds both power-down bits. Each value is pulsed, then
  // every even address from 0x10 to 0xF0 outside ScanSkips gets a write of 0 to register 0xFF. A
  // result of 1 counts as an answer.
  for (int pv = 3; pv >= 0 && found.size() < kMaxScanEntries; --pv) {
    const uint8_t c = CodeOf(pv, pv & 1, cam);
    m_Sdk.SensorEnable(c ^ 2, 1, m_nDeviceId);
    L.delayMs(20);
    m_Sdk.SensorEnable(c, 1, m_nDeviceId);
    L.delayMs(30);
    for (int addr = 0x10; addr <= 0xF0 && found.size() < kMaxScanEntries; addr += 2) {
      if (ScanSkips(addr)) continue;
      if (m_Sdk.WriteSensorReg(static_cast<uint8_t>(addr), 0xFF, 0, 0, m_nDeviceId) == 1)
        found.push_back(ScanEntry{static_cast<uint8_t>(addr), pv});
    }
  }
  if (found.size() < kMaxScanEntries) {
    const uint32_t used = L.tickMs() - t0;
    if (found.empty()) {
      SetStatus(TimeUsed(Tx(TextId::kNoSensorTimed), used));
      L.refreshStatus();
      return 0;
    }
    // For the second camera index, a single answer is reported as no second sensor.
    if (cam == 1 && found.size() == 1) {
      SetStatus(TimeUsed(Tx(TextId::kNoSecondSensorTimed), used));
      L.refreshStatus();
      return 0;
    }
  }

  // 9. Match the answers against every record of the library.
  const SensorRecord* match = nullptr;
  int searched = 0;
  std::string familyHint;  // a sensor that answered at its address but is of the other pin family
  for (const auto& vendor : lib->vendors) {
    if (!vendor) continue;
    for (const auto& rec : vendor->records) {
      if (!rec) continue;
      uint16_t key = 0;
      // Any non-zero key read abandons the match with 0.
      if (m_Sdk.GetKey(&key, m_nDeviceId) == 1 && key != 0) return 0;
      char text[160];
      snprintf(text, sizeof(text), Tx(TextId::kSearched), ++searched, rec->SensorName);
      SetStatus(text);
      L.refreshStatus();
      for (const ScanEntry& e : found) {
        // A record is tried only against answers at its own address under its own pin value.
        if (rec->SlaveID != e.address || rec->pin != e.pin) continue;
        SensorConfigFromRecord(rec.get(), target, 0, *lib);
        // Only the first family refusal's hint is kept; it is shown if nothing matches.
        if (familyHint.empty() && PinFamilyRefuses(*target, m_Settings.normal.PIN_Channel))
          familyHint = PinFamilyHint(*target, m_Settings.normal.PIN_Channel);
        const int ret = IdentifySensor(target, cam, 1);
        if (ret == 1) {
          match = rec.get();
          break;
        }
        // A timeout or short transfer ends the whole search rather than moving to the next record.
        if (ret == ZQ_ERROR_TIME_OUT || ret == ZQ_ERROR_SHORT_TRANSFER) {
          SetStatus(Tx(TextId::kDontFindSensor));
          return 0;
        }
      }
      if (match) break;
    }
    if (match) break;
  }
  if (match == nullptr) {
    SetStatus(familyHint.empty() ? std::string(Tx(TextId::kCantFindSensor)) : familyHint);
    return 0;
  }

  // 10. A one-lane entry stands for its two-lane sibling when the library has one.
  std::string name(match->SensorName, strnlen(match->SensorName, sizeof(match->SensorName)));
  // Only the first "1L" is replaced: a match named AB_1L_720 becomes AB_2L_720 when the library
  // holds that name. The sibling is initialised without being identified again.
  const size_t at = name.find("1L");
  if (at != std::string::npos) {
    std::string twoLane = name;
    twoLane.replace(at, 2, "2L");
    if (const SensorRecord* alt = FindSensorRecord(lib, twoLane.c_str())) match = alt;
  }
  SensorConfigFromRecord(match, target, 1, *lib);
  if (InitialiseSensor(*target)) {
    SetStatus(Tx(TextId::kFindNewSensor));
    RememberRecentSensor(lib, match->SensorName);
    L.refreshStatus();
    return 1;
  }
  // With a flag mask set, the failure is reported as an I2C write error; otherwise as no sensor
  // found.
  if (target->FlagMask != 0) {
    SetStatus(Tx(TextId::kWriteI2cError));
    L.refreshStatus();
  } else {
    SetStatus(Tx(TextId::kCantFindSensor));
  }
  return 0;
}
