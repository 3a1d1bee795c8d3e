// Talking to a simulated board's command side without the host's link: one command
// packet in, the acknowledges it caused out. Used by the tests and the fuzz targets
// that play a faulty or hostile host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class Board;

// A command packet: the 14-byte header (magic, flags 0x4000, code, payload length,
// request id, 0) and the payload.
std::vector<uint8_t> CommandPacket(uint16_t code, uint16_t requestId, const std::vector<uint8_t>& payload);

// Sends `packet` to the board's command OUT endpoint and returns every byte the board
// has put on its command IN pipe since (acknowledges back to back; empty when it did
// not answer at once).
std::vector<uint8_t> ExchangeCommand(Board& board, const uint8_t* packet, size_t length);

}  // namespace sim
