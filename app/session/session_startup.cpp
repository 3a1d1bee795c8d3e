// Start-up and shutdown of the camera session, the board list, and the DEBUG and SETUP
// buttons: the parts of the main dialog's work that need no widget.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/config/main_settings.h"
#include "app/config/kit_pins.h"
#include "app/config/sensor_library.h"
#include "app/config/settings_file.h"
#include "app/session/app_text.h"
#include "app/session/camera_session.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "ZqlpCon.h"

namespace {

// The play mode that the settings ask for: [Normal] "Quick Preview Mode" (default 7),
// values 0 to 4 give 0, 5 and 6 stay, 7 and above give 7; 6 gives 0 when the active
// configuration has no quick mode.
uint8_t StoredPlayMode(const SensorConfig* active) {
  int v = GetProfileInt("Normal", "Quick Preview Mode", 7) & 0xFF;
  if (v >= 7) return 7;
  uint8_t mode = v <= 4 ? 0 : static_cast<uint8_t>(v);
  if (mode == 6 && active &&
      (active->Quick_w == 0 || active->Quick_h == 0 || SensorConfigListWords(*active, kQuick_ParaList).empty()))
    mode = 0;
  return mode;
}

// Puts the library's message in front of the operator through the session's host.
class HostLibraryNotifier : public SensorLibraryNotifier {
 public:
  explicit HostLibraryNotifier(SessionHost& host) : m_host(host) {}
  void ShowInformation(const std::string& text, const std::string& caption) override {
    m_host.ShowMessage(text, caption, 0x40);
  }

 private:
  SessionHost& m_host;
};

std::string Hex(const char* format, int value) {
  char text[16];
  std::snprintf(text, sizeof(text), format, static_cast<unsigned>(value));
  return text;
}

}  // namespace

SessionWindows* CameraSession::NoWindows() {
  static SessionWindows none;
  return &none;
}

void CameraSession::SetWindows(SessionWindows* windows) { m_pWindows = windows ? windows : NoWindows(); }

uint8_t CameraSession::PlayModeFromSettings() const { return StoredPlayMode(m_pSensorConfig); }

const char* CameraSession::RoiCaption() const {
  return Tx(m_byPlayMode == 7 ? TextId::kRoiToCenter : TextId::kRoiToFull);
}

void CameraSession::InitSession() {
  // Start values of the session (the members' own initialisers hold the rest).
  m_byTestItem = 0;
  m_byLightSensorAddr = 0;
  m_Settings.light_sensor.Check_On = 0;
  m_TestSettings = CcmTestParams{};
  m_nBoardIndex = -1;
  m_nOkCount = 0;
  m_nNgCount = 0;
  m_bPowerDown = 1;
  m_nRunState = kRunStateStop;
  m_Settings.normal.Display_Mode = 4;
  m_bTestEnabled = 1;
  m_Settings.normal.Preview_Mode_Lock = 1;
  m_Settings.normal.Run_State_Lock = 1;
  m_fGainR = m_fGainG = m_fGainB = 1.0f;

  // The light panel is asked for its levels once; they are not kept.
  int16_t lightMain = 0, lightSub = 0;
  GetLS(&lightMain, &lightSub);

  // The sensor configurations and the loaded file's lists start empty.
  ZeroSensorConfig(&m_SensorCam1);
  ZeroSensorConfig(&m_SensorCam2);
  ZeroSensorConfig(&m_SensorFile);
  m_pSensorConfig = &m_SensorCam1;
  for (auto& list : m_FileBuffers.lists) list.clear();

  ResetProfilePath();
  EnumerateBoards();
  LoadSettings(m_Settings, m_TestSettings);
  AssignKitPins(m_KitPins, m_Settings.normal.PIN_Channel, PinRunner());

  m_uFrameWidth = 640;
  m_uFrameHeight = 480;
  m_byPlayMode = PlayModeFromSettings();
  m_uLinkReg58 = m_uLinkReg5C = 0;
  if (m_Settings.normal.Run_State_Lock != 0)
    m_nIspProfile = 0;
  else
    m_nIspProfile = m_byPlayMode == 0 ? 1 : m_byPlayMode == 6 ? 2 : 3;

  m_Settings.grid = GridSettings{};
  LoadGridSettings();
  HostLibraryNotifier notifier(m_Host);
  LoadSystemSensorLibrary(&notifier);

  UpdateTitle(Tx(TextId::kNoSensorTitle));

  m_Settings.roi.Top = GetProfileInt("ROI", "Top", m_Settings.roi.Top);
  m_Settings.roi.Left = GetProfileInt("ROI", "Left", m_Settings.roi.Left);
  const std::string lastFile = GetProfileString("Last Load File", "FileName", "");
  std::snprintf(m_Settings.last_load_file.FileName, sizeof(m_Settings.last_load_file.FileName), "%s",
                lastFile.c_str());

  m_pWindows->CreateTestInfo(m_Settings.normal.Show_Test_Information != 0, m_TestSettings.QuickTest_EN);
  LoadStartupTestParameters();

  m_Settings.gpio_control = GpioControlSettings{};
  m_nGpioEnable = 0;
  m_Settings.dps_limit = DpsLimitSettings{};

  SetTimer(2, 100);
  // The board watch runs from start-up on, as it does after every stop: the status line
  // says "Testrig Connected..." or "No Testrig..." before the first PLAY.
  SetTimer(3, 200);
  m_bConfigFileLoaded = 0;
}

