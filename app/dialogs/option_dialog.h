// Option: the modeless option dialog. It shows and edits an OptionValues (receiver
// polarities, MIPI receiver, hot-swap checks, rails and MCLK, display switches, I2C, the
// sensors of camera 1 and 2 with the sensor-search library, the open/short test and its
// pins, the focus motor and the play mode). However it is closed (OK, Esc, the close
// box) it reports WM_USER + 0x34 to the main window, which takes Values() back and
// deletes it. OK takes the controls first; the other ways report the values as the
// dialog's buttons last took them.
#pragma once
#include <QDialog>
#include <functional>
#include <initializer_list>
#include <string>

#include "app/session/option_apply.h"
#include "include/ChipFind.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class Option : public QDialog {
 public:
  // Control ids of the dialog.
  enum ControlId : int {
    IDC_VSYNC_AUTO = 1157, IDC_VSYNC_1 = 1158, IDC_VSYNC_0 = 1172,
    IDC_HSYNC_1 = 1155, IDC_HSYNC_0 = 1156, IDC_PCLK_1 = 1153, IDC_PCLK_0 = 1154,
    IDC_MIPI_PHASE = 2099, IDC_MIPI_TYPE = 1320, IDC_LANE_COUNT = 1321,
    IDC_EN_LP = 2200, IDC_LP_CHK = 1397, IDC_NON_CONT = 1398, IDC_LRTE = 1409,
    IDC_HOT_MAX = 1146, IDC_HOT_TI = 1147, IDC_HOT_AIM = 1150,
    IDC_MCLK = 2142, IDC_MCLK2 = 2143,
    IDC_USE_DEFAULT = 2199, IDC_SHOW_ERROR = 2090, IDC_SHOW_CROSS = 2092, IDC_SHOW_MONO = 2093,
    IDC_SHOW_CIRCLE = 1357, IDC_I2C_PUSH = 2178, IDC_I2C_RATE = 1413,
    IDC_AUTO_SEARCH = 2091, IDC_SPECIFIED = 2094, IDC_VENDOR = 2098, IDC_IC = 2097,
    IDC_SET_CAM1 = 1148, IDC_SET_CAM2 = 1149, IDC_ADVANCED_SEARCH = 2177, IDC_SLOTS_TEXT = 2095,
    IDC_OPEN_SHORT = 1152, IDC_OPEN_STD = 1118, IDC_SHORT_STD = 1121,
    IDC_AF_ADDR = 2207, IDC_AF_TYPE = 1111, IDC_PLAY_MODE = 2210, IDC_LOCK = 2201, IDC_LIGHT = 2181,
  };
  // Rail controls by position (edit, ON check, range list).
  static const int kRailEditIds[kRailPositions], kRailOnIds[kRailPositions], kRailRangeIds[kRailPositions];
  static const int kPinCheckIds[kOptionPinCount], kPinNameIds[kOptionPinCount];
  static const char* const kAfDriverNames[20];

  // `post` delivers a user message number to the main window; `library` is the program's
  // sensor library (read only, must outlive the dialog).
  Option(QWidget* parent, const OptionValues& values, const OptionSensorInfo& sensor,
         const SensorLibraryData* library, std::function<void(int)> post);

  // The values the dialog holds now, and those it was opened with.
  const OptionValues& Values() const { return m_Values; }
  const OptionValues& OpenedValues() const { return m_Opened; }

  QWidget* Control(int id) const;
  // The light-panel button: enabled when `online` answers true; runs `run`.
  void SetLightPanel(const std::function<bool()>& online, std::function<void()> run);
  // Where the sensor-search library is looked for (the program folder by default).
  void SetProgramFolder(const std::string& folder) { m_strProgramFolder = folder; }

  // Handlers (public so tests can drive them as the buttons do).
  void TakeControls();
  void OnOK();
  void reject() override;
  void OnCameraMode();
  void OnVendorChanged();
  void OnSetCamera(int slot);
  void OnAdvancedSearch();
  void OnPlayModeChanged(int index);
  void OnUseDefault();
  void OnLock();

 protected:
  virtual void ShowMessage(const std::string& text);

 private:
  void BuildControls();
  void ShowValues();
  void FillIcList(const std::string& vendor);
  void ShowSlots();
  void EnablePowerEdits();
  void Report();
  QCheckBox* Check(int id, const char* text);
  QComboBox* List(int id, std::initializer_list<const char*> items);
  QLineEdit* Edit(int id, int width);

  OptionValues m_Values;
  OptionValues m_Opened;
  OptionSensorInfo m_Sensor;
  const SensorLibraryData* m_pLibrary;
  std::function<void(int)> m_Post;
  std::function<void()> m_RunLight;
  std::string m_strProgramFolder;
  char m_Slot2[2 * kCameraSlotNameSize] = {};  // the search record's third slot, carried through
  bool m_bReported = false;

  QButtonGroup *m_pVsync, *m_pHsync, *m_pPclk, *m_pCameraMode;
  QLineEdit* m_pRailEdit[kRailPositions];
  QCheckBox* m_pRailOn[kRailPositions];
  QComboBox* m_pRailRange[kRailPositions];
  QCheckBox* m_pPinCheck[kOptionPinCount];
  QLineEdit* m_pPinName[kOptionPinCount];
  QComboBox *m_pVendor, *m_pIc, *m_pPlayMode;
  QLabel* m_pSlots;
};
