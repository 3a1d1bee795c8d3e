// The OPTION button and the option dialog's close message (WM_USER + 0x34), the Config
// button and its chooser's messages (0x23 chosen, 0x24 export).
#include <cstdio>
#include <cstring>

#include "app/config/sensor_export.h"
#include "app/config/sensor_file.h"
#include "app/config/settings_file.h"
#include "app/session/app_text.h"
#include "app/session/camera_session.h"
#include "app/session/option_apply.h"

void CameraSession::OnBnClickedOption() {
  // 1. The board.
  if (!OpenChosenBoard()) return;

  // 2., 3.
  if (m_pWindows->HasOptionDialog()) return;
  // When the session is stopped and the board has gone, its handle is closed and the power-down
  // flag is set. No login or dialog follows.
  if (m_nRunState == kRunStateStop && m_Sdk.IsDevConnect(m_nDeviceId) != 1) {
    m_Sdk.CloseDevice(m_nDeviceId);
    m_bPowerDown = 1;
    m_bDevicePresent = 0;
    return;
  }
  // 4. - 6.
  if (m_pWindows->RunLogin() != 1) return;
  // Settings are reloaded from the file only after a successful login, so the dialog shows the
  // stored values.
  LoadSettings(m_Settings, m_TestSettings);
  // 7. Labels of the board family.
  const int kit = m_Sdk.GetKitType(m_nDeviceId);
  // The pin labels depend on the board family and on PIN_Channel. They are set before the values
  // are built, because OptionValuesFromSettings reads m_KitPins.
  ApplyOptionDialogPinLabels(m_KitPins, m_Settings.normal.PIN_Channel, kit);
  ApplyThreeWireLaneLabels(m_KitPins, kit);
  const OptionValues values = OptionValuesFromSettings(m_Settings, GetPlayMode(), m_KitPins);

  OptionSensorInfo sensor;
  // Sensor size and quick-list count are passed only when a sensor configuration exists.
  if (m_pSensorConfig) {
    sensor.present = true;
    sensor.width = m_pSensorConfig->width;
    sensor.height = m_pSensorConfig->height;
    sensor.quickListCount = m_pSensorConfig->Quick_ParaListSize;
  }
  // 8.
  m_pWindows->OpenOptionDialog(values, sensor);
}

intptr_t CameraSession::OnMsgApplyOptions(intptr_t, intptr_t) {
  // 1. The clock the current camera runs at, before anything changes.
  const double currentMclk = m_nCameraIndex == 0 ? m_Settings.normal.MCLK_KHZ : m_Settings.normal.MCLK2_KHZ;
  // 2. A second message after the dialog is gone only refreshes the window.
  OptionValues values, opened;
  // TakeOptionDialog hands back both the edited values and the values the dialog opened with. Both
  // are passed to TakeOptionValues.
  if (!m_pWindows->HasOptionDialog() || !m_pWindows->TakeOptionDialog(values, opened)) {
    m_pLiveHost->RepaintWindow();
    return 0;
  }
  // 3. The preview mode is only written; the running video keeps its mode.
  WriteProfileInt("Normal", "Quick Preview Mode", PlayModeFromListIndex(values.playModeIndex));
  // 5. (4. after it, as it reads the lock taken here.)
  std::vector<int> refused;
  // TakeOptionValues fills refused with the rail positions it did not take. These positions index
  // kRailNames below.
  TakeOptionValues(values, opened, m_Settings, &refused);
  // 4.
  if (m_nRunState != kRunStateStop) {
    // During a run, ROI is enabled only while the preview mode lock is off.
    m_Controls.roiEnabled = m_Settings.normal.Preview_Mode_Lock == 0;
    m_pLiveHost->ApplyPlayControls(m_Controls);
  }
  if (!refused.empty()) {
    static const char* const kRailNames[kRailPositions] = {"AVDD", "DOVDD", "DVDD", "AFVCC", "VPP", "AUX1", "AVDD2"};
    std::string names;
    // The names are joined with commas. For example, refused {0, 2} gives "AVDD, DVDD".
    for (int position : refused) names += std::string(names.empty() ? "" : ", ") + kRailNames[position];
    char text[256];
    // The message names the refused rails and the allowed range, kRailMinMv to kRailMaxMv.
    std::snprintf(text, sizeof(text), Tx(TextId::kRailOutOfRange), names.c_str(), kRailMinMv, kRailMaxMv);
    m_Host.ShowMessage(text, Tx(TextId::kAppTitle), 0x30);
  }
  // 7. - 11.
  if (m_nRunState != kRunStateStop) SetRailVoltages();
  // SetMclk gets the clock read before TakeOptionValues changed the settings.
  SetMclk(currentMclk, -1.0);
  ApplyReceiverOptions(m_Sdk, m_nDeviceId, m_Settings);
  // 12.
  SaveMainSettings();
  return 0;
}

