// Timers 2, 3 and 5, the board key, the shortcut table and the user messages of the main
// dialog: what each does to the session. The dialog owns the QTimers and the event
// filter and hands every tick, key and message here on the UI thread.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/config/main_settings.h"
#include "app/config/settings_file.h"
#include "app/session/app_text.h"
#include "app/session/camera_session.h"

namespace {

// Virtual-key codes of the keys in the shortcut table.
constexpr uint16_t kVkEscape = 0x1B, kVkSpace = 0x20, kVkNumpad1 = 0x61, kVkNumpad2 = 0x62;
constexpr uint16_t kVkComma = 0xBC, kVkPeriod = 0xBE;

// Kits that show no supply currents: 0 to 49, 304, 305 and 561 to 563.
bool KitWithoutCurrents(int kit) {
  return (kit >= 0 && kit <= 49) || kit == 304 || kit == 305 || (kit >= 561 && kit <= 563);
}

}  // namespace

// ---- timers ----

unsigned CameraSession::OnTimer(int id) {
  unsigned show = 0;
  switch (id) {
    case 2: {
      const int kit = m_Sdk.GetKitType(m_nDeviceId);
      if (m_nRunState != kRunStateStop) {
        UpdateOutFormatText(m_nOutFormatOrder, m_byOutFormatKind);
        show |= kShowStatus;
        if (WorkersRunning()) WatchPictureFreshness();
      }
      if (!KitWithoutCurrents(kit)) show |= kShowCurrents;
      m_Settings.normal.Skip_ISP = GetProfileInt("NORMAL", "Skip ISP", m_Settings.normal.Skip_ISP);
      // A display option changed in the settings reaches a running view at its next frame.
      if (WorkersRunning()) PublishLiveOptions();
      if (m_nFramesGood != 0) {
        uint32_t hz = 0;
        m_Sdk.GetMipiClkFrequency(&hz, 1, m_nDeviceId);
        m_nMipiClockHz = static_cast<int>(hz);
      }
      break;
    }
    case 3:
      if (m_nRunState == kRunStatePause) break;
      HandleBoardKey(GetBoardKey());
      break;
    case 5:
      if (m_nRunState == kRunStatePause) break;
      OnBnClickedPlay();
      break;
    default:
      break;
  }
  return show;
}

uint16_t CameraSession::GetBoardKey() {
  if (m_nRunState == kRunStateStop) {
    // A listed board that is not open (at start-up, after Enum Dev, plugged back) is
    // opened as play start opens it, so that the watch tells whether it is there.
    if (m_Sdk.IsDevConnect(m_nDeviceId) != 1) OpenListedBoard();
    if (m_Sdk.IsDevConnect(m_nDeviceId) != 1) {
      m_bDevicePresent = 0;
      m_bPowerDown = 1;
      SetStatus(Tx(TextId::kNoTestrig));
      return 0;
    }
    if (m_bDevicePresent == 0) {
      m_bDevicePresent = 1;
      SetStatus(Tx(TextId::kTestrigConnected));
    }
  } else if (m_nRunState == kRunStateRun) {
    if (++m_nTickCount % 10 == 1) UpdateSupplyCurrentText();
  }
  uint16_t key = 0;
  return m_Sdk.GetKey(&key, m_nDeviceId) == 1 ? key : 0;
}

void CameraSession::OpenListedBoard() {
  if (m_pWindows->BoardCount() <= 0) return;
  const int index = std::max(0, m_pWindows->BoardSelection());
  if (index >= 8 || m_strDeviceName[index].empty()) return;
  m_Sdk.CloseDevice(m_nDeviceId);  // a board that went away leaves its handle open
  m_Sdk.OpenDevice(m_strDeviceName[index].c_str(), &m_nDeviceId, index);
}

void CameraSession::HandleBoardKey(uint16_t key) {
  if (key != 1) return;
  if (m_nRunState == kRunStateRun)
    m_Host.PostUserMessage(0x46, 1, 0);
  else
    m_Host.PostUserMessage(0x45, 1, 0);
  KillTimer(3);
}

// ---- shortcuts ----

