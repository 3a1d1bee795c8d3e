/*
 * A debug dialog for a camera sensor board, together with free helpers that parse hexadecimal,
 * decimal and byte-list fields and run multi-byte I2C transfers through the SDK. The constructor
 * builds every widget in BuildControls, fills them from the setup, the profile and the host's
 * exposure table, and starts a 250 ms poll of the focus motor. Each button handler reads its line
 * edits, validates them with ParseHexField or ParseDecField, and calls the SDK or the host.
 * m_bFilling is set while widgets are changed by code, so slider slots do not write those values
 * back. Register scripts run either right away on the UI thread or on the ScriptRunner worker,
 * which reports back through queued calls; done() stops that worker and posts 0x33 once.
 */
#include "app/dialogs/i2c_debug.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "app/config/sensor_file.h"
#include "app/config/settings_file.h"
#include "app/dialogs/dialog_text.h"
#include "platform/clock.h"

// The mode combo lists these entries in this order. Entry i below kI2cModeUart uses bus mode
// kModeValues[i]; from kI2cModeUart on, I2cModeValue gives -1, so the last entry reads and writes
// no I2C register.
const char* const kI2cModeNames[kI2cModeCount] = {
    "0:Normal Mode A1_D1",      "1:Samsung Mode A1_D1",     "2:Micron Mode 1 A1_D2",    "3:StMicro Mode A2_D1",
    "4:Micron Mode 2 A2_D2",    "0x81:Sony Mode A1_D1",     "0x82:Sony Mode A1_D2",     "0x83:Sony Mode A2_D1",
    "0x84:Sony Mode A2_D2",     "0x91:Pansonic mode A1_D1", "0x92:Pansonic mode A1_D2", "0x93:Pansonic mode A2_D1",
    "0x94:Pansonic mode A2_D2", "0xeb:Smartsens mode A2_D1", "0x0a:Uart"};

// ScanI2cSlaves returns this text instead of an empty list when no address answered.
const char* const kNoSlaveFound = "Don't find I2C slave device in current reset/pwdn pin state!";

namespace {

// Bus mode per combo index; indices 0..4 are the plain modes whose widths AddressBytes and
// DataBytes give.
constexpr int kModeValues[kI2cModeCount - 1] = {0, 1, 2, 3, 4, 0x81, 0x82, 0x83, 0x84, 0x91, 0x92, 0x93, 0x94, 0xEB};
constexpr const char* kFormatNames[4] = {"0:YcbYCr/RG_GB", "1:YcrYCb/GR_BG", "2:cbYCrY/GB_RG", "3:CrYcbY/BG_GR"};
// Longest multi-register transfer in bytes: Size is clamped to it, byte lists may not exceed it,
// and the read buffers have this size.
constexpr int kMaxTransfer = 64;
// GPIO rows GPIO1..GPIO4 drive the SDK's pins 3, 1, 2, 4 and are filled from PO3, PO1,
// PO2, PO4.
constexpr int kGpioRowPin[4] = {3, 1, 2, 4};
constexpr const char* kUartNoRead = "The Uart mode reads no register.";
constexpr const char* kUartNoList = "The Uart mode writes no register file; choose an I2C mode.";
constexpr const char* kScriptBusy = "A register script is running; wait for its end.";

// Q has two overloads so std::string and literal messages both become QString without a cast at
// each call site.
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(const char* s) { return QString::fromUtf8(s); }

// Cuts leading and trailing whitespace; the unsigned char cast keeps isspace defined for bytes
// above 0x7F. "  0x12 " gives "0x12", and an all-blank string gives "".
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// snprintf returns the length it wanted, which can exceed the buffer, so the copy is capped at 511
// bytes; a negative (error) result gives an empty string.
std::string Format(const char* fmt, auto... args) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  return std::string(buf, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

// Register and data widths (bytes) of the plain modes 0..4.
int AddressBytes(int mode) { return mode >= 3 ? 2 : 1; }
// Example: mode 3 (A2_D1) has 2 register bytes and 1 data byte; mode 4 has 2 and 2.
int DataBytes(int mode) { return mode == 2 || mode == 4 ? 2 : 1; }

// The multi-register fields after parsing; bytes is padded to kMaxTransfer, so any index below 64
// can be read.
struct MultiArgs {
  uint8_t slave = 0;
  int regSize = 0;
  int size = 0;
  std::vector<uint8_t> bytes;
};

// Shared field checks of the three transfers; `error` names the first bad field.
bool TakeMultiArgs(const MultiI2cFields& f, MultiArgs* a, std::string* error) {
  uint32_t slave = 0;
  // The comma expression stores the message and returns false in one statement; a value such as
  // 0x1FF parses but is refused as wider than a byte.
  if (!ParseHexField(f.slave, &slave) || slave > 0xFF) return *error = "Addr: a hexadecimal slave address 0..ff", false;
  a->slave = static_cast<uint8_t>(slave);
  if (!ParseDecField(f.regSize, &a->regSize) || a->regSize < 0)
    return *error = "RegSize: a decimal number of 0 or more", false;
  if (!ParseDecField(f.size, &a->size) || a->size < 0) return *error = "Size: a decimal number of 0 or more", false;
  // An oversize count is cut rather than refused: Size 100 becomes 64.
  a->size = std::min(a->size, kMaxTransfer);
  // A blank byte field is allowed and leaves the list empty, so the padding below makes every byte
  // zero.
  if (!Trim(f.bytes).empty() && !ParseByteList(f.bytes, &a->bytes))
    return *error = "Bytes: at most 64 comma-separated hexadecimal bytes 0..ff", false;
  // Example: bytes "12,34" with Size 4 gives 12 34 00 00 on the bus.
  a->bytes.resize(kMaxTransfer, 0);  // missing bytes are zero
  return true;
}

// Builds the register big-endian from the first regSize bytes: 0x30, 0x0A with regSize 2 gives
// 0x300A; regSize 0 gives 0.
uint32_t RegisterOf(const std::vector<uint8_t>& bytes, int regSize) {
  uint32_t reg = 0;
  for (int i = 0; i < regSize; ++i) reg = (reg << 8) | bytes[static_cast<size_t>(i)];
  return reg;
}

}  // namespace

// Example: index 5 gives 0x81; a negative index, or one from kI2cModeUart on, gives -1.
int I2cModeValue(int index) { return index >= 0 && index < kI2cModeUart ? kModeValues[index] : -1; }

// Maps a stored mode value back to a combo index. The vendor values are matched exactly first
// (0x93 gives 11); any other value in 0x80..0xFF falls to index 5; a small value below
// kI2cModeCount is used as the index itself (3 gives 3); anything else gives 0.
int I2cModeIndex(int value) {
  for (int i = 5; i < kI2cModeUart; ++i)
    if (kModeValues[i] == value) return i;
  if (value >= 0x80 && value <= 0xFF) return 5;
  if (value >= 0 && value < kI2cModeCount) return value;
  return 0;
}

// Resets the bus, then probes each even address by reading register 0 in mode 0; a result of 1
// counts as an answer. The text lists the hits, e.g. "0x42; 0x6c; ".
std::string ScanI2cSlaves(ZqSdk& sdk, int devId) {
  sdk.ResetSensorI2cBus(devId);
  std::string found;
  int count = 0;
  // Only even addresses are tried, from 2 to 254, and the scan stops after 8 hits.
  for (int slave = 2; slave <= 254 && count < 8; slave += 2) {
    uint16_t value = 0;
    if (sdk.ReadSensorReg(static_cast<uint8_t>(slave), 0, &value, 0, devId) == 1) {
      found += Format("0x%02x; ", slave);
      ++count;
    }
  }
  return count ? found : kNoSlaveFound;
}

// Accepts hexadecimal with an optional 0x or 0X prefix and surrounding blanks: "0x1A" gives 26 and
// " ff " gives 255. from_chars must use up the whole text, so "12g", "-1" and a bare "0x" are
// refused, and *out is left alone on failure.
bool ParseHexField(const std::string& text, uint32_t* out) {
  std::string t = Trim(text);
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  // More than 8 digits is refused before parsing, even "000000001", so the value always fits in 32
  // bits.
  if (t.empty() || t.size() > 8) return false;
  uint32_t v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v, 16);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  *out = v;
  return true;
}

