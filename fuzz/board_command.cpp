// The simulated board's command side under a faulty or hostile host: any run of command
// packets (well-formed or not) to any address. The board answers each command packet
// with one well-formed acknowledge of bounded size, quickly, and its stream side sends
// no more than its frame holds.
#include <chrono>
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/byte_order.h"
#include "sim/board.h"
#include "sim/command_exchange.h"
#include "sim/frame_source.h"
#include "sim/stream.h"

namespace {

// Addresses worth reaching: the board's registers, windows and stores.
const uint64_t kAddresses[] = {
    0x01000700,         0x01001004,         0x01001030,          0x01001300,         sim::Board::kI2cConfigWindow,
    sim::Board::kSpiConfigWindow,           0x0F004000,          0x0F004404,         0x0F004504,
    0x0F081508,         0x80000000,         0x80001000,          0x84000000,         0x84000004,
    0x84000008,         0x8400000C,         0x01510000,          0x01500030,         0x01500034,
    0x01500038,         0x0150003C,         0x01500040,          0x01500044,         0x016F0000,
    0x00000001ull << 32,                    0x0050'0000'010F'0016ull,                0x0050'0200'0110'0000ull,
    0x0050'1201'0000'0000ull,               0x006C'2000'0000'0016ull,                0x0000'0010'0000'0000ull,
    0x0300001C,         0x01000018,         0x01000490,          0x01000500,         0x01000504,
    0x01000508,         0x0100050C,         0x01000530,
};

uint64_t Address(fuzz::Input& in) {
  const uint8_t pick = in.Byte();
  if (pick < 0xF0) return kAddresses[pick % (sizeof kAddresses / sizeof kAddresses[0])] + in.Byte() % 8 * (pick & 4);
  return static_cast<uint64_t>(in.U32()) << 32 | in.U32();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  auto board = std::make_shared<sim::Board>(1);
  auto source = std::make_shared<sim::PatternSource>(60, 8, 60, sim::FrameFormat::kRaw8, 2000);
  sim::BoardStream stream(board, source);

  uint16_t id = 1;
  for (int op = 0; op < 24 && !in.Empty(); ++op, ++id) {
    const uint8_t kind = in.Byte() % 6;
    std::vector<uint8_t> payload;
    uint16_t code = 0;
    switch (kind) {
      case 0: {  // read memory
        code = 0x0800;
        payload.assign(12, 0);
        platform::PutLe64(&payload[0], Address(in));
        platform::PutLe16(&payload[10], in.Bool() ? in.U16() : static_cast<uint16_t>(in.Range(0, 64)));
        break;
      }
      case 1: {  // write memory
        code = 0x0802;
        payload.assign(8, 0);
        platform::PutLe64(&payload[0], Address(in));
        const std::vector<uint8_t> bytes = in.Bytes(in.Range(0, 48));
        payload.insert(payload.end(), bytes.begin(), bytes.end());
        break;
      }
      case 2: {  // write registers (big-endian pairs)
        code = 0x0082;
        payload.assign(8, 0);
        for (uint32_t n = in.Range(0, 4); n > 0; --n) {
          uint8_t pair[8];
          platform::PutBe32(pair, static_cast<uint32_t>(Address(in)));
          platform::PutBe32(pair + 4, in.U32());
          payload.insert(payload.end(), pair, pair + 8);
        }
        break;
      }
      case 3: {  // port transfer
        code = 0x0240;
        const std::vector<uint8_t> frame = in.Bytes(in.Range(0, 40));
        payload.assign(8, 0);
        payload[0] = in.Byte() % 8;
        platform::PutBe16(&payload[4], static_cast<uint16_t>(frame.size()));
        platform::PutBe16(&payload[6], in.Bool() ? in.U16() : static_cast<uint16_t>(in.Range(0, 64)));
        payload.insert(payload.end(), frame.begin(), frame.end());
        break;
      }
      default: {  // anything
        code = in.U16();
        payload = in.Bytes(in.Range(0, 40));
        break;
      }
    }
    std::vector<uint8_t> packet = sim::CommandPacket(code, id, payload);
    if (kind == 5 && !packet.empty()) packet.resize(in.Range(0, static_cast<uint32_t>(packet.size())));
    if (kind == 5 && packet.size() >= 10 && in.Bool()) platform::PutLe16(&packet[8], in.U16());

    const auto start = std::chrono::steady_clock::now();
    const std::vector<uint8_t> answer = sim::ExchangeCommand(*board, packet.data(), packet.size());
    const auto took = std::chrono::steady_clock::now() - start;
    FUZZ_CHECK(took < std::chrono::seconds(2));  // slow only when the host machine is
    const bool isCommand = packet.size() >= 14 && platform::GetLe32(packet.data()) == 0x43563355u;
    if (!isCommand) {
      FUZZ_CHECK(answer.empty());
      continue;
    }
    FUZZ_CHECK(answer.size() >= 14 && answer.size() <= 14 + 16370);
    FUZZ_CHECK(platform::GetLe32(answer.data()) == 0x43563355u);
    FUZZ_CHECK(platform::GetLe16(&answer[6]) == static_cast<uint16_t>(platform::GetLe16(&packet[6]) + 1));
    FUZZ_CHECK(platform::GetLe16(&answer[10]) == id);
    FUZZ_CHECK(answer.size() == 14u + platform::GetLe16(&answer[8]));  // one acknowledge, length exact
  }
  // Whatever the host wrote to the stream registers, a frame holds no more than four
  // windows of the 64-byte x 8-line padded frame, and the information block.
  const std::vector<uint8_t> payload = stream.BuildPayload(1, 0, 1);
  FUZZ_CHECK(payload.size() <= 4u * 64 * 8 + sim::BoardStream::kInfoBlockSize);
  return 0;
}
