/*
 * Records one streamed MIPI frame in the receiver's status words under the board's lock, deriving
 * a per-lane clock and adding CRC errors to the running count.
 */
#include "sim/mipi_status.h"

#include <mutex>

#include "sim/board.h"
#include "sim/board_units.h"

namespace sim {

void NoteMipiFrame(Board& board, size_t frameBytes, uint64_t periodMicros, uint32_t crcErrors) {
  std::lock_guard<std::recursive_mutex> lock(board.Lock());
  MemoryMap& m = board.Memory();
  uint32_t lanes = board.Units().mipi.Writes(MipiReceiver::kRegLaneCount) ? m.Word(MipiReceiver::kRegLaneCount) : 4;
  if (lanes < 1 || lanes > 4) lanes = 4;
  if (periodMicros > 0) {
    // Bits per lane per second, two bits per clock period.
    const uint64_t hz = static_cast<uint64_t>(frameBytes) * 8 * 1000000 / periodMicros / lanes / 2;
    m.SetWord(kRegMipiClockHz, static_cast<uint32_t>(hz > 0xFFFFFFFFu ? 0xFFFFFFFFu : hz));
  }
  if (crcErrors) m.SetWord(kRegMipiCrcErrors, m.Word(kRegMipiCrcErrors) + crcErrors);
}

}  // namespace sim