// Decimal int with one optional sign: "+5" gives 5 and "-5" gives -5. "++5" fails, because
// from_chars takes no '+', and an out-of-range value fails on its error code.
bool ParseDecField(const std::string& text, int* out) {
  std::string t = Trim(text);
  // One sign at most: "+-5" is no number.
  if (!t.empty() && t[0] == '+') t = t.substr(1);
  // The sizes differ only when a '+' was stripped, so a '-' after it is refused.
  if (t.empty() || (t.size() != Trim(text).size() && t[0] == '-')) return false;
  int v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  *out = v;
  return true;
}

// Splits on commas into trimmed hex bytes: "12, 0x34,56" gives {0x12, 0x34, 0x56}. An empty text
// gives an empty list and true; an empty item in the middle ("12,,34") or a value above ff fails.
// The list is cleared first, even on failure.
bool ParseByteList(const std::string& text, std::vector<uint8_t>* out) {
  out->clear();
  size_t start = 0;
  // Trace of "12,34,": items "12" and "34", then start equals the size, the last item is empty,
  // and the loop breaks with two bytes.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = Trim(text.substr(start, comma - start));
    if (item.empty() && comma == text.size()) break;  // a trailing comma
    // Checked before parsing, so a 65th item fails even when it is blank in the middle.
    if (out->size() == static_cast<size_t>(kMaxTransfer)) return false;  // a 65th item
    uint32_t v = 0;
    if (!ParseHexField(item, &v) || v > 0xFF) return false;
    out->push_back(static_cast<uint8_t>(v));
    start = comma + 1;
  }
  return true;
}

// Reads Size bytes starting at a register made from the first RegSize bytes. If any of the four
// fields is blank it returns nothing, so nothing is added to the result list.
std::vector<std::string> MultiI2cRead(ZqSdk& sdk, int devId, const MultiI2cFields& f) {
  if (Trim(f.slave).empty() || Trim(f.regSize).empty() || Trim(f.size).empty() || Trim(f.bytes).empty()) return {};
  MultiArgs a;
  std::string error;
  if (!TakeMultiArgs(f, &a, &error)) return {"read refused: " + error};
  // Unlike the write, a read needs a register: RegSize 0 is refused.
  if (a.regSize < 1 || a.regSize > 4) return {"read refused: RegSize 1..4"};
  const uint32_t reg = RegisterOf(a.bytes, a.regSize);
  uint8_t buf[kMaxTransfer] = {};
  if (sdk.ReadSensorI2cEx(a.slave, reg, static_cast<uint8_t>(a.regSize), buf, static_cast<uint32_t>(a.size),
                          f.noStop ? 1 : 0, devId) != 1)
    return {"read fail"};
  std::vector<std::string> lines{"Read Ok"};
  // One line per byte with the register counted up: bytes "30,0a", RegSize 2, Size 2 gives "0:
  // 0x300a=0x.." and "1: 0x300b=0x..". Size 0 leaves only "Read Ok".
  for (int i = 0; i < a.size; ++i) lines.push_back(Format("%d: 0x%04x=0x%02x", i, reg + static_cast<uint32_t>(i), buf[i]));
  return lines;
}

// Size counts the register bytes plus the data. Blank fields are refused with a message, except
// Bytes, which means zeros.
std::vector<std::string> MultiI2cWrite(ZqSdk& sdk, int devId, const MultiI2cFields& f) {
  MultiArgs a;
  std::string error;
  if (!TakeMultiArgs(f, &a, &error)) return {"Write refused: " + error};
  if (a.regSize > 4) return {"Write refused: RegSize 0..4"};
  if (a.size < a.regSize) return {"Write refused: Size is smaller than RegSize"};
  // With RegSize 0 there is no register phase; 0xFFFF is passed as the register and all Size bytes
  // are data.
  const uint32_t reg = a.regSize ? RegisterOf(a.bytes, a.regSize) : 0xFFFF;
  // Example: RegSize 2, Size 5, bytes "30,0a,01,02,03" writes register 0x300A with data 01 02 03;
  // the 64-byte padding keeps this pointer and its count inside the list.
  const uint8_t* data = a.bytes.data() + a.regSize;
  const int ok = sdk.WriteSensorI2cEx(a.slave, reg, static_cast<uint8_t>(a.regSize), data,
                                      static_cast<uint32_t>(a.size - a.regSize), devId);
  return {ok == 1 ? "Write OK" : "Write fail"};
}

// One combined transfer that writes the first RegSize bytes and then reads Size bytes. Here
// RegSize is a plain write count, not limited to 4. The bus is reset before the fields are even
// checked.
std::vector<std::string> MultiI2cRw(ZqSdk& sdk, int devId, const MultiI2cFields& f) {
  sdk.ResetSensorI2cBus(devId);
  MultiArgs a;
  std::string error;
  if (!TakeMultiArgs(f, &a, &error)) return {"ezSensorI2cRw refused: " + error};
  const int writeLength = std::min(a.regSize, kMaxTransfer);
  uint8_t readBuf[kMaxTransfer] = {};
  ZqI2cRw op{};
  op.version = 1;
  op.slave = a.slave;
  op.writeBuf = a.bytes.data();
  op.writeCount = static_cast<uint32_t>(writeLength);
  op.readBuf = readBuf;
  op.readCount = static_cast<uint32_t>(a.size);
  if (sdk.ezSensorI2cRw(&op, devId) != 1) return {"ezSensorI2cRw fail"};
  std::string bytes;
  for (int i = 0; i < a.size; ++i) bytes += Format("0x%02x ", readBuf[i]);
  // Two lines: the status, then the read bytes as "0x.. 0x.. ".
  return {"ezSensorI2cRw Ok", bytes};
}

