// Reaches the simulated light panel of libZqlpCon.so (the library carries its own copy
// of the USB layer and the panel) through the library's test entry.
#pragma once
#include "ZqlpCon.h"
#include "sim/light_panel.h"

extern "C" void* ZqlpSimPanelForTests();

namespace testhook {

// The panel behind libZqlpCon.so, reset to levels 0, present, no faults.
inline sim::LightPanel& FreshLightPanel() {
  auto* panel = static_cast<sim::LightPanel*>(ZqlpSimPanelForTests());
  panel->Reset();
  return *panel;
}

}  // namespace testhook
