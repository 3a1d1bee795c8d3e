// The chart in front of a simulated board's sensor when an operator runs the simulated
// bench: TESTRIG_SIM_CHART chooses it ("mtf", the default; "white", the white chart with
// the planted blemishes, particles and stains; "black", the black chart with the planted
// hot pixels). On the white chart the brightness follows the simulated light panel's
// main level, as a light box behind a white chart does.
#pragma once
#include <cstdint>
#include <functional>

#include "sim/scene/scene.h"

namespace sim {

enum class BenchChart { kMtf, kWhite, kBlack };

// Parses a chart choice; false (and *chart left alone) for a null, empty or unknown text.
bool ParseBenchChart(const char* text, BenchChart* chart);

// The scene of a chart choice: the default MTF scene, or the tests' planted charts.
scene::Scene BenchChartScene(BenchChart chart);

// The white chart's level for a light-panel main level (0..1023): 160 at the panel's
// power-on level 640, in proportion, at most 255.
double WhiteLevelForPanel(int mainLevel);

// The main level of the simulated light panel the process's light-panel library
// (libZqlpCon.so) drives, or -1 when that library is not loaded. The board code and the
// library carry separate copies of the simulated devices; this reaches the library's.
int BenchPanelMainLevel();

}  // namespace sim
