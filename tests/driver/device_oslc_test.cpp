// Open/short, leakage and resistance tests end to end: the SDK's control codes on a
// device object, the pin test unit on the simulated board with its pin fixture.
#include <cstring>
#include <vector>

#include "device_fixture.h"
#include "driver/device/os_lc_a35.h"
#include "platform/byte_order.h"
#include "sim/os_lc_unit.h"

using platform::GetLe32;
using platform::PutLe32;

namespace {

constexpr int kOpenMv = 1000;
constexpr int kShortMv = 200;

class OsLcTest : public DeviceTest {
 protected:
  void Start(const std::string& token = "FX3#") {
    q = Make(token);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(dev->Open(), ZQ_OK);
    os = sim::OsLcUnit::Of(board.get());
    ASSERT_NE(os, nullptr);
    ASSERT_NE(q->OsLcUnit(), nullptr);
  }
  // Command word and pin mask (code 256).
  int SetCommand(uint64_t mask, uint32_t maskLength = 8) {
    uint8_t b[56] = {};
    PutLe32(b, 0x11);
    PutLe32(b + 4, static_cast<uint32_t>(mask));
    PutLe32(b + 8, static_cast<uint32_t>(mask >> 32));
    PutLe32(b + 12, maskLength);
    return dev->Ctrl(0, 256, 0, b, sizeof(b));
  }
  // Test voltage, limits of n pins and currents (code 257).
  int SetLimits(int n, int openUv, int shortUv, int powerUa = 2000, int gpioUa = 2000, int voltageUv = 1500000) {
    std::vector<uint8_t> b(274 * 4);
    PutLe32(b.data(), static_cast<uint32_t>(voltageUv));
    for (int i = 0; i < 135; ++i) {
      PutLe32(b.data() + 4 * (1 + i), static_cast<uint32_t>(openUv));
      PutLe32(b.data() + 4 * (136 + i), static_cast<uint32_t>(shortUv));
    }
    PutLe32(b.data() + 4 * 271, static_cast<uint32_t>(n));
    PutLe32(b.data() + 4 * 272, static_cast<uint32_t>(powerUa));
    PutLe32(b.data() + 4 * 273, static_cast<uint32_t>(gpioUa));
    return dev->Ctrl(0, 257, 0, b.data(), static_cast<unsigned>(b.size()));
  }
  struct OsResult {
    int status;
    std::vector<int> voltH, voltL;
    std::vector<uint8_t> verdicts;
  };
  OsResult ReadOs(int n, int wantH = 1, int wantL = 1, uint8_t fill = 0) {
    std::vector<uint8_t> b(1228, fill);
    PutLe32(b.data() + 1216, static_cast<uint32_t>(n));
    PutLe32(b.data() + 1220, static_cast<uint32_t>(wantH));
    PutLe32(b.data() + 1224, static_cast<uint32_t>(wantL));
    OsResult r;
    r.status = dev->Ctrl(1, 258, 0, b.data(), static_cast<unsigned>(b.size()));
    for (int i = 0; i < 135; ++i) {
      r.voltH.push_back(static_cast<int>(GetLe32(b.data() + 4 * i)));
      r.voltL.push_back(static_cast<int>(GetLe32(b.data() + 540 + 4 * i)));
    }
    r.verdicts.assign(b.begin() + 1080, b.begin() + 1080 + 136);
    return r;
  }
  uint32_t Reg(uint32_t address) { return board->Memory().Word(address); }