void CameraSession::OnBnClickedConfig() {
  const char* file = m_Settings.last_load_file.FileName;
  // strnlen keeps the copy inside the array even when FileName has no terminating zero.
  m_pWindows->OpenConfigChooser(std::string(file, strnlen(file, sizeof(m_Settings.last_load_file.FileName))));
}

intptr_t CameraSession::OnMsgConfigChosen(intptr_t, intptr_t) {
  if (!m_pWindows->HasConfigChooser()) return 0;
  const std::string path = m_pWindows->ChosenConfigPath();
  if (path.empty()) return 0;
  LastLoadFileSettings& last = m_Settings.last_load_file;
  // A path the record cannot hold whole is not taken (a cut path would name another file).
  if (path.size() >= sizeof(last.FileName)) return 0;
  // Zeroing first leaves no tail of a longer earlier path. Because the size check left room, the
  // name always ends in a zero byte.
  std::memset(last.FileName, 0, sizeof(last.FileName));
  std::memcpy(last.FileName, path.data(), path.size());
  // The profile path is reset after the new name is stored and before the chosen file is stored.
  ResetProfilePath();
  StoreChosenConfigFile(path);
  return 0;
}

intptr_t CameraSession::OnMsgConfigExport(intptr_t, intptr_t) {
  // Only a configuration that has played from the loaded file is exported.
  if (!m_pWindows->HasConfigChooser() || !m_bConfigFileLoaded || !m_pSensorConfig || m_pSensorConfig->width == 0)
    return 0;
  const MainSettings& s = m_Settings;
  SensorFileSettings f;
  // The exported file takes its clock, rail, GPIO, MIPI and sync values from the current settings.
  f.mclkMHz = s.normal.MCLK_KHZ;
  f.AVDD_mv = s.dps.AVDD_mv, f.DOVDD_mv = s.dps.DOVDD_mv, f.DVDD_mv = s.dps.DVDD_mv, f.AFVCC_mv = s.dps.AFVCC_mv;
  f.AVDD2_mv = s.dps.AVDD2_mv, f.AUX1_mv = s.dps.AUX1_mv, f.VPP_mv = s.dps.VPP_mv;
  f.AVDD_SW = s.dps.AVDD_SW, f.DOVDD_SW = s.dps.DOVDD_SW, f.DVDD_SW = s.dps.DVDD_SW, f.AFVCC_SW = s.dps.AFVCC_SW;
  f.AVDD2_SW = s.dps.AVDD2_SW, f.AUX1_SW = s.dps.AUX1_SW, f.VPP_SW = s.dps.VPP_SW;
  // The GPIO enable comes from the session member, not from the settings.
  f.Gpio_EN = m_nGpioEnable;
  f.PO1 = s.gpio_control.PO1, f.PO2 = s.gpio_control.PO2, f.PO3 = s.gpio_control.PO3, f.PO4 = s.gpio_control.PO4;
  f.MIPI_Type = s.normal.MIPI_Type;
  f.MIPI_LANE_Cnt = s.normal.MIPI_LANE_Cnt;
  f.MIPI_CLK_LP = s.normal.MIPI_CLK_LP;
  f.MIPI_LP_CHK = s.normal.MIPI_LP_CHK;
  f.Show_Dis = s.normal.Show_Dis;
  f.EnMipiPacket = s.normal.EnMipiPacket;
  f.iPackIDNum = s.normal.iPackIDNum;
  f.iPackID01 = s.normal.iPackID01, f.iPackID02 = s.normal.iPackID02, f.iPackID03 = s.normal.iPackID03;
  f.HSYNC_Polarity = s.normal.HSYNC_Polarity, f.VSYNC_Polarity = s.normal.VSYNC_Polarity;
  f.PCLK_Polarity = s.normal.PCLK_Polarity;
  f.m_InitsensorMode = s.normal.m_InitsensorMode;
  f.m_uLp00MinTime = s.mipi.m_uLp00MinTime;
  // ImageVc and VcFilterEnable are read from the profile's [MIPI] section, defaulting to 0,
  // instead of from m_Settings.
  f.ImageVc = GetProfileInt("MIPI", "ImageVc", 0);
  f.VcFilterEnable = GetProfileInt("MIPI", "VcFilterEnable", 0);
  f.m_uAckWait = s.ack_wait.m_uAckWait;
  // The exported pins are the kit's current pin codes, kSoftPinCount of them.
  for (int i = 0; i < kSoftPinCount; ++i) f.pins[i] = m_KitPins.m_byPinCode[i];
  WriteAndExportSensorConfig(m_pSensorConfig, f,
                             [this](const std::string& text) { m_Host.ShowMessage(text, Tx(TextId::kAppTitle), 0); });
  return 0;
}