void CameraSession::LoadGridSettings() {
  m_Settings.grid.x0 = GetProfileInt("GRID", "x0", m_Settings.grid.x0);
  m_Settings.grid.y0 = GetProfileInt("GRID", "y0", m_Settings.grid.y0);
  m_Settings.grid.hw = GetProfileInt("GRID", "hw", m_Settings.grid.hw);
  m_Settings.grid.vw = GetProfileInt("GRID", "vw", m_Settings.grid.vw);
  m_Settings.grid.hb = GetProfileInt("GRID", "hb", m_Settings.grid.hb);
  m_Settings.grid.vb = GetProfileInt("GRID", "vb", m_Settings.grid.vb);
}

void CameraSession::SaveGridSettings() {
  // The grid layout and the window position, as one change of the file (one write that
  // reaches the disk, not eight).
  const GridSettings& g = m_Settings.grid;
  const std::vector<platform::IniWrite> writes = {
      {"GRID", "x0", std::to_string(g.x0)},   {"GRID", "y0", std::to_string(g.y0)},
      {"GRID", "hw", std::to_string(g.hw)},   {"GRID", "vw", std::to_string(g.vw)},
      {"GRID", "hb", std::to_string(g.hb)},   {"GRID", "vb", std::to_string(g.vb)},
      {"ROI", "Top", std::to_string(m_Settings.roi.Top)}, {"ROI", "Left", std::to_string(m_Settings.roi.Left)}};
  if (!platform::WriteIniStrings(GetProfilePath(), writes)) ReportSettingsSaved(0, platform::LastIniWriteError());
}

PinDialogRunner CameraSession::PinRunner() {
  return [this](PinDialogState& dialog) { return m_pWindows->RunPinDialog(dialog); };
}

bool CameraSession::SaveMainSettings() {
  if (m_bKeepSettingsFile) return true;
  TakeTestRecordCopies(m_Settings, m_TestSettings);
  // While the session is not stopped the open board's ISP values go into [RAW] (what
  // each getter leaves in its output is written, as the file has always held it).
  if (m_nRunState == kRunStateStop) {
    std::string why;
    const int saved = SaveSettings(m_Settings, m_TestSettings, nullptr, &why);
    ReportSettingsSaved(saved, why);
    return saved == 1;
  }
  RawIspValues raw;
  m_Sdk.GetDeadPixelsClean(&raw.bDeadClear, m_nDeviceId);
  m_Sdk.GetGamma(&raw.Gamma, m_nDeviceId);
  m_Sdk.GetContrast(&raw.Contrast, m_nDeviceId);
  m_Sdk.GetRaw2RgbAlgorithm(&raw.Algrithm, m_nDeviceId);
  m_Sdk.GetNoiseReduction(&raw.NoiseLevel, m_nDeviceId);
  m_Sdk.GetSharpness(&raw.Sharpness, m_nDeviceId);
  m_Sdk.GetSaturation(&raw.Saturation, m_nDeviceId);
  m_Sdk.GetDigitalGain(&raw.R_DigitalGain, &raw.G_DigitalGain, &raw.B_DigitalGain, m_nDeviceId);
  m_Settings.raw.bDeadClear = raw.bDeadClear;
  std::string why;
  const int saved = SaveSettings(m_Settings, m_TestSettings, &raw, &why);
  ReportSettingsSaved(saved, why);
  return saved == 1;
}

void CameraSession::ReportSettingsSaved(int saved, const std::string& why) {
  if (saved == 1) return;
  char text[1024];
  std::snprintf(text, sizeof(text), Tx(TextId::kSettingsNotSaved), GetProfilePath().c_str(), why.c_str());
  m_Host.ShowMessage(text, Tx(TextId::kAppTitle), 0);
}

