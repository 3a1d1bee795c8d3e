/*
 * Simulates the board's UART as a handler on port 7. Each board's unit is recorded as a weak
 * pointer in a global map, so Of can find it. The port handler holds the owning reference. Handle
 * runs under the board's lock without taking a lock of its own. Each test-side accessor takes that
 * same recursive lock, so both sides are serialized.
 */
#include "sim/sim_uart.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "sim/board.h"
#include "sim/memory_map.h"

namespace sim {
namespace {
std::mutex g_unitsLock;
std::map<const Board*, std::weak_ptr<SimUart>> g_units;
}  // namespace

std::shared_ptr<SimUart> SimUart::Install(Board& board) {
  auto unit = std::make_shared<SimUart>(&board);
  {
    std::lock_guard<std::mutex> lock(g_unitsLock);
    // Installing again on the same board replaces the map entry.
    g_units[&board] = unit;
  }
  // The port handler keeps the unit alive as long as the board.
  board.SetPortHandler(kPort, [unit](const uint8_t* frame, size_t length, uint16_t readLength,
                                     std::vector<uint8_t>* out) { return unit->Handle(frame, length, readLength, out); });
  return unit;
}

std::shared_ptr<SimUart> SimUart::Of(const Board* board) {
  std::lock_guard<std::mutex> lock(g_unitsLock);
  auto it = g_units.find(board);
  // Entries are never erased; a unit that no longer exists gives null.
  return it == g_units.end() ? nullptr : it->second.lock();
}

uint16_t SimUart::Handle(const uint8_t* frame, size_t length, uint16_t readLength, std::vector<uint8_t>* out) {
  // Runs on the board's thread under its lock.
  if (length < 4) return kStatusInvalidParameter;
  const uint8_t* data = frame + 4;
  const size_t n = length - 4;
  switch (frame[0]) {
    case 1:
      if (n != 32) return kStatusInvalidParameter;
      m_config.assign(data, data + n);
      return kStatusSuccess;
    case 2: {
      // Sending requires a prior configure and between 1 and kMaxBlock bytes.
      if (n == 0 || n > kMaxBlock || m_config.empty()) return kStatusInvalidParameter;
      std::vector<uint8_t> block(data, data + n);
      m_sent.insert(m_sent.end(), block.begin(), block.end());
      if (m_responder) {
        // The responder runs under the board's lock, and its answer is appended to the receive
        // queue.
        const std::vector<uint8_t> answer = m_responder(block);
        m_received.insert(m_received.end(), answer.begin(), answer.end());
      }
      return kStatusSuccess;
    }
    case 3: {
      if (n != 0 || readLength < 2 || m_config.empty()) return kStatusInvalidParameter;
      // readLength includes the two count bytes. For example, readLength 10 with 3 bytes queued
      // gives count 3 and an answer of {0, 3, b0, b1, b2, 0, 0, 0, 0, 0}.
      const size_t count = std::min<size_t>({m_received.size(), static_cast<size_t>(readLength - 2), kMaxBlock});
      out->assign(readLength, 0);
      (*out)[0] = static_cast<uint8_t>(count >> 8);
      (*out)[1] = static_cast<uint8_t>(count);
      for (size_t i = 0; i < count; ++i) {
        (*out)[2 + i] = m_received.front();
        m_received.pop_front();
      }
      return kStatusSuccess;
    }
    default:
      return kStatusInvalidParameter;
  }
}

std::vector<uint8_t> SimUart::Config() const {
  std::lock_guard<std::recursive_mutex> lock(m_board->Lock());
  return m_config;
}

std::vector<uint8_t> SimUart::Sent() const {
  std::lock_guard<std::recursive_mutex> lock(m_board->Lock());
  return m_sent;
}

void SimUart::ClearSent() {
  std::lock_guard<std::recursive_mutex> lock(m_board->Lock());
  m_sent.clear();
}

void SimUart::QueueReceive(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::recursive_mutex> lock(m_board->Lock());
  m_received.insert(m_received.end(), bytes.begin(), bytes.end());
}

void SimUart::SetResponder(Responder responder) {
  std::lock_guard<std::recursive_mutex> lock(m_board->Lock());
  m_responder = std::move(responder);
}

}  // namespace sim
