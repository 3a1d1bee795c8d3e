// Board opening and configuration for play, the power rails, clocks, soft pins and GPIO,
// the light-sensor probe, the window title, stop with standby and power-down.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/config/settings_file.h"
#include "app/session/app_text.h"
#include "app/session/camera_session.h"
#include "app/session/kit_traits.h"
#include "app/session/rail_table.h"
#include "app/session/receiver_words.h"
#include "app/session/register_writer.h"

namespace {

// fmt must take exactly one int conversion; output is cut at 127 characters.
std::string Format(const char* fmt, int value) {
  char buf[128];
  snprintf(buf, sizeof(buf), fmt, value);
  return buf;
}

// Holds play start's board set-up open: message boxes wait until it ends and play start
// cannot run again inside it.
struct BoardSetupScope {
  // The count goes up here and down on every return from OpenAndConfigureDevice, early ones
  // included. Deferred messages therefore stay queued exactly as long as set-up runs.
  explicit BoardSetupScope(int* depth) : m_depth(depth) { ++*m_depth; }
  ~BoardSetupScope() { --*m_depth; }
  int* m_depth;
};

}  // namespace

// During board set-up, messages are queued instead of opening a box mid-start.
// ShowDeferredBoardMessages shows them once the depth is back to zero.
void CameraSession::ShowBoardMessage(const std::string& text) {
  if (m_nBoardSetupDepth > 0) {
    m_DeferredBoardMessages.push_back(text);
    return;
  }
  m_Host.ShowMessage(text, "", 0);
}

// Does nothing while set-up is open. The queue is swapped out before it is walked, so a message
// queued during showing lands in the fresh queue.
void CameraSession::ShowDeferredBoardMessages() {
  if (m_nBoardSetupDepth > 0) return;
  std::vector<std::string> pending;
  pending.swap(m_DeferredBoardMessages);
  for (const std::string& text : pending) m_Host.ShowMessage(text, "", 0);
}

uint32_t CameraSession::KitNumber() { return static_cast<uint32_t>(m_Sdk.GetKitType(m_nDeviceId)); }

// Every array uses the same rail order: AVDD, DOVDD, DVDD, AFVCC, VPP, AUX1, AVDD2. The Pmu calls
// pair these positions with the rail table's ids by index.
RailSettings CameraSession::CurrentRailSettings() const {
  const auto& d = m_Settings.dps;
  const auto& l = m_Settings.dps_limit;
  RailSettings r;
  const int mv[kRailPositions] = {d.AVDD_mv, d.DOVDD_mv, d.DVDD_mv, d.AFVCC_mv, d.VPP_mv, d.AUX1_mv, d.AVDD2_mv};
  const int on[kRailPositions] = {d.AVDD_SW, d.DOVDD_SW, d.DVDD_SW, d.AFVCC_SW, d.VPP_SW, d.AUX1_SW, d.AVDD2_SW};
  const int range[kRailPositions] = {d.AVDD_WorkRange, d.DOVDD_WorkRange, d.DVDD_WorkRange, d.AFVCC_WorkRange,
                                     d.VPP_WorkRange,  d.AUX1_WorkRange,  d.AVDD2_WorkRange};
  const int limit[kRailPositions] = {l.AVDD_Limit, l.DOVDD_Limit, l.DVDD_Limit, l.AFVCC_Limit,
                                     l.VPP_Limit,  l.AUX1_Limit,  l.AVDD2_Limit};
  for (int i = 0; i < kRailPositions; ++i) {
    r.millivolts[i] = mv[i];
    r.on[i] = on[i];
    r.range[i] = range[i];
    r.limit[i] = limit[i];
  }
  return r;
}

