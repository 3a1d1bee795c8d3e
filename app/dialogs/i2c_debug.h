// I2CDebug: the modeless debug dialog, the operator's bench for the sensor bus. It sets
// the sensor's control lines and the board's four GPIOs, reads and writes single
// registers in every I2C mode of the SDK, scans for slaves, loads a register file or runs
// a register script, moves the focus motor, sets the scene's exposure and gain, picks the
// output-format order, makes multi-byte transfers, and runs the three script slots.
// Everything but the scripts runs on the UI thread; scripts run on ScriptRunner's thread
// and reach the dialog through queued calls. However it is closed (or deleted) it stops a
// running script at its next step and reports WM_USER + 0x33 with its own pointer; the
// main window deletes it.
//
// The free functions below are the dialog's logic without widgets.
#pragma once
#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/config/exp_gain_table.h"
#include "app/dialogs/register_script.h"
#include "app/session/session_windows.h"
#include "app/session/zq_sdk.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QSlider;
class QTimer;

// The I2C mode list: 15 entries; index 14 is the board UART.
inline constexpr int kI2cModeCount = 15;
inline constexpr int kI2cModeUart = 14;
extern const char* const kI2cModeNames[kI2cModeCount];
// The SDK mode value of a list index (0..13), or -1 for the UART entry and other indexes.
int I2cModeValue(int index);
// The list index that shows an SDK mode value at start: 0x81..0x84 give 5..8, 0x91..0x94
// give 9..12, 0xEB gives 13, any other value with bit 7 set gives 5, 0..14 are the index,
// anything else selects the first entry.
int I2cModeIndex(int value);

// The slave scan: every even address 2..254 that answers a read of register 0 in mode 0,
// at most 8, as "0x%02x; " each; the not-found text when none answers.
std::string ScanI2cSlaves(ZqSdk& sdk, int devId);
extern const char* const kNoSlaveFound;

// Strict number fields of the dialog: hexadecimal (an optional "0x" then 1..8 digits) and
// decimal (an optional sign then digits), blanks around allowed. False when the text is
// not wholly one number.
bool ParseHexField(const std::string& text, uint32_t* out);
bool ParseDecField(const std::string& text, int* out);
// A comma-separated list of hexadecimal bytes, at most 64. False when an item is not a
// hexadecimal number of 0..0xFF.
bool ParseByteList(const std::string& text, std::vector<uint8_t>* out);

// The multi-byte transfers: fields as typed, checked, then the SDK call; the lines to add
// to the result list (a refusal is one line naming the fault).
struct MultiI2cFields {
  std::string slave, regSize, size, bytes;
  bool noStop = false;
};
std::vector<std::string> MultiI2cRead(ZqSdk& sdk, int devId, const MultiI2cFields& f);
std::vector<std::string> MultiI2cWrite(ZqSdk& sdk, int devId, const MultiI2cFields& f);
// regSize holds the write length and size the read length.
std::vector<std::string> MultiI2cRw(ZqSdk& sdk, int devId, const MultiI2cFields& f);

// What the dialog needs of the main window (the opener implements it over the session).
class I2cDebugHost {
 public:
  virtual ~I2cDebugHost() = default;
  virtual ZqSdk& Sdk() = 0;
  virtual int DeviceId() const = 0;
  virtual int RunState() const = 0;  // 0 running, 1 paused, 2 stopped
  virtual uint32_t AckWait() const = 0;
  virtual void SetAckWait(uint32_t ms) = 0;
  virtual bool HasActiveSensor() const = 0;
  virtual bool HasInitList() const = 0;   // the active sensor's initialisation list
  virtual bool HasQuickList() const = 0;  // the active sensor's quick list
  virtual bool SceneLock() const = 0;
  virtual void SetSceneLock(bool on) = 0;
  virtual int CurrentScene() const = 0;  // 0..6
  virtual void SetCurrentScene(int scene) = 0;
  virtual ExpGainTable& ExpGain() = 0;
  virtual void ApplyIsp(int scene) = 0;
  virtual void SaveExpGainEntry(int scene) = 0;
  virtual void WriteFocusPosition(int position) = 0;
  // Where the focus motor stands now (-1: not known).
  virtual int FocusPosition() const { return -1; }
  // A register write over the board UART (the value's low byte).
  virtual void UartWrite(uint8_t slave, uint16_t reg, uint8_t value) = 0;
  virtual void PostUserMessage(int n, intptr_t wParam, intptr_t lParam) = 0;
  virtual void RunIspDialog() = 0;  // the ISP settings dialog, modal
};