// ---------------------------------------------------------------------------------------

I2CDebug::I2CDebug(QWidget* parent, I2cDebugHost& host, const I2cDebugSetup& setup)
    : QDialog(parent), m_Host(host), m_strProgramFolder(GetExeDir()), m_ScriptBuffer(kScriptBufferInts, 0) {
  setWindowTitle(QStringLiteral("Debug"));
  // The worker runs scripts through the host's SDK, with the SendConfig folder under the program
  // folder.
  m_pRunner = std::make_unique<ScriptRunner>(m_Host.Sdk(), m_strProgramFolder + "SendConfig");
  // Stays set to the end of the constructor; the slider ranges and values set below fire
  // valueChanged, and the handlers return early instead of writing to the sensor.
  m_bFilling = true;
  BuildControls();
  // The ISP button and the pin Set button are never enabled together; which one is enabled depends
  // on RunState() being 2.
  const bool stopped = m_Host.RunState() == 2;
  Control(IDC_ISP)->setEnabled(!stopped);
  Control(IDC_PIN_SET)->setEnabled(stopped);

  // pinSwitch is ordered Pwdn, Reset, Pwdn2 ([0], [1], [2]), the same bits OnPinSet packs as 1, 2,
  // 4.
  m_pReset->button(setup.pinSwitch[1] ? 1 : 0)->setChecked(true);
  m_pPwdn->button(setup.pinSwitch[0] ? 1 : 0)->setChecked(true);
  m_pPwdn2->button(setup.pinSwitch[2] ? 1 : 0)->setChecked(true);
  // setup.gpio is indexed by pin minus one, so the GPIO1 row shows gpio[2] (pin 3).
  for (int row = 0; row < 4; ++row) m_pGpio[row]->button(setup.gpio[kGpioRowPin[row] - 1] ? 1 : 0)->setChecked(true);
  // Clamped to the four format entries, so a stored value of 7 shows entry 3.
  m_pFormat->setCurrentIndex(std::clamp(setup.outformat, 0, 3));
  m_pAddr->setText(Q(setup.slaveText));
  m_pReg->setText(Q(setup.regText));
  m_pValue->setText(Q(setup.valueText));
  // The three multi-register fields start from the DEBUG_I2C profile values, shown in hex digits.
  m_pMultiAddr->setText(Q(Format("%x", GetProfileHex("DEBUG_I2C", "m_Multi_I2CAddr", 0))));
  m_pMultiRegSize->setText(Q(Format("%x", GetProfileHex("DEBUG_I2C", "m_Multi_I2CReg", 0))));
  m_pMultiSize->setText(Q(Format("%x", GetProfileHex("DEBUG_I2C", "m_Multi_I2CSize", 0))));
  // Example: a stored mode 0x82 selects index 6.
  m_pMode->setCurrentIndex(I2cModeIndex(setup.mode));
  // The slider stands where the motor stands, and follows it while FAR, NEAR or a focus
  // search move it.
  ShowFocusPosition();
  m_pFocusWatch = new QTimer(this);
  connect(m_pFocusWatch, &QTimer::timeout, this, [this] { ShowFocusPosition(); });
  // Polls every 250 ms; ShowFocusPosition skips while the user holds the slider.
  m_pFocusWatch->start(250);

  if (m_Host.HasActiveSensor()) {
    FillScenes();
    // The scene combo has seven entries, so the host's scene is clamped to 0..6 for display.
    const int scene = std::clamp(m_Host.CurrentScene(), 0, 6);
    m_pScene->setCurrentIndex(scene);
    const ExpGainTable& t = m_Host.ExpGain();
    // A control is usable only if the table has registers for it and both range ends are set (not
    // -1). The ends may come in either order: {0x400, 0x10} gives a slider range of 0x10..0x400.
    const bool expOn = t.exp_reg_count != 0 && t.exp_range[0] != -1 && t.exp_range[1] != -1;
    const bool gainOn = t.gain_reg_count != 0 && t.gain_range[0] != -1 && t.gain_range[1] != -1;
    if (expOn) m_pExp->setRange(std::min(t.exp_range[0], t.exp_range[1]), std::max(t.exp_range[0], t.exp_range[1]));
    if (gainOn)
      m_pGain->setRange(std::min(t.gain_range[0], t.gain_range[1]), std::max(t.gain_range[0], t.gain_range[1]));
    m_pExp->setEnabled(expOn);
    m_pGain->setEnabled(gainOn);
    m_pLock->setChecked(m_Host.SceneLock());
    // A locked scene cannot be changed from the combo; OnLock keeps this in step.
    m_pScene->setEnabled(!m_Host.SceneLock());
    // Runs while m_bFilling is still set, so the slider moves here write nothing back.
    ShowScene(scene);
    // The script slots.
    SettingsFile base(m_strProgramFolder + "base.ini");
    // Keys in base.ini's Send_Name section that remember each slot's script; OnSend writes the
    // same keys.
    const char* const keys[3] = {"FirstName", "SecondName", "ThirdName"};
    const std::vector<std::string> names = ListSendConfigFiles(m_strProgramFolder + "SendConfig");
    for (int s = 0; s < 3; ++s) {
      for (const std::string& n : names) m_pSlots[s]->addItem(Q(n));
      // The remembered name must match a file exactly, including case; otherwise the first file is
      // chosen, and with no files the combo stays empty (index -1), which OnSend ignores.
      const int at = m_pSlots[s]->findText(Q(base.GetString("Send_Name", keys[s], "")), Qt::MatchExactly | Qt::MatchCaseSensitive);
      m_pSlots[s]->setCurrentIndex(at >= 0 ? at : (names.empty() ? -1 : 0));
    }
    // Hidden until the script worker asks for it through showProgress.
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_pProgress->hide();
  } else {
    m_pExp->setEnabled(false);
    m_pGain->setEnabled(false);
    m_pScene->setEnabled(false);
    m_pLock->setEnabled(false);
    m_pProgress->hide();
  }
  // From here on, slider changes are taken as the user's and reach the sensor.
  m_bFilling = false;
}

I2CDebug::~I2CDebug() {
  // A running script is stopped at its next step (or in its delay) before the SDK may go;
  // its queued calls die with the dialog.
  m_pRunner->Stop();
}

// Every widget made in BuildControls is named with its id in decimal, so this finds it by id; an
// unknown id gives nullptr.
QWidget* I2CDebug::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