// Returns 1 when the board is connected and configured and a sensor is set up (or, under
// ONLY_Grab, taken from the file config). Returns 0 at the first failing stage, and also when a
// start is already running.
int CameraSession::OpenAndConfigureDevice(int startMode) {
  if (m_nBoardSetupDepth > 0) return 0;  // a nested start while one runs is refused
  BoardSetupScope scope(&m_nBoardSetupDepth);
  BoardLinks& L = m_BoardLinks;

  // 1. Board choice.
  bool open = true;
  // When boards are already listed, the device is opened only if it is not connected. Otherwise
  // enumeration must find at least one board. An index outside 0..7 skips the open, leaving the
  // connect check below to decide.
  if (L.boardCount() > 0) {
    open = m_Sdk.IsDevConnect(m_nDeviceId) != 1;
  } else if (L.enumerateBoards() <= 0 || L.boardCount() <= 0) {
    return 0;
  }
  m_nBoardIndex = L.selectedBoard();
  if (open && m_nBoardIndex >= 0 && m_nBoardIndex < 8)
    m_Sdk.OpenDevice(m_strDeviceName[m_nBoardIndex].c_str(), &m_nDeviceId, m_nBoardIndex);

  // 2.
  ReleasePlayResources();
  L.writeRecordLine("");
  L.writeRecordLine("#### Play Start ####");

  // 3.
  if (m_Sdk.IsDevConnect(m_nDeviceId) != 1) {
    // m_bPowerDown is set so that the next start reapplies voltages through SetSoftPins(1).
    m_bPowerDown = 1;
    SetStatus(Tx(TextId::kNoTestrigCheckPower));
    m_bDevicePresent = 0;
    return 0;
  }
  m_bDevicePresent = 1;

  // 4.
  if (OpenShortTest() == 0) return 0;

  // 5.
  const int onlyGrab = L.onlyGrabChecked();
  // A negative result keeps the stored setting. Either way, the value is written back to the
  // profile.
  if (onlyGrab >= 0) m_Settings.normal.ONLY_Grab = onlyGrab;
  WriteProfileInt("NORMAL", "ONLY_Grab", m_Settings.normal.ONLY_Grab);

  // 6., 7.
  const RailTable rails = RailTable::ForKit(KitNumber());
  const bool zqos = m_Settings.zqos.ZQOS_ENABLE != 0;
  // Under ZQOS, every listed rail is set to 0 mV and switched on. SetSoftPins(1) below then
  // applies the configured rail settings.
  if (zqos) {
    const int zero[kRailPositions] = {};
    const int on[kRailPositions] = {1, 1, 1, 1, 1, 1, 1};
    m_Sdk.PmuSetVoltage(rails.ids, zero, rails.count, m_nDeviceId);
    L.delayMs(50);
    m_Sdk.PmuSetOnOff(rails.ids, on, rails.count, m_nDeviceId);
    L.delayMs(150);
  }

  // 8. - 10.
  uint16_t key = 0;
  m_Sdk.GetKey(&key, m_nDeviceId);
  // Voltages are reapplied only after a power-down or under ZQOS.
  SetSoftPins((m_bPowerDown == 1 || zqos) ? 1 : 0);
  m_Sdk.SetAlarm(200, 0, m_nDeviceId);

  // 11. MIPI receiver and the error-frame filter.
  const auto& n = m_Settings.normal;
  // Receiver and filter are read, changed and written back, so fields not set here keep the
  // board's values. The lane field takes MIPI_LANE_Cnt + 1 (setting 0 gives 1 lane). Show_Dis
  // turns both frame filters off.
  ZqMipiCtrlEx mipi{};
  m_Sdk.GetMipiCtrlEx(&mipi, m_nDeviceId);
  mipi.type = static_cast<uint8_t>(n.MIPI_Type);
  mipi.lanes = static_cast<uint8_t>(n.MIPI_LANE_Cnt + 1);
  mipi.lp00MinTime = static_cast<uint8_t>(m_Settings.mipi.m_uLp00MinTime);
  mipi.control = MipiControlWord(mipi.control, n.Show_Dis, n.MIPI_CLK_LP, n.MIPI_CLK_CONT, n.MIPI_LP_CHK, n.MIPI_LRTE);
  m_Sdk.SetMipiCtrlEx(&mipi, m_nDeviceId);
  ZqErrFrameFilter filter{};
  m_Sdk.GetErrFrameFilter(&filter, m_nDeviceId);
  filter.crcFilter = filter.lengthFilter = n.Show_Dis ? 0 : 1;
  m_Sdk.SetErrFrameFilter(&filter, m_nDeviceId);

  // 12.
  SetMclk(0.0, -1.0);

  // 13. Sensor I2C.
  m_Sdk.SetSensorI2cAckWait(static_cast<uint32_t>(m_Settings.ack_wait.m_uAckWait), m_nDeviceId);
  m_Sdk.SetI2CInterval(0, m_nDeviceId);
  if (IsSevenRailKit(KitNumber())) {
    // On seven-rail kits, I2CRateEx 0 gives 100 kHz, 1 gives 400, and any other value 1000. Other
    // kits receive only the 0/1 rate choice.
    const int kHz = n.I2CRateEx == 0 ? 100 : (n.I2CRateEx == 1 ? 400 : 1000);
    m_Sdk.SetSensorI2cRateEx(kHz, m_nDeviceId);
  } else {
    m_Sdk.SetSensorI2cRate(n.I2CRateEx == 0 ? 0 : 1, m_nDeviceId);
  }
  m_Sdk.SetSensorI2cRapid(n.I2C_SCL_Mode, m_nDeviceId);
  m_Sdk.SetSensorI2cPullupResistor(1, m_nDeviceId);

  // 14. Parallel port.
  uint32_t para = 0;
  m_Sdk.GetParaCtrl(&para, m_nDeviceId);
  m_Sdk.SetParaCtrl(ParallelPolarityWord(para, n.PCLK_Polarity, n.HSYNC_Polarity, n.VSYNC_Polarity), m_nDeviceId);

  // 15. Sensor.
  if (m_Settings.normal.ONLY_Grab) {
    // No sensor search under ONLY_Grab. The active config, or camera 1's, takes the file config's
    // frame size, type, name, output format and port.
    SensorConfig* active = m_pSensorConfig != nullptr ? m_pSensorConfig : &m_SensorCam1;
    if (active != &m_SensorFile) {
      active->width = m_SensorFile.width;
      active->height = m_SensorFile.height;
      active->type = m_SensorFile.type;
      memcpy(active->SensorName, m_SensorFile.SensorName, sizeof(active->SensorName));
      active->outformat = m_SensorFile.outformat;
      active->port = m_SensorFile.port;
    }
    m_pSensorConfig = active;
  } else if (SearchAndInitSensor(startMode) == 0) {
    return 0;
  }

  // 16. - 19.
  ApplyIspAtStart(m_nIspProfile);
  m_bSplitFrame = 0;
  uint16_t bridge = 0;
  m_Sdk.ReadSensorReg(0xBA, 0x80, &bridge, 2, m_nDeviceId);
  // Split-frame is set only when register 0x80 at 0xBA reads 0x5150. A failed read leaves 0, so
  // split-frame stays off.
  if (bridge == 0x5150) m_bSplitFrame = 1;
  // Check_On takes the probe's result, so when no light sensor answers the check is switched off.
  if (m_Settings.light_sensor.Check_On) m_Settings.light_sensor.Check_On = SetUpLightSensor();
  L.applyIspAndOpenVideo();
  return 1;
}

