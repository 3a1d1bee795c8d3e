/*
 * Hooks seven receiver registers into the board's memory map so each 4-byte write to one is stored
 * and counted, and reads register values and a VC table back from plain memory under the board's
 * lock.
 */
#include "sim/mipi_receiver.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "sim/board.h"

namespace sim {
namespace {

constexpr uint32_t kRegisters[7] = {MipiReceiver::kRegPhyType,     MipiReceiver::kRegLaneCount,
                                    MipiReceiver::kRegCtrlA,       MipiReceiver::kRegCtrlB,
                                    MipiReceiver::kRegSettleTime,  MipiReceiver::kRegOpRate,
                                    MipiReceiver::kRegVcCount};

}  // namespace

MipiReceiver::MipiReceiver(Board& board) : m_board(board) {
  // No read hook is given, so reads of these registers come from plain storage; the write hook
  // only counts, because AddRegister stores the value before calling it.
  for (int i = 0; i < 7; ++i) board.Memory().AddRegister(kRegisters[i], nullptr, [this, i](uint32_t) { ++m_writes[i]; });
}

uint32_t MipiReceiver::Register(uint32_t address) const {
  std::lock_guard<std::recursive_mutex> lock(m_board.Lock());
  return m_board.Memory().Word(address);
}

uint32_t MipiReceiver::Writes(uint32_t address) const {
  std::lock_guard<std::recursive_mutex> lock(m_board.Lock());
  for (int i = 0; i < 7; ++i)
    if (kRegisters[i] == address) return m_writes[i];
  // An address outside the seven registers reports zero writes.
  return 0;
}

std::vector<MipiReceiver::VcEntry> MipiReceiver::VcTable() const {
  std::lock_guard<std::recursive_mutex> lock(m_board.Lock());
  // The entry count comes from the count register, clamped to kVcEntriesMax; entries lie
  // kVcEntryBytes apart from kVcTable.
  const uint32_t n = std::min(m_board.Memory().Word(kRegVcCount), kVcEntriesMax);
  std::vector<VcEntry> table(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b[kVcEntryBytes];
    m_board.Memory().ReadRaw(kVcTable + kVcEntryBytes * i, b, kVcEntryBytes);
    table[i].vc = b[0];
    table[i].dataId = b[1];
    // Width and height are little-endian 32-bit fields at byte offsets 12 and 16; bytes 2 to 11 of
    // an entry are not used.
    table[i].width = platform::GetLe32(b + 12);
    table[i].height = platform::GetLe32(b + 16);
    table[i].bitsPerPixel = b[20];
  }
  return table;
}

}  // namespace sim