// Creates every widget, names each with its control id, lays them out in three columns, and
// connects the handlers; it is called once, from the constructor.
void I2CDebug::BuildControls() {
  auto named = [](QWidget* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
  };
  auto button = [&](int id, const char* text) {
    auto* b = new QPushButton(Q(text), this);
    named(b, id);
    return b;
  };
  auto edit = [&](int id, int width) {
    auto* e = new QLineEdit(this);
    named(e, id);
    e->setFixedWidth(width);
    return e;
  };
  // The radio buttons get ids 0 and 1 in their group, so checkedId() is the chosen level, or -1
  // while neither is checked.
  auto radioPair = [&](QButtonGroup*& group, int id0, int id1, QGridLayout* grid, int row, const char* label) {
    group = new QButtonGroup(this);
    grid->addWidget(new QLabel(Q(label), this), row, 0);
    auto* r0 = new QRadioButton(QStringLiteral("0"), this);
    auto* r1 = new QRadioButton(QStringLiteral("1"), this);
    named(r0, id0);
    named(r1, id1);
    group->addButton(r0, 0);
    group->addButton(r1, 1);
    grid->addWidget(r0, row, 1);
    grid->addWidget(r1, row, 2);
  };
  auto hslider = [&](int id, int lo, int hi) {
    auto* s = new QSlider(Qt::Horizontal, this);
    named(s, id);
    s->setRange(lo, hi);
    return s;
  };

  auto* pins = new QGroupBox(QStringLiteral("GPIO PIN"), this);
  auto* pg = new QGridLayout(pins);
  radioPair(m_pReset, IDC_RESET_0, IDC_RESET_1, pg, 0, "Reset:");
  radioPair(m_pPwdn, IDC_PWDN_0, IDC_PWDN_1, pg, 1, "Pwdn:");
  radioPair(m_pPwdn2, IDC_PWDN2_0, IDC_PWDN2_1, pg, 2, "Pwdn2:");
  auto* pinSet = button(IDC_PIN_SET, "Set");
  pg->addWidget(pinSet, 3, 1, 1, 2);

  auto* gpio = new QGroupBox(QStringLiteral("GPIO"), this);
  auto* gg = new QGridLayout(gpio);
  radioPair(m_pGpio[0], IDC_GPIO1_0, IDC_GPIO1_1, gg, 0, "GPIO1:");
  radioPair(m_pGpio[1], IDC_GPIO2_0, IDC_GPIO2_1, gg, 1, "GPIO2:");
  radioPair(m_pGpio[2], IDC_GPIO3_0, IDC_GPIO3_1, gg, 2, "GPIO3:");
  radioPair(m_pGpio[3], IDC_GPIO4_0, IDC_GPIO4_1, gg, 3, "GPIO4:");
  auto* gpioSet = button(IDC_GPIO_SET, "Set");
  gg->addWidget(gpioSet, 4, 1, 1, 2);

  auto* i2c = new QGroupBox(QStringLiteral("I2C"), this);
  auto* ig = new QGridLayout(i2c);
  auto* find = button(IDC_FIND_ADDR, "Find I2C Addr");
  m_pMode = new QComboBox(this);
  named(m_pMode, IDC_MODE);
  // Filled from kI2cModeNames, so the combo index is the index into kModeValues.
  for (const char* m : kI2cModeNames) m_pMode->addItem(Q(m));
  m_pAddr = edit(IDC_ADDR, 60);
  m_pReg = edit(IDC_REG, 60);
  m_pValue = edit(IDC_VALUE, 60);
  auto* read = button(IDC_READ, "Read");
  auto* write = button(IDC_WRITE, "Write");
  auto* fileWrite = button(IDC_FILE_WRITE, "File Write");
  m_pLoop = new QCheckBox(QStringLiteral("LOOP"), this);
  named(m_pLoop, IDC_LOOP);
  m_pCycle = edit(IDC_CYCLE, 60);
  // One cycle by default; StartScript refuses a count below 1 for looped scripts.
  m_pCycle->setText(QStringLiteral("1"));
  ig->addWidget(find, 0, 0, 1, 2);
  ig->addWidget(new QLabel(QStringLiteral("Mode"), this), 0, 2);
  ig->addWidget(m_pMode, 0, 3, 1, 3);
  ig->addWidget(new QLabel(QStringLiteral("Addr"), this), 1, 0);
  ig->addWidget(m_pAddr, 1, 1);
  ig->addWidget(new QLabel(QStringLiteral("Reg"), this), 1, 2);
  ig->addWidget(m_pReg, 1, 3);
  ig->addWidget(new QLabel(QStringLiteral("Value"), this), 1, 4);
  ig->addWidget(m_pValue, 1, 5);
  ig->addWidget(read, 2, 0, 1, 2);
  ig->addWidget(write, 2, 2, 1, 2);
  ig->addWidget(fileWrite, 2, 4, 1, 2);
  ig->addWidget(m_pLoop, 3, 0, 1, 2);
  ig->addWidget(new QLabel(QStringLiteral("Cycle:"), this), 3, 2);
  ig->addWidget(m_pCycle, 3, 3);

  auto* focus = new QGroupBox(QStringLiteral("Focus"), this);
  auto* fg = new QHBoxLayout(focus);
  // The focus range is 0..100; positions from the host outside it are clamped by the slider while
  // the label shows the raw number.
  m_pFocus = hslider(IDC_FOCUS, 0, 100);
  m_pFocusText = new QLabel(QStringLiteral("0"), this);
  named(m_pFocusText, IDC_FOCUS_TEXT);
  m_pFocusText->setMinimumWidth(30);
  fg->addWidget(new QLabel(QStringLiteral("Far"), this));
  fg->addWidget(m_pFocus, 1);
  fg->addWidget(new QLabel(QStringLiteral("Near"), this));
  fg->addWidget(m_pFocusText);

  auto* isp = new QGroupBox(QStringLiteral("ISP"), this);
  auto* ispl = new QHBoxLayout(isp);
  m_pFormat = new QComboBox(this);
  named(m_pFormat, IDC_FORMAT);
  for (const char* f : kFormatNames) m_pFormat->addItem(Q(f));
  auto* ispButton = button(IDC_ISP, "ISP(Raw Sensor)");
  ispl->addWidget(new QLabel(QStringLiteral("Format"), this));
  ispl->addWidget(m_pFormat, 1);
  ispl->addWidget(ispButton);

  auto* exposure = new QGroupBox(QStringLiteral("Raw :Exposure Control"), this);
  auto* eg = new QGridLayout(exposure);
  m_pScene = new QComboBox(this);
  named(m_pScene, IDC_SCENE);
  m_pLock = new QCheckBox(QStringLiteral("Lock"), this);
  named(m_pLock, IDC_SCENE_LOCK);
  // 0..100 until the constructor replaces the range with the exposure table's range.
  m_pExp = hslider(IDC_EXP, 0, 100);
  m_pGain = hslider(IDC_GAIN, 0, 100);
  m_pExpText = edit(IDC_EXP_TEXT, 70);
  m_pGainText = edit(IDC_GAIN_TEXT, 70);
  // Read-only: these only show the table values in hex, so they cannot drift from the sliders.
  m_pExpText->setReadOnly(true);
  m_pGainText->setReadOnly(true);
  eg->addWidget(new QLabel(QStringLiteral("Scene"), this), 0, 0);
  eg->addWidget(m_pScene, 0, 1, 1, 2);
  eg->addWidget(m_pLock, 0, 3);
  eg->addWidget(new QLabel(QStringLiteral("Exp"), this), 1, 0);
  eg->addWidget(m_pExp, 1, 1, 1, 2);
  eg->addWidget(new QLabel(QStringLiteral("ExpTime"), this), 1, 3);
  eg->addWidget(m_pExpText, 1, 4);
  eg->addWidget(new QLabel(QStringLiteral("Gain"), this), 2, 0);
  eg->addWidget(m_pGain, 2, 1, 1, 2);
  eg->addWidget(new QLabel(QStringLiteral("Gain"), this), 2, 3);
  eg->addWidget(m_pGainText, 2, 4);

  auto* scripts = new QGroupBox(QStringLiteral("Send"), this);
  auto* sg = new QGridLayout(scripts);
  const int slotIds[3] = {IDC_SLOT1, IDC_SLOT2, IDC_SLOT3};
  const int sendIds[3] = {IDC_SEND1, IDC_SEND2, IDC_SEND3};
  QPushButton* send[3];
  for (int s = 0; s < 3; ++s) {
    m_pSlots[s] = new QComboBox(this);
    named(m_pSlots[s], slotIds[s]);
    send[s] = button(sendIds[s], "Send");
    sg->addWidget(m_pSlots[s], s, 0);
    sg->addWidget(send[s], s, 1);
  }
  m_pProgress = new QProgressBar(this);
  named(m_pProgress, IDC_PROGRESS);
  sg->addWidget(m_pProgress, 3, 0, 1, 2);

  auto* multi = new QGroupBox(QStringLiteral("RwSensorMultiRegs"), this);
  auto* mg = new QGridLayout(multi);
  m_pResults = new QListWidget(this);
  named(m_pResults, IDC_RESULTS);
  m_pMultiAddr = edit(IDC_MULTI_ADDR, 50);
  m_pMultiRegSize = edit(IDC_MULTI_REGSIZE, 50);
  m_pMultiSize = edit(IDC_MULTI_SIZE, 50);
  m_pMultiBytes = new QLineEdit(this);
  named(m_pMultiBytes, IDC_MULTI_BYTES);
  auto* writeI2c = button(IDC_WRITE_I2C, "WriteI2C");
  auto* readI2c = button(IDC_READ_I2C, "ReadI2C");
  auto* rw = button(IDC_I2C_RW, "ezSensorI2cRw");
  m_pNoStop = new QCheckBox(QStringLiteral("NoStop"), this);
  named(m_pNoStop, IDC_NOSTOP);
  mg->addWidget(m_pResults, 0, 0, 1, 6);
  mg->addWidget(new QLabel(QStringLiteral("Addr:"), this), 1, 0);
  mg->addWidget(m_pMultiAddr, 1, 1);
  mg->addWidget(new QLabel(QStringLiteral("RegSize:"), this), 1, 2);
  mg->addWidget(m_pMultiRegSize, 1, 3);
  mg->addWidget(new QLabel(QStringLiteral("Size:"), this), 1, 4);
  mg->addWidget(m_pMultiSize, 1, 5);
  mg->addWidget(m_pMultiBytes, 2, 0, 1, 6);
  mg->addWidget(writeI2c, 3, 0, 1, 2);
  mg->addWidget(readI2c, 3, 2, 1, 2);
  mg->addWidget(rw, 3, 4, 1, 2);
  mg->addWidget(m_pNoStop, 4, 0, 1, 2);

  // The default button, so Enter presses it; it ends the dialog through accept().
  auto* ok = button(1, "OK");
  ok->setDefault(true);

  auto* left = new QVBoxLayout;
  left->addWidget(pins);
  left->addWidget(gpio);
  left->addStretch(1);
  auto* middle = new QVBoxLayout;
  middle->addWidget(i2c);
  middle->addWidget(focus);
  middle->addWidget(isp);
  middle->addWidget(exposure);
  auto* right = new QVBoxLayout;
  right->addWidget(scripts);
  right->addWidget(multi, 1);
  auto* okRow = new QHBoxLayout;
  okRow->addStretch(1);
  okRow->addWidget(ok);
  right->addLayout(okRow);
  auto* top = new QHBoxLayout(this);
  top->addLayout(left);
  top->addLayout(middle);
  top->addLayout(right);

  connect(pinSet, &QPushButton::clicked, this, [this] { OnPinSet(); });
  connect(gpioSet, &QPushButton::clicked, this, [this] { OnGpioSet(); });
  connect(find, &QPushButton::clicked, this, [this] { OnFindAddr(); });
  connect(read, &QPushButton::clicked, this, [this] { OnRead(); });
  connect(write, &QPushButton::clicked, this, [this] { OnWrite(); });
  connect(fileWrite, &QPushButton::clicked, this, [this] { OnFileWrite(); });
  // s is captured by value; the slots are numbered 1..3, both for OnSend and as ScriptRunner::Run
  // values.
  for (int s = 0; s < 3; ++s) connect(send[s], &QPushButton::clicked, this, [this, s] { OnSend(s + 1); });
  // activated fires only on a user choice, not on setCurrentIndex, so filling the combo sends no
  // format.
  connect(m_pFormat, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnFormat(i); });
  // valueChanged also fires when code moves the slider, so the handlers check m_bFilling.
  connect(m_pFocus, &QSlider::valueChanged, this, [this](int v) { OnFocus(v); });
  connect(m_pExp, &QSlider::valueChanged, this, [this](int v) { OnExposure(v); });
  connect(m_pGain, &QSlider::valueChanged, this, [this](int v) { OnGain(v); });
  // clicked fires only on a user click, not on setChecked in the constructor.
  connect(m_pLock, &QCheckBox::clicked, this, [this] { OnLock(); });
  connect(m_pScene, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnScene(i); });
  connect(ispButton, &QPushButton::clicked, this, [this] { OnIsp(); });
  connect(readI2c, &QPushButton::clicked, this, [this] { OnReadI2C(); });
  connect(writeI2c, &QPushButton::clicked, this, [this] { OnWriteI2C(); });
  connect(rw, &QPushButton::clicked, this, [this] { OnI2cRw(); });
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });
}