const CameraSession::Shortcut* CameraSession::ShortcutTable(size_t* count) {
  static const Shortcut kTable[] = {
      {Input::kWheelTowardUser, {}, "wheel towards the user: AF", &CameraSession::WheelTowardUser},
      {Input::kWheelAway, {}, "wheel away: NEAR", &CameraSession::WheelAway},
      {Input::kMiddleButton, {}, "middle button: FAR", &CameraSession::MiddleButton},
      {Input::kRightButton, {}, "right button: other camera", &CameraSession::RightButton},
      {Input::kKey, {kVkEscape}, "Esc: nothing", &CameraSession::KeyEscape},
      {Input::kKey, {kVkSpace, 'P'}, "Space, P: PLAY", &CameraSession::KeyPlay},
      {Input::kKey, {'1', kVkNumpad1, kVkComma}, "1: camera 1", &CameraSession::KeyCamera1},
      {Input::kKey, {'2', kVkNumpad2, kVkPeriod}, "2: camera 2", &CameraSession::KeyCamera2},
      {Input::kKey, {'B'}, "B: ISP dialog", &CameraSession::KeyIspDialog},
      {Input::kKey, {'C'}, "C: focus check", &CameraSession::KeyFocusCheck},
      {Input::kKey, {'H'}, "H: test information", &CameraSession::KeyTestInfo},
      {Input::kKey, {'I'}, "I: board status", &CameraSession::KeyStatusDialog},
      {Input::kKey, {'L'}, "L: load a configuration", &CameraSession::KeyLoadConfig},
      {Input::kKey, {'S'}, "S: end automatic replay", &CameraSession::KeyStopReplay},
      {Input::kKey, {'T'}, "T: next test item or automatic replay", &CameraSession::KeyNextOrReplay},
      {Input::kKey, {'G'}, "G: grid layout", &CameraSession::KeyGridDialog},
  };
  *count = sizeof(kTable) / sizeof(kTable[0]);
  return kTable;
}

bool CameraSession::PreTranslateInput(Input input, uint16_t virtualKey, bool overPicture) {
  if ((input == Input::kWheelTowardUser || input == Input::kWheelAway) && !overPicture) return false;
  size_t count = 0;
  const Shortcut* table = ShortcutTable(&count);
  for (size_t i = 0; i < count; ++i) {
    const Shortcut& entry = table[i];
    if (entry.input != input) continue;
    if (input == Input::kKey) {
      bool match = false;
      for (uint16_t k : entry.keys) match = match || (k != 0 && k == virtualKey);
      if (!match) continue;
    }
    return (this->*entry.action)();
  }
  return false;
}

void CameraSession::SwitchCamera(int index, bool powerDownAlways) {
  m_nCameraIndex = index;
  if (powerDownAlways) m_bPowerDown = 1;
  if (m_nRunState == kRunStateRun) {
    m_bPowerDown = 1;
    StopPlay();
    StartPlay(0);
  }
}

bool CameraSession::KeyEscape() { return true; }

bool CameraSession::KeyPlay() {
  OnBnClickedPlay();
  return true;
}

bool CameraSession::KeyCamera1() {
  if (m_nCameraIndex == 0) return false;
  SwitchCamera(0, false);
  return true;
}

bool CameraSession::KeyCamera2() {
  if (m_nCameraIndex == 1) return false;
  SwitchCamera(1, true);
  return true;
}

bool CameraSession::KeyIspDialog() {
  if (m_nRunState == kRunStateStop) return false;
  m_pWindows->RunIspDialog(m_nDeviceId);
  if (m_nRunState == kRunStateRun) {
    // The gains the operator set, kept as the R, G and B gains (x 100) of the current
    // profile's exposure and gain entry.
    m_Sdk.GetDigitalGain(&m_fGainR, &m_fGainG, &m_fGainB, m_nDeviceId);
    const int entry = std::clamp(m_nIspProfile, 0, 19);
    m_ExpGain.func[entry][2] = static_cast<int>(m_fGainR * 100.0f);
    m_ExpGain.func[entry][3] = static_cast<int>(m_fGainG * 100.0f);
    m_ExpGain.func[entry][4] = static_cast<int>(m_fGainB * 100.0f);
    SaveExpGainEntry(entry);
  }
  return true;
}

bool CameraSession::KeyTestInfo() {
  if (m_Settings.normal.Test_Selection != 0) {
    m_Settings.normal.Show_Test_Information = m_Settings.normal.Show_Test_Information ? 0 : 1;
    m_pWindows->ShowTestInfo(m_Settings.normal.Show_Test_Information != 0);
    m_pWindows->FocusMainWindow();
  }
  return false;
}