void CameraSession::OnBnClickedPin() {
  if (m_nRunState != kRunStateStop) {
    m_Host.ShowMessage(Tx(TextId::kPinWorkingState), Tx(TextId::kAppTitle), 0);
    return;
  }
  if (ApplyPinButton(m_KitPins, m_Settings.normal.PIN_Channel, PinRunner(), m_Sdk.GetKitType(m_nDeviceId)) == 1)
    SaveMainSettings();
}

void CameraSession::OnClose() {
  KillTimer(2);
  KillTimer(3);
  KillTimer(5);
  m_bPowerDown = 1;
  StopCameraAndStandby(true);

  ResetProfilePath();
  if (!m_bKeepSettingsFile) {
    // Where the settings could not be written the layout cannot either: one report, and
    // one wait for a lock that another program holds.
    if (SaveMainSettings()) SaveGridSettings();
  }

  for (auto& list : m_FileBuffers.lists) std::vector<uint32_t>().swap(list);
  if (m_SensorCam1.width != 0) FreeSensorConfigLists(&m_SensorCam1);
  if (m_SensorCam2.width != 0) FreeSensorConfigLists(&m_SensorCam2);
  SensorLibraryData& library = GlobalSensorLibrary();
  FreeSensorLibrary(&library.vendors);
  library = SensorLibraryData{};

  m_pWindows->DestroyTestInfo();
  m_Sdk.CloseDevice(m_nDeviceId);
}

int CameraSession::EnumerateBoards() {
  if (m_Sdk.IsDevConnect(m_nDeviceId) == 1) m_Sdk.CloseDevice(m_nDeviceId);

  char* names[8] = {};
  int count = 0;
  m_Sdk.EnumerateDevice(names, 8, &count);
  for (int i = 0; i < 8; ++i) {
    m_strDeviceName[i].clear();
    if (names[i]) m_strDeviceName[i] = names[i];
  }
  // The names belong to the SDK: its own free releases them.
  int allocated = 0;
  for (int i = 0; i < 8; ++i)
    if (names[i]) allocated = i + 1;
  if (allocated > 0) m_Sdk.FreeEnumeratedDevice(names, allocated);

  std::vector<std::string> lines;
  if (count > 8) count = 8;
  for (int i = 0; i < count; ++i) {
    char line[128];
    std::snprintf(line, sizeof(line), "Device #%d: %s", i + 1, m_strDeviceName[i].c_str());
    lines.push_back(line);
  }
  m_pWindows->SetBoardList(lines);
  // Said at once (start-up, Enum Dev), not first when PLAY finds no board.
  if (count <= 0)
    SetStatus(Tx(TextId::kNoTestrig));
  else if (Status() == Tx(TextId::kNoTestrig))
    SetStatus("");
  return count;
}

void CameraSession::OnCbnSelchangeDevice() {
  if (m_nRunState != kRunStateStop) return;
  const int selection = m_pWindows->BoardSelection();
  LoadSettings(m_Settings, m_TestSettings);
  if (selection == m_nBoardIndex) return;
  // The board open until now is closed (its id, not the new selection's index).
  m_Sdk.CloseDevice(m_nDeviceId);
  SaveMainSettings();
  const int entries = m_pWindows->BoardCount();
  if (entries > 0) {
    m_nBoardIndex = (selection < 0 || selection >= entries) ? entries - 1 : selection;
    LoadSettings(m_Settings, m_TestSettings);
    AssignKitPins(m_KitPins, m_Settings.normal.PIN_Channel, PinRunner());
  }
}

void CameraSession::OnCbnSelchangeTestSel(int selection) {
  if (selection == m_Settings.normal.Test_Selection) return;
  m_Settings.normal.Test_Selection = selection;
  m_pWindows->DestroyTestInfo();
  m_Settings.normal.Show_Test_Information =
      (m_Settings.normal.Display_Mode != 0 && selection != 0) ? 1 : 0;
  m_pWindows->CreateTestInfo(m_Settings.normal.Show_Test_Information != 0, m_TestSettings.QuickTest_EN);
}