// Sets rise, current range, OCP limit and sampling speed, then all rails to 0 mV, waits 50 ms,
// switches rails as configured, and sets the configured voltages. Any failure except sampling
// speed shows a message and stops, leaving m_bPowerDown unchanged. Sampling speed uses
// kRailPositions, not the kit's rail count.
void CameraSession::ApplyVoltages() {
  const RailTable rails = RailTable::ForKit(KitNumber());
  const RailSettings s = CurrentRailSettings();
  const int dev = m_nDeviceId;
  const int nRails = rails.count;
  int ret = m_Sdk.PmuSetRise(rails.ids, kRailRise, nRails, dev);
  if (ret != 1) return ShowBoardMessage(Format("PmuSetRise failed with err:%d\n", ret));
  ret = m_Sdk.PmuSetCurrentRange(rails.ids, s.range, nRails, dev);
  if (ret != 1) return ShowBoardMessage(Format("PmuSetCurrentRange failed with err:%d\n", ret));
  ret = m_Sdk.PmuSetOcpCurrentLimit(rails.ids, s.limit, nRails, dev);
  if (ret != 1) return ShowBoardMessage(Format("PmuSetOcpCurrentLimit failed with err:%d\n", ret));
  const int speeds[kRailPositions] = {kRailSampleSpeed, kRailSampleSpeed, kRailSampleSpeed, kRailSampleSpeed,
                                      kRailSampleSpeed, kRailSampleSpeed, kRailSampleSpeed};
  m_Sdk.PmuSetSampleSpeed(rails.ids, speeds, kRailPositions, dev);
  const int zero[kRailPositions] = {};
  ret = m_Sdk.PmuSetVoltage(rails.ids, zero, nRails, dev);
  if (ret != 1) return ShowBoardMessage(Format("PmuSetVoltage failed with err:%d\n", ret));
  m_BoardLinks.delayMs(50);
  ret = m_Sdk.PmuSetOnOff(rails.ids, s.on, nRails, dev);
  if (ret != 1) return ShowBoardMessage(Format("PmuSetOnOff failed with err:%d\n", ret));
  ret = m_Sdk.PmuSetVoltage(rails.ids, s.millivolts, nRails, dev);
  if (ret != 1) return ShowBoardMessage(Format("PmuSetVoltage failed with err:%d\n", ret));
  m_BoardLinks.delayMs(10);
  m_bPowerDown = 0;
}

