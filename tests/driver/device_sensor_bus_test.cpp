// The device object's sensor bus on a simulated board: what each I2C mode puts on the
// wire, the retry of unfinished transfers, batch limits and list pieces, sensor SPI
// pieces, bus rate and SPI settings, and the board-variant bus block.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/byte_order.h"
#include "tests/driver/sensor_device_fixture.h"

namespace {

// Acknowledges everything; reads return 0x12, 0x34, 0x56, ...
class SinkDevice : public sim::I2cDevice {
 public:
  uint8_t SlaveAddress() const override { return 0x30; }
  bool Write(const uint8_t*, size_t) override { return true; }
  bool Read(uint8_t* d, size_t n) override {
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(0x12 + 0x22 * i);
    return true;
  }
};

using Bytes = std::vector<uint8_t>;

class DeviceSensorBusTest : public SensorDeviceTest {
 protected:
  // High address word of the board's last command (memory commands).
  uint32_t LastHighWord() {
    const std::vector<uint8_t> p = board->LastCommandPacket();
    return platform::GetLe32(&p[18]);
  }
};

TEST_F(DeviceSensorBusTest, ModesPutRegisterAndDataOnTheWireHighByteFirst) {
  auto tap = Tap(std::make_shared<SinkDevice>());
  struct Case {
    uint8_t mode;
    Bytes write;    // WriteSensorReg(0x30, 0x1234, 0xABCD, mode)
    Bytes address;  // ReadSensorReg's address phase
    uint16_t read;  // and the value it gives
  } cases[] = {
      {0, {0x34, 0xCD}, {0x34}, 0x12},
      {1, {0x34, 0xCD}, {0x34}, 0x12},
      {2, {0x34, 0xAB, 0xCD}, {0x34}, 0x1234},
      {3, {0x12, 0x34, 0xCD}, {0x12, 0x34}, 0x12},
      {4, {0x12, 0x34, 0xAB, 0xCD}, {0x12, 0x34}, 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    tap->Clear();
    ASSERT_EQ(dev->WriteSensorReg(0x30, 0x1234, 0xABCD, c.mode), ZQ_OK);
    uint16_t v = 0;
    ASSERT_EQ(dev->ReadSensorReg(0x30, 0x1234, &v, c.mode, 0), ZQ_OK);
    EXPECT_EQ(v, c.read);
    std::vector<sim::I2cTransaction> t = tap->Transactions();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].bytes, c.write);
    EXPECT_EQ(t[1].bytes, c.address);
    EXPECT_EQ(t[2].bytes.size(), c.write.size() - c.address.size());

    // Batched: the board gets the mode's multi-register code in the descriptor.
    const uint16_t regs[2] = {0x1234, 0x1235}, values[2] = {0xABCD, 0xABCE};
    tap->Clear();
    ASSERT_EQ(dev->WriteSensorMultiRegs(0x30, c.mode, 2, regs, values), ZQ_OK);
    const uint32_t widths = LastHighWord() >> 12 & 0xF;
    EXPECT_EQ(widths, (c.write.size() - c.address.size()) << 2 | c.address.size());
    t = tap->Transactions();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].bytes, c.write);
  }
  // Mode 5 has no register and no data: a write is refused, a read is an address-only
  // transfer.
  tap->Clear();
  const uint32_t seen = board->CommandsSeen();
  EXPECT_EQ(dev->WriteSensorReg(0x30, 0x12, 0x34, 5), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(board->CommandsSeen(), seen);
  uint16_t v = 0x7777;
  EXPECT_EQ(dev->ReadSensorReg(0x30, 0x12, &v, 5, 0), ZQ_OK);
  const std::vector<sim::I2cTransaction> t = tap->Transactions();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_FALSE(t[0].read);
  EXPECT_TRUE(t[0].bytes.empty());
  EXPECT_EQ(dev->WriteSensorReg(0x30, 0x12, 0x34, 6), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(dev->WriteSensorMultiRegs(0x30, 5, 1, &v, &v), ZQ_ERROR_PARAMETER);
}

TEST_F(DeviceSensorBusTest, UnfinishedTransferIsTriedOnceMoreIgnoringTheAcknowledge) {
  // Nobody answers at 0x40: the board leaves the transfer unfinished (status 0). The read
  // is tried again with the acknowledge ignored, which reads the idle bus (0xFF); an
  // address probe then finds nobody there, and the read fails as the write does.
  uint32_t seen = board->CommandsSeen();
  uint16_t v = 0x1234;
  EXPECT_EQ(dev->ReadSensorReg(0x40, 0x10, &v, 0, 0), 0);
  EXPECT_EQ(v, 0x1234) << "no value from nobody";
  // read, error register, read again, two probes with their error registers
  EXPECT_EQ(board->CommandsSeen() - seen, 2u + 1u + 4u);
  uint8_t bytes[2] = {};
  EXPECT_EQ(dev->ReadSensorI2c(0x40, 0x10, 1, bytes, 2, 0), 0);
  seen = board->CommandsSeen();
  EXPECT_EQ(dev->WriteSensorReg(0x40, 0x10, 1, 0), 0);
  EXPECT_EQ(board->CommandsSeen() - seen, 4u);  // two writes, each with its error register

  // With the ignore-acknowledge setting on there is one transfer.
  uint8_t block[36] = {};
  platform::PutLe32(block + 20, 1);
  ASSERT_EQ(dev->Ctrl(0, 37, 0, block, sizeof(block)), ZQ_OK);
  seen = board->CommandsSeen();
  EXPECT_EQ(dev->ReadSensorReg(0x40, 0x10, &v, 0, 0), ZQ_OK);
  EXPECT_EQ(board->CommandsSeen() - seen, 1u);
  EXPECT_EQ(v, 0xFF) << "the caller asked for no check: the idle bus";
}

TEST_F(DeviceSensorBusTest, BatchLimitRefusesLongListsAndListsGoInPieces) {
  auto tap = Tap(std::make_shared<SinkDevice>());
  std::vector<uint16_t> regs(100), values(100);
  for (uint16_t i = 0; i < 100; ++i) {
    regs[i] = i;
    values[i] = static_cast<uint16_t>(i + 1);
  }
  const uint32_t seen = board->CommandsSeen();
  EXPECT_EQ(dev->WriteSensorMultiRegs(0x30, 0, 100, regs.data(), values.data()), ZQ_ERROR_RANGE);
  EXPECT_EQ(dev->ReadSensorMultiRegs(0x30, 0, 65, regs.data(), values.data()), ZQ_ERROR_RANGE);
  EXPECT_EQ(board->CommandsSeen(), seen);
  EXPECT_TRUE(tap->Transactions().empty());

  ASSERT_EQ(dev->WriteSensorRegList(0x30, 0, 100, regs.data(), values.data()), ZQ_OK);
  EXPECT_EQ(board->CommandsSeen() - seen, 2u);  // 64 + 36
  const std::vector<sim::I2cTransaction> t = tap->Transactions();
  ASSERT_EQ(t.size(), 100u);
  EXPECT_EQ(t[63].bytes, (Bytes{63, 64}));
  EXPECT_EQ(t[99].bytes, (Bytes{99, 100}));

  // Reads come back in pieces of the read limit into the right places.
  std::vector<uint16_t> back(100, 0);
  ASSERT_EQ(dev->ReadSensorRegList(0x30, 2, 100, regs.data(), back.data()), ZQ_OK);
  EXPECT_EQ(back[0], 0x1234);
  EXPECT_EQ(back[99], 0x1234);
}

TEST_F(DeviceSensorBusTest, SpiTransfersGoInPiecesOf800) {
  struct Frame {
    Bytes bytes;
    uint16_t readLength;
  };
  std::vector<Frame> frames;
  board->SetPortHandler(3, [&](const uint8_t* f, size_t n, uint16_t readLength, std::vector<uint8_t>* out) {
    frames.push_back({Bytes(f, f + n), readLength});
    out->assign(readLength, static_cast<uint8_t>(frames.size()));
    return uint16_t{0};
  });
  std::vector<uint8_t> data(1700);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(dev->WriteSensorSpi(0x02, 0x123456, 3, data.data(), 1700), ZQ_OK);
  ASSERT_EQ(frames.size(), 3u);
  const size_t sizes[3] = {800, 800, 100};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const Bytes& f = frames[k].bytes;
    const size_t command = 4;  // command byte and three address bytes
    ASSERT_EQ(f.size(), 16 + command + sizes[k]);
    EXPECT_EQ(f[0], 0);  // write
    EXPECT_EQ(f[2], command);
    // Chunk byte: piece index, bit 5 always, bit 4 on the last piece of a write.
    EXPECT_EQ(f[7], (k | 0x20) | (k == 2 ? 0x10 : 0));
    EXPECT_EQ((Bytes{f[16], f[17], f[18], f[19]}), (Bytes{0x02, 0x12, 0x34, 0x56}));
    EXPECT_EQ(memcmp(&f[20], &data[800 * k], sizes[k]), 0);
  }
  // A read collects its pieces; the first carries bit 4.
  frames.clear();
  std::vector<uint8_t> in(1700, 0);
  ASSERT_EQ(dev->ReadSensorSpi(0, 0x10, 1, in.data(), 1700), ZQ_OK);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].bytes[7], 0x30);
  EXPECT_EQ(frames[1].bytes[7], 0x21);
  EXPECT_EQ(frames[2].readLength, 100);
  EXPECT_EQ(in[0], 1);
  EXPECT_EQ(in[800], 2);
  EXPECT_EQ(in[1699], 3);

  frames.clear();
  std::vector<uint8_t> big(7201);
  EXPECT_EQ(dev->WriteSensorSpi(0, 0, 1, big.data(), 7201), ZQ_ERROR_RANGE);  // ten pieces
  EXPECT_EQ(dev->WriteSensorSpi(0, 0, 5, big.data(), 10), ZQ_ERROR_RANGE);    // five address bytes
  EXPECT_TRUE(frames.empty());
}

