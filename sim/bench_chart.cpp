/*
 * Chooses the chart a simulated bench shows from a text setting and builds its scene. It also
 * derives the white chart's brightness from a panel level, and reads that level from the
 * light-panel library's own simulated panel, which it looks up at run time.
 */
#include "sim/bench_chart.h"

#include <dlfcn.h>
#include <strings.h>

#include <algorithm>

#include "sim/light_panel.h"

namespace sim {

bool ParseBenchChart(const char* text, BenchChart* chart) {
  if (text == nullptr || chart == nullptr) return false;
  // The match ignores case, so "MTF" or "White" are accepted as well.
  if (strcasecmp(text, "mtf") == 0) {
    *chart = BenchChart::kMtf;
  } else if (strcasecmp(text, "white") == 0) {
    *chart = BenchChart::kWhite;
  } else if (strcasecmp(text, "black") == 0) {
    *chart = BenchChart::kBlack;
  } else {
    return false;
  }
  return true;
}

scene::Scene BenchChartScene(BenchChart chart) {
  switch (chart) {
    case BenchChart::kWhite: return scene::PlantedWhiteChart(scene::kPlantAll);
    case BenchChart::kBlack: return scene::PlantedBlackChart(true);
    // The MTF choice falls through to a default-built Scene, which stands for the default MTF
    // scene.
    case BenchChart::kMtf: break;
  }
  return scene::Scene{};
}

double WhiteLevelForPanel(int mainLevel) {
  const int level = std::clamp(mainLevel, 0, 1023);
  // The ratio is 160/640, so the level divided by 4: 640 gives 160 and 1020 gives 255. 1023 would
  // give 255.75, which the cap brings down to 255.
  return std::min(255.0, 160.0 * level / 640.0);
}

int BenchPanelMainLevel() {
  // The library's entry for its simulated panel (a look-up of a few microseconds a frame).
  using PanelFn = void* (*)();
  // RTLD_DEFAULT searches every library already loaded into the process, so this finds the symbol
  // only when that library is present.
  const auto fn = reinterpret_cast<PanelFn>(dlsym(RTLD_DEFAULT, "ZqlpSimPanelForTests"));
  if (fn == nullptr) return -1;
  auto* panel = static_cast<LightPanel*>(fn());
  return panel ? panel->MainLevel() : -1;
}

}  // namespace sim