bool CameraSession::OpenChosenBoard() {
  // The chosen one, opened when it is not; the list made first when empty.
  int entries = m_pWindows->BoardCount();
  if (entries <= 0) {
    if (EnumerateBoards() <= 0) return false;
    entries = m_pWindows->BoardCount();
    if (entries <= 0) return false;
  }
  m_nBoardIndex = m_pWindows->BoardSelection();
  if (m_nBoardIndex >= 0 && m_nBoardIndex < 8 && m_Sdk.IsDevConnect(m_nDeviceId) != 1)
    m_Sdk.OpenDevice(m_strDeviceName[m_nBoardIndex].c_str(), &m_nDeviceId, m_nBoardIndex);
  return true;
}

void CameraSession::OnBnClickedDebug() {
  if (!OpenChosenBoard()) return;

  if (m_pWindows->HasI2cDebug()) return;

  if (m_nRunState == kRunStateStop) {
    if (m_Sdk.IsDevConnect(m_nDeviceId) != 1) {
      m_Sdk.CloseDevice(m_nDeviceId);
      SetStatus(Tx(TextId::kNoTestrigCheckPower));
      m_pWindows->DestroyI2cDebug();
      m_bDevicePresent = 0;
      return;
    }
    SetSoftPins(1);
    platform::SleepMs(5);
  }
  if (m_nRunState != kRunStateRun) {
    const double clock = m_Settings.normal.MCLK_KHZ * 10.0;
    m_Sdk.SetSensorClock(1, static_cast<uint16_t>(static_cast<int>(clock)), m_nDeviceId);
  }

  const SensorConfig& cfg = *m_pSensorConfig;
  I2cDebugSetup setup;
  setup.mode = cfg.mode;
  setup.pinSwitch[0] = cfg.pin & 1;
  setup.pinSwitch[1] = (cfg.pin >> 1) & 1;
  setup.pinSwitch[2] = 1;
  GpioControlSettings& gpio = m_Settings.gpio_control;
  int* const po[4] = {&gpio.PO1, &gpio.PO2, &gpio.PO3, &gpio.PO4};
  static const char* const kPo[4] = {"PO1", "PO2", "PO3", "PO4"};
  for (int i = 0; i < 4; ++i) {
    *po[i] = GetProfileInt("GPIO_CONTROL", kPo[i], *po[i]);
    setup.gpio[i] = *po[i];
  }
  setup.outformat = cfg.outformat;
  setup.slaveText = Hex("%02x", cfg.SlaveID);
  setup.regText = Hex("%02x", cfg.FlagReg);
  setup.valueText = Hex("%04x", cfg.FlagData);

  if (m_nRunState == kRunStateStop) {
    if (cfg.mode == 10) ConfigureUart();
    const uint8_t pins = static_cast<uint8_t>(setup.pinSwitch[0] | (setup.pinSwitch[1] << 1) | (setup.pinSwitch[2] << 2));
    m_Sdk.SensorEnable(pins, 1, m_nDeviceId);
    m_Sdk.ResetSensorI2cBus(m_nDeviceId);
    m_Sdk.SetSensorI2cAckWait(static_cast<uint32_t>(m_Settings.ack_wait.m_uAckWait), m_nDeviceId);
    m_Sdk.SetI2CInterval(0, m_nDeviceId);
    const int rate = m_Settings.normal.I2CRateEx;
    if (m_Sdk.GetKitType(m_nDeviceId) > 1168)
      m_Sdk.SetSensorI2cRateEx(rate == 0 ? 100 : rate == 1 ? 400 : 1000, m_nDeviceId);
    else
      m_Sdk.SetSensorI2cRate(rate == 0 ? 0 : 1, m_nDeviceId);
    m_Sdk.SetSensorI2cRapid(m_Settings.normal.I2C_SCL_Mode, m_nDeviceId);
    m_Sdk.SetSensorI2cPullupResistor(1, m_nDeviceId);
  }
  // The rails switched on for the dialog go off again when no dialog opened: only its
  // closing (message 0x33) would power them down.
  if (!m_pWindows->OpenI2cDebug(setup) && m_nRunState == kRunStateStop) ResetCurrentRangeAndPowerDown();
}

void CameraSession::OnBnClickedSetup() {
  if (m_pWindows->HasTestSheet()) return;
  if (m_pWindows->RunLogin() != 1) return;
  std::string title = std::string(m_pSensorConfig->SensorName) + ":";
  int sensorFlag = 1;
  if (title.size() > 1) {
    title += m_strTestIniName;
  } else if (m_Settings.normal.ONLY_Grab) {
    m_pWindows->AppendRichText(Tx(TextId::kNoSensorForSetup), 200, 250, 1);
    sensorFlag = 0;
    title = "CCM Setup:Normal";
  } else {
    title = "Only Grab";
  }
  m_pWindows->OpenTestSheet(title, sensorFlag);
}