// Seven entries at fixed positions; without a quick list, entry 2 gets a different label but keeps
// its place, so index 2 still means the quick scene in OnScene.
void I2CDebug::FillScenes() {
  m_pScene->clear();
  const DlgText scenes[7] = {DlgText::kScene0, DlgText::kScene1, DlgText::kScene2, DlgText::kScene3,
                             DlgText::kScene4, DlgText::kScene5, DlgText::kScene6};
  for (int i = 0; i < 7; ++i) {
    const DlgText t = i == 2 && !m_Host.HasQuickList() ? DlgText::kSceneQuickNone : scenes[i];
    m_pScene->addItem(Q(Dx(t)));
  }
}

// Shows a scene's exposure and gain in hex and moves the enabled sliders to them. The scene is
// clamped to 0..19, the rows of the table. The previous m_bFilling is restored rather than
// cleared, because the constructor calls this while filling.
void I2CDebug::ShowScene(int scene) {
  const ExpGainTable& t = m_Host.ExpGain();
  const int s = std::clamp(scene, 0, 19);
  const bool filling = m_bFilling;
  m_bFilling = true;
  // An entry the table could not give (-1) is said to be missing, not shown as a value.
  auto shown = [](int value) { return value < 0 ? Q(Dx(DlgText::kValueNotRead)) : Q(Format("%x", value)); };
  m_pExpText->setText(shown(t.func[s][0]));
  m_pGainText->setText(shown(t.func[s][1]));
  // setValue clamps to the slider range, so a value outside it moves the slider to the end while
  // the text still shows the real value.
  if (m_pExp->isEnabled() && t.func[s][0] >= 0) m_pExp->setValue(t.func[s][0]);
  if (m_pGain->isEnabled() && t.func[s][1] >= 0) m_pGain->setValue(t.func[s][1]);
  m_bFilling = filling;
}

