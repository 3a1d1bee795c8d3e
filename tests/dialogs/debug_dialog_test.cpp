// The debug dialog: the I2C mode table, the slave scan and the register reads and writes
// over the simulated sensor through the real SDK, the multi-byte transfers' checks, the
// scene handling and the focus slider through a recording host, and scripts refused
// while one runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

#include "app/config/settings_file.h"
#include "app/dialogs/dialog_text.h"
#include "app/dialogs/i2c_debug.h"
#include "tests/common/sim_hook.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"
#include "tests/dialogs/sim_module.h"
#include "tests/sdk/sdk_fixture.h"

namespace {

// Each list index 0..13 must map to its SDK mode value and back again. The test also expects some
// asymmetries: 0xA0 also selects entry 5. The values 10 and 14, which are not table values, come
// back as the same index. 15, 127 and -3 fall to entry 0.
TEST(I2cModeTable, IndexAndValueBothWays) {
  // Position i holds the SDK value of list entry i. Only 0..4 are small values; the rest are hex
  // codes.
  const int values[] = {0, 1, 2, 3, 4, 0x81, 0x82, 0x83, 0x84, 0x91, 0x92, 0x93, 0x94, 0xEB};
  for (int i = 0; i < 14; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(I2cModeValue(i), values[i]);
    EXPECT_EQ(I2cModeIndex(values[i]), i);
  }
  // The UART entry, index 15 and index -1 all give -1, so a caller can tell "no SDK mode" apart
  // from mode 0.
  EXPECT_EQ(I2cModeValue(kI2cModeUart), -1) << "the UART entry is no SDK mode";
  EXPECT_EQ(I2cModeValue(15), -1);
  EXPECT_EQ(I2cModeValue(-1), -1);
  EXPECT_EQ(I2cModeIndex(0xA0), 5);
  EXPECT_EQ(I2cModeIndex(10), 10);
  EXPECT_EQ(I2cModeIndex(14), 14);
  EXPECT_EQ(I2cModeIndex(15), 0) << "a stored value with no entry selects the first";
  EXPECT_EQ(I2cModeIndex(127), 0);
  EXPECT_EQ(I2cModeIndex(-3), 0);
  // The shown name carries the entry's value as lower-case hex before the colon.
  EXPECT_STREQ(kI2cModeNames[13], "0xeb:Smartsens mode A2_D1");
}

// ParseHexField trims spaces and takes an optional 0x. It refuses empty text, a bare prefix, a
// non-hex digit, an inner space and nine digits. ParseDecField takes one optional sign and
// surrounding spaces. ParseByteList takes comma-separated hex bytes.
TEST(I2cDebugFields, NumbersAndByteLists) {
  uint32_t h = 0;
  int d = 0;
  EXPECT_TRUE(ParseHexField(" 6c ", &h));
  EXPECT_EQ(h, 0x6Cu);
  EXPECT_TRUE(ParseHexField("0x3012", &h));
  EXPECT_EQ(h, 0x3012u);
  // "123456789" has nine hex digits, one more than a 32-bit value holds, so it is refused rather
  // than cut short.
  for (const char* bad : {"", "0x", "6g", "12 34", "123456789"}) EXPECT_FALSE(ParseHexField(bad, &h)) << bad;
  EXPECT_TRUE(ParseDecField("16", &d));
  EXPECT_EQ(d, 16);
  EXPECT_TRUE(ParseDecField("-2", &d));
  EXPECT_TRUE(ParseDecField(" +7 ", &d));
  EXPECT_EQ(d, 7);
  // A hex prefix, an int overflow such as 99999999999, a doubled sign, a bare sign and a space
  // after the sign are all refused.
  for (const char* bad : {"", "1x", "0x10", "99999999999", "+-5", "-+5", "++5", "--5", "+", "-", "+ 5"})
    EXPECT_FALSE(ParseDecField(bad, &d)) << bad;
  std::vector<uint8_t> bytes;
  // A trailing comma is accepted and adds no item, so "30, 0a,ff," gives exactly three bytes.
  EXPECT_TRUE(ParseByteList("30, 0a,ff,", &bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x30, 0x0A, 0xFF}));
  // 100 is above ff, and an empty item between two commas is refused. Only a trailing empty item
  // is allowed.
  EXPECT_FALSE(ParseByteList("30,100", &bytes));
  EXPECT_FALSE(ParseByteList("30,,1", &bytes));
  // At most 64 items: a 65th is refused, not dropped unchecked.
  std::string list;
  // Sixty-four items, each followed by a comma; the final comma is the allowed trailing one.
  for (int i = 0; i < 64; ++i) list += "1,";
  EXPECT_TRUE(ParseByteList(list, &bytes));
  EXPECT_EQ(bytes.size(), 64u);
  EXPECT_FALSE(ParseByteList(list + "2", &bytes));
  EXPECT_FALSE(ParseByteList(list + "zz", &bytes)) << "the 65th item is checked too";
}

