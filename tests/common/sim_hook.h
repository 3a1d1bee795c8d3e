// Reaches the simulated boards of the plug-in (libzq_k.so) that the process has loaded,
// through the plug-in's exported test entry. The plug-in carries its own copy of the
// simulated board, so a test that also links the board code (zqsim) must use these
// objects, never the ones of its own copy (usb::SimBoard would make other boards).
//
// The test links zqsim for the board's member functions; they act on the plug-in's
// objects because both copies are built from the same sources. Registry look-ups
// (FindSimulatedBoardParts, OsLcUnit::Of, DeviceUnit::Of) must not be made from the test
// side: the hook has done them inside the plug-in.
#pragma once
#include <dlfcn.h>

#include <optional>

#include "driver/sim_test_hook.h"
#include "sim/board.h"
#include "sim/stream.h"

namespace testhook {

// Simulated board `index` (1-based) of the loaded plug-in with its parts; empty when the
// plug-in is not loaded (load it first, e.g. through EnumerateDevice) or has no such board.
inline std::optional<ZqSimBoardHook> PluginSimBoard(int index = 1) {
  void* lib = dlopen("libzq_k.so", RTLD_LAZY | RTLD_NOLOAD);
  if (!lib) return std::nullopt;
  auto fn = reinterpret_cast<ZqSimBoardHookFn>(dlsym(lib, kZqSimBoardHookName));
  std::optional<ZqSimBoardHook> hook;
  if (fn) {
    ZqSimBoardHook h;
    if (fn(index, &h, sizeof(h)) == 1) hook = std::move(h);
  }
  dlclose(lib);  // drops the reference NOLOAD took; the plug-in stays loaded
  return hook;
}

// Puts every simulated board of the loaded plug-in back in its power-on state (the boards
// are made anew at the next enumeration). No device may be open. Nothing to do when the
// plug-in is not loaded: its boards are not made yet.
inline void ResetPluginSimBoards() {
  void* lib = dlopen("libzq_k.so", RTLD_LAZY | RTLD_NOLOAD);
  if (!lib) return;
  if (auto fn = reinterpret_cast<ZqSimResetBoardsFn>(dlsym(lib, kZqSimResetBoardsName))) fn();
  dlclose(lib);
}

}  // namespace testhook