bool CameraSession::KeyStatusDialog() {
  m_Sdk.ShowInternalStatusDialog(m_pWindows->NativeParent(), m_nDeviceId);
  return false;
}

bool CameraSession::KeyLoadConfig() {
  // Timer 3 rests while the chooser is open, so a board key cannot start play under it;
  // it runs again when the operator cancels (a loaded file restarts it through play).
  KillTimer(3);
  const std::string path = m_pWindows->ChooseSensorConfigFile();
  // The file is read aside first: the running sensor's standby and power-down still
  // need its own pins, slave and sleep list, which may be the loaded file's.
  SensorFileBuffers buffers;
  SensorConfig loaded;
  if (path.empty() || LoadSensorConfigFile(path, &buffers, &loaded) != 1) {
    SetTimer(3, m_nRunState == kRunStateRun ? 100 : 200);
    return true;
  }
  if (m_nRunState != kRunStateStop) {
    m_bPowerDown = 1;
    StopPlay();
  }
  m_FileBuffers = std::move(buffers);
  m_SensorFile = std::move(loaded);
  StartPlay(10);
  return true;
}

bool CameraSession::KeyFocusCheck() {
  if (!m_pFrameHooks->FocusSearchRunning()) m_pFrameHooks->StartFocusCheck(m_uFrameWidth, m_uFrameHeight);
  return false;
}

bool CameraSession::KeyStopReplay() {
  m_pFrameHooks->StopFocus();
  m_bAutoReplay = 0;
  KillTimer(5);
  return true;
}

bool CameraSession::KeyNextOrReplay() {
  if (m_Settings.normal.Show_Test_Information) {
    OnUserMessage(0x3a, 1, 0);
  } else {
    m_nOkCount = 0;
    m_nNgCount = 0;
    SetTimer(5, 4000);
    m_bAutoReplay = 1;
  }
  return true;
}

bool CameraSession::WheelTowardUser() {
  if (m_nRunState == kRunStateStop) return true;
  return m_pWindows->ClickIfEnabled(1035);  // AF
}

bool CameraSession::WheelAway() {
  if (m_nRunState == kRunStateStop) return true;
  return m_pWindows->ClickIfEnabled(1120);  // NEAR
}

bool CameraSession::MiddleButton() {
  if (m_nRunState != kRunStateStop) m_pWindows->ClickIfEnabled(1117);  // FAR
  return true;
}

bool CameraSession::RightButton() {
  m_nCameraIndex = m_nCameraIndex.load() == 0 ? 1 : 0;
  if (m_nRunState == kRunStateRun) {
    m_bPowerDown = 1;
    StopPlay();
    StartPlay(0);
  }
  return true;
}

// ---- user messages ----

intptr_t CameraSession::OnUserMessage(int n, intptr_t wParam, intptr_t lParam) {
  switch (n) {
    case 0x21: return OnMsgVideoStart(wParam, lParam);
    case 0x22: return OnMsgVideoStop(wParam, lParam);
    case 0x23: return OnMsgConfigChosen(wParam, lParam);
    case 0x24: return OnMsgConfigExport(wParam, lParam);
    case 0x34: return OnMsgApplyOptions(wParam, lParam);
    case 0x32: return OnMsgSetOutFormat(wParam, lParam);
    case 0x33: return OnMsgI2cDebugClosed(wParam, lParam);
    case 0x35: return OnMsgSaveAllSettings(wParam, lParam);
    case 0x36: return OnMsgLoadTestIni(wParam, lParam);
    case 0x37: return OnMsgSaveTestIni(wParam, lParam);
    case 0x38: return OnMsgSaveTestData(wParam, lParam);
    case 0x39: return OnMsgTestSetupClosed(wParam, lParam);
    case 0x3a: return OnMsgNextTestItem(wParam, lParam);
    case 0x3b: return OnMsgSelectTestItem(wParam, lParam);
    case 0x45: return OnMsgPlay(wParam, lParam);
    case 0x46: return OnMsgReplay(wParam, lParam);
    case 0x47: return OnMsgRoiGridUpdate(wParam, lParam);
    case 0x48: return OnMsgRoiGridClosed(wParam, lParam);
    case 0x49: return OnMsgPlayModeChange(wParam, lParam);
    case 0x4d: return OnMsgAppendInfo(wParam, lParam);
    default:
      return 0;
  }
}

