// The board services beside the command side: power controller, clock chip (I2C bus 1),
// MIPI receiver settings, memory-window ROM and the FPGA's I2C adapter. Every board
// carries them from its construction on.
#pragma once
#include <memory>

#include "sim/board_pmu.h"
#include "sim/clock_chip.h"
#include "sim/i2c_adapter.h"
#include "sim/mipi_receiver.h"
#include "sim/rom_window.h"

namespace sim {

class Board;

struct BoardUnits {
  explicit BoardUnits(Board& board);

  BoardPmu pmu;
  MipiReceiver mipi;
  RomWindow rom;
  I2cAdapter adapter;
  std::shared_ptr<ClockChip> clock;
};

}  // namespace sim
