// The plug-in's objects come from the driver's static parts (see CMakeLists.txt);
// this unit gives the shared object a source of its own and holds the test entry into
// its simulated boards.
#include "driver/sim_test_hook.h"
#include "sim/board.h"
#include "sim/device_unit.h"
#include "sim/os_lc_unit.h"
#include "sim/sim_uart.h"
#include "usb/sim_boards.h"

extern "C" __attribute__((visibility("default"))) int ZqSimBoardForTests(int index, ZqSimBoardHook* out,
                                                                          unsigned size) {
  if (!out || size != sizeof(ZqSimBoardHook)) return -1;
  try {
    std::shared_ptr<sim::Board> board = usb::SimBoard(index);
    if (!board) return 0;
    ZqSimBoardHook hook;
    if (const sim::SimulatedBoardParts* parts = sim::FindSimulatedBoardParts(board)) hook.parts = *parts;
    hook.osLc = sim::OsLcUnit::Of(board.get());
    hook.device = sim::DeviceUnit::Of(board.get());
    hook.uart = sim::SimUart::Of(board.get());
    hook.board = std::move(board);
    *out = std::move(hook);
    return 1;
  } catch (...) {
    return -1;
  }
}
static_assert(std::is_same_v<decltype(&ZqSimBoardForTests), ZqSimBoardHookFn>);

// Drops every simulated board; the next enumeration makes them anew, in their power-on
// state. For tests that must start from a known board: call it with no device open.
extern "C" __attribute__((visibility("default"))) void ZqSimResetBoardsForTests() { usb::ResetSimBoardsForTests(); }
static_assert(std::is_same_v<decltype(&ZqSimResetBoardsForTests), ZqSimResetBoardsFn>);
