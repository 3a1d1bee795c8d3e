/*
 * Models the memory-window ROM inside the board's memory map: the range starts at 0xFF, reads pass
 * through within bounds, each write must be exactly one 256-byte block, and the erase and finish
 * registers count events for tests.
 */
#include "sim/rom_window.h"

#include "sim/board.h"

namespace sim {

RomWindow::RomWindow(Board& board) : m_board(board) {
  MemoryMap& m = board.Memory();
  const std::vector<uint8_t> blank(kSize, 0xFF);
  m.WriteRaw(kBase, blank.data(), kSize);
  m.AddRange(kBase, kBase + kSize - 1,
             [this](uint64_t a, uint8_t* out, uint32_t n) -> uint16_t {
               // A read running past the end, such as 16 bytes at kBase + kSize - 8, fails as an
               // invalid address.
               if (a + n > kBase + kSize) return kStatusInvalidAddress;
               m_board.Memory().ReadRaw(a, out, n);
               return kStatusSuccess;
             },
             [this](uint64_t a, const uint8_t* data, uint32_t n) -> uint16_t {
               // The window takes whole blocks only.
               if (n != kBlock) return kStatusInvalidParameter;
               // Block alignment is not checked, only the end bound.
               if (a + n > kBase + kSize) return kStatusInvalidAddress;
               m_blockWrites.push_back(n);
               m_board.Memory().WriteRaw(a, data, n);
               return kStatusSuccess;
             });
  m.AddRegister(kRegErase, nullptr, [this](uint32_t v) {
    // Only value 3 erases, setting the whole 256 KB back to 0xFF.
    if (v != 3) return;
    ++m_erases;
    const std::vector<uint8_t> erased(kSize, 0xFF);
    m_board.Memory().WriteRaw(kBase, erased.data(), kSize);
  });
  m.AddRegister(kRegFinish, nullptr, [this](uint32_t v) {
    if (v == 1) ++m_finishes;
  });
}

std::vector<uint8_t> RomWindow::Bytes(uint32_t address, uint32_t length) const {
  std::lock_guard<std::recursive_mutex> lock(m_board.Lock());
  std::vector<uint8_t> out(length);
  // `address` is an offset from kBase.
  m_board.Memory().ReadRaw(kBase + address, out.data(), length);
  return out;
}

uint32_t RomWindow::Erases() const {
  std::lock_guard<std::recursive_mutex> lock(m_board.Lock());
  return m_erases;
}

uint32_t RomWindow::Finishes() const {
  std::lock_guard<std::recursive_mutex> lock(m_board.Lock());
  return m_finishes;
}

std::vector<uint32_t> RomWindow::BlockWrites() const {
  std::lock_guard<std::recursive_mutex> lock(m_board.Lock());
  return m_blockWrites;
}

}  // namespace sim