// A negative position means none is known and is skipped. Moves made by the timer do not reach
// OnFocus, so the motor is not sent back to where it already is.
void I2CDebug::ShowFocusPosition() {
  const int position = m_Host.FocusPosition();
  if (position < 0 || m_pFocus->isSliderDown()) return;
  const bool filling = m_bFilling;
  m_bFilling = true;
  m_pFocus->setValue(position);
  m_pFocusText->setText(QString::number(position));
  m_bFilling = filling;
}

// Modal: the calling handler waits here until the box is closed.
void I2CDebug::ShowMessage(const std::string& text) {
  QMessageBox::information(this, windowTitle(), Q(text));
}

// Starts in the program folder and allows one existing .txt or .ini file; cancel gives an empty
// path, which callers ignore.
std::string I2CDebug::ChooseOpenFile() {
  QFileDialog dlg(this, QString(), Q(m_strProgramFolder));
  dlg.setNameFilters({QStringLiteral("txt File(*.txt)"), QStringLiteral("ini File(*.ini)")});
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setOption(QFileDialog::ReadOnly, true);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().front().toStdString();
}

// Bits: Pwdn 1, Reset 2, Pwdn2 4; a group with nothing checked counts as 0. Example: Reset 1, Pwdn
// 0, Pwdn2 1 gives mask 6.
void I2CDebug::OnPinSet() {
  const uint8_t mask = static_cast<uint8_t>((m_pPwdn->checkedId() == 1 ? 1 : 0) | (m_pReset->checkedId() == 1 ? 2 : 0) |
                                            (m_pPwdn2->checkedId() == 1 ? 4 : 0));
  m_Host.Sdk().SensorEnable(mask, 1, m_Host.DeviceId());
}

void I2CDebug::OnGpioSet() {
  // Pins 4, 3, 2, 1 in that order; the rows are GPIO4, GPIO1, GPIO3, GPIO2 for them.
  for (int pin = 4; pin >= 1; --pin) {
    // Inverse lookup of the row table: pin 3 is row 0 (GPIO1). If neither button of a row is
    // checked, that pin is set to 0.
    const int row = static_cast<int>(std::find(kGpioRowPin, kGpioRowPin + 4, pin) - kGpioRowPin);
    m_Host.Sdk().SetGpioPinLevel(pin, m_pGpio[row]->checkedId() == 1 ? 1 : 0, m_Host.DeviceId());
  }
}

// Shows the scan result, or kNoSlaveFound, in a message box.
void I2CDebug::OnFindAddr() { ShowMessage(ScanI2cSlaves(m_Host.Sdk(), m_Host.DeviceId())); }

// Checks Addr, Reg and Value in that order; the first bad field shows its message and returns
// false, with no output written. Example: "0x60", "3012", "1f" gives slave 0x60, register 0x3012,
// value 0x1F. value may be null when needValue is false.
bool I2CDebug::TakeAddress(uint8_t* slave, uint16_t* reg, uint16_t* value, bool needValue) {
  uint32_t s = 0, r = 0, v = 0;
  if (!ParseHexField(Text(m_pAddr), &s) || s > 0xFF) {
    ShowMessage("Addr: a hexadecimal slave address 0..ff");
    return false;
  }
  if (!ParseHexField(Text(m_pReg), &r) || r > 0xFFFF) {
    ShowMessage("Reg: a hexadecimal register 0..ffff");
    return false;
  }
  if (needValue && (!ParseHexField(Text(m_pValue), &v) || v > 0xFFFF)) {
    ShowMessage("Value: a hexadecimal value 0..ffff");
    return false;
  }
  *slave = static_cast<uint8_t>(s);
  *reg = static_cast<uint16_t>(r);
  if (value) *value = static_cast<uint16_t>(v);
  return true;
}

// Reads one register in the selected mode and shows it in the Value field. The Uart entry is
// refused, and a failure shows the SDK's return code and resets the bus.
void I2CDebug::OnRead() {
  uint8_t slave;
  uint16_t reg;
  if (!TakeAddress(&slave, &reg, nullptr, false)) return;
  const int index = m_pMode->currentIndex();
  const int mode = I2cModeValue(index);
  if (mode < 0) {
    ShowMessage(kUartNoRead);
    return;
  }
  ZqSdk& sdk = m_Host.Sdk();
  const int dev = m_Host.DeviceId();
  uint16_t value = 0;
  int result;
  uint32_t wait = m_Host.AckWait();
  // With an acknowledge wait set and a plain mode (0..4), the read is split in two with a pause
  // between; vendor modes always use the single ReadSensorReg call.
  if (wait != 0 && mode <= 4) {
    // The wait is capped at 100 ms, and the cap is stored back in the host so later reads use it
    // too.
    if (wait > 100) m_Host.SetAckWait(wait = 100);
    // The register phase as a plain write, the acknowledge wait, then the data phase:
    // widths by the mode (A1/A2, D1/D2).
    const int aBytes = AddressBytes(mode), dBytes = DataBytes(mode);
    // For A2 both bytes are sent high first (0x3012 gives 30 12); for A1 only the first byte, the
    // low byte (0x3012 gives 12).
    const uint8_t addr[2] = {static_cast<uint8_t>(aBytes == 2 ? reg >> 8 : reg & 0xFF), static_cast<uint8_t>(reg & 0xFF)};
    result = sdk.WriteSensorI2cEx(slave, 0xFFFF, 0, addr, static_cast<uint32_t>(aBytes), dev);
    if (result == 1) {
      platform::SleepMs(wait);
      uint8_t buf[2] = {};
      // Register size 0, so the data is read with no register phase, as the register was set by
      // the write above.
      result = sdk.ReadSensorI2cEx(slave, 0, 0, buf, static_cast<uint32_t>(dBytes), 0, dev);
      // Two data bytes are big-endian: 12 34 gives 0x1234.
      value = dBytes == 2 ? static_cast<uint16_t>(buf[0] << 8 | buf[1]) : buf[0];
    }
  } else {
    result = sdk.ReadSensorReg(slave, reg, &value, static_cast<uint8_t>(mode), dev);
  }
  if (result != 1) {
    ShowMessage(Format("Read I2C err!\r\nPlease check sensor or RESET/PWDN/MCLK:Ret:%d", result));
    sdk.ResetSensorI2cBus(dev);
    return;
  }
  // Four upper-case hex digits: 0x1f shows as "001F".
  m_pValue->setText(Q(Format("%04X", value)));
}

