// Access to the simulated boards behind the USB layer (tests and the sim program).
// TESTRIG_SIM=<count> decides how many are listed; boards are created on first use
// and keep their state for the life of the process. TESTRIG_SIM_TOKEN=OZ877#, OZ577#
// or LT89# names them with that board token instead of FX3# (board variants).
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace sim {
class Board;
}

namespace usb {

std::vector<std::shared_ptr<sim::Board>> SimBoards();
// Board 1..count, or null.
std::shared_ptr<sim::Board> SimBoard(int index);
// Device-interface path of board `index`.
std::string SimBoardPath(int index);
// Forgets all simulated boards (the next use creates fresh ones). Handles still open
// keep their board alive.
void ResetSimBoardsForTests();
// The next `count` read submissions on simulated boards fail as if the system had no
// transfer memory left (usb::Error::kNoMemory).
void FailSimSubmitsForTests(int count);

}  // namespace usb
