// POG particle test (white chart): larger, fainter particles in three size classes (small,
// middle, large), each searched on the frame reduced by its zoom factor with the POD ring
// contrast, and kept by area, level and three shape ratios.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "app/imagetest/defects/defect_frame.h"
#include "app/imagetest/defects/particle_trace.h"
#include "app/imagetest/defects/ring_contrast.h"
#include "app/imagetest/defects/pod_test.h"

namespace imagetest {

// One size class: sections "SIR_POG", "MIR_POG", "BIR_POG".
struct PogClassParams {
  int POG_bTestEn = 1;          // class searched when non-zero
  int POG_iSizeA = 35;          // small window, frame pixels
  int POG_iSizeB = 175;         // large window, frame pixels
  double POG_Thres = 0.5;       // contrast threshold, percent
  double POG_ThresFilter = 0.65;
  int POG_iNum = 800;           // area threshold, frame pixels
  int POG_iZoomRate = 4;        // reduction factor z
};

struct PogParams {
  PogClassParams SIR_POG{1, 35, 175, 0.5, 0.65, 800, 4};
  PogClassParams MIR_POG{1, 70, 350, 0.5, 0.65, 2000, 4};
  PogClassParams BIR_POG{1, 110, 550, 0.5, 0.65, 10000, 4};
};

// A particle in frame pixels (positions and area scaled back from the reduced plane; the
// level and ratios as measured there).
struct PogBlob {
  int32_t x = 0, y = 0;  // centroid
  int32_t area = 0;
  float level = 0;       // mean contrast
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  double shapeDifference = 0;     // |dx - dy| / max(dx, dy); not a number for a one-cell box
  double fillRatioCentroid = 0;   // quadrant fill ratio split at the centroid
  double fillRatioBoxCentre = 0;  // split at the box centre
};
static_assert(sizeof(PogBlob) == 56);

struct PogResult {
  uint8_t verdict = kNg;
  int total = 0;                      // kept blobs of all classes
  std::array<int, 3> classKept{};     // per class: SIR, MIR, BIR
  ResultLines lines;                  // 0: "total=%d"
  const char* error = nullptr;
};

// One instance per engine, owning the plane, the reduced plane and the maps.
// One thread at a time (the engine's display thread); readers of the results on another
// thread take a copy under the engine's own hand-over.
class PogTest {
 public:
  static constexpr size_t kKeepLimit = 50;  // per class, the filter stops once more are kept
  static constexpr double kRatioLimit = 0.5;

  PogResult Run(const YuvFrame& frame, const PogParams& params);

  // On a luma plane; false with `error` when a class's settings or the plane cannot be
  // searched. `classKept` receives the kept count of each class.
  bool RunOnPlane(const uint8_t* plane, int width, int height, const PogParams& params,
                  std::array<int, 3>& classKept, const char** error);

  // Kept blobs of all classes in turn (for the overlay).
  const std::vector<PogBlob>& Kept() const { return kept_; }

  // Settings a class can be searched with on a width x height plane: z >= 1, the reduced
  // plane at least 1 x 1, and 0 <= a < b after the division by z. nullptr when good.
  static const char* CheckClass(const PogClassParams& params, int width, int height);

 private:
  // One class; appends kept blobs, returns the class's kept count.
  int RunClass(const uint8_t* plane, int width, int height, const PogClassParams& params);

  // The plane reduced by `block`, each block x block square's mean (the measurement
  // library's block reduction for block >= 2, without a double per block).
  void ReduceBlocks(const uint8_t* plane, int width, int height, int block, std::vector<uint8_t>& out,
                    int& outWidth, int& outHeight);

  std::vector<uint8_t> plane_, reduced_;
  int reducedZoom_ = 0, reducedWidth_ = 0, reducedHeight_ = 0;  // what reduced_ holds (0: nothing)
  std::vector<uint32_t> reduceColumns_;
  RingContrastMap contrast_;
  ParticleTracer tracer_;
  std::vector<PogBlob> kept_;
};

}  // namespace imagetest
