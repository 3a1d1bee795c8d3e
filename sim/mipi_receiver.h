// The board's MIPI receiver settings as the host writes them: physical-layer type,
// lane count, two control words, settle time, operating rate, and the virtual-channel
// table (a count at 0x01001FFC and 28-byte entries from 0x01002000). The registers
// keep what was written; this class reads them back for tests.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

class Board;

class MipiReceiver {
 public:
  static constexpr uint32_t kRegPhyType = 0x010000E0;
  static constexpr uint32_t kRegLaneCount = 0x010000E4;
  static constexpr uint32_t kRegCtrlA = 0x010000E8;
  static constexpr uint32_t kRegCtrlB = 0x010000EC;
  static constexpr uint32_t kRegSettleTime = 0x01000100;
  static constexpr uint32_t kRegOpRate = 0x01000104;
  static constexpr uint32_t kRegVcCount = 0x01001FFC;
  static constexpr uint32_t kVcTable = 0x01002000;
  static constexpr uint32_t kVcEntryBytes = 28;
  static constexpr uint32_t kVcEntriesMax = 32;

  struct VcEntry {
    uint8_t vc = 0;
    uint8_t dataId = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitsPerPixel = 0;
  };

  explicit MipiReceiver(Board& board);

  uint32_t Register(uint32_t address) const;
  // Writes of `address` so far (lane count and type: to tell "not written" from 0).
  uint32_t Writes(uint32_t address) const;
  // The table as the count register gives it (at most 32 entries).
  std::vector<VcEntry> VcTable() const;

 private:
  Board& m_board;
  uint32_t m_writes[7] = {};
};

}  // namespace sim