// An SDK that records the multi-byte calls and refuses nothing itself.
class MultiSdk : public ZqSdk {
 public:
  // Each SDK call is kept as one text line, so a case can compare the exact slave, register,
  // widths and counts the dialog passed.
  std::vector<std::string> calls;
  // Records slave, register/register width, byte count and the no-stop flag. It fills the buffer
  // with 1, 2, 3 … so the read lines are predictable.
  int ReadSensorI2cEx(uint8_t slave, uint32_t reg, uint8_t regBytes, uint8_t* buf, uint32_t count, int noStop,
                      int) override {
    calls.push_back("R " + std::to_string(slave) + " " + std::to_string(reg) + "/" + std::to_string(regBytes) + " n" +
                    std::to_string(count) + " s" + std::to_string(noStop));
    for (uint32_t i = 0; i < count; ++i) buf[i] = static_cast<uint8_t>(i + 1);
    return 1;
  }
  // Records the data bytes in decimal after the colon; refused input must leave no line here.
  int WriteSensorI2cEx(uint8_t slave, uint32_t reg, uint8_t regBytes, const uint8_t* data, uint32_t count,
                       int) override {
    std::string s = "W " + std::to_string(slave) + " " + std::to_string(reg) + "/" + std::to_string(regBytes) + ":";
    for (uint32_t i = 0; i < count; ++i) s += " " + std::to_string(data[i]);
    calls.push_back(s);
    return 1;
  }
  // Records the write and read lengths and answers with 0xB0, 0xB1 …, which the ez case expects as
  // "0xb0 0xb1 ".
  int ezSensorI2cRw(ZqI2cRw* op, int) override {
    calls.push_back("RW " + std::to_string(op->writeCount) + " " + std::to_string(op->readCount));
    for (uint32_t i = 0; i < op->readCount; ++i) op->readBuf[i] = static_cast<uint8_t>(0xB0 + i);
    return 1;
  }
  int ResetSensorI2cBus(int) override { return 1; }
};

