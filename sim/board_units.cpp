/*
 * Builds every board service against the one board and puts the clock chip on I2C bus 1.
 */
#include "sim/board_units.h"

#include "sim/board.h"

namespace sim {

BoardUnits::BoardUnits(Board& board)
    : pmu(board), mipi(board), rom(board), adapter(board), clock(std::make_shared<ClockChip>()) {
  board.AttachI2cDevice(1, clock);
}

}  // namespace sim