// Without a connected board this counts as success. Voltages are set before switching, with a 5 ms
// plain sleep between.
int CameraSession::SetRailVoltages() {
  if (m_Sdk.IsDevConnect(m_nDeviceId) != 1) return 1;
  const RailTable rails = RailTable::ForKit(KitNumber());
  const RailSettings s = CurrentRailSettings();
  int ret = m_Sdk.PmuSetVoltage(rails.ids, s.millivolts, rails.count, m_nDeviceId);
  if (ret != 1) {
    ShowBoardMessage(Format("PmuSetVoltage failed with err:%d\n", ret));
    return 0;
  }
  m_BoardLinks.sleepMs(5);
  ret = m_Sdk.PmuSetOnOff(rails.ids, s.on, rails.count, m_nDeviceId);
  if (ret != 1) {
    ShowBoardMessage(Format("PmuSetOnOff failed with err:%d\n", ret));
    return 0;
  }
  return 1;
}

void CameraSession::SetMclk(double currentMHz, double targetMHz) {
  // A target of zero, a negative one or NaN is replaced. With Sensor_Power_Use_Default and an
  // active config, the config's mclk is used in kHz divided by 1000, but 24 is used when width is
  // 0 or mclk is below 6000. Otherwise the camera's MCLK setting is used unchanged.
  if (!(targetMHz > 0.01)) {
    if (m_Settings.dps.Sensor_Power_Use_Default && m_pSensorConfig != nullptr) {
      const SensorConfig& c = *m_pSensorConfig;
      targetMHz = (c.width == 0 || c.mclk < 6000) ? 24.0 : static_cast<double>(static_cast<float>(c.mclk) / 1000.0f);
    } else {
      targetMHz = m_nCameraIndex == 1 ? m_Settings.normal.MCLK2_KHZ : m_Settings.normal.MCLK_KHZ;
    }
  }
  if (!(std::fabs(targetMHz - currentMHz) > 0.01)) return;
  // Sent in tenths, clamped to 16 bits: 24.0 becomes 240.
  const double tenths = std::clamp(targetMHz * 10.0, 0.0, 65535.0);
  m_Sdk.SetSensorClock(1, static_cast<uint16_t>(tenths), m_nDeviceId);
}

