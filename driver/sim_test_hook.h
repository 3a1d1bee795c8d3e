// Test entry of the plug-in: the simulated boards it drives. The plug-in links its own
// copy of the simulated board, which a process that loaded it cannot reach otherwise;
// tests find the entry with dlsym on the loaded libzq_k.so (tests/common/sim_hook.h) and
// inject faults into the very board the plug-in talks to.
//
// The record is filled inside the plug-in, so every look-up that depends on the plug-in's
// own registries (the board's parts, its units) is done there. The caller's copy of the
// board code then acts on these objects: both are built from the same sources.
#pragma once
#include <memory>

#include "sim/sensor_source.h"

namespace sim {
class Board;
class DeviceUnit;
class OsLcUnit;
class SimUart;
}  // namespace sim

struct ZqSimBoardHook {
  std::shared_ptr<sim::Board> board;
  sim::SimulatedBoardParts parts;  // stream side, sensor rig, sensor bus
  std::shared_ptr<sim::OsLcUnit> osLc;
  std::shared_ptr<sim::DeviceUnit> device;
  std::shared_ptr<sim::SimUart> uart;
};

// Name of the exported entry and its type. Fills `out` with simulated board `index`
// (1-based, as the USB layer lists them) and returns 1; 0 when there is no such board;
// -1 when `size` is not sizeof(ZqSimBoardHook) (a caller built from other sources).
inline constexpr char kZqSimBoardHookName[] = "ZqSimBoardForTests";
using ZqSimBoardHookFn = int (*)(int index, ZqSimBoardHook* out, unsigned size);

// Name and type of the exported entry that drops every simulated board of the plug-in.
inline constexpr char kZqSimResetBoardsName[] = "ZqSimResetBoardsForTests";
using ZqSimResetBoardsFn = void (*)();
