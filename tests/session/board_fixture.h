// A camera session over a recording SDK: every SDK call the board set-up makes is logged
// as one text line ("Name arg,arg,..."), results can be scripted per call name, and the
// sensor bus is a small table of devices. Waits are recorded, not slept.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/config/settings_file.h"
#include "app/session/camera_session.h"
#include "tests/common/test_files.h"

namespace boardtest {

// Joins the first n values with commas and no trailing comma, so {3000,1000} gives "3000,1000" and
// n of 0 gives an empty string.
inline std::string Ints(const int* v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s;
}

// Each override logs one text line through Log and returns the scripted result for its name. Some
// overrides also keep their arguments (pins, lastPwm, the OS limits, uartConfig) or serve values
// from the fields below, so tests can inspect both what the session asked for and what it was
// given.
class RecordingSdk : public ZqSdk {
 public:
  // Kept in call order. Tests clear it before an action, then search it with Named or Has.
  std::vector<std::string> calls;
  // Results by call name (default 1); a queue of results is used up first.
  std::map<std::string, int> result;
  // A per-name FIFO that R drains before looking at result. For example, {1, -7} under
  // "PmuSetVoltage" makes the first call return 1 and the second -7; later calls fall back to
  // result or 1.
  std::map<std::string, std::vector<int>> queued;
  // GetKitType returns this for any index, so tests change it to pick which kit's call sequence
  // the session runs.
  int kit = 1168;
  // IsDevConnect returns this as it is. OpenDevice sets it to 1 only when its own scripted result
  // is 1.
  int connected = 1;
  // GetParaCtrl hands this out as the word read back from the board.
  uint32_t paraWord = 0;
  // GetMipiCtrlEx copies this into the control field it returns.
  uint32_t mipiControl = 0;
  // The sensor bus: devices answering by slave address, under a pin-level code.
  std::function<bool(uint8_t slave, uint8_t pins)> answers = [](uint8_t, uint8_t) { return false; };
  // Keyed by (slave, register). ReadSensorReg answers a hit from here and falls back to answers()
  // on a miss.
  std::map<std::pair<uint8_t, uint16_t>, uint16_t> regs;  // readable registers
  // SensorIsMe2 returns this, given the record and the last pin code. The result map has no effect
  // on it.
  std::function<int(const ZqSensorRecord&, uint8_t pins)> isMe = [](const ZqSensorRecord&, uint8_t) { return 0; };
  // Only a SensorEnable with enable nonzero changes this, so disabling keeps the previous code for
  // the bus lambdas.
  uint8_t pins = 0;  // last pin-level code
  // Holds a copy of each UartDataSend payload, in order.
  std::vector<std::vector<uint8_t>> uartPackets;
  ZqPwmOut lastPwm{};
  // Off by default, so a bus scan does not flood calls with one line per probed address.
  bool logScan = false;  // log the scan's probe writes (register 0xFF) too