// With flag set, voltages are reapplied before the pins. The 26 codes come from m_KitPins. PWM is
// set only on kits that have it, when enabled with a positive period; frequency is 1000000 /
// period, so a period of 1000 gives 1000. Always returns 1.
int CameraSession::SetSoftPins(int flag) {
  m_Sdk.SetSoftPinPullUp(1, m_nDeviceId);
  const uint32_t kit = KitNumber();
  if (flag) ApplyVoltages();
  m_BoardLinks.delayMs(10);
  uint8_t codes[26];
  for (int i = 0; i < 26; ++i) codes[i] = m_KitPins.m_byPinCode[i];
  m_Sdk.SetSoftPin(codes, m_nDeviceId);
  m_Sdk.EnableSoftPin(1, m_nDeviceId);
  m_Sdk.EnableGpio(1, m_nDeviceId);
  m_Sdk.SetSoftPinPullUp(1, m_nDeviceId);
  const auto& pwm = m_Settings.pwm;
  if (HasPwmSoftPin(kit) && pwm.PWM_Enabled && pwm.PWM_fPeriod > 0) {
    ZqPwmOut out{};
    out.enable = 1;
    out.dutyCycle = static_cast<float>(pwm.PWM_fDutyCycle);
    out.frequency = static_cast<float>(1000000 / pwm.PWM_fPeriod);
    m_Sdk.SetSoftPinPwm1Out(&out, m_nDeviceId);
  }
  // GPIO 2 goes low here; IdentifySensor raises GPIO 4 after its power pulse.
  if (m_Settings.normal.m_Ti954Eanble) m_Sdk.SetGpioPinLevel(2, 0, m_nDeviceId);
  return 1;
}

// Acts only when the active config is on port 0. The settings are re-read from the profile on
// every call. Each output is driven only when the kit's pin code at its position holds the
// expected value, and PO4 adds a 2 s wait.
void CameraSession::ApplyGpioControl() {
  if (m_pSensorConfig == nullptr || m_pSensorConfig->port != 0) return;
  auto& g = m_Settings.gpio_control;
  m_nGpioEnable = GetProfileInt("GPIO_CONTROL", "Gpio_EN", m_nGpioEnable);
  g.PO1 = GetProfileInt("GPIO_CONTROL", "PO1", g.PO1);
  g.PO2 = GetProfileInt("GPIO_CONTROL", "PO2", g.PO2);
  g.PO3 = GetProfileInt("GPIO_CONTROL", "PO3", g.PO3);
  g.PO4 = GetProfileInt("GPIO_CONTROL", "PO4", g.PO4);
  if (m_nGpioEnable != 1) return;
  const uint8_t* pins = m_KitPins.m_byPinCode;
  if (pins[23] == 17) m_Sdk.SetGpioPinLevel(1, g.PO1, m_nDeviceId);
  if (pins[22] == 21) m_Sdk.SetGpioPinLevel(2, g.PO2, m_nDeviceId);
  if (pins[24] == 22) m_Sdk.SetGpioPinLevel(3, g.PO3, m_nDeviceId);
  if (pins[25] == 23) {
    m_Sdk.SetGpioPinLevel(4, g.PO4, m_nDeviceId);
    m_BoardLinks.delayMs(2000);
  }
}

int CameraSession::SetUpLightSensor() {
  if (m_pSensorConfig == nullptr) return 0;
  m_byLightSensorAddr = 0;
  uint16_t v = 0;
  // 0x88 is taken when register 0's bits 3 to 7 read 0xC0. Otherwise 0x20, 0x70 and 0x90 are tried
  // in turn, skipping the sensor's own address, and the first to answer register 1 is used.
  // m_byLightSensorAddr stays 0 when none answers.
  if (m_Sdk.ReadSensorReg(0x88, 0x00, &v, 0, m_nDeviceId) == 1 && (v & 0xF8) == 0xC0) {
    m_byLightSensorAddr = 0x88;
    m_Sdk.WriteSensorReg(0x88, 0x01, 0x20, 0, m_nDeviceId);
    m_Sdk.WriteSensorReg(0x88, 0x02, 0x04, 0, m_nDeviceId);
    return 1;
  }
  for (uint8_t addr : {0x20, 0x70, 0x90}) {
    if (addr == static_cast<uint8_t>(m_pSensorConfig->SlaveID)) continue;
    const int ret = m_Sdk.ReadSensorReg(addr, 0x01, &v, 0, m_nDeviceId);
    if (ret == 1) {
      m_byLightSensorAddr = addr;
      m_Sdk.WriteSensorReg(addr, 0x01, 0x80, 0, m_nDeviceId);
      return ret;
    }
  }
  return 0;
}

