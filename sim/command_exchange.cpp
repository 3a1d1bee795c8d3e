/*
 * Builds command packets and plays one command through a board's command pipes, collecting only
 * what the board answers straight away.
 */
#include "sim/command_exchange.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "sim/board.h"

namespace sim {

std::vector<uint8_t> CommandPacket(uint16_t code, uint16_t requestId, const std::vector<uint8_t>& payload) {
  // The vector starts zeroed, so the header's last two bytes stay 0; an empty payload gives a bare
  // 14-byte packet with length 0.
  std::vector<uint8_t> p(14 + payload.size());
  platform::PutLe32(&p[0], 0x43563355u);
  platform::PutLe16(&p[4], 0x4000);
  platform::PutLe16(&p[6], code);
  platform::PutLe16(&p[8], static_cast<uint16_t>(payload.size()));
  platform::PutLe16(&p[10], requestId);
  std::copy(payload.begin(), payload.end(), p.begin() + 14);
  return p;
}

std::vector<uint8_t> ExchangeCommand(Board& board, const uint8_t* packet, size_t length) {
  board.BulkOut(Board::kCommandOut, packet, static_cast<uint32_t>(length));
  std::vector<uint8_t> answer;
  InPipe* pipe = board.PipeIn(Board::kCommandIn);
  std::vector<uint8_t> buffer(64 * 1024);
  // Answers longer than the 64 KiB buffer arrive over several reads and are appended in order.
  for (;;) {
    bool done = false;
    uint32_t got = 0;
    InRead read;
    read.buffer = buffer.data();
    read.size = static_cast<uint32_t>(buffer.size());
    read.complete = [&](ReadStatus status, uint32_t n) {
      done = status == ReadStatus::kOk;
      got = n;
    };
    pipe->Submit(&read);
    // A read counts only if its callback ran with success inside Submit; otherwise the read is
    // cancelled before it leaves scope, because its callback refers to this loop's locals.
    if (!done) {
      pipe->Cancel(&read);  // nothing waiting
      break;
    }
    answer.insert(answer.end(), buffer.begin(), buffer.begin() + got);
  }
  return answer;
}

}  // namespace sim