void I2CDebug::OnWrite() {
  ZqSdk& sdk = m_Host.Sdk();
  const int dev = m_Host.DeviceId();
  // The bus is reset before the fields are checked, so even a refused write resets it.
  sdk.ResetSensorI2cBus(dev);
  uint8_t slave;
  uint16_t reg, value;
  if (!TakeAddress(&slave, &reg, &value, true)) return;
  const int index = m_pMode->currentIndex();
  if (index == kI2cModeUart) {
    // Uart writes go through the host with only the low byte of the value: 0x1234 sends 0x34.
    m_Host.UartWrite(slave, reg, static_cast<uint8_t>(value & 0xFF));
    return;
  }
  const int mode = I2cModeValue(index);
  // No selection (index -1) writes nothing and shows no message.
  if (mode < 0) return;
  if (sdk.WriteSensorReg(slave, reg, value, static_cast<uint8_t>(mode), dev) != 1) {
    ShowMessage("Write I2C err!\r\nPlease check sensor or RESET/PWDN/MCLK is ok or not");
    sdk.ResetSensorI2cBus(dev);
  }
}

// Lets handlers refuse a new script while the worker runs, since the worker and looped runs share
// m_ScriptBuffer.
bool I2CDebug::ScriptRefusedWhileRunning() {
  if (!m_pRunner->Running()) return false;
  ShowMessage(kScriptBusy);
  return true;
}

void I2CDebug::OnFileWrite() {
  const std::string path = ChooseOpenFile();
  if (!path.empty()) RunRegisterFile(path);
}

// Chooses by the last four characters, in any case. .txt sends the [ParaList] register list in the
// selected mode; .ini runs a script; any other extension, or a path shorter than four characters,
// does nothing.
void I2CDebug::RunRegisterFile(const std::string& path) {
  if (path.size() < 4) return;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const int index = m_pMode->currentIndex();
  if (ext == ".txt") {
    const int mode = I2cModeValue(index);
    if (mode < 0) {
      ShowMessage(kUartNoList);
      return;
    }
    // Room for 32768 entries; ReadRegisterSection is given this count as its limit.
    std::vector<uint32_t> list(32768);
    const int count = ReadRegisterSection(path, "[ParaList]", list.data(), static_cast<int>(list.size()));
    if (count <= 0) {
      ShowMessage("Read file error!");
      return;
    }
    uint32_t slave = 0;
    // An invalid Addr field is not refused; slave 0 is used instead.
    if (!ParseHexField(Text(m_pAddr), &slave) || slave > 0xFF) slave = 0;
    // Only a return of 0 is reported as a failure.
    if (m_Host.Sdk().InitSensor2(static_cast<uint16_t>(slave), list.data(), count, static_cast<uint8_t>(mode),
                                 m_Host.DeviceId()) == 0)
      ShowMessage("write file error!");
  } else if (ext == ".ini") {
    if (ScriptRefusedWhileRunning()) return;
    // With LOOP checked, the script goes into the member buffer and runs on the worker with the
    // Cycle count; otherwise a local buffer is run at once on the UI thread.
    if (m_pLoop->isChecked()) {
      const int n = ReadScriptParaList(path, m_ScriptBuffer.data(), kScriptBufferInts);
      if (n == kScriptTooLong) {
        ShowMessage(ScriptTooLongMessage(kScriptBufferInts));
        return;
      }
      StartScript(ScriptRunner::kLoop, m_ScriptBuffer.data(), n);
    } else {
      std::vector<int32_t> local(kImmediateBufferInts);
      const int n = ReadScriptParaList(path, local.data(), kImmediateBufferInts);
      if (n == kScriptTooLong) {
        ShowMessage(ScriptTooLongMessage(kImmediateBufferInts));
        return;
      }
      // A negative count runs nothing. The failure, if any, is shown first, then the read results
      // in a second box.
      const ImmediateRunResult r = RunImmediateScript(m_Host.Sdk(), m_Host.DeviceId(), local.data(), std::max(n, 0));
      if (!r.failure.empty()) ShowMessage(r.failure);
      ShowMessage(r.ReadsText());
    }
  }
}

// Runs slot 1..3's chosen SendConfig script on the worker. The name is saved to base.ini before
// the file is read, so the choice is kept even if loading fails.
void I2CDebug::OnSend(int slot) {
  QComboBox* list = m_pSlots[slot - 1];
  if (list->currentIndex() < 0) return;
  if (ScriptRefusedWhileRunning()) return;
  const std::string name = list->currentText().toStdString();
  const char* const keys[3] = {"FirstName", "SecondName", "ThirdName"};
  SettingsFile(m_strProgramFolder + "base.ini").WriteString("Send_Name", keys[slot - 1], name);
  const int n = ReadScriptParaList(m_strProgramFolder + "SendConfig/" + name, m_ScriptBuffer.data(), kScriptBufferInts);
  if (n == kScriptTooLong) {
    ShowMessage(ScriptTooLongMessage(kScriptBufferInts));
    return;
  }
  // Slot numbers 1..3 are passed straight through as the runner's run kind.
  StartScript(static_cast<ScriptRunner::Run>(slot), m_ScriptBuffer.data(), n);
}