void CameraSession::UpdateTitle(const std::string& suffix) {
  std::string title = m_BoardLinks.applicationTitle();
  if (!m_strTestIniName.empty()) title += "--" + m_strTestIniName;
  // Camera index 1 is labelled Camera2, index 2 Camera3, and any other value Camera1.
  title += m_nCameraIndex == 1 ? " Camera2" : (m_nCameraIndex == 2 ? " Camera3" : " Camera1");
  title += suffix;
  m_Host.SetTitle(title);
}

// Always returns 1. A running session has its workers stopped first. An already stopped one is
// handled again only while a reinit is pending.
int CameraSession::StopCameraAndStandby(bool closing) {
  if (m_nRunState != kRunStateStop) {
    m_BoardLinks.stopWorkerThreads();
    m_nRunState = kRunStateStop;
  } else if (m_bReinitPending == 0) {
    return 1;
  }
  const int dev = m_nDeviceId;
  m_Sdk.CloseVideo(dev);
  m_bVideoOpen = false;
  const SensorConfig& c = m_pSensorConfig != nullptr ? *m_pSensorConfig : m_SensorCam1;
  const uint8_t pin = static_cast<uint8_t>(c.pin);
  if (m_bPowerDown == 1) {
    const uint32_t kit = KitNumber();
    // At the program's close the reading would only be shown in a window that is going:
    // the sensor is powered down at once (the waits let the current settle, 1.2 s and
    // more), unless a record file keeps the reading.
    const bool recorded =
        GetProfileInt("Record", "RecordFile_Enable", 0) != 0 || GetProfileInt("Record", "RealTime_Enable", 0) != 0;
    // The standby reading is taken only on kits with the test, and at close only when a record
    // setting is on.
    if (HasStandbyCurrentTest(kit) && (!closing || recorded)) {
      m_Sdk.SensorEnable(pin, 1, dev);
      if (m_Settings.normal.m_Ti954Eanble) m_Sdk.SetGpioPinLevel(4, 0, dev);
      const auto sleep = SensorConfigListWords(c, kSleepParaList);
      if (!sleep.empty())
        m_Sdk.InitSensor2(static_cast<uint16_t>(c.SlaveID), sleep.data(), static_cast<int>(sleep.size()),
                          static_cast<uint8_t>(c.mode), dev);
      else
        m_Sdk.SensorEnable(pin ^ 2, 1, dev);
      m_BoardLinks.delayMs(20);
      m_Sdk.SensorEnable(pin ^ 1, 1, dev);
      m_BoardLinks.delayMs(2);
      if (m_Sdk.WriteSensorReg(static_cast<uint8_t>(c.SlaveID), static_cast<uint16_t>(c.FlagReg),
                               static_cast<uint16_t>(c.FlagData), static_cast<uint8_t>(c.mode), dev) != 0)
        m_Sdk.SensorEnable(pin ^ 2, 1, dev);
      if (GetProfileInt("Current", "Test Standy Close MCLK", 1) != 0) m_Sdk.SetSensorClock(0, 0, dev);
      m_BoardLinks.delayMs(100);
      const RailTable standby = RailTable::ForStandby(kit);
      const int zero[kRailPositions] = {};
      // The standby rails' current range is set to 0 before the settle waits and the reading.
      m_Sdk.PmuSetCurrentRange(standby.ids, zero, standby.count, dev);
      m_BoardLinks.sleepMs(200);
      // The wait is a 16-bit millisecond count: a setting outside it is held to it.
      const int wait = std::clamp(GetProfileInt("Current", "Test Standy Delay Time", 900), 0, 65535);
      m_BoardLinks.delayMs(static_cast<uint32_t>(wait));
      m_BoardLinks.updateSupplyCurrentText();
      if (GetProfileInt("Record", "RecordFile_Enable", 0) != 0) {
        m_BoardLinks.delayMs(1000);
        // After a 1 s wait, Standby_count readings are taken, 10 ms apart. A count of zero or less
        // adds none.
        const int more = GetProfileInt("Record", "Standby_count", 1);
        for (int i = 0; i < more; ++i) {
          if (i > 0) m_BoardLinks.delayMs(10);
          m_BoardLinks.updateSupplyCurrentText();
        }
      }
    }
    // Reached whether or not the standby reading ran, so this branch always ends fully powered
    // down.
    PowerDownSensor();
  } else if (m_bLinkChip == 1) {
    // With a link chip, the lines are left enabled at the sensor's pin code.
    m_Sdk.SensorEnable(pin, 1, dev);
  } else {
    m_Sdk.SensorEnable(pin ^ 2, 1, dev);
    m_BoardLinks.delayMs(2);
    if (m_Sdk.WriteSensorReg(static_cast<uint8_t>(c.SlaveID), static_cast<uint16_t>(c.FlagReg),
                             static_cast<uint16_t>(c.FlagData), static_cast<uint8_t>(c.mode), dev) != 0)
      m_Sdk.SensorEnable(pin ^ 2, 1, dev);
  }
  ReleasePlayResources();
  m_BoardLinks.setPlayButtonText("PLAY");
  return 1;
}

