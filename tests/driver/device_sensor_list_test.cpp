// Sensor initialisation lists and the identity probe of the device object, run on the
// simulated sensor SIM4208 (slave 0x6C, 16-bit registers, 8-bit values).
#include <string>
#include <vector>

#include "app/config/sensor_file.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "tests/driver/sensor_device_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;
constexpr uint8_t kSlave = sim::SimSensor::kSlave;
constexpr uint8_t kMode = 3;  // 16-bit register, 8-bit value

class DeviceSensorListTest : public SensorDeviceTest {
 protected:
  void SetUp() override {
    SensorDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    tap = Tap(parts->rig.sensor);
  }

  // Writes the sensor saw, in order (address bytes and data).
  std::vector<Bytes> SensorWrites() {
    std::vector<Bytes> w;
    for (const sim::I2cTransaction& t : tap->Transactions())
      if (!t.read && t.bytes.size() > 2) w.push_back(t.bytes);
    return w;
  }

  int Run(const Words& list) { return dev->InitSensor2(kSlave, list.data(), static_cast<uint16_t>(list.size()), kMode); }

  std::shared_ptr<sim::I2cTap> tap;
};

TEST_F(DeviceSensorListTest, CommandWordsSleepPollSwitchAndEnd) {
  struct Case {
    const char* name;
    Words list;
    std::vector<Bytes> writes;  // what the sensor receives, in order
    int statusReads;            // reads of the status register 0x3010
  } cases[] = {
      {"pause between two writes", {0x3000, 0x01, 0xFFFF, 0x000A, 0x3001, 0x02}, {{0x30, 0x00, 0x01}, {0x30, 0x01, 0x02}}, 0},
      {"command mode off: 0xFFFF is a register", {0xFFFF, 0xFEF1, 0xFFFF, 0x0005}, {{0xFF, 0xFF, 0x05}}, 0},
      {"command mode on again", {0xFFFF, 0xFEF1, 0xFFFF, 0xFEF0, 0xFFFF, 0x0001}, {}, 0},
      {"end marker", {0x3000, 0x01, 0xFFFF, 0xFEFF, 0x3001, 0x02}, {{0x30, 0x00, 0x01}}, 0},
      {"poll until ready: three busy reads, then ready",
       {0x0103, 0x01, 0xFFFB, 5, 0xFFF7, 0x3010, 0xFFFA, 0x0001},
       {{0x01, 0x03, 0x01}},
       4},
      {"poll while busy", {0x0103, 0x01, 0xFFFB, 5, 0xFFF7, 0x3010, 0xFFF9, 0x0002}, {{0x01, 0x03, 0x01}}, 4},
      {"poll gives up after N reads", {0x0103, 0x01, 0xFFFB, 2, 0xFFF7, 0x3010, 0xFFFA, 0x0001}, {{0x01, 0x03, 0x01}}, 2},
      {"read-modify-write OR then AND",
       {0xFFF7, 0x0205, 0xFFFD, 0x0005, 0xFFFC, 0x00F1},
       {{0x02, 0x05, 0x45}, {0x02, 0x05, 0x41}},
       0},
      {"mode 7 runs as mode 4: two data bytes", {0xFFFE, 0x0007, 0x0202, 0x1234}, {{0x02, 0x02, 0x12, 0x34}}, 0},
      {"commands 0xFFE1..0xFFF3 are plain writes", {0xFFE1, 0x07}, {{0xFF, 0xE1, 0x07}}, 0},
      {"odd last word ignored", {0x3000, 0x09, 0x3001}, {{0x30, 0x00, 0x09}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tap->Clear();
    const uint64_t start = platform::MonotonicMicros();
    ASSERT_EQ(Run(c.list), ZQ_OK);
    EXPECT_EQ(SensorWrites(), c.writes);
    EXPECT_EQ(tap->RegisterReads({0x30, 0x10}), c.statusReads);
    if (c.list.size() >= 4 && c.list[2] == 0xFFFF && c.list[3] == 0x000A) {
      const std::vector<sim::I2cTransaction> t = tap->Transactions();
      EXPECT_GE(t.back().timeUs - start, 10000u);
    }
  }
  EXPECT_EQ(sensor->Register(0x0205), 0x41);
}

TEST_F(DeviceSensorListTest, SlaveModeAndListOptionCommands) {
  // Lists move the lens through the focus driver at 0x1C (8-bit registers), then come back.
  const Words af = {0xFFF8, 0x1C, 0xFFFE, 0x00, 0x03, 0x01, 0x04, 0x2C, 0xFFF8, 0x6C, 0xFFFE, 0x03,
                    0xFFF4, 0x0077, 0x3000, 0x05};
  ASSERT_EQ(Run(af), ZQ_OK);
  EXPECT_EQ(bus->FocusDriver()->Position(), 0x12C);
  EXPECT_EQ(sensor->Register(0x3000), 0x05);
  EXPECT_EQ(dev->SensorListOption(), 0x77u);

  // A slave switch to a value that is not one byte is refused, and the list goes on with
  // the slave it had: the rest of the list is written.
  for (uint32_t bad : {0x0100u, 0x016Cu, 0xFFFFu}) {
    tap->Clear();
    EXPECT_EQ(Run({0xFFF8, bad, 0x3000, 0x06, 0x3001, 0x07}), ZQ_OK) << bad;
    EXPECT_EQ(SensorWrites(), (std::vector<Bytes>{{0x30, 0x00, 0x06}, {0x30, 0x01, 0x07}})) << bad;
  }
  EXPECT_EQ(Run({0xFFF8, 0x006C, 0x3000, 0x06}), ZQ_OK);

  // Null lists and lists of fewer than two words are refused.
  EXPECT_EQ(dev->InitSensor2(kSlave, nullptr, 4, kMode), ZQ_ERROR_PARAMETER);
  const uint16_t one[1] = {0x3000};
  EXPECT_EQ(dev->InitSensor(kSlave, one, 1, kMode), ZQ_ERROR_PARAMETER);
}

TEST_F(DeviceSensorListTest, PlainPairsGoInBatchesFlushedBeforeEachCommand) {
  Words list;
  for (uint32_t i = 0; i < 100; ++i) list.insert(list.end(), {0x4000 + i, i & 0xFF});
  list.insert(list.end(), {0xFFFF, 0x0001});
  for (uint32_t i = 0; i < 50; ++i) list.insert(list.end(), {0x5000 + i, 0xA0});
  const uint32_t seen = board->CommandsSeen();
  ASSERT_EQ(Run(list), ZQ_OK);
  // The bus reset (read and two writes of its FPGA register), then 64 + 36 and 50.
  EXPECT_EQ(board->CommandsSeen() - seen, 3u + 3u);
  EXPECT_EQ(sensor->Register(0x4063), 99);
  EXPECT_EQ(sensor->Register(0x5031), 0xA0);

  // A failing batch ends the list with the board's status and counts as a failed list write.
  sensor->SetPowerDown(true);
  const uint32_t failures = dev->FailureCount(kDirectListWrite);
  EXPECT_EQ(Run({0x3000, 0x01, 0xFFFF, 0x0001, 0x3001, 0x01}), 0);
  EXPECT_EQ(dev->FailureCount(kDirectListWrite), failures + 1);
  sensor->SetPowerDown(false);
  EXPECT_EQ(sensor->Register(0x3001), 0);
}

// The identity registers of the shipped configuration: 0x16 = 0x42, 0x17 = 0x08.
std::vector<uint8_t> ProbeRecord2(uint32_t mode, uint32_t value1) {
  std::vector<uint8_t> r(56, 0);
  const uint32_t fields[] = {kSlave, mode, 0x16, 0x42, 0xFF, 0x17, value1, 0xFF};
  for (size_t i = 0; i < 8; ++i) platform::PutLe32(&r[24 + 4 * i], fields[i]);
  return r;
}

TEST_F(DeviceSensorListTest, ShippedListBringsTheSensorToStreamingAndTheProbeKnowsIt) {
  const std::string path = std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini";
  Words list(4096);
  list.resize(static_cast<size_t>(ReadRegisterSection(path, "[ParaList]", list.data(), static_cast<int>(list.size()))));
  ASSERT_GT(list.size(), 10u) << path;
  ASSERT_FALSE(sensor->IsStreaming());

  // Through Ctrl as the SDK does it: code 8 stores the list and runs InitSensor2, code 9
  // stores the probe record and runs SensorIsMe2.
  CtrlSensorListBlock lb{};
  lb.slave = kSlave;
  lb.list = list.data();
  lb.count = static_cast<uint16_t>(list.size());
  lb.mode = kMode;
  ASSERT_EQ(dev->Ctrl(0, 8, 1, &lb, sizeof(lb)), ZQ_OK);
  EXPECT_TRUE(sensor->IsStreaming());
  const sim::SensorOutput out = sensor->Output();
  EXPECT_EQ(out.width, 4208);
  EXPECT_EQ(out.height, 3120);
  EXPECT_EQ(out.format, sim::SensorFormat::kRaw10);

  std::vector<uint8_t> record = ProbeRecord2(kMode, 0x08);
  CtrlProbeBlock pb{record.data(), kMode, 0};
  EXPECT_EQ(dev->Ctrl(0, 9, 1, &pb, sizeof(pb)), ZQ_OK);
  EXPECT_EQ(dev->SensorIsMe2(record.data(), 1, 0), ZQ_OK);
  record = ProbeRecord2(kMode, 0x09);
  EXPECT_EQ(dev->SensorIsMe2(record.data(), 1, 0), 0);  // another sensor
  EXPECT_EQ(dev->SensorIsMe2(record.data(), 4, 0), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(dev->SensorIsMe2(nullptr, 1, 0), ZQ_ERROR_PARAMETER);
  // Mode with bit 7: no probe, no traffic.
  record = ProbeRecord2(0x80, 0x09);
  const uint32_t seen = board->CommandsSeen();
  EXPECT_EQ(dev->SensorIsMe2(record.data(), 1, 0), ZQ_OK);
  EXPECT_EQ(board->CommandsSeen(), seen);

  // The 16-bit record form; a zero mask writes the value instead of comparing.
  std::vector<uint8_t> r16(20, 0);
  r16[6] = kSlave;
  r16[7] = kMode;
  const uint16_t fields[] = {0x16, 0x42, 0xFF, 0x3002, 0x5A, 0x00};
  for (size_t i = 0; i < 6; ++i) platform::PutLe16(&r16[8 + 2 * i], fields[i]);
  EXPECT_EQ(dev->SensorIsMe(r16.data(), 0, 0), ZQ_OK);
  EXPECT_EQ(sensor->Register(0x3002), 0x5A);
  r16[7] = 0x80;  // negative mode: no probe
  EXPECT_EQ(dev->SensorIsMe(r16.data(), 0, 0), ZQ_OK);
  // A sensor in reset does not answer: the probe answers 0.
  r16[7] = kMode;
  sensor->SetReset(true);
  EXPECT_EQ(dev->SensorIsMe(r16.data(), 0, 0), 0);
}

TEST_F(DeviceSensorListTest, ScriptRunsReadsWritesAndDelaysInOrder) {
  // Write 0x3000, a 5 ms delay entry (slave 0), read the identity, then a write to an
  // absent slave that ends the script.
  const uint8_t readFlags[4] = {0, 0, 1, 0}, modes[4] = {kMode, kMode, kMode, kMode}, slaves[4] = {kSlave, 0, kSlave, 0x40};
  const uint32_t regs[4] = {0x3000, 0x3000, 0x0016, 0x10};
  uint32_t values[4] = {0x0C, 5, 0, 1};
  const uint16_t delays[4] = {0, 0, 0, 0};
  const uint64_t start = platform::MonotonicMicros();
  EXPECT_EQ(dev->RunSensorScript(readFlags, modes, slaves, regs, values, delays, 4), 0);
  EXPECT_GE(platform::MonotonicMicros() - start, 5000u);
  EXPECT_EQ(sensor->Register(0x3000), 0x0C);
  EXPECT_EQ(values[2], 0x42u);
  EXPECT_EQ(SensorWrites(), (std::vector<Bytes>{{0x30, 0x00, 0x0C}}));  // the delay touched nothing
  EXPECT_EQ(dev->RunSensorScript(nullptr, modes, slaves, regs, values, delays, 1), ZQ_ERROR_PARAMETER);
}

// Records the order in which RestoreSensorSettings calls its operations.
class OrderQBase : public TestQBase {
 public:
  using TestQBase::TestQBase;
  std::vector<std::string> calls;
  int ResetSettings(int option) override {
    calls.push_back("reset");
    return TestQBase::ResetSettings(option);
  }
  int InitSensor(uint8_t, const uint16_t*, uint16_t count, uint8_t) override {
    calls.push_back("list16:" + std::to_string(count));
    return ZQ_OK;
  }
  int InitSensor2(uint8_t, const uint32_t*, uint16_t count, uint8_t) override {
    calls.push_back("list32:" + std::to_string(count));
    return ZQ_OK;
  }
  int InitDevice(void*, uint16_t, uint16_t, uint8_t, uint8_t, int, int) override {
    calls.push_back("device");
    return ZQ_OK;
  }
  int SensorIsMe(const void*, uint8_t, int) override {
    calls.push_back("probe16");
    return ZQ_OK;
  }
  int SensorIsMe2(const void*, uint8_t, int) override {
    calls.push_back("probe32");
    return 0;
  }
};

TEST_F(DeviceSensorListTest, RestoreRunsResetListsDeviceAndProbesInOrder) {
  OrderQBase d("FX3#NOBOARD");
  const uint16_t list16[4] = {0x3000, 1, 0x3001, 2};
  const uint32_t list32[2] = {0x3000, 1};
  CtrlSensorListBlock lb{};
  lb.list = list16;
  lb.count = 4;
  ASSERT_EQ(d.Ctrl(0, 8, 0, &lb, sizeof(lb)), ZQ_OK);
  lb.list = list32;
  lb.count = 2;
  ASSERT_EQ(d.Ctrl(0, 8, 1, &lb, sizeof(lb)), ZQ_OK);
  d.calls.clear();
  EXPECT_EQ(d.RestoreSensorSettings(0x3F), 0);  // the last answer: the 32-bit probe's
  EXPECT_EQ(d.calls, (std::vector<std::string>{"reset", "list16:4", "list32:2", "device", "probe16", "probe32"}));
  EXPECT_EQ(d.RestoreSensorSettings(0x40), ZQ_NOT_HANDLED);
}

}  // namespace
