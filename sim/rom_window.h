// The board's memory-window ROM (the host's ROM types 2 to 6): 256 KB at 0x01640000
// written in whole 256-byte blocks, an erase register (0x00050024, 3 = erase all, back
// to 0xFF) and a finish register (0x00050030, 1 = end of programming).
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

class Board;

class RomWindow {
 public:
  static constexpr uint32_t kBase = 0x01640000;
  static constexpr uint32_t kSize = 256 * 1024;
  static constexpr uint32_t kBlock = 256;
  static constexpr uint32_t kRegErase = 0x00050024;
  static constexpr uint32_t kRegFinish = 0x00050030;

  explicit RomWindow(Board& board);

  std::vector<uint8_t> Bytes(uint32_t address, uint32_t length) const;
  uint32_t Erases() const;
  uint32_t Finishes() const;
  // Lengths of the block writes so far.
  std::vector<uint32_t> BlockWrites() const;

 private:
  Board& m_board;
  uint32_t m_erases = 0;
  uint32_t m_finishes = 0;
  std::vector<uint32_t> m_blockWrites;
};

}  // namespace sim
