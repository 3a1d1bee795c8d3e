// I2C and SPI through the link: the stub sensor, the identity EEPROM, batched modes,
// the port tunnel, descriptors and limits.
#include <map>
#include <vector>

#include "sim/i2c_devices.h"
#include "tests/driver/link_fixture.h"

namespace {

// A device with 8-bit register addresses, for the one-byte register modes.
class ByteRegDevice : public sim::I2cDevice {
 public:
  uint8_t SlaveAddress() const override { return 0x30; }
  bool Write(const uint8_t* d, size_t n) override {
    if (n == 0) return true;
    ptr = d[0];
    for (size_t i = 1; i < n; ++i) regs[ptr++] = d[i];
    return true;
  }
  bool Read(uint8_t* d, size_t n) override {
    for (size_t i = 0; i < n; ++i) d[i] = regs[ptr++];
    return true;
  }
  std::map<uint8_t, uint8_t> regs;
  uint8_t ptr = 0;
};

uint32_t LastHighWord(const sim::Board& b) {
  const std::vector<uint8_t> p = b.LastCommandPacket();
  return static_cast<uint32_t>(p[18] | p[19] << 8 | p[20] << 16 | p[21] << 24);
}

TEST_F(LinkTest, StubSensorChipIdSingleReads) {
  uint8_t id[2] = {};
  // The register goes to the wire high byte first, as the 16-bit sensor expects.
  ASSERT_EQ(link->I2cRd(2, id, 2, 0x6C, 0x0016, 2, false, false), ZQ_OK);
  EXPECT_EQ(id[0], 0x42);
  EXPECT_EQ(id[1], 0x08);
  EXPECT_EQ(LastHighWord(*board), 0x6Cu << 16 | 2u << 14 | 2u << 12 | 2u << 8);
  // Rapid and no-stop bits.
  ASSERT_EQ(link->I2cRd(2, id, 2, 0x6C, 0x0017, 1, true, true), ZQ_OK);
  EXPECT_EQ(id[0], 0x08);
  EXPECT_EQ(LastHighWord(*board), 0x6Cu << 16 | 1u << 14 | 2u << 12 | 0xC00u | 2u << 8);
}

TEST_F(LinkTest, BatchedModesRoundTrip) {
  auto dev = std::make_shared<ByteRegDevice>();
  board->AttachI2cDevice(2, dev);
  struct Case {
    uint8_t mode;
    uint8_t slave;
    std::vector<uint32_t> regs;
    std::vector<uint32_t> vals;
  } cases[] = {
      {0, 0x30, {0x10, 0x11}, {0xA5, 0x5A}},
      {1, 0x30, {0x20, 0x22}, {0x1234, 0xBEEF}},
      {2, 0x6C, {0x0100, 0x0112}, {0x01, 0x0A}},
      {3, 0x6C, {0x0202, 0x0340}, {0x0456, 0x0C80}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(link->I2cWrMultiRegs(c.slave, c.mode, c.regs.data(), c.vals.data(), 2, false), ZQ_OK) << int(c.mode);
    std::vector<uint32_t> back(2);
    ASSERT_EQ(link->I2cRdMultiRegs(c.slave, c.mode, c.regs.data(), back.data(), 2, false), ZQ_OK) << int(c.mode);
    EXPECT_EQ(back, c.vals) << int(c.mode);
  }
  const uint32_t regs[2] = {0x0016, 0x0017};
  uint32_t ids[2] = {};
  ASSERT_EQ(link->I2cRdMultiRegs(0x6C, 2, regs, ids, 2, false), ZQ_OK);
  EXPECT_EQ(ids[0], 0x42u);
  EXPECT_EQ(ids[1], 0x08u);
  // Mode 3, two entries: register and value two bytes each, high byte first.
  const uint32_t wr[2] = {0x0202, 0x0203}, wv[2] = {0x1122, 0x3344};
  ASSERT_EQ(link->I2cWrMultiRegs(0x6C, 3, wr, wv, 2, false), ZQ_OK);
  const std::vector<uint8_t> w = board->LastCommandPacket();
  ASSERT_EQ(w.size(), 22u + 8u);
  const uint8_t expect[8] = {0x02, 0x02, 0x11, 0x22, 0x02, 0x03, 0x33, 0x44};
  EXPECT_EQ(memcmp(&w[22], expect, 8), 0);
  // Batch descriptor: slave, value width, register width, batch marker, rapid.
  EXPECT_EQ(LastHighWord(*board), 0x6Cu << 16 | 2u << 14 | 2u << 12 | 0x200u);
  ASSERT_EQ(link->I2cWrMultiRegs(0x30, 1, wr, wv, 1, true), ZQ_OK);
  EXPECT_EQ(LastHighWord(*board), 0x30u << 16 | 2u << 14 | 1u << 12 | 0x400u | 0x200u);
}

TEST_F(LinkTest, MissingAcknowledgeGivesTheBoardStatus) {
  uint8_t b = 0;
  EXPECT_EQ(link->I2cRd(2, &b, 2, 0x20, 0x0000, 1, false, false), 0);
  // With rapid set the board ignores the missing acknowledge.
  EXPECT_EQ(link->I2cRd(2, &b, 2, 0x20, 0x0000, 1, true, false), ZQ_OK);
}

TEST_F(LinkTest, IdentityEepromOnBus0) {
  // Serial number word W0 at 2128: bytes month, year (high byte first). The identity
  // memory takes its byte address low byte first, so its path swaps the address.
  uint8_t w[2] = {};
  const uint32_t swapped = ((2128 & 0xFF) << 8) | (2128 >> 8);
  ASSERT_EQ(link->I2cRd(0, w, 2, 0xA2, swapped, 2, false, false), ZQ_OK);
  EXPECT_EQ(w[0], 1);
  EXPECT_EQ(w[1], 26);
  // Writes need the write-protect line open.
  const uint8_t data[2] = {0xAB, 0x03};
  ASSERT_EQ(link->I2cWr(0, 2, 2, 0xA2, ((2560 & 0xFF) << 8) | (2560 >> 8), data), ZQ_OK);
  EXPECT_EQ(board->Eeprom().Byte(2560), 0x00);
  ASSERT_EQ(link->U3VWriteReg(0x01001300, 0), ZQ_OK);
  ASSERT_EQ(link->I2cWr(0, 2, 2, 0xA2, ((2560 & 0xFF) << 8) | (2560 >> 8), data), ZQ_OK);
  EXPECT_EQ(board->Eeprom().Byte(2560), 0xAB);
  EXPECT_EQ(board->Eeprom().Byte(2561), 0x03);
}

TEST_F(LinkTest, PortTunnelBlockRead) {
  const uint8_t reg[2] = {0x00, 0x16};
  uint8_t id[2] = {};
  ASSERT_EQ(link->BuildI2cIoFrame(0x6C, reg, 2, 0, id, 2, 0x02), ZQ_OK);
  EXPECT_EQ(id[0], 0x42);
  EXPECT_EQ(id[1], 0x08);
  const std::vector<uint8_t> p = board->LastCommandPacket();
  EXPECT_EQ(p[6] | p[7] << 8, 0x0240);
  EXPECT_EQ(p[14], 2);       // port
  EXPECT_EQ(p[22], 0x82);    // 0x80 | mode
  EXPECT_EQ(p[23], 0x6C);
}

// A board that answers with fewer data bytes than asked: an error, and the caller's
// buffer is left as it was.
TEST_F(LinkTest, ShortPortAcknowledgeIsAnError) {
  board->SetPortHandler(2, [](const uint8_t*, size_t, uint16_t readLength, std::vector<uint8_t>* out) {
    out->assign(readLength / 2, 0x5A);
    return sim::kStatusSuccess;
  });
  const uint8_t reg[2] = {0x00, 0x16};
  uint8_t data[16];
  memset(data, 0xC3, sizeof(data));
  EXPECT_EQ(link->BuildI2cIoFrame(0x6C, reg, 2, 0, data, sizeof(data), 0x02), ZQ_ERROR_SHORT_TRANSFER);
  for (uint8_t b : data) ASSERT_EQ(b, 0xC3);
  uint8_t spi[16];
  EXPECT_EQ(link->GvcpIoRw(6, nullptr, 0, spi, 0), ZQ_OK);  // nothing asked, nothing short
}

TEST_F(LinkTest, BusLimitsAndEnable) {
  std::vector<uint32_t> regs(16371), vals(16371);
  EXPECT_EQ(link->I2cRdMultiRegs(0x6C, 0, regs.data(), vals.data(), 16371, false), ZQ_ERROR_RANGE);
  EXPECT_EQ(link->I2cWrMultiRegs(0x6C, 3, regs.data(), vals.data(), 4091, false), ZQ_ERROR_RANGE);
  EXPECT_EQ(link->I2cWrMultiRegs(0x6C, 3, nullptr, vals.data(), 1, false), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(link->I2cWrMultiRegs(0x6C, 3, regs.data(), vals.data(), 0, false), ZQ_ERROR_PARAMETER);
  SpiRequest big;
  std::vector<uint8_t> data(4097);
  big.writeData = data.data();
  big.writeLength = 2049;
  EXPECT_EQ(link->SensorSpiTransf(&big), ZQ_ERROR_RANGE);
  big.writeLength = 4097;
  EXPECT_EQ(link->SensorSpiTransfBigData(&big), ZQ_ERROR_RANGE);
  big.writeLength = 2049;
  EXPECT_EQ(link->SensorSpiTransfBigData(&big), ZQ_OK);

  link->SetLinkEnabled(false);
  const uint32_t seen = board->CommandsSeen();
  uint8_t b;
  EXPECT_EQ(link->I2cRd(2, &b, 2, 0x6C, 0x0016, 1, false, false), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(link->I2cRead(0x6C, 0x0016, 2, &b, 1), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(board->CommandsSeen(), seen);
  // SPI does not depend on it.
  const uint8_t word[2] = {0x12, 0x34};
  EXPECT_EQ(link->SpiRw(const_cast<uint8_t*>(word), 0, false, 0x1044, 2, nullptr, 2), ZQ_OK);
}

TEST_F(LinkTest, SpiWindowReachesFpgaRegisters) {
  const uint8_t word[2] = {0xBE, 0xEF};
  ASSERT_EQ(link->SpiRw(const_cast<uint8_t*>(word), 0, false, 0x1045, 2, nullptr, 2), ZQ_OK);
  EXPECT_EQ(board->FpgaRegister(0x1045), 0xBEEF);
  uint8_t back[2] = {};
  ASSERT_EQ(link->SpiRw(back, 0, true, 0x8000 | 0x1045, 2, nullptr, 2), ZQ_OK);
  EXPECT_EQ(back[0], 0xBE);
  EXPECT_EQ(back[1], 0xEF);
  uint8_t config[20] = {1, 2, 3};
  ASSERT_EQ(link->SpiRw(back, 1, true, 0x8000 | 0x1045, 2, config, 2), ZQ_OK);
}

TEST_F(LinkTest, I2cPortConfigurationIsWrittenWhole) {
  I2cPortConfig cfg{2, 0, 400, 5, 1000, 2000, 10};
  ASSERT_EQ(link->SetI2cConfig(&cfg), ZQ_OK);
  const std::vector<uint8_t> p = board->LastCommandPacket();
  ASSERT_EQ(p.size(), 22u + 20u);
  EXPECT_EQ(p[19], 2);  // high address word: port << 8
  EXPECT_EQ(p[22], 2);
  EXPECT_EQ(p[24] | p[25] << 8, 400);
  EXPECT_EQ(p[26], 5);
}

}  // namespace
