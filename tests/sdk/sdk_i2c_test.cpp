// Register round trips in every I2C mode of the SDK against byte-addressed memories put
// on the plug-in's simulated sensor bus; an absent slave is refused in every mode.
#include <array>
#include <memory>
#include <mutex>
#include <optional>

#include "sim/board.h"
#include "sim/i2c_device.h"
#include "tests/common/sim_hook.h"
#include "tests/sdk/sdk_fixture.h"

namespace {

// A memory of 64 KiB behind a register address of `addressBytes` bytes (most
// significant first); a write stores its data bytes from the address on, a read returns
// bytes from the last address on; an address-only write is acknowledged.
class RegisterMemory : public sim::I2cDevice {
 public:
  RegisterMemory(uint8_t slave, int addressBytes) : m_slave(slave), m_addressBytes(addressBytes) {}
  uint8_t SlaveAddress() const override { return m_slave; }
  bool Write(const uint8_t* data, size_t count) override {
    std::lock_guard<std::mutex> g(m_lock);
    if (count == 0) return true;  // an address-only probe
    if (count < static_cast<size_t>(m_addressBytes)) return false;
    m_pointer = m_addressBytes == 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : data[0];
    for (size_t i = m_addressBytes; i < count; ++i) m_mem[m_pointer++] = data[i];
    return true;
  }
  bool Read(uint8_t* data, size_t count) override {
    std::lock_guard<std::mutex> g(m_lock);
    for (size_t i = 0; i < count; ++i) data[i] = m_mem[m_pointer++];
    return true;
  }
  uint8_t At(uint16_t address) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_mem[address];
  }

 private:
  const uint8_t m_slave;
  const int m_addressBytes;
  std::mutex m_lock;
  uint16_t m_pointer = 0;
  std::array<uint8_t, 65536> m_mem{};
};

class SdkI2cTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    hook = testhook::PluginSimBoard(1);
    ASSERT_TRUE(hook && hook->board);
    hook->board->AttachI2cDevice(2, narrow);
    hook->board->AttachI2cDevice(2, wide);
  }
  void TearDown() override {
    if (hook) {
      hook->board->DetachI2cDevice(2, narrow->SlaveAddress());
      hook->board->DetachI2cDevice(2, wide->SlaveAddress());
    }
    SdkTest::TearDown();
  }

  std::optional<ZqSimBoardHook> hook;
  std::shared_ptr<RegisterMemory> narrow = std::make_shared<RegisterMemory>(0xA0, 1);
  std::shared_ptr<RegisterMemory> wide = std::make_shared<RegisterMemory>(0xA4, 2);
};

TEST_F(SdkI2cTest, EveryModeRoundTripsWithItsAddressAndDataWidths) {
  struct Case {
    uint8_t mode;
    bool wideAddress, wideData;
  } cases[] = {{0, false, false},   {1, false, false},   {2, false, true},    {3, true, false},   {4, true, true},
               {0x81, false, false}, {0x82, false, true}, {0x83, true, false}, {0x84, true, true}, {0x92, false, true},
               {0xEB, true, false}};
  uint16_t reg = 0x10;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << int{c.mode});
    RegisterMemory& mem = c.wideAddress ? *wide : *narrow;
    const uint8_t slave = mem.SlaveAddress();
    const uint16_t address = c.wideAddress ? static_cast<uint16_t>(0x1200 + reg) : reg;
    const uint16_t value = c.wideData ? 0xBEEF : 0x5A;
    ASSERT_EQ(WriteSensorReg(slave, address, value, c.mode, dev), 1);
    // The bytes on the wire: the address in its width, the value in its width, most
    // significant first.
    if (c.wideData) {
      EXPECT_EQ(mem.At(address), 0xBE);
      EXPECT_EQ(mem.At(static_cast<uint16_t>(address + 1)), 0xEF);
    } else {
      EXPECT_EQ(mem.At(address), 0x5A);
      EXPECT_EQ(mem.At(static_cast<uint16_t>(address + 1)), 0x00);
    }
    uint16_t back = 0;
    ASSERT_EQ(ReadSensorReg(slave, address, &back, c.mode, dev), 1);
    EXPECT_EQ(back, value);
    reg = static_cast<uint16_t>(reg + 4);
  }
}

TEST_F(SdkI2cTest, AnAbsentSlaveIsRefusedInEveryMode) {
  for (uint8_t mode : {0, 1, 2, 3, 4, 0x82}) {
    SCOPED_TRACE(int{mode});
    EXPECT_NE(WriteSensorReg(0x20, 0x0010, 1, mode, dev), 1);
    uint16_t v = 0;
    EXPECT_NE(ReadSensorReg(0x20, 0x0010, &v, mode, dev), 1);
  }
  uint8_t bytes[4] = {};
  EXPECT_NE(ReadSensorI2cEx(0x20, 0x10, 1, bytes, 4, 0, dev), 1);
  // The raw transfer: its write-only form and its read phase both fail.
  const uint8_t regBytes[2] = {0x00, 0x10};
  uint8_t got[2] = {0x11, 0x22};
  ZqI2cRw rw{};
  rw.version = 1;
  rw.slave = 0x20;
  rw.writeBuf = regBytes;
  rw.writeCount = 2;
  EXPECT_NE(ezSensorI2cRw(&rw, dev), 1);
  rw.readBuf = got;
  rw.readCount = 2;
  EXPECT_NE(ezSensorI2cRw(&rw, dev), 1);
  // The present sensor still answers its read phase.
  WakeSensor();
  rw.slave = kSensorSlave;
  const uint8_t id[2] = {0x00, 0x00};
  rw.writeBuf = id;
  EXPECT_EQ(ezSensorI2cRw(&rw, dev), 1);
  // With acknowledges ignored the caller asked for no check: the bus idles high.
  ASSERT_EQ(SetI2cIgnoreAck(1, dev), 1);
  uint16_t v = 0;
  EXPECT_EQ(ReadSensorReg(0x20, 0x0010, &v, 0, dev), 1);
  EXPECT_EQ(v, 0xFF);
  ASSERT_EQ(SetI2cIgnoreAck(0, dev), 1);
  EXPECT_NE(ReadSensorReg(0x20, 0x0010, &v, 0, dev), 1);
}

}  // namespace
