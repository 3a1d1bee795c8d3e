// What the session's start-up, button, key and message logic needs of the main dialog
// beyond SessionHost: the dialog's numbered timers, the board list and the child windows
// that other parts of the program build (debug dialog, login, test-settings sheet,
// test-information pane, grid dialog, ISP dialog, file chooser). The main dialog
// implements it with its widgets; a window that is not built yet answers as "not open"
// and opens nothing. Tests implement it with a recorder. UI thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/config/kit_pins.h"
#include "app/config/main_settings.h"
#include "app/session/option_apply.h"
#include "app/imagetest/test_params.h"

// What the DEBUG button hands the I2C and GPIO debug dialog before creating it.
struct I2cDebugSetup {
  int mode = 0;              // sensor I2C mode
  int pinSwitch[3] = {};     // PWDN (pin bit 0), RESET (pin bit 1), PWDN2 (1)
  int gpio[4] = {};          // [GPIO_CONTROL] PO1 .. PO4
  int outformat = 0;
  std::string slaveText;     // "%02x" of SlaveID
  std::string regText;       // "%02x" of FlagReg
  std::string valueText;     // "%04x" of FlagData
};

class QImage;

class SessionWindows {
 public:
  virtual ~SessionWindows() = default;

  // Timers by number (2, 3, 5): start or restart with a period, or stop.
  virtual void SetTimer(int id, int periodMs) { (void)id, (void)periodMs; }
  virtual void KillTimer(int id) { (void)id; }

  // Device combo box.
  virtual void SetBoardList(const std::vector<std::string>& lines) { (void)lines; }
  virtual int BoardSelection() const { return -1; }
  virtual int BoardCount() const { return 0; }

  // Runs a button's handler when the button is enabled; false when it is disabled.
  virtual bool ClickIfEnabled(int controlId) { (void)controlId; return false; }
  // The native handle the SDK's own dialogs take as parent (none here).
  virtual void* NativeParent() { return nullptr; }

  // Test-information pane.
  virtual bool CreateTestInfo(bool show, int quickTest) { (void)show, (void)quickTest; return false; }
  virtual void DestroyTestInfo() {}
  virtual bool HasTestInfo() const { return false; }
  virtual void ShowTestInfo(bool show) { (void)show; }
  // Gives the main window the keyboard focus (the pane hands it the keys it does not take).
  virtual void FocusMainWindow() {}
  virtual void FillTestInfoItems(int quickTest) { (void)quickTest; }
  virtual size_t TestInfoTextLength() const { return 0; }
  virtual void SetTestInfoText(const std::string& text) { (void)text; }
  virtual void AppendTestInfoText(const std::string& text) { (void)text; }
  // Coloured line in the pane's text (red, green, blue 0..255).
  virtual void AppendRichText(const std::string& text, int r, int g, int b) { (void)text, (void)r, (void)g, (void)b; }
  // The pane's item list and its file line (control 1229).
  virtual int TestInfoSelection() const { return 0; }
  virtual void SelectTestInfoItem(int index) { (void)index; }
  virtual void SetTestIniLabel(const std::string& text) { (void)text; }
  // Test-parameter file chooser, run modally: true on OK, with the confirmed path.
  virtual bool ChooseTestIni(const std::string& caption, std::string* path) { (void)caption, (void)path; return false; }
  // Test-data file dialog: true with the chosen path (`proposed` first).
  virtual bool ChooseTestDataFile(const std::string& proposed, std::string* path) { (void)proposed, (void)path; return false; }
  // Takes the result panel away (the pane's text shows again).
  virtual void HideResultPanel() {}
  // The image-test engine's latest result panel, a finished picture the pane only blits.
  virtual void ShowResultPanel(const QImage& panel) { (void)panel; }

  // I2C and GPIO debug dialog (modeless).
  virtual bool HasI2cDebug() const { return false; }
  virtual bool OpenI2cDebug(const I2cDebugSetup& setup) { (void)setup; return false; }
  virtual void DestroyI2cDebug() {}

  // Password dialog, run modally: 1 when the password was accepted.
  virtual int RunLogin() { return 2; }
  // Test-settings sheet (modeless).
  virtual bool HasTestSheet() const { return false; }
  virtual bool OpenTestSheet(const std::string& title, int sensorFlag) { (void)title, (void)sensorFlag; return false; }
  virtual void DestroyTestSheet() {}
  // The sheet's record, taken on APPLY; false without a sheet.
  virtual bool TestSheetParams(CcmTestParams* out) const { (void)out; return false; }

  // Grid-layout dialog (modeless).
  virtual bool HasGridDialog() const { return false; }
  // Opened on a `frameWidth` x `frameHeight` frame (a size of 0: the dialog's 2592 x
  // 1944) with the layout in use; false when it could not be (or one is open already).
  virtual bool OpenGridDialog(const GridSettings& grid, int frameWidth, int frameHeight) {
    (void)grid, (void)frameWidth, (void)frameHeight;
    return false;
  }
  virtual GridSettings GridDialogValues() const { return {}; }
  virtual void DestroyGridDialog() {}

  // Pin-mapping dialog, run modally: 1 OK, 2 Cancel.
  virtual int RunPinDialog(PinDialogState& dialog) { (void)dialog; return 2; }

  // ISP settings dialog, run modally for the open board.
  virtual bool RunIspDialog(int deviceId) { (void)deviceId; return false; }
  // Video settings dialog (modeless, one for the window): shown, or made visible and
  // raised when it exists already; false when there is none.
  virtual bool OpenVideoDialog() { return false; }
  // Sensor configuration file chooser: the chosen path, empty when cancelled.
  virtual std::string ChooseSensorConfigFile() { return {}; }

  // Option dialog (modeless, one at a time). Take hands back the values the operator
  // left and those it was opened with, and destroys the dialog; false when none is open.
  virtual bool HasOptionDialog() const { return false; }
  virtual bool OpenOptionDialog(const OptionValues& values, const OptionSensorInfo& sensor) {
    (void)values, (void)sensor;
    return false;
  }
  virtual bool TakeOptionDialog(OptionValues& values, OptionValues& opened) { (void)values, (void)opened; return false; }

  // Configuration-file chooser (modeless, one at a time): opened on the path in use; the
  // path it chose (empty when none or when it is not open).
  virtual bool HasConfigChooser() const { return false; }
  virtual bool OpenConfigChooser(const std::string& currentPath) { (void)currentPath; return false; }
  virtual std::string ChosenConfigPath() const { return {}; }
};