intptr_t CameraSession::OnMsgSetOutFormat(intptr_t wParam, intptr_t) {
  // The device was given the order already (it refuses one past 3, and so does this).
  if (wParam < 0 || wParam > 3) return 0;
  m_nOutFormatOrder = static_cast<int>(wParam);
  // The binned picture follows from the next frame on, as the device's conversion does.
  if (WorkersRunning()) PublishLiveOptions();
  return 0;
}

intptr_t CameraSession::OnMsgI2cDebugClosed(intptr_t, intptr_t) {
  if (!m_pWindows->HasI2cDebug()) return 0;
  m_pWindows->DestroyI2cDebug();
  m_Settings.normal.Skip_ISP = GetProfileInt("NORMAL", "Skip ISP", m_Settings.normal.Skip_ISP);
  if (m_nRunState != kRunStateRun) ResetCurrentRangeAndPowerDown();
  return 0;
}

intptr_t CameraSession::OnMsgTestSetupClosed(intptr_t wParam, intptr_t lParam) {
  if (m_pWindows->HasTestSheet()) {
    // Only OK (2) hands the sheet's record over: CANCEL (0) and closing (1) leave the
    // live record as it is, with what APPLY or a loaded test file put there meanwhile.
    if (wParam == 2) OnMsgSaveAllSettings(wParam, lParam);
    m_pWindows->DestroyTestSheet();
  }
  if (m_Settings.normal.Test_Selection != 2) m_TestSettings.QuickTest_EN = 0;
  PublishTestParams();
  m_pWindows->FillTestInfoItems(m_TestSettings.QuickTest_EN);
  return 0;
}

intptr_t CameraSession::OnMsgSelectTestItem(intptr_t wParam, intptr_t) {
  m_byTestItem = static_cast<uint8_t>(wParam & 0xFF);
  if (m_Settings.normal.Test_Selection == 1 && m_byTestItem == 2) m_byTestItem = 7;
  if (NothingTested()) m_pWindows->HideResultPanel();
  return 0;
}

void CameraSession::CopyGridFromDialog() {
  m_Settings.grid = m_pWindows->GridDialogValues();
}

intptr_t CameraSession::OnMsgRoiGridUpdate(intptr_t wParam, intptr_t) {
  if (wParam == 1 && m_pWindows->HasGridDialog()) {
    CopyGridFromDialog();
    ReinitSensor(-1);
  }
  return 0;
}

intptr_t CameraSession::OnMsgRoiGridClosed(intptr_t wParam, intptr_t lParam) {
  if (!m_pWindows->HasGridDialog()) return 0;
  OnMsgRoiGridUpdate(wParam, lParam);
  m_pWindows->DestroyGridDialog();
  return 0;
}

void CameraSession::OpenGridDialog() {
  if (!m_pWindows || m_pWindows->HasGridDialog()) return;
  m_pWindows->OpenGridDialog(m_Settings.grid, m_pSensorConfig->width, m_pSensorConfig->height);
}

// The key still goes on to the control that has the focus.
bool CameraSession::KeyGridDialog() {
  OpenGridDialog();
  return false;
}

void CameraSession::OnBnClickedRoi() {
  if (PreviewModeLocked() == 0) OnMsgPlayModeChange(0, -1);
}

intptr_t CameraSession::OnMsgPlayModeChange(intptr_t, intptr_t lParam) {
  if (lParam <= 0 && m_nRunState != kRunStateStop) {
    if (m_pFrameHooks->FocusSearchRunning()) return 0;  // refused while the focus search runs
    if (m_byPlayMode != 7) {
      m_byPlayMode = 7;
    } else {
      uint8_t mode = PlayModeFromSettings();
      if (mode == 7) mode = 0;
      if (mode == m_byPlayMode) return 0;
      m_byPlayMode = mode;
    }
  }
  ReinitSensor(static_cast<int>(lParam));
  return 1;
}

intptr_t CameraSession::OnMsgAppendInfo(intptr_t wParam, intptr_t) {
  char* text = reinterpret_cast<char*>(wParam);
  if (text && m_pWindows->HasTestInfo()) {
    if (m_pWindows->TestInfoTextLength() > 10000)
      m_pWindows->SetTestInfoText(text);
    else
      m_pWindows->AppendTestInfoText(text);
  }
  std::free(text);
  return 0;
}
