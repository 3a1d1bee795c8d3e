// The board's UART towards the module, reached through the port tunnel on port 7.
// Frames from the host: byte 0 the operation, three zero bytes, then its data:
//   1  configure: the 32-byte set-up record
//   2  send: the bytes to transmit (at most 1024)
//   3  receive: no data; the answer is the read length the host asked for, a count
//      (u16, most significant byte first) and that many received bytes, zero-padded
// The unit keeps the set-up and what was sent; what the module sends back is queued
// by tests, or made by a responder that sees every sent block.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace sim {

class Board;

class SimUart {
 public:
  static constexpr uint8_t kPort = 7;
  static constexpr size_t kMaxBlock = 1024;

  static std::shared_ptr<SimUart> Install(Board& board);
  static std::shared_ptr<SimUart> Of(const Board* board);

  explicit SimUart(Board* board) : m_board(board) {}

  // --- test side (each call takes the board's lock) ---
  std::vector<uint8_t> Config() const;
  std::vector<uint8_t> Sent() const;  // every byte sent since the last ClearSent
  void ClearSent();
  void QueueReceive(const std::vector<uint8_t>& bytes);
  using Responder = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& sent)>;
  void SetResponder(Responder responder);

 private:
  uint16_t Handle(const uint8_t* frame, size_t length, uint16_t readLength, std::vector<uint8_t>* out);

  Board* m_board;
  std::vector<uint8_t> m_config;
  std::vector<uint8_t> m_sent;
  std::deque<uint8_t> m_received;
  Responder m_responder;
};

}  // namespace sim