  CZqQBase* q = nullptr;
  std::shared_ptr<sim::OsLcUnit> os;
};

constexpr uint64_t kAll45 = (uint64_t{1} << 45) - 1;

TEST_F(OsLcTest, OpenShortRunGivesExactlyTheInjectedFaults) {
  Start();
  ASSERT_EQ(SetCommand(kAll45), ZQ_OK);
  ASSERT_EQ(SetLimits(45, kOpenMv * 1000, kShortMv * 1000), ZQ_OK);
  // The board got the configuration in its units.
  EXPECT_EQ(Reg(0x54000), 0x11u);
  EXPECT_EQ(Reg(0x54018), 0xFFFFFFFFu);
  EXPECT_EQ(Reg(0x5401C), 0x1FFFu);
  EXPECT_EQ(Reg(0x54004), 1500u);
  EXPECT_EQ(Reg(0x54008), 1000u);
  EXPECT_EQ(Reg(0x5400C), 200u);

  os->InjectOpen(2);    // AVDD
  os->InjectShort(39);  // SCL
  const OsResult r = ReadOs(45);
  ASSERT_EQ(r.status, ZQ_OK);
  for (int pin = 0; pin < 45; ++pin) {
    SCOPED_TRACE(pin);
    EXPECT_EQ(r.verdicts[pin], (pin == 2 || pin == 39) ? 1 : 0);
  }
  EXPECT_EQ(r.voltL[2], 1500000);  // clamped at the test voltage
  EXPECT_EQ(r.voltL[39], 2000);
  EXPECT_EQ(r.voltL[0], os->GoodVoltage(0) * 100);
  EXPECT_EQ(r.voltH[0], (os->GoodVoltage(0) + 500) * 100);
  // Every run is started and stopped.
  EXPECT_EQ(os->osRuns.load(), 1u);
  EXPECT_EQ(os->osStops.load(), 1u);
  EXPECT_EQ(Reg(0x54040), 0u);

  // The voltage-only run fills the low side alone.
  std::vector<uint8_t> volt(1228, 0);
  PutLe32(volt.data() + 1216, 45);
  ASSERT_EQ(dev->Ctrl(1, 261, 0, volt.data(), static_cast<unsigned>(volt.size())), ZQ_OK);
  EXPECT_EQ(GetLe32(volt.data() + 540 + 4 * 39), 2000u);
  EXPECT_EQ(GetLe32(volt.data() + 540 + 4 * 2), 1500000u);
  EXPECT_EQ(GetLe32(volt.data()), 0u);
  EXPECT_EQ(os->osStops.load(), 2u);

  // Mended: the fault gone, the next run passes every pin.
  os->ClearPins();
  const OsResult again = ReadOs(45);
  ASSERT_EQ(again.status, ZQ_OK);
  for (int pin = 0; pin < 45; ++pin) EXPECT_EQ(again.verdicts[pin], 0) << pin;
}

TEST_F(OsLcTest, VerdictRule) {
  Start();
  const uint64_t mask = kAll45 & ~(uint64_t{1} << 2);  // pin 2 does not take part
  ASSERT_EQ(SetCommand(mask), ZQ_OK);
  ASSERT_EQ(SetLimits(45, kOpenMv * 1000, kShortMv * 1000), ZQ_OK);
  struct Case {
    int pin;
    int voltL;  // 0.1 mV, -1 fixture value
    int code;
    bool open;
    uint8_t verdict;     // with the low side read
    const char* what;
  };
  const Case cases[] = {
      {0, kOpenMv * 10, 0, false, 1, "at the open limit: NG"},
      {1, kShortMv * 10, 0, false, 0, "at the short limit: PASS"},
      {3, kShortMv * 10 - 1, 0, false, 1, "just below the short limit: NG"},
      {4, kOpenMv * 10 - 1, 0, false, 0, "just below the open limit: PASS"},
      {2, -1, 0, true, 0, "disabled pin, open: 0"},
      {5, -1, 2, true, 0, "code 2, open: 0"},
      {6, -1, 130, false, 128, "code 130: fault"},
      {7, -1, 128, false, 128, "code 128: fault"},
      {8, -1, 1, false, 0, "other codes go by the voltage"},
  };
  for (const Case& c : cases) {
    if (c.voltL >= 0) os->SetVoltageL(c.pin, static_cast<uint16_t>(c.voltL));
    if (c.code) os->SetResultCode(c.pin, static_cast<uint8_t>(c.code));
    if (c.open) os->InjectOpen(c.pin);
  }
  const OsResult r = ReadOs(45);
  ASSERT_EQ(r.status, ZQ_OK);
  for (const Case& c : cases) EXPECT_EQ(r.verdicts[c.pin], c.verdict) << c.what;
  // Without the low side the verdicts are the unit's raw result codes.
  const OsResult raw = ReadOs(45, 1, 0);
  ASSERT_EQ(raw.status, ZQ_OK);
  for (const Case& c : cases) EXPECT_EQ(raw.verdicts[c.pin], c.code) << c.what;
}

TEST_F(OsLcTest, FailedRunsReportFailureAndLeaveNoVerdicts) {
  Start();
  // Polls 1 ms apart: the 400 polls of a run take well under a second.
  q->OsLcUnit()->SetPollInterval(1);
  ASSERT_EQ(SetCommand(kAll45), ZQ_OK);
  ASSERT_EQ(SetLimits(45, kOpenMv * 1000, kShortMv * 1000), ZQ_OK);
  struct Case {
    const char* what;
    uint32_t busyMs;
    uint16_t busyStatus, memStatus;
    int expect;
  };
  const Case cases[] = {
      {"never finishes", sim::OsLcUnit::kNever, 0, 0, ZQ_ERROR_TIME_OUT},
      {"board answers busy to every poll", 30, sim::kStatusBusy, 0, ZQ_ERROR_TIME_OUT},
      {"busy read fails", 30, sim::kStatusBoardError, 0, ZQ_ERROR_TIME_OUT},
      {"result memory unreadable", 5, 0, sim::kStatusInvalidAddress, 0},  // the read's own failure
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os->SetBusyMs(c.busyMs, 30, 30);
    os->SetBusyReadStatus(c.busyStatus);
    os->SetMemoryReadStatus(c.memStatus);
    const uint32_t stops = os->osStops.load();
    // The caller's verdicts are those of the last good run (none yet): a failed run
    // never reports a pass.
    const OsResult r = ReadOs(45, 1, 1, 0x5A);
    if (c.expect)
      EXPECT_EQ(r.status, c.expect);
    else
      EXPECT_TRUE(r.status != ZQ_OK && r.status != ZQ_ERROR_TIME_OUT) << r.status;
    EXPECT_EQ(os->osStops.load(), stops + 1);  // the unit is stopped all the same
    for (int pin = 0; pin < 45; ++pin) ASSERT_EQ(r.verdicts[pin], 0) << pin;
  }
  os->SetBusyReadStatus(0);
  os->SetMemoryReadStatus(0);
  os->SetBusyMs(5, 30, 30);
  os->InjectOpen(9);
  const OsResult r = ReadOs(45);
  EXPECT_EQ(r.status, ZQ_OK);
  EXPECT_EQ(r.verdicts[9], 1);
  // More pins than the unit has.
  EXPECT_EQ(ReadOs(46).status, ZQ_ERROR_PARAMETER);
}

TEST_F(OsLcTest, ConfigurationLimitsAndClamps) {
  Start();
  OS_LC_A35* u = q->OsLcUnit();
  // Currents are clamped; limits go to the board in whole mV.
  ASSERT_EQ(SetLimits(45, 1999, 1000, 60000, 20000), ZQ_OK);
  EXPECT_EQ(Reg(0x54010), 50000u);
  EXPECT_EQ(Reg(0x54014), 10000u);
  EXPECT_EQ(Reg(0x54008), 1u);
  EXPECT_EQ(Reg(0x5400C), 1u);
  // At most 135 limits are taken whatever count the caller gives.
  std::vector<int> open(1000, 7), shorts(1000, 3);
  EXPECT_EQ(u->OS_Config(1000000, open.data(), shorts.data(), 1000, 100, 100), ZQ_OK);
  EXPECT_EQ(u->OpenLimit(134), 7);
  EXPECT_EQ(u->OpenLimit(135), 0);
  // A mask shorter than six bytes is refused and nothing reaches the board.
  const uint32_t commands = board->CommandsSeen();
  EXPECT_EQ(SetCommand(kAll45, 5), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(board->CommandsSeen(), commands);
  // Pin configuration: more pins than the unit has is out of range.
  std::vector<uint8_t> pins(46 * 40, 0);
  for (int pin = 0; pin < 46; ++pin) {
    PutLe32(pins.data() + 40 * pin + 4, 100 + pin);   // capacitance
    PutLe32(pins.data() + 40 * pin + 12, 500 + pin);  // current
    PutLe32(pins.data() + 40 * pin + 16, pin % 4);    // mode
  }
  EXPECT_EQ(dev->Ctrl(0, 260, 46, pins.data(), static_cast<unsigned>(pins.size())), ZQ_ERROR_RANGE);
  ASSERT_EQ(dev->Ctrl(0, 260, 45, pins.data(), static_cast<unsigned>(pins.size())), ZQ_OK);
  EXPECT_EQ(Reg(0x54080), 100u);          // pin 0
  EXPECT_EQ(Reg(0x54080 + 4 * 8), 109u);  // ninth register: pin 9
  EXPECT_EQ(Reg(0x54080 + 4 * 27), 144u); // last: pin 44
  EXPECT_EQ(Reg(0x54190 + 4 * 19), 536u); // pin 36
  uint32_t modes0 = 0;
  for (int pin = 0; pin < 16; ++pin) modes0 |= static_cast<uint32_t>(pin % 4) << (2 * pin);
  EXPECT_EQ(Reg(0x54020), modes0);
  uint32_t modes2 = 0;
  for (int pin = 32; pin < 45; ++pin) modes2 |= static_cast<uint32_t>(pin % 4) << (2 * (pin % 16));
  EXPECT_EQ(Reg(0x54028), modes2);
}

TEST_F(OsLcTest, BoardWithoutFeedbackPins) {
  Start("OZ577#");
  ASSERT_EQ(SetCommand(kAll45), ZQ_OK);
  // Pins 20 to 26 never take part.
  EXPECT_EQ(Reg(0x54018), 0xF80FFFFFu);
  for (int pin = 20; pin <= 26; ++pin) EXPECT_FALSE(q->OsLcUnit()->PinEnabled(pin)) << pin;
  ASSERT_EQ(SetLimits(45, kOpenMv * 1000, kShortMv * 1000), ZQ_OK);
  os->InjectOpen(22);
  const OsResult r = ReadOs(45);
  ASSERT_EQ(r.status, ZQ_OK);
  for (int pin = 20; pin <= 26; ++pin) {
    EXPECT_EQ(r.voltL[pin], 0) << pin;
    EXPECT_EQ(r.voltH[pin], 0) << pin;
    EXPECT_EQ(r.verdicts[pin], 0) << pin;
  }
  EXPECT_NE(r.voltL[27], 0);
}

// Leakage configuration (code 259) with the pin masks in open/short order.
int SetLeakage(ZqDevInterface* dev, uint32_t flags, uint32_t osMaskLow, uint32_t osMaskHigh) {
  uint8_t b[164] = {};
  PutLe32(b, flags);
  PutLe32(b + 4, 2);         // range
  PutLe32(b + 8, 1200000);   // MIPI-pin voltage, uV
  PutLe32(b + 12, 1800000);  // I/O-pin voltage, uV
  PutLe32(b + 16, osMaskLow);
  PutLe32(b + 20, osMaskHigh);
  PutLe32(b + 24, 1);        // sampling mode
  PutLe32(b + 28, 5);
  PutLe32(b + 32, 7);
  return dev->Ctrl(0, 259, 0, b, sizeof(b));
}

struct LcResult {
  int status;
  std::vector<int> high, low;
};

LcResult ReadLeakage(ZqDevInterface* dev, int count) {
  std::vector<uint8_t> b(1084, 0);
  PutLe32(b.data() + 1080, static_cast<uint32_t>(count));
  LcResult r;
  r.status = dev->Ctrl(1, 260, 0, b.data(), static_cast<unsigned>(b.size()));
  for (int i = 0; i < 135; ++i) {
    r.high.push_back(static_cast<int>(GetLe32(b.data() + 4 * i)));
    r.low.push_back(static_cast<int>(GetLe32(b.data() + 540 + 4 * i)));
  }
  return r;
}

TEST_F(OsLcTest, LeakageMasksAndCurrentsFollowThePinOrders) {
  Start();
  // Open/short pin 15 (D2P) is leakage pin 0, pin 36 (MCLK) leakage pin 14; pin 0
  // (DOVDD) has no leakage counterpart and is dropped.
  ASSERT_EQ(SetLeakage(dev, 3, 1u << 15 | 1u, 1u << (36 - 32)), ZQ_OK);
  const uint32_t mask = 1u << 0 | 1u << 14;
  EXPECT_EQ(Reg(0x4E540), mask);
  EXPECT_EQ(Reg(0x4E514), mask);
  EXPECT_EQ(Reg(0x4E538), 0u);
  EXPECT_EQ(Reg(0x4E510), 3u);  // both sides
  EXPECT_EQ(Reg(0x4E504), 1200u);
  EXPECT_EQ(Reg(0x4E508), 1800u);
  EXPECT_EQ(Reg(0x4E50C), 2u);
  // A second restore of the same configuration gives the same masks.
  ASSERT_EQ(SetLeakage(dev, 3, 1u << 15 | 1u, 1u << (36 - 32)), ZQ_OK);
  EXPECT_EQ(Reg(0x4E540), mask);

  // Thirty pins asked: the unit has twenty, read back in open/short order.
  const LcResult r = ReadLeakage(dev, 30);
  ASSERT_EQ(r.status, ZQ_OK);
  EXPECT_EQ(r.high[15], 100);
  EXPECT_EQ(r.low[15], 200);
  EXPECT_EQ(r.high[36], 114);
  EXPECT_EQ(r.low[36], 214);
  EXPECT_EQ(r.low[16], 0);  // leakage pin 1 not measured
  EXPECT_EQ(r.low[0], 0);
  EXPECT_EQ(os->lcRuns.load(), 1u);
  // The run ends with the stop set.
  EXPECT_EQ(Reg(0x4E54C), 0u);
  EXPECT_EQ(Reg(0x4E538), 0xFFFFFu);
  EXPECT_EQ(Reg(0x4E540), 0u);

  // Low side only: the high-side entries keep what they held.
  ASSERT_EQ(SetLeakage(dev, 1, 1u << 15, 0), ZQ_OK);
  EXPECT_EQ(Reg(0x4E510), 2u);
  os->SetLeakage(0, 900, 800);
  const LcResult low = ReadLeakage(dev, 20);
  ASSERT_EQ(low.status, ZQ_OK);
  EXPECT_EQ(low.low[15], 800);
  EXPECT_EQ(low.high[15], 100);
}

TEST_F(OsLcTest, LeakageReadWaitsForTheUnit) {
  Start();
  q->OsLcUnit()->SetPollInterval(1);
  ASSERT_EQ(SetLeakage(dev, 1, 1u << 15, 0), ZQ_OK);
  ASSERT_EQ(ReadLeakage(dev, 20).status, ZQ_OK);
  os->SetBusyMs(30, sim::OsLcUnit::kNever, 30);
  os->SetLeakage(0, 5, 555);
  const LcResult r = ReadLeakage(dev, 20);
  EXPECT_EQ(r.status, ZQ_ERROR_TIME_OUT);
  EXPECT_EQ(r.low[15], 200);  // the last good reading, not the unfinished one
  EXPECT_EQ(os->lcStops.load(), 2u);
  os->SetBusyMs(30, 30, 30);
  os->SetBusyReadStatus(sim::kStatusBoardError);
  EXPECT_NE(ReadLeakage(dev, 20).status, ZQ_OK);
}

TEST_F(OsLcTest, ResistanceRunsAndCalibration) {
  Start();
  q->OsLcUnit()->SetPollInterval(1);
  uint8_t cfg[60] = {};
  PutLe32(cfg + 4, 3);         // range
  PutLe32(cfg + 8, 10);        // current, mA
  PutLe32(cfg + 12, 2500000);  // voltage, uV
  PutLe32(cfg + 16, 8);        // samples
  PutLe32(cfg + 20, 2);        // gain
  PutLe32(cfg + 24, 3);        // pin mask
  PutLe32(cfg + 28, 0x55);     // second control word
  ASSERT_EQ(dev->Ctrl(0, 264, 0, cfg, sizeof(cfg)), ZQ_OK);
  const uint32_t expect[6] = {2500, 10, 3, 2, 8, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Reg(0x55000 + 4 * i), expect[i]) << i;
  EXPECT_EQ(Reg(0x550F4), 0x55u);

  auto read = [&](double values[3]) {
    uint8_t b[136] = {};
    PutLe32(b + 4, 3);
    const uint32_t kinds[3] = {0, 1, 10};
    for (int i = 0; i < 3; ++i) PutLe32(b + 8 + 4 * i, kinds[i]);
    const int ret = dev->Ctrl(1, 263, 0, b, sizeof(b));
    memcpy(values, b + 24, 3 * sizeof(double));
    return ret;
  };
  os->SetResistance(123456789u, 4500000u, 250000u);
  double v[3] = {};
  ASSERT_EQ(read(v), ZQ_OK);
  EXPECT_DOUBLE_EQ(v[0], 1234.56789);
  EXPECT_DOUBLE_EQ(v[1], 45.0);
  EXPECT_DOUBLE_EQ(v[2], 0.0);  // no parasitic value in normal mode
  // Parasitic mode starts through its own register and reports the third value; raw
  // values are unsigned.
  PutLe32(cfg, 4);
  ASSERT_EQ(dev->Ctrl(0, 264, 0, cfg, sizeof(cfg)), ZQ_OK);
  os->SetResistance(0xFFFFFFFFu, 0, 250000u);
  ASSERT_EQ(read(v), ZQ_OK);
  EXPECT_EQ(Reg(0x20770), 1u);
  EXPECT_DOUBLE_EQ(v[0], 4294967295.0 / 100000);
  EXPECT_DOUBLE_EQ(v[2], 2.5);
  // A normal run that never ends times out.
  PutLe32(cfg, 0);
  ASSERT_EQ(dev->Ctrl(0, 264, 0, cfg, sizeof(cfg)), ZQ_OK);
  os->SetBusyMs(30, 30, sim::OsLcUnit::kNever);
  EXPECT_EQ(read(v), ZQ_ERROR_TIME_OUT);

  // Calibration: values truncated toward zero, kinds without a register skipped, at
  // most two values.
  uint8_t in[136] = {};
  auto calibrate = [&](uint32_t n, const uint32_t* kinds, const double* values) {
    memset(in, 0, sizeof(in));
    PutLe32(in + 4, n);
    for (uint32_t i = 0; i < n && i < 4; ++i) {
      PutLe32(in + 8 + 4 * i, kinds[i]);
      memcpy(in + 24 + 8 * i, &values[i], sizeof(double));
    }
    int len = sizeof(in);
    return dev->ExtCtrl(2290, 0, nullptr, nullptr, in, &len);
  };
  const uint32_t kinds[3] = {0, 1, 1};
  const double values[3] = {567.9, -12.7, 1.0};
  ASSERT_EQ(calibrate(2, kinds, values), ZQ_OK);
  EXPECT_EQ(Reg(0x55020), 567u);
  EXPECT_EQ(Reg(0x55024), static_cast<uint32_t>(-12));
  EXPECT_EQ(calibrate(3, kinds, values), ZQ_ERROR_PARAMETER);
  const uint32_t other[1] = {5};
  const double huge[1] = {1e300};
  EXPECT_EQ(calibrate(1, other, values), ZQ_OK);
  EXPECT_EQ(calibrate(1, kinds, huge), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(Reg(0x55020), 567u);
  EXPECT_EQ(dev->ExtCtrl(2291, 0, nullptr, nullptr, nullptr, nullptr), ZQ_OK);
  EXPECT_EQ(os->calCommits.load(), 1u);
}

}  // namespace
