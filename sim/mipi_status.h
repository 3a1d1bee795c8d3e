// The MIPI receiver's status words as the stream side keeps them: the clock the lanes
// run at for the frames being sent (register 0x010000F4, Hz) and the count of CRC
// errors the receiver has seen (register 0x010000F0, added to by every frame that
// carries CRC errors).
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

class Board;

inline constexpr uint32_t kRegMipiCrcErrors = 0x010000F0;
inline constexpr uint32_t kRegMipiClockHz = 0x010000F4;

// One frame of `frameBytes` every `periodMicros` on the lanes the host set (4 when
// none were set), double data rate; `crcErrors` are added to the count.
void NoteMipiFrame(Board& board, size_t frameBytes, uint64_t periodMicros, uint32_t crcErrors);

}  // namespace sim
