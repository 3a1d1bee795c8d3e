// The simulated board under a faulty or hostile host: every size the host writes is
// bounded by what the board has, and nonsense gets the board's error status.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/byte_order.h"
#include "sim/board.h"
#include "sim/command_exchange.h"
#include "sim/frame_source.h"
#include "sim/i2c_devices.h"
#include "sim/stream.h"

namespace {

using platform::GetLe16;
using platform::PutBe16;
using platform::PutLe16;
using platform::PutLe32;
using platform::PutLe64;

// Drives a simulated board through its command exchange with lengths and addresses that overrun
// what it holds, and checks that acknowledges stay well-formed and oversize requests get the
// invalid-parameter status. ReadMem and WriteMem pack memory-access payloads, and every command
// goes through Exchange, which checks the acknowledge's code and length before handing back its
// status and data. The last test instead writes stream registers straight into board memory under
// the board's lock and builds one payload.
constexpr uint16_t kReadMem = 0x0800;
constexpr uint16_t kWriteMem = 0x0802;
constexpr uint16_t kPortIo = 0x0240;

// Status stays 0xFFFF and data empty when the answer is shorter than the 14-byte acknowledge
// header.
struct Ack {
  uint16_t status = 0xFFFF;
  std::vector<uint8_t> data;
};

// One command and its single, well-formed acknowledge.
Ack Exchange(sim::Board& board, uint16_t code, const std::vector<uint8_t>& payload) {
  const std::vector<uint8_t> packet = sim::CommandPacket(code, 7, payload);
  const std::vector<uint8_t> answer = sim::ExchangeCommand(board, packet.data(), packet.size());
  Ack ack;
  EXPECT_GE(answer.size(), 14u);
  if (answer.size() < 14) return ack;
  // The acknowledge echoes the command code plus one at offset 6; its status sits at offset 4.
  EXPECT_EQ(GetLe16(&answer[6]), code + 1);
  // The length field tells exactly what follows the header.
  EXPECT_EQ(answer.size(), 14u + GetLe16(&answer[8]));
  ack.status = GetLe16(&answer[4]);
  ack.data.assign(answer.begin() + 14, answer.end());
  return ack;
}

Ack ReadMem(sim::Board& board, uint64_t address, uint16_t length) {
  // Payload layout: 64-bit address at offset 0, 16-bit length at offset 10, bytes 8 and 9 left
  // zero.
  std::vector<uint8_t> p(12, 0);
  PutLe64(&p[0], address);
  PutLe16(&p[10], length);
  return Exchange(board, kReadMem, p);
}

Ack WriteMem(sim::Board& board, uint64_t address, const std::vector<uint8_t>& data) {
  // Payload layout: 64-bit address in the first 8 bytes, then the bytes to write.
  std::vector<uint8_t> p(8 + data.size(), 0);
  PutLe64(&p[0], address);
  std::copy(data.begin(), data.end(), p.begin() + 8);
  return Exchange(board, kWriteMem, p);
}

std::vector<uint8_t> Word(uint32_t v) {
  std::vector<uint8_t> b(4);
  PutLe32(b.data(), v);
  return b;
}

TEST(SimBoardHostileHost, OneByteEepromWriteWrapsTheAddress) {
  sim::IdentityEeprom eeprom(1);
  // Address 0x1800 (low byte first) is 0x0800 of a 4096-byte part: the hardware
  // version text.
  const uint8_t address[2] = {0x00, 0x18};
  ASSERT_TRUE(eeprom.Write(address, 2));
  char text[9] = {};
  ASSERT_TRUE(eeprom.Read(reinterpret_cast<uint8_t*>(text), 8));
  EXPECT_STREQ(text, "SIMBOARD");
}

TEST(SimBoardHostileHost, FirmwareCrcCoversNoMoreThanTheStore) {
  sim::Board board(1);
  constexpr uint32_t kStore = 16u << 20;
  ASSERT_EQ(WriteMem(board, 0x80000000ull, {1, 2, 3}).status, sim::kStatusSuccess);
  // A length one byte past the 16 MiB store is written at 0x84000000; the CRC read back at
  // 0x84000004 must equal one over exactly the store, with the three written bytes and 0xFF
  // everywhere else, so the length is cut to the store.
  ASSERT_EQ(WriteMem(board, 0x84000000ull, Word(kStore + 1)).status, sim::kStatusSuccess);
  const Ack crc = ReadMem(board, 0x84000004ull, 4);
  ASSERT_EQ(crc.status, sim::kStatusSuccess);
  std::vector<uint8_t> image(kStore, 0xFF);
  image[0] = 1, image[1] = 2, image[2] = 3;
  EXPECT_EQ(platform::GetLe32(crc.data.data()), sim::BoardCrc32(image.data(), image.size()));
}

TEST(SimBoardHostileHost, PortReadLongerThanAnAcknowledgeIsRefused) {
  sim::Board board(1);
  // 16362 is the largest read accepted: its acknowledge data is 8 + 16362 = 16370 bytes, 16384
  // with the header; 16363 and 65535 are refused.
  for (const uint16_t readLength : {uint16_t{16362}, uint16_t{16363}, uint16_t{65535}}) {
    SCOPED_TRACE(readLength);
    std::vector<uint8_t> p(8 + 16, 0);
    p[0] = 3;  // sensor SPI: reads give zeros
    // Write and read lengths are big-endian at offsets 4 and 6, unlike the little-endian memory
    // commands.
    PutBe16(&p[4], 16);
    PutBe16(&p[6], readLength);
    const Ack ack = Exchange(board, kPortIo, p);
    if (readLength <= 16362) {
      EXPECT_EQ(ack.status, sim::kStatusSuccess);
      EXPECT_EQ(ack.data.size(), 8u + readLength);
    } else {
      EXPECT_EQ(ack.status, sim::kStatusInvalidParameter);
    }
  }
}

TEST(SimBoardHostileHost, ZeroLengthAccessesAreHarmless) {
  sim::Board board(1);
  const uint64_t addresses[] = {sim::Board::kI2cConfigWindow, sim::Board::kSpiConfigWindow, 0x80000000ull,
                                sim::Board::kLogBuffer};
  for (const uint64_t a : addresses) {
    SCOPED_TRACE(a);
    // At each window a zero-length read returns no bytes and a zero-length write still succeeds.
    EXPECT_EQ(ReadMem(board, a, 0).data.size(), 0u);
    EXPECT_EQ(WriteMem(board, a, {}).status, sim::kStatusSuccess);
  }
}

TEST(SimBoardHostileHost, TestWindowsSendOnlyWhatLiesInsideTheFrame) {
  auto board = std::make_shared<sim::Board>(1);
  auto source = std::make_shared<sim::PatternSource>(60, 8, 60, sim::FrameFormat::kRaw8, 2000);
  sim::BoardStream stream(board, source);
  auto write = [&](uint32_t address, uint32_t value) {
    std::lock_guard<std::recursive_mutex> lock(board->Lock());
    ASSERT_EQ(board->Memory().Write(address, Word(value).data(), 4), sim::kStatusSuccess);
  };
  write(sim::BoardStream::kRegTestWindowMode, 1);
  write(sim::BoardStream::kRegWindowCount, 2);
  // Window 0 runs past the 64-byte padded line and the 8 lines; window 1 starts
  // outside the frame; sizes near 2^32 must not wrap.
  const uint32_t windows[2][4] = {{100, 20, 10, 2}, {0xFFFFFFF0u, 0xFFFFFFF0u, 0x20, 0xFFFFFFF0u}};
  for (uint32_t k = 0; k < 2; ++k)
    for (uint32_t f = 0; f < 4; ++f) write(sim::BoardStream::kRegTestWindow0 + 16 * k + 4 * f, windows[k][f]);
  const std::vector<uint8_t> payload = stream.BuildPayload(5, 0, 1);
  // Window 0 is cut to 64 − 10 = 54 bytes over 8 − 2 = 6 lines, 324 bytes; window 1 adds nothing;
  // the information block follows.
  ASSERT_EQ(payload.size(), (64u - 10) * (8 - 2) + sim::BoardStream::kInfoBlockSize);
  EXPECT_EQ(payload[0], sim::PatternSource::PatternByte(5, 10, 2));
}

}  // namespace
