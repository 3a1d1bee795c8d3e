// POD particle test (white chart): small spots that differ from the ring around them,
// found by two box means, a ring-contrast map and 8-connected blobs, and kept by area and
// mean contrast.
#pragma once
#include <cstdint>
#include <vector>

#include "ZqFunc.h"
#include "app/imagetest/defects/defect_frame.h"
#include "app/imagetest/defects/particle_trace.h"
#include "app/imagetest/defects/ring_contrast.h"

namespace imagetest {

// Section "_POD".
struct PodParams {
  int POD_iSizeA = 1;             // small window, pixels
  int POD_iSizeB = 31;            // large window, pixels
  double POD_Thres = 10;          // contrast threshold, percent
  double POD_ThresFilter = 15;    // level threshold
  int POD_iNum = 23;              // area threshold, pixels
  int POD_bWeight_IC = 1;         // non-zero: strict filter
  int POD_bWhithPixel = 1;        // non-zero: absolute contrast (bright spots count too)
};

// A particle: centroid, area, mean contrast, boundary count, extent ratio (the 32-byte
// record the measurement library also reports).
using PodBlob = ::PodBlob;

// Which byte of every two-byte pixel a byte plane takes: 0 and 1 the even byte, 2 the odd.
// 0 with a missing buffer or a mode outside 0..2, else 1.
int ExtractBytePlane(const uint8_t* source, uint8_t* destination, int width, int height, int mode);

// The byte-plane mode holding the luma of a frame in `order`.
inline int LumaPlaneMode(int order) { return (order == 2 || order == 3) ? 2 : 0; }

struct PodResult {
  uint8_t verdict = kNg;
  int total = 0;       // kept blobs (at most 51)
  ResultLines lines;   // 0: "total=%d"
  const char* error = nullptr;
};

// One instance per engine: it owns the luma plane, the contrast map and the tracer's
// stack and copy, sized on the first run and reused for every frame of the same size.
// One thread at a time (the engine's display thread); readers of the results on another
// thread take a copy under the engine's own hand-over.
class PodTest {
 public:
  static constexpr size_t kKeepLimit = 50;  // the filter stops once more than this are kept

  PodResult Run(const YuvFrame& frame, const PodParams& params);

  // On a luma plane (width x height bytes): -1 when the plane or the settings cannot be
  // searched (see `error`), else the kept count.
  int RunOnPlane(const uint8_t* plane, int width, int height, const PodParams& params, const char** error);

  // Blobs kept by the last run, in raster order of their first pixel (for the overlay).
  const std::vector<PodBlob>& Kept() const { return kept_; }

  // Settings the search can work with: 0 <= POD_iSizeA < POD_iSizeB, finite thresholds.
  static const char* CheckParams(const PodParams& params);

 private:
  std::vector<uint8_t> plane_;
  RingContrastMap contrast_;
  ParticleTracer tracer_;
  std::vector<PodBlob> kept_;
};

// The keep rule of the POD filter for one blob.
bool KeepPodBlob(const PodBlob& blob, const PodParams& params);

}  // namespace imagetest