class I2CDebug : public QDialog {
 public:
  enum ControlId : int {
    IDC_RESET_0 = 1073, IDC_RESET_1 = 1075, IDC_PWDN_0 = 1077, IDC_PWDN_1 = 1079,
    IDC_PWDN2_0 = 1138, IDC_PWDN2_1 = 1140, IDC_PIN_SET = 1071,
    IDC_GPIO1_0 = 1150, IDC_GPIO1_1 = 1151, IDC_GPIO2_0 = 1146, IDC_GPIO2_1 = 1147,
    IDC_GPIO3_0 = 1148, IDC_GPIO3_1 = 1149, IDC_GPIO4_0 = 1139, IDC_GPIO4_1 = 1141, IDC_GPIO_SET = 1401,
    IDC_FIND_ADDR = 2206, IDC_MODE = 1103, IDC_ADDR = 1002, IDC_REG = 1003, IDC_VALUE = 1005,
    IDC_READ = 1004, IDC_WRITE = 1006, IDC_FILE_WRITE = 2140, IDC_LOOP = 1361, IDC_CYCLE = 1362,
    IDC_FOCUS = 1142, IDC_FOCUS_TEXT = 1144, IDC_FORMAT = 1107, IDC_ISP = 2141,
    IDC_SCENE = 2211, IDC_SCENE_LOCK = 2214, IDC_EXP = 1143, IDC_GAIN = 1145, IDC_EXP_TEXT = 1008,
    IDC_GAIN_TEXT = 1010,
    IDC_SLOT1 = 1363, IDC_SLOT2 = 1364, IDC_SLOT3 = 1365, IDC_SEND1 = 1366, IDC_SEND2 = 1308, IDC_SEND3 = 1309,
    IDC_PROGRESS = 1394,
    IDC_RESULTS = 1377, IDC_MULTI_ADDR = 1382, IDC_MULTI_REGSIZE = 1385, IDC_MULTI_SIZE = 1386,
    IDC_MULTI_BYTES = 1391, IDC_WRITE_I2C = 1378, IDC_READ_I2C = 1387, IDC_I2C_RW = 1399, IDC_NOSTOP = 1392,
  };

  // `host` must outlive the dialog. Reads [DEBUG_I2C] from the current settings file and
  // lists the scripts of the program folder's SendConfig/.
  I2CDebug(QWidget* parent, I2cDebugHost& host, const I2cDebugSetup& setup);
  ~I2CDebug() override;

  QWidget* Control(int id) const;
  ScriptRunner& Runner() { return *m_pRunner; }

  // Handlers (public so tests drive them as the buttons do).
  void OnPinSet();
  void OnGpioSet();
  void OnFindAddr();
  void OnRead();
  void OnWrite();
  void OnFileWrite();
  void RunRegisterFile(const std::string& path);
  void OnSend(int slot);  // 1..3
  void OnFormat(int index);
  void OnFocus(int position);
  void OnExposure(int value);
  void OnGain(int value);
  void OnLock();
  void OnScene(int index);
  void OnIsp();
  void OnReadI2C();
  void OnWriteI2C();
  void OnI2cRw();
  void done(int result) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Message box and file chooser (tests replace them).
  virtual void ShowMessage(const std::string& text);
  virtual std::string ChooseOpenFile();

 private:
  void BuildControls();
  void FillScenes();
  void ShowScene(int scene);
  // The focus slider and its value at the motor's position (nothing is written).
  void ShowFocusPosition();
  bool TakeAddress(uint8_t* slave, uint16_t* reg, uint16_t* value, bool needValue);
  bool ScriptRefusedWhileRunning();
  void StartScript(ScriptRunner::Run run, const int32_t* entries, int ints);
  void AddResults(const std::vector<std::string>& lines);
  MultiI2cFields MultiFields() const;

  I2cDebugHost& m_Host;
  std::string m_strProgramFolder;
  QButtonGroup* m_pReset = nullptr;
  QButtonGroup* m_pPwdn = nullptr;
  QButtonGroup* m_pPwdn2 = nullptr;
  QButtonGroup* m_pGpio[4] = {};  // rows GPIO1..GPIO4
  QComboBox* m_pMode = nullptr;
  QComboBox* m_pFormat = nullptr;
  QComboBox* m_pScene = nullptr;
  QComboBox* m_pSlots[3] = {};
  QLineEdit* m_pAddr = nullptr;
  QLineEdit* m_pReg = nullptr;
  QLineEdit* m_pValue = nullptr;
  QLineEdit* m_pCycle = nullptr;
  QLineEdit* m_pExpText = nullptr;
  QLineEdit* m_pGainText = nullptr;
  QLineEdit* m_pMultiAddr = nullptr;
  QLineEdit* m_pMultiRegSize = nullptr;
  QLineEdit* m_pMultiSize = nullptr;
  QLineEdit* m_pMultiBytes = nullptr;
  QCheckBox* m_pLoop = nullptr;
  QCheckBox* m_pLock = nullptr;
  QCheckBox* m_pNoStop = nullptr;
  QSlider* m_pFocus = nullptr;
  QSlider* m_pExp = nullptr;
  QSlider* m_pGain = nullptr;
  QLabel* m_pFocusText = nullptr;
  QProgressBar* m_pProgress = nullptr;
  QListWidget* m_pResults = nullptr;
  bool m_bFilling = false;  // the dialog fills its controls: no handler runs
  QTimer* m_pFocusWatch = nullptr;  // keeps the focus slider on the motor's position
  bool m_bReported = false; // 0x33 posted once
  std::vector<int32_t> m_ScriptBuffer;
  std::unique_ptr<ScriptRunner> m_pRunner;
};