TEST_F(DeviceSensorBusTest, RateAckWaitPullupAndSpiSettingsReachTheFpga) {
  ASSERT_EQ(dev->SetSensorI2cRapid(0), ZQ_OK);
  EXPECT_EQ(Fpga(0x1003), 100);  // 10000 / 100 kHz
  ASSERT_EQ(dev->SetSensorI2cRate(400), ZQ_OK);
  EXPECT_EQ(Fpga(0x1003), 25);
  EXPECT_EQ(dev->SetSensorI2cRate(5), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(dev->SetSensorI2cRate(2001), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(Fpga(0x1003), 25);
  // Through Ctrl: code 35 (rapid) then 36 (rate) write their fields and apply.
  uint8_t block[36] = {};
  platform::PutLe32(block + 8, 200);
  ASSERT_EQ(dev->Ctrl(0, 36, 0, block, sizeof(block)), ZQ_OK);
  EXPECT_EQ(Fpga(0x1003), 50);
  // The bus-mode word selects the other rate register.
  uint8_t word[4] = {1, 0, 0, 0};
  ASSERT_EQ(dev->Ctrl(0, 46, 0, word, sizeof(word)), ZQ_OK);
  ASSERT_EQ(dev->SetSensorI2cRate(1000), ZQ_OK);
  EXPECT_EQ(Fpga(0x101C), 50);
  EXPECT_EQ(dev->SetSensorI2cRate(49), ZQ_ERROR_PARAMETER);

  ASSERT_EQ(dev->SetI2cAckWait(5000), ZQ_OK);  // 100000 = 0x186A0
  EXPECT_EQ(Fpga(0x1005), 0x86A0);
  EXPECT_EQ(Fpga(0x1004), 0x1);
  ASSERT_EQ(dev->SetI2cPullupResistor(4), ZQ_OK);
  EXPECT_EQ(Fpga(0x1010), 0x3300);
  EXPECT_EQ(dev->SetI2cPullupResistor(5), ZQ_ERROR_PARAMETER);

  // SPI configuration: clock 12.5 MHz, mode 1, flags 7.
  auto spi = [](double clock, uint8_t mode, uint8_t flags) {
    std::vector<uint8_t> b(12, 0);
    memcpy(b.data(), &clock, sizeof(clock));
    b[8] = mode;
    b[9] = flags;
    return b;
  };
  std::vector<uint8_t> cfg = spi(12.5, 1, 7);
  ASSERT_EQ(dev->Ctrl(0, 64, 0, cfg.data(), 12), ZQ_OK);
  EXPECT_EQ(Fpga(0x1044), 4);
  EXPECT_EQ(Fpga(0x1045), ((1 * 2 | 1) * 2 + 4) * 2 | 2);
  // A clock of 0 or below has no divider: refused, the kept values stay.
  for (double clock : {0.0, -1.0, std::nan("")}) {
    cfg = spi(clock, 0, 0);
    EXPECT_EQ(dev->SetSpiConfig(0, cfg.data()), ZQ_ERROR_PARAMETER) << clock;
  }
  EXPECT_EQ(Fpga(0x1044), 4);
  ASSERT_EQ(dev->ApplySpiConfig(1), ZQ_OK);
  EXPECT_EQ(Fpga(0x1045), ((1 * 2 | 1) * 2 + 4) * 2 | 2);
}

TEST_F(DeviceSensorBusTest, BoardVariantBusBlockCarriesAtMost51Bytes) {
  std::vector<uint8_t> data(200);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
  CtrlSensorMemBlock block{};
  block.command = 0x5A;
  block.word1 = 0x11223344;
  block.word2 = 7;
  block.length = 200;
  block.data = data.data();
  EXPECT_EQ(dev->Ctrl(0, 47, 0, &block, sizeof(block)), ZQ_ERROR_NOT_SUPPORTED);  // not a variant board
  dev->SetBoardVariant(1);
  const std::vector<uint8_t> fill(128, 0xEE);
  board->Memory().WriteRaw(0x01003010, fill.data(), fill.size());
  ASSERT_EQ(dev->Ctrl(0, 47, 0, &block, sizeof(block)), ZQ_OK);
  uint8_t out[128] = {};
  ASSERT_EQ(board->Memory().Read(0x01003010, out, sizeof(out)), 0);
  EXPECT_EQ(out[0], 0x5A);
  EXPECT_EQ(platform::GetLe32(out + 1), 0x11223344u);
  EXPECT_EQ(platform::GetLe32(out + 9), 51u);
  EXPECT_EQ(memcmp(out + 13, data.data(), 51), 0);
  EXPECT_EQ(out[64], 0xEE);  // nothing past the block
}

TEST_F(DeviceSensorBusTest, PortTunnelReadAndStoredBusValues) {
  // Register and data read through the port tunnel: two address bytes, high first.
  uint8_t id[2] = {};
  ASSERT_EQ(dev->ReadSensorI2cMultRegAndData(sim::SimSensor::kSlave, 0x0016, 2, id, 2, 0), ZQ_OK);
  EXPECT_EQ(id[0], 0x42);
  EXPECT_EQ(id[1], 0x08);
  // Nobody at 0x40: with "AutoRapid" on, one retry with the acknowledge ignored, which
  // the address probe then refuses.
  const uint32_t seen = board->CommandsSeen();
  EXPECT_EQ(dev->ReadSensorI2cMultRegAndData(0x40, 0x10, 1, id, 1, 0), 0);
  EXPECT_GE(board->CommandsSeen() - seen, 3u);

  // Board registers of the bus mode word (0 on boards that are not variants) and of
  // code 45; flag 0x100000 makes the answer 1.
  uint8_t word[4] = {0x34, 0x12, 0, 0};
  ASSERT_EQ(dev->Ctrl(0, 46, 0, word, sizeof(word)), ZQ_OK);
  ASSERT_EQ(dev->Ctrl(0, 45, 0, word, sizeof(word)), ZQ_OK);
  uint32_t v = 0xFFFF;
  ASSERT_EQ(link->U3VReadReg(0x01003004, &v), ZQ_OK);
  EXPECT_EQ(v, 0u);
  ASSERT_EQ(link->U3VReadReg(0x01004000, &v), ZQ_OK);
  EXPECT_EQ(v, 0x1234u);
  dev->SetBoardVariant(1);
  EXPECT_EQ(dev->ApplySensorBus(0x1 | 0x100000), ZQ_OK);
  ASSERT_EQ(link->U3VReadReg(0x01003004, &v), ZQ_OK);
  EXPECT_EQ(v, 0x1234u);
  EXPECT_EQ(dev->ApplySensorBus(0x40), ZQ_NOT_HANDLED);  // stored only
}

}  // namespace