// Only looped runs read the Cycle field ("0" or "abc" refuses the start); every other run does one
// cycle.
void I2CDebug::StartScript(ScriptRunner::Run run, const int32_t* entries, int ints) {
  int cycles = 1;
  if (run == ScriptRunner::kLoop && (!ParseDecField(Text(m_pCycle), &cycles) || cycles < 1)) {
    ShowMessage("Cycle: a decimal count of 1 or more");
    return;
  }
  // The worker's reports reach the widgets through queued calls on the UI thread; those
  // still pending when the dialog goes are dropped with it.
  ScriptRunner::Callbacks cb;
  // These callbacks run on the worker, so each posts its widget change to the UI thread instead of
  // touching widgets directly.
  cb.progress = [this](int percent) {
    QMetaObject::invokeMethod(this, [this, percent] { m_pProgress->setValue(percent); }, Qt::QueuedConnection);
  };
  cb.showProgress = [this](bool shown) {
    QMetaObject::invokeMethod(this, [this, shown] { m_pProgress->setVisible(shown); }, Qt::QueuedConnection);
  };
  cb.finished = [this](const std::string& message) {
    QMetaObject::invokeMethod(this, [this, message] { ShowMessage(message); }, Qt::QueuedConnection);
  };
  // A negative entry count is clamped to 0.
  m_pRunner->Start(run, entries, std::max(ints, 0), m_Host.DeviceId(), cycles, std::move(cb));
}

// Sets the same index as both the YUV422 and the raw format, then posts 0x32 with the index to the
// main window.
void I2CDebug::OnFormat(int index) {
  if (m_bFilling || index < 0) return;
  m_Host.Sdk().SetYUV422Format(static_cast<uint8_t>(index), m_Host.DeviceId());
  m_Host.Sdk().SetRawFormat(static_cast<uint8_t>(index), m_Host.DeviceId());
  m_Host.PostUserMessage(0x32, index, 0);
}

// Drives the motor only for user moves, and only when the host has an init list; the label follows
// the slider.
void I2CDebug::OnFocus(int position) {
  if (m_bFilling || !m_Host.HasInitList()) return;
  m_Host.WriteFocusPosition(position);
  m_pFocusText->setText(QString::number(position));
}

// Stores the value in column 0 of the current scene's table row, applies it through the ISP and
// saves the entry; 300 shows as "12c".
void I2CDebug::OnExposure(int value) {
  if (m_bFilling || !m_Host.HasInitList()) return;
  const int scene = std::clamp(m_Host.CurrentScene(), 0, 19);
  m_pExpText->setText(Q(Format("%x", value)));
  m_Host.ExpGain().func[scene][0] = value;
  m_Host.ApplyIsp(scene);
  m_Host.SaveExpGainEntry(scene);
}

// The same as OnExposure, for column 1 of the row.
void I2CDebug::OnGain(int value) {
  if (m_bFilling || !m_Host.HasInitList()) return;
  const int scene = std::clamp(m_Host.CurrentScene(), 0, 19);
  m_pGainText->setText(Q(Format("%x", value)));
  m_Host.ExpGain().func[scene][1] = value;
  m_Host.ApplyIsp(scene);
  m_Host.SaveExpGainEntry(scene);
}

// Locking forces scene 0 and greys out the combo; unlocking keeps the shown scene. OnScene then
// does nothing if that scene is already current.
void I2CDebug::OnLock() {
  const bool locked = m_pLock->isChecked();
  m_Host.SetSceneLock(locked);
  if (locked) m_pScene->setCurrentIndex(0);
  m_pScene->setEnabled(!locked);
  OnScene(m_pScene->currentIndex());
}

// Choosing the current scene does nothing. Scene 2 needs an active sensor and a quick list, or it
// falls back to scene 1 with a message. Entering scene 2 writes 6 to the profile's quick preview
// key, and both entering and leaving it post 0x49 (0, -1). The host's scene, the sliders and the
// ISP then follow.
void I2CDebug::OnScene(int index) {
  if (index < 0 || index == m_Host.CurrentScene()) return;
  if (index == 2) {
    if (!m_Host.HasActiveSensor() || !m_Host.HasQuickList()) {
      ShowMessage(Dx(DlgText::kQuickNotSupported));
      m_pScene->setCurrentIndex(1);
      index = 1;
    } else {
      WriteProfileInt("NORMAL", "Quick Preview Mode", 6);
      m_Host.PostUserMessage(0x49, 0, -1);
    }
  } else if (m_Host.CurrentScene() == 2) {
    m_Host.PostUserMessage(0x49, 0, -1);
  }
  m_Host.SetCurrentScene(index);
  ShowScene(index);
  m_Host.ApplyIsp(index);
}

// After the ISP dialog, and only when RunState() is 0 and the gain read succeeds, stores the
// digital gains times 100 in columns 2..4 of the scene's row; 1.25 becomes 125 and 1.239 becomes
// 123 (truncated).
void I2CDebug::OnIsp() {
  m_Host.RunIspDialog();
  if (m_Host.RunState() != 0) return;
  float r = 0, g = 0, b = 0;
  if (m_Host.Sdk().GetDigitalGain(&r, &g, &b, m_Host.DeviceId()) != 1) return;
  const int scene = std::clamp(m_Host.CurrentScene(), 0, 19);
  int* entry = m_Host.ExpGain().func[scene];
  entry[2] = static_cast<int>(r * 100.0f);
  entry[3] = static_cast<int>(g * 100.0f);
  entry[4] = static_cast<int>(b * 100.0f);
  m_Host.SaveExpGainEntry(scene);
}

// Copies the four fields and the NoStop box, so the transfer helpers never touch widgets.
MultiI2cFields I2CDebug::MultiFields() const {
  MultiI2cFields f;
  f.slave = Text(m_pMultiAddr);
  f.regSize = Text(m_pMultiRegSize);
  f.size = Text(m_pMultiSize);
  f.bytes = Text(m_pMultiBytes);
  f.noStop = m_pNoStop->isChecked();
  return f;
}

// Appends the lines and scrolls down; an empty list leaves the box unchanged.
void I2CDebug::AddResults(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) m_pResults->addItem(Q(l));
  m_pResults->scrollToBottom();
}

void I2CDebug::OnReadI2C() { AddResults(MultiI2cRead(m_Host.Sdk(), m_Host.DeviceId(), MultiFields())); }
void I2CDebug::OnWriteI2C() { AddResults(MultiI2cWrite(m_Host.Sdk(), m_Host.DeviceId(), MultiFields())); }
void I2CDebug::OnI2cRw() { AddResults(MultiI2cRw(m_Host.Sdk(), m_Host.DeviceId(), MultiFields())); }

// The runner is stopped before the dialog closes. m_bReported makes sure 0x33, with the dialog's
// address, is posted only once however often done() runs.
void I2CDebug::done(int result) {
  m_pRunner->Stop();  // a running script stops before the dialog goes
  QDialog::done(result);
  if (!m_bReported) {
    m_bReported = true;
    m_Host.PostUserMessage(0x33, reinterpret_cast<intptr_t>(this), 0);
  }
}

// The close button ends the dialog through done(), so it also stops the runner and reports 0x33.
void I2CDebug::closeEvent(QCloseEvent* event) {
  event->accept();
  done(QDialog::Rejected);
}