// Each case runs the read, write or combined transfer over MultiSdk. It compares the returned
// lines and the recorded calls. A refused field must produce its message and no call at all.
TEST(I2cDebugMultiByte, FieldChecksBeforeTheBus) {
  struct Case {
    const char* name;
    int op;  // 0 read, 1 write, 2 ez
    // The fields are, in order, slave, RegSize, Size and the byte list, as the cases fill them.
    MultiI2cFields f;
    // In the first read case the bytes 30,0a form register 0x300a, high byte first. Each of the
    // three bytes read is listed at the next register with MultiSdk's values 1, 2, 3.
    std::vector<std::string> lines;
    // Take "01,02,03" with RegSize 2 and Size 5. The first two bytes give register 0x0102 = 258,
    // and 5 - 2 = 3 data bytes follow. Only 03 is given, so 3 0 0 are sent. RegSize 0 records the
    // register as 65535.
    std::vector<std::string> calls;
  } cases[] = {
      {"read: register from the bytes, high first", 0, {"6c", "2", "3", "30,0a"},
       {"Read Ok", "0: 0x300a=0x01", "1: 0x300b=0x02", "2: 0x300c=0x03"}, {"R 108 12298/2 n3 s0"}},
      {"read: an empty field does nothing", 0, {"6c", "2", "", "30"}, {}, {}},
      {"read: register size 0 refused", 0, {"6c", "0", "3", "30"}, {"read refused: RegSize 1..4"}, {}},
      {"read: register size 5 refused", 0, {"6c", "5", "3", "30"}, {"read refused: RegSize 1..4"}, {}},
      {"read: negative count refused", 0, {"6c", "1", "-1", "30"}, {"read refused: Size: a decimal number of 0 or more"}, {}},
      {"write: missing data bytes are zero", 1, {"6c", "2", "5", "01,02,03"}, {"Write OK"}, {"W 108 258/2: 3 0 0"}},
      {"write: no register phase", 1, {"20", "0", "2", "ab,cd"}, {"Write OK"}, {"W 32 65535/0: 171 205"}},
      {"write: size below register size refused", 1, {"6c", "2", "1", "01,02"},
       {"Write refused: Size is smaller than RegSize"}, {}},
      {"write: size clamped to 64", 1, {"6c", "4", "100", "0,0,0,1"}, {"Write OK"}, {}},
      {"write: bad slave refused", 1, {"16c", "1", "2", "1"}, {"Write refused: Addr: a hexadecimal slave address 0..ff"}, {}},
      {"ez: both lengths", 2, {"6c", "2", "2", "30,0a"}, {"ezSensorI2cRw Ok", "0xb0 0xb1 "}, {"RW 2 2"}},
      {"ez: bad byte refused", 2, {"6c", "2", "2", "30,zz"},
       {"ezSensorI2cRw refused: Bytes: at most 64 comma-separated hexadecimal bytes 0..ff"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MultiSdk sdk;
    // op 0 reads, op 1 writes and anything else runs the combined transfer, each on a fresh
    // MultiSdk.
    const auto lines = c.op == 0 ? MultiI2cRead(sdk, 0, c.f) : c.op == 1 ? MultiI2cWrite(sdk, 0, c.f) : MultiI2cRw(sdk, 0, c.f);
    EXPECT_EQ(lines, c.lines);
    // Size 100 is cut to 64. Minus RegSize 4 that leaves 60 data bytes, each preceded by a space.
    // Adding the two spaces in "W 108 " gives 62 spaces.
    if (std::string(c.name) == "write: size clamped to 64") {
      ASSERT_EQ(sdk.calls.size(), 1u);
      EXPECT_EQ(std::count(sdk.calls[0].begin(), sdk.calls[0].end(), ' '), 2 + 60) << "60 data bytes";
    } else {
      EXPECT_EQ(sdk.calls, c.calls);
    }
  }
}

// A host over the real SDK that records what the dialog asks of the main window.
class RecordingHost : public I2cDebugHost {
 public:
  explicit RecordingHost(int dev) : m_dev(dev) {}
  ZqSdk& Sdk() override { return sdk; }
  int DeviceId() const override { return m_dev; }
  int RunState() const override { return runState; }
  uint32_t AckWait() const override { return ackWait; }
  void SetAckWait(uint32_t ms) override { ackWait = ms; }
  bool HasActiveSensor() const override { return true; }
  bool HasInitList() const override { return true; }
  bool HasQuickList() const override { return quick; }
  bool SceneLock() const override { return lock; }
  void SetSceneLock(bool on) override { lock = on; }
  int CurrentScene() const override { return scene; }
  void SetCurrentScene(int s) override { scene = s; }
  ExpGainTable& ExpGain() override { return table; }
  // The log keeps the order of host requests so tests can compare whole sequences.
  void ApplyIsp(int s) override { log.push_back("ApplyIsp " + std::to_string(s)); }
  void SaveExpGainEntry(int s) override { log.push_back("Save " + std::to_string(s)); }
  // Stores the position as well as logging it, so FocusPosition reads back what the dialog last
  // wrote.
  void WriteFocusPosition(int p) override {
    log.push_back("Focus " + std::to_string(p));
    focus = p;
  }
  int FocusPosition() const override { return focus; }
  void UartWrite(uint8_t, uint16_t, uint8_t) override { log.push_back("Uart"); }
  // Logs only whether w is non-zero, so a pointer value never enters the expected strings.
  void PostUserMessage(int n, intptr_t w, intptr_t l) override {
    log.push_back("Post " + std::to_string(n) + "," + std::to_string(w == 0 ? 0 : 1) + "," + std::to_string(l));
  }
  void RunIspDialog() override { log.push_back("Isp"); }

  ZqSdk sdk;
  int runState = 2;
  uint32_t ackWait = 0;
  bool quick = false, lock = false;
  int scene = 0;
  int focus = -1;  // the motor's position, -1 not known
  ExpGainTable table;
  std::vector<std::string> log;

 private:
  int m_dev;
};

class QuietDebug : public I2CDebug {
 public:
  using I2CDebug::I2CDebug;
  std::vector<std::string> messages;

 protected:
  // Collects message texts instead of showing a box, so tests run without a modal window and can
  // read each message.
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

class DebugDialogTest : public SdkTest {
 protected:
  // Sets up the application and a fresh profile path before the SDK fixture, then powers the
  // simulated module for dev.
  void SetUp() override {
    TestApplication();
    ResetProfilePath();
    SdkTest::SetUp();
    PowerSimModule(dev);
  }
  void TearDown() override {
    ResetProfilePath();
    SdkTest::TearDown();
  }
  // Created before SetUp runs; the temporary folder serves as the program folder for the whole
  // test.
  testfiles::TempDir dir{"debug_dialog"};
  testfiles::ScopedProgramFolder folder{dir.path()};
};

TEST_F(DebugDialogTest, ScanFindsTheTwoSlavesOfTheBus) {
  // The rest of the test needs the simulated board to edit the I2C devices on bus 2.
  auto hook = testhook::PluginSimBoard(1);
  ASSERT_TRUE(hook && hook->board);
  // The bus holds the sensor (0x6C) and a second device at 0x20 in place of the focus driver.
  struct Extra : sim::I2cDevice {
    uint8_t SlaveAddress() const override { return 0x20; }
    bool Write(const uint8_t*, size_t) override { return true; }
    bool Read(uint8_t* data, size_t count) override {
      std::fill(data, data + count, 0);
      return true;
    }
  };
  auto extra = std::make_shared<Extra>();
  // Every other device of the sensor bus (the focus driver) steps off for the scan.
  std::vector<std::shared_ptr<sim::I2cDevice>> others;
  // Even 8-bit slave addresses 2..254 are checked; the sensor at 0x6C stays. Detached devices are
  // kept so they can be attached again at the end.
  for (int a = 2; a <= 254; a += 2) {
    if (a == 0x6C) continue;
    if (auto d = hook->board->FindI2cDevice(2, static_cast<uint8_t>(a))) {
      others.push_back(d);
      hook->board->DetachI2cDevice(2, static_cast<uint8_t>(a));
    }
  }
  hook->board->AttachI2cDevice(2, extra);
  // The scan uses a fresh SDK. Addresses come out in ascending order, each followed by "; ".
  const std::string found = ScanI2cSlaves(*std::make_unique<ZqSdk>(), dev);
  hook->board->DetachI2cDevice(2, 0x20);
  ZqSdk sdk;
  ASSERT_EQ(SensorEnable(0x0, 1, dev), 1);  // sensor held in reset: nobody answers
  const std::string none = ScanI2cSlaves(sdk, dev);
  // The board's devices are restored before the checks run.
  for (auto& d : others) hook->board->AttachI2cDevice(2, d);
  EXPECT_EQ(found, "0x20; 0x6c; ");
  EXPECT_EQ(none, kNoSlaveFound);
}

TEST_F(DebugDialogTest, ReadsAndWritesTheSimulatedSensorAndReportsFailures) {
  RecordingHost host(dev);
  I2cDebugSetup setup;
  // Mode index 3 shows values as four upper-case hex digits, such as "005A".
  setup.mode = 3;
  setup.slaveText = "6c";
  setup.regText = "16";
  setup.valueText = "0042";
  QuietDebug dlg(nullptr, host, setup);
  auto* mode = qobject_cast<QComboBox*>(dlg.Control(I2CDebug::IDC_MODE));
  auto* reg = qobject_cast<QLineEdit*>(dlg.Control(I2CDebug::IDC_REG));
  auto* value = qobject_cast<QLineEdit*>(dlg.Control(I2CDebug::IDC_VALUE));
  EXPECT_EQ(mode->currentIndex(), 3);
  // Clearing the field first makes the shown text come from the read, not from the setup value
  // "0042".
  value->clear();
  dlg.OnRead();
  EXPECT_EQ(value->text().toStdString(), "0042");
  // Writes 0x5a to register 0x0202, then reads it back to see the write reach the sensor.
  reg->setText("0202");
  value->setText("5a");
  dlg.OnWrite();
  value->clear();
  dlg.OnRead();
  EXPECT_EQ(value->text().toStdString(), "005A");
  EXPECT_TRUE(dlg.messages.empty());
  // The acknowledge-wait path: limited to 100 ms and stored back, widths of the mode.
  host.ackWait = 250;
  value->clear();
  dlg.OnRead();
  // An acknowledge wait of 250 is cut to 100 and written back to the host. The read still returns
  // the value.
  EXPECT_EQ(host.ackWait, 100u);
  EXPECT_EQ(value->text().toStdString(), "005A");
  host.ackWait = 0;
  // Nobody at 0x5a: both directions report it; the UART entry reads nothing.
  qobject_cast<QLineEdit*>(dlg.Control(I2CDebug::IDC_ADDR))->setText("5a");
  dlg.OnRead();
  dlg.OnWrite();
  ASSERT_EQ(dlg.messages.size(), 2u);
  // Only the prefix is checked, because the SDK's return code follows "Ret:".
  EXPECT_EQ(dlg.messages[0].rfind("Read I2C err!\r\nPlease check sensor or RESET/PWDN/MCLK:Ret:", 0), 0u);
  EXPECT_EQ(dlg.messages[1], "Write I2C err!\r\nPlease check sensor or RESET/PWDN/MCLK is ok or not");
  // In UART mode a read shows a message, while a write goes to the host's UartWrite.
  mode->setCurrentIndex(kI2cModeUart);
  dlg.OnRead();
  EXPECT_EQ(dlg.messages.back(), "The Uart mode reads no register.");
  dlg.OnWrite();
  EXPECT_EQ(host.log.back(), "Uart");
  // A bad field is refused before the bus.
  mode->setCurrentIndex(3);
  // Five hex digits exceed ffff, so the field is refused with its hint and no bus access.
  reg->setText("12345");
  dlg.OnRead();
  EXPECT_EQ(dlg.messages.back(), "Reg: a hexadecimal register 0..ffff");
}

TEST_F(DebugDialogTest, FocusSceneFormatAndClose) {
  RecordingHost host(dev);
  // The table has two exposure registers with range 0x10..0x400. func[scene][0] holds each scene's
  // exposure: 0x100 for scene 0, 0x200 for scene 1. No gain registers are set.
  host.table.exp_reg_count = 2;
  host.table.exp_range[0] = 0x10, host.table.exp_range[1] = 0x400;
  host.table.func[0][0] = 0x100;
  host.table.func[1][0] = 0x200;
  QuietDebug dlg(nullptr, host, I2cDebugSetup{});
  auto* exp = qobject_cast<QSlider*>(dlg.Control(I2CDebug::IDC_EXP));
  EXPECT_TRUE(exp->isEnabled());
  EXPECT_FALSE(dlg.Control(I2CDebug::IDC_GAIN)->isEnabled()) << "no gain registers";
  // The host starts at scene 0, so the exposure slider opens at func[0][0] = 0x100.
  EXPECT_EQ(exp->value(), 0x100);
  // Moving the focus slider writes the position through the host at once.
  qobject_cast<QSlider*>(dlg.Control(I2CDebug::IDC_FOCUS))->setValue(37);
  EXPECT_EQ(host.log, (std::vector<std::string>{"Focus 37"}));
  host.log.clear();
  // A slider move stores into the current scene's table entry, then applies the ISP and saves that
  // entry, in that order.
  exp->setValue(0x180);
  EXPECT_EQ(host.table.func[0][0], 0x180);
  EXPECT_EQ(host.log, (std::vector<std::string>{"ApplyIsp 0", "Save 0"}));
  host.log.clear();
  dlg.OnScene(2);  // no quick list: back to scene 1 with the message
  EXPECT_EQ(dlg.messages.back(), "Current Sensor doesn't support Quick mode");
  EXPECT_EQ(host.scene, 1);
  // After falling back to scene 1, the slider reloads that scene's exposure 0x200.
  EXPECT_EQ(exp->value(), 0x200);
  // Posts message 50 (0x32) with a non-zero wParam and lParam 0.
  dlg.OnFormat(2);
  EXPECT_EQ(host.log.back(), "Post 50,1,0");
  host.log.clear();
  // reject and then close must together post message 51 only once.
  dlg.reject();
  dlg.close();
  EXPECT_EQ(host.log, (std::vector<std::string>{"Post 51,1,0"})) << "0x33 once, with the dialog";
}

// An exposure or gain the table could not give is shown as missing, never as ffffffff;
// the focus slider stands where the motor stands and follows it without writing to it.
TEST_F(DebugDialogTest, UnreadExposureAndGainAndTheLensPositionAreShownAsTheyAre) {
  RecordingHost host(dev);
  host.table.exp_reg_count = 2;
  host.table.exp_range[0] = 0x10, host.table.exp_range[1] = 0x400;
  host.table.gain_reg_count = 1;
  host.table.gain_range[0] = 0x10, host.table.gain_range[1] = 0x80;
  // -1 in func marks a value the table could not give for scene 0.
  host.table.func[0][0] = -1;
  host.table.func[0][1] = -1;
  host.table.func[1][0] = 0x200;
  host.table.func[1][1] = 0x20;
  host.focus = 42;
  QuietDebug dlg(nullptr, host, I2cDebugSetup{});
  auto text = [&](int id) { return qobject_cast<QLineEdit*>(dlg.Control(id))->text().toStdString(); };
  EXPECT_EQ(text(I2CDebug::IDC_EXP_TEXT), Dx(DlgText::kValueNotRead));
  EXPECT_EQ(text(I2CDebug::IDC_GAIN_TEXT), Dx(DlgText::kValueNotRead));
  // Scene 1's values 0x200 and 0x20 show as bare hex "200" and "20".
  dlg.OnScene(1);
  EXPECT_EQ(text(I2CDebug::IDC_EXP_TEXT), "200");
  EXPECT_EQ(text(I2CDebug::IDC_GAIN_TEXT), "20");

  auto* focus = qobject_cast<QSlider*>(dlg.Control(I2CDebug::IDC_FOCUS));
  auto* focusText = qobject_cast<QLabel*>(dlg.Control(I2CDebug::IDC_FOCUS_TEXT));
  EXPECT_EQ(focus->value(), 42);
  EXPECT_EQ(focusText->text().toStdString(), "42");
  host.log.clear();
  host.focus = 77;  // FAR, NEAR or a focus search moved the motor
  // No call is made here; the dialog picks up the host's new FocusPosition by itself within the 10
  // passed to PumpUntil.
  EXPECT_TRUE(PumpUntil([&] { return focus->value() == 77; }, 10));
  EXPECT_EQ(focusText->text().toStdString(), "77");
  // Following the motor must not write a position back, so no "Focus" line may appear.
  for (const std::string& line : host.log) EXPECT_EQ(line.rfind("Focus", 0), std::string::npos) << line;
  dlg.close();
}

// A looped script of many cycles: a second one is refused while it runs, and closing the
// dialog, or deleting it as STOP and EXIT do, stops the run in its delay instead of
// waiting for the rest of the loop; a stopped run shows no end message.
TEST_F(DebugDialogTest, ASecondScriptWhileOneRunsIsRefusedAndClosingStopsIt) {
  RecordingHost host(dev);
  // The first entry writes 0x33 to register 0x0202 of slave 0x6c. The second entry is the delay of
  // 200 that the log shows as "Delay(200)".
  testfiles::WriteAll(dir / "s.ini", "[ParaList]\n1,0x6c,0x0202,0x33,3\n0,0,0,200,0\n");
  const std::string write = "0x01,0x6c,0x0202,0x0033,0x03 PASS\n";
  for (const bool close : {true, false}) {
    SCOPED_TRACE(close ? "closed" : "deleted");
    auto dlg = std::make_unique<QuietDebug>(nullptr, host, I2cDebugSetup{});
    qobject_cast<QCheckBox*>(dlg->Control(I2CDebug::IDC_LOOP))->setChecked(true);
    // 300 cycles with a 200 ms delay each make about a minute, far more than the 20-second bound
    // below.
    qobject_cast<QLineEdit*>(dlg->Control(I2CDebug::IDC_CYCLE))->setText("300");  // a minute of delays
    // The run tells when it is in its second delay, then waits there as the runner does.
    ScriptRunner& runner = dlg->Runner();
    std::promise<void> secondDelay;
    int delays = 0;
    // Counts the delays and signals on the second one. It then sleeps through SleepUnlessStopped,
    // so a stop cuts that sleep short.
    runner.SetWait([&](int ms) {
      if (++delays == 2) secondDelay.set_value();
      runner.SleepUnlessStopped(ms);
    });
    dlg->RunRegisterFile(dir / "s.ini");
    ASSERT_TRUE(runner.Running());
    // A second start while the first run is going is refused with a message and does not start
    // again.
    dlg->RunRegisterFile(dir / "s.ini");
    EXPECT_EQ(dlg->messages.back(), "A register script is running; wait for its end.");
    // Once the second delay begins, the log holds the first two cycles' writes and the first
    // delay.
    ASSERT_EQ(secondDelay.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const std::string logPath = runner.LastLogPath();
    const auto start = std::chrono::steady_clock::now();
    // Closing with accept and destroying the dialog must both stop the run.
    if (close)
      dlg->accept();
    else
      dlg.reset();
    // Only a run that is waited for to its end (a minute) misses this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(testfiles::ReadAll(logPath), "The1Time\r\n" + write + "Delay(200)\r\nThe2Time\r\n" + write);
    // Only the closed dialog still exists. Its run has stopped, and the queued reports it delivers
    // must not include the end message.
    if (dlg) {
      EXPECT_FALSE(runner.Running());
      QCoreApplication::processEvents();
      EXPECT_EQ(std::count(dlg->messages.begin(), dlg->messages.end(), "Perform the end"), 0);
      dlg.reset();
    }
    QCoreApplication::processEvents();  // the run's queued reports die with the dialog
  }
  uint16_t v = 0;
  // The script wrote 0x33 to the simulated sensor, so a direct read of 0x0202 sees it.
  ASSERT_EQ(ReadSensorReg(kSensorSlave, 0x0202, &v, kMode16Addr8Data, dev), 1);
  EXPECT_EQ(v, 0x33);
}

}  // namespace

namespace {

TEST(DebugFromMainWindow, DebugOpensOneDialogThatReadsTheSensorAndOkDestroysIt) {
  TestApplication();
  testfiles::TempDir dir{"debug_e2e"};
  testfiles::ScopedProgramFolder folder{dir.path()};
  ResetProfilePath();
  // A minimal vgset.ini in the program folder for the main dialog to load.
  testfiles::WriteAll(dir / "vgset.ini", "[NORMAL]\nPIN Channel=0\n[PIN]\nPIN14=14\n");
  {
    QuietDialog dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    auto* debug = qobject_cast<QPushButton*>(dlg.Control(IDC_DEBUG));
    debug->click();
    I2CDebug* d = dlg.DebugDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    // A second click on DEBUG keeps the open dialog instead of creating another.
    debug->click();
    EXPECT_EQ(dlg.DebugDialog(), d) << "one debug dialog at a time";
    // The module is powered only after the main dialog has its session device id.
    PowerSimModule(dlg.Session().m_nDeviceId);
    qobject_cast<QComboBox*>(d->Control(I2CDebug::IDC_MODE))->setCurrentIndex(3);
    qobject_cast<QLineEdit*>(d->Control(I2CDebug::IDC_ADDR))->setText("6c");
    qobject_cast<QLineEdit*>(d->Control(I2CDebug::IDC_REG))->setText("17");
    qobject_cast<QPushButton*>(d->Control(I2CDebug::IDC_READ))->click();
    // In mode 3, register 0x17 of the simulated sensor reads as "0008".
    EXPECT_EQ(qobject_cast<QLineEdit*>(d->Control(I2CDebug::IDC_VALUE))->text().toStdString(), "0008");
    // Control 1 is OK. The debug dialog is released later, so the test polls until the main dialog
    // no longer holds it.
    qobject_cast<QPushButton*>(d->Control(1))->click();
    EXPECT_TRUE(PumpUntil([&] { return dlg.DebugDialog() == nullptr; }, 5));
    dlg.OnBnClickedExit();
    // The streamed front() is evaluated only when the check fails, which means the list is not
    // empty.
    EXPECT_TRUE(dlg.boxes.empty()) << dlg.boxes.front();
  }
  ResetProfilePath();
}

}  // namespace