  // Does not log. It returns the front of the queue for name and removes it. With the queue absent
  // or empty it returns result[name], or 1 when that is unset.
  int R(const std::string& name) {
    auto q = queued.find(name);
    if (q != queued.end() && !q->second.empty()) {
      const int r = q->second.front();
      q->second.erase(q->second.begin());
      return r;
    }
    auto it = result.find(name);
    return it == result.end() ? 1 : it->second;
  }
  // The line is the bare name when args is empty, otherwise the name, a space, and the args. The
  // return value is R(name).
  int Log(const std::string& name, const std::string& args = "") {
    calls.push_back(args.empty() ? name : name + " " + args);
    return R(name);
  }
  // Prefix match through rfind(prefix, 0) == 0, so "Pmu" collects every PmuSet* line and
  // "OpenDevice" also matches any longer name that begins with it.
  std::vector<std::string> Named(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  // Exact whole-line equality. A line carrying extra arguments does not match.
  bool Has(const std::string& line) const {
    for (const auto& c : calls)
      if (c == line) return true;
    return false;
  }

  // Writes 7 to devId before logging, whatever the result. A result of 1 also marks the board
  // connected.
  int OpenDevice(const char* name, int* devId, int index) override {
    *devId = 7;
    const int r = Log("OpenDevice", std::string(name) + "," + std::to_string(index));
    if (r == 1) connected = 1;
    return r;
  }
  int IsDevConnect(int) override { return connected; }
  int GetKitType(int) override { return kit; }
  int GetKey(uint16_t* key, int) override {
    *key = 0;
    return Log("GetKey");
  }
  int SetAlarm(int a, int b, int) override { return Log("SetAlarm", Ints(&a, 1) + "," + Ints(&b, 1)); }
  // Lines take the form "PmuSetVoltage rails values": two comma lists separated by one space. For
  // example, rails {0,1} at {2800,1800} log as "PmuSetVoltage 0,1 2800,1800". The other PmuSet*
  // overrides use the same form.
  int PmuSetVoltage(const int* r, const int* v, int n, int) override {
    return Log("PmuSetVoltage", Ints(r, n) + " " + Ints(v, n));
  }
  int PmuSetOnOff(const int* r, const int* v, int n, int) override {
    return Log("PmuSetOnOff", Ints(r, n) + " " + Ints(v, n));
  }
  int PmuSetRise(const int* r, const int* v, int n, int) override {
    return Log("PmuSetRise", Ints(r, n) + " " + Ints(v, n));
  }
  int PmuSetOcpCurrentLimit(const int* r, const int* v, int n, int) override {
    return Log("PmuSetOcpCurrentLimit", Ints(r, n) + " " + Ints(v, n));
  }
  int PmuSetCurrentRange(const int* r, const int* v, int n, int) override {
    return Log("PmuSetCurrentRange", Ints(r, n) + " " + Ints(v, n));
  }
  int PmuSetSampleSpeed(const int* r, const int* v, int n, int) override {
    return Log("PmuSetSampleSpeed", Ints(r, n) + " " + Ints(v, n));
  }
  // The logged args are "pins,enable". Pins is recorded only when enabling.
  int SensorEnable(uint8_t p, int enable, int) override {
    if (enable) pins = p;
    return Log("SensorEnable", std::to_string(p) + "," + std::to_string(enable));
  }
  int SetSensorClock(int on, uint16_t c, int) override {
    return Log("SetSensorClock", std::to_string(on) + "," + std::to_string(c));
  }
  // The register list is not inspected. Only the slave in hex, the count and the mode are logged.
  int InitSensor2(uint16_t slave, const uint32_t* list, int count, uint8_t mode, int) override {
    (void)list;
    char b[64];
    snprintf(b, sizeof(b), "0x%x,%d,%d", slave, count, mode);
    return Log("InitSensor2", b);
  }
  // Pushes its line directly rather than through Log, so the result comes from isMe and never from
  // the result map.
  int SensorIsMe2(const ZqSensorRecord* rec, uint8_t, int, int) override {
    calls.push_back(std::string("SensorIsMe2 ") + rec->SensorName);
    return isMe(*rec, pins);
  }
  // A known register writes its value and returns R. An unknown one leaves value untouched and
  // returns 1 only when R gives 1 and answers(slave, pins) is true. A scripted failure therefore
  // hides every device.
  int ReadSensorReg(uint8_t slave, uint16_t reg, uint16_t* value, uint8_t mode, int) override {
    char b[64];
    snprintf(b, sizeof(b), "0x%x,0x%x,%d", slave, reg, mode);
    calls.push_back(std::string("ReadSensorReg ") + b);
    auto it = regs.find({slave, reg});
    if (it == regs.end()) return R("ReadSensorReg") == 1 && answers(slave, pins) ? 1 : 0;
    *value = it->second;
    return R("ReadSensorReg");
  }
  // A write of 0 to register 0xFF in mode 0 counts as a probe. It is logged only with logScan, and
  // its result comes from answers(), never from R.
  int WriteSensorReg(uint8_t slave, uint16_t reg, uint16_t value, uint8_t mode, int) override {
    char b[64];
    snprintf(b, sizeof(b), "0x%x,0x%x,0x%x,%d", slave, reg, value, mode);
    const bool probe = reg == 0xFF && value == 0 && mode == 0;
    if (!probe || logScan) calls.push_back(std::string("WriteSensorReg ") + b);
    if (probe) return answers(slave, pins) ? 1 : 0;
    return R("WriteSensorReg");
  }
  // Args are the slave, register and regBytes, each followed by a comma, then the data as
  // two-digit hex bytes separated by spaces. For example, bytes 1 and 0xAB log as "01 ab".
  int WriteSensorI2cEx(uint8_t slave, uint32_t reg, uint8_t regBytes, const uint8_t* data, uint32_t count,
                       int) override {
    char b[64];
    snprintf(b, sizeof(b), "0x%x,0x%x,%d,", slave, reg, regBytes);
    std::string s = b;
    for (uint32_t i = 0; i < count; ++i) {
      snprintf(b, sizeof(b), "%s%02x", i ? " " : "", data[i]);
      s += b;
    }
    return Log("WriteSensorI2cEx", s);
  }
  int ResetSensorI2cBus(int) override { return Log("ResetSensorI2cBus"); }
  int SetSensorI2cRate(int f, int) override { return Log("SetSensorI2cRate", std::to_string(f)); }
  int SetSensorI2cRateEx(int k, int) override { return Log("SetSensorI2cRateEx", std::to_string(k)); }
  int SetSensorI2cRapid(int m, int) override { return Log("SetSensorI2cRapid", std::to_string(m)); }
  int SetSensorI2cPullupResistor(int on, int) override {
    return Log("SetSensorI2cPullupResistor", std::to_string(on));
  }
  int SetSensorI2cAckWait(uint32_t w, int) override { return Log("SetSensorI2cAckWait", std::to_string(w)); }
  int SetI2CInterval(uint32_t i, int) override { return Log("SetI2CInterval", std::to_string(i)); }
  int SetI2cIgnoreAck(int i, int) override { return Log("SetI2cIgnoreAck", std::to_string(i)); }
  // Zeroes every field first, so only control (from mipiControl) carries anything.
  int GetMipiCtrlEx(ZqMipiCtrlEx* c, int) override {
    memset(c, 0, sizeof(*c));
    c->control = mipiControl;
    return Log("GetMipiCtrlEx");
  }
  int SetMipiCtrlEx(const ZqMipiCtrlEx* c, int) override {
    char b[96];
    // This format is matched verbatim by tests, such as "type=0 lanes=2 control=0x100d1 lp00=10".
    snprintf(b, sizeof(b), "type=%d lanes=%d control=0x%x lp00=%d", c->type, c->lanes, c->control, c->lp00MinTime);
    return Log("SetMipiCtrlEx", b);
  }
  // Always hands back an all-zero filter.
  int GetErrFrameFilter(ZqErrFrameFilter* f, int) override {
    memset(f, 0, sizeof(*f));
    return Log("GetErrFrameFilter");
  }
  int SetErrFrameFilter(const ZqErrFrameFilter* f, int) override {
    return Log("SetErrFrameFilter", std::to_string(f->crcFilter) + "," + std::to_string(f->lengthFilter));
  }
  int GetParaCtrl(uint32_t* w, int) override {
    *w = paraWord;
    return Log("GetParaCtrl");
  }
  int SetParaCtrl(uint32_t w, int) override {
    char b[32];
    snprintf(b, sizeof(b), "0x%x", w);
    return Log("SetParaCtrl", b);
  }
  int CloseVideo(int) override { return Log("CloseVideo"); }
  int SetGamma(int v, int) override { return Log("SetGamma", std::to_string(v)); }
  int SetContrast(int v, int) override { return Log("SetContrast", std::to_string(v)); }
  int SetSaturation(int v, int) override { return Log("SetSaturation", std::to_string(v)); }
  // Gains are printed with two decimals, so 1.005 and 1.0 may log the same line.
  int SetDigitalGain(float r, float g, float b, int) override {
    char s[64];
    snprintf(s, sizeof(s), "%.2f,%.2f,%.2f", r, g, b);
    return Log("SetDigitalGain", s);
  }
  int SetMatrixEnable(int on, int) override { return Log("SetMatrixEnable", std::to_string(on)); }
  int EnableGpio(int on, int) override { return Log("EnableGpio", std::to_string(on)); }
  int SetGpioPinLevel(int pin, int level, int) override {
    return Log("SetGpioPinLevel", std::to_string(pin) + "," + std::to_string(level));
  }
  int EnableSoftPin(int on, int) override { return Log("EnableSoftPin", std::to_string(on)); }
  int SetSoftPin(const uint8_t*, int) override { return Log("SetSoftPin"); }
  int SetSoftPinPullUp(int on, int) override { return Log("SetSoftPinPullUp", std::to_string(on)); }
  // Copies the whole struct so tests can check enable, frequency and duty cycle after the call.
  int SetSoftPinPwm1Out(const ZqPwmOut* p, int) override {
    lastPwm = *p;
    return Log("SetSoftPinPwm1Out");
  }
  // Copies n open limits and n short limits before logging current, n and the two trailing ints.
  int OS_Config(int current, const int32_t* open, const int32_t* shortL, int n, int a, int b, int) override {
    osOpen.assign(open, open + n);
    osShort.assign(shortL, shortL + n);
    return Log("OS_Config", std::to_string(current) + "," + std::to_string(n) + "," + std::to_string(a) + "," +
                                std::to_string(b));
  }
  // Copies exactly 8 mask bytes whatever n is. Only cmd and n are logged.
  int LC_OS_CommandConfig(uint32_t cmd, const uint8_t* mask, int n, int) override {
    osMask.assign(mask, mask + 8);
    return Log("LC_OS_CommandConfig", std::to_string(cmd) + "," + std::to_string(n));
  }
  // Fills min(n, osVolts.size()) entries: a gets 0, b gets the value from osVolts, and flags from
  // osFlags. osFlags must therefore be at least as long as osVolts.
  int OS_Read(int32_t* a, int32_t* b, uint8_t* flags, int, int, int n, int) override {
    for (int i = 0; i < n && i < static_cast<int>(osVolts.size()); ++i) {
      a[i] = 0;
      b[i] = osVolts[i];
      flags[i] = osFlags[i];
    }
    return Log("OS_Read");
  }
  int UartConfig(const ZqUartConfig* c, int) override {
    uartConfig = *c;
    return Log("UartConfig");
  }
  int UartDataSend(const uint8_t* d, int n, int) override {
    uartPackets.emplace_back(d, d + n);
    return Log("UartDataSend", std::to_string(n));
  }
  // Reports all n bytes as received but sets only the first to 0. The rest of buf keeps whatever
  // it held.
  int UartDataReceive(uint8_t* buf, int n, int* got, int) override {
    if (n > 0) buf[0] = 0;
    *got = n;
    return Log("UartDataReceive", std::to_string(n));
  }

  // By default OS_Read serves 45 readings of 400000.
  std::vector<int32_t> osOpen, osShort, osVolts = std::vector<int32_t>(45, 400000);
  // osMask stays empty until LC_OS_CommandConfig runs.
  std::vector<uint8_t> osFlags = std::vector<uint8_t>(45, 0), osMask;
  ZqUartConfig uartConfig{};
};

// Keeps each posted message number, each message text and the last title. ShowMessage always
// reports 1 without waiting.
class RecordingHost : public SessionHost {
 public:
  void PostUserMessage(int n, intptr_t, intptr_t) override { posted.push_back(n); }
  int ShowMessage(const std::string& text, const std::string&, unsigned) override {
    messages.push_back(text);
    return 1;
  }
  void SetTitle(const std::string& t) override { title = t; }
  std::vector<int> posted;
  std::vector<std::string> messages;
  std::string title;
};

// The session with recorded waits, one board listed and every link observable.
class BoardTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir exists before folder reads its path and sdk and
  // host exist before session binds them. The links then replace real waits, clocks and board
  // enumeration with recorders and fixed answers: one board, index 0.
  BoardTest() : folder(dir.path()), session(sdk, host) {
    ResetProfilePath();
    BoardLinks& l = session.m_BoardLinks;
    l.delayMs = [this](uint32_t ms) { waits.push_back(static_cast<int>(ms)); };
    l.sleepMs = [this](uint32_t ms) { sleeps.push_back(static_cast<int>(ms)); };
    // Each call advances the clock by 7 and returns it, giving 7, 14, 21 and so on.
    l.tickMs = [this] { return tick += 7; };
    l.boardCount = [] { return 1; };
    l.selectedBoard = [] { return 0; };
    l.enumerateBoards = [] { return 1; };
    // Record lines and info lines are collected in order, and both writers report success.
    l.writeRecordLine = [this](const std::string& s) {
      record.push_back(s);
      return true;
    };
    l.appendInfoLine = [this](const std::string& s) {
      info.push_back(s);
      return 1;
    };
    // Read on each call, so a test can change playMode between actions.
    l.getPlayMode = [this] { return playMode; };
    // Counts the opens and reports success without touching the SDK.
    l.applyIspAndOpenVideo = [this] {
      ++videoOpens;
      return 1;
    };
    // Gives board 0 a name before any test opens it.
    session.m_strDeviceName[0] = "FX3#SIM00";
  }

  // Writes `text` as the program folder's vgset.ini.
  void Settings(const std::string& text) { testfiles::WriteAll(dir / "vgset.ini", text); }

  // Must stay declared before folder, whose initializer uses dir.path().
  testfiles::TempDir dir{"session_board"};
  testfiles::ScopedProgramFolder folder;
  RecordingSdk sdk;
  RecordingHost host;
  CameraSession session;
  std::vector<int> waits, sleeps;
  std::vector<std::string> record, info;
  uint32_t tick = 0;
  uint8_t playMode = 7;
  int videoOpens = 0;
};

}  // namespace boardtest