// Sets m_bPowerDown first, so the next start reapplies voltages. Then lines are disabled, the
// clock stopped, and soft pins released. Rails go to 0 mV and are switched off 150 ms later.
// Returns the switch-off result.
int CameraSession::PowerDownSensor() {
  m_bPowerDown = 1;
  const int dev = m_nDeviceId;
  const SensorConfig& c = m_pSensorConfig != nullptr ? *m_pSensorConfig : m_SensorCam1;
  m_Sdk.SensorEnable(static_cast<uint8_t>(c.pin), 0, dev);
  m_Sdk.SetSensorClock(0, 0, dev);
  m_Sdk.SetSoftPinPullUp(0, dev);
  m_Sdk.EnableSoftPin(0, dev);
  const RailTable rails = RailTable::ForKit(KitNumber());
  const int zero[kRailPositions] = {};
  m_Sdk.PmuSetVoltage(rails.ids, zero, rails.count, dev);
  m_BoardLinks.delayMs(150);
  return m_Sdk.PmuSetOnOff(rails.ids, zero, rails.count, dev);
}

void CameraSession::ResetCurrentRangeAndPowerDown() {
  // Only the first five rail ids get their current range reset.
  const int ids[5] = {0, 1, 2, 3, 4};
  const int zero[5] = {};
  m_Sdk.PmuSetCurrentRange(ids, zero, 5, m_nDeviceId);
  PowerDownSensor();
}

int CameraSession::ConfigureUart() {
  ZqUartConfig config;
  FillUartConfig(&config);
  return m_Sdk.UartConfig(&config, m_nDeviceId);
}

int CameraSession::WriteRegisterList(uint8_t slave, const uint32_t* list, int count, uint8_t mode) {
  // A fresh writer per list, so burst state and failure marks never carry over from one list to
  // the next.
  RegisterWriter writer(m_Sdk, m_nDeviceId, RegisterWriterWaits{m_BoardLinks.delayMs, m_BoardLinks.sleepMs},
                        m_Settings.ack_wait.m_bIICACKenable != 0);
  return writer.WriteRegisterList(slave, list, count, mode);
}

int CameraSession::UartTransfer(uint8_t slave, uint32_t reg, int addrBytes, const uint8_t* data, int count,
                                uint8_t* answer, int answerLength) {
  // Forwards to the free function with this session's SDK and device id.
  return ::UartTransfer(m_Sdk, m_nDeviceId, slave, reg, addrBytes, data, count, answer, answerLength);
}
