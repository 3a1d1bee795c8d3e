// Box-mean filter, ring contrast and 8-connected blob tracing shared by the
// particle searches of libZqFunc.so and of the operator program's image tests.
//
// All routines work on row-major planes (row stride = width). Output vectors are
// resized as needed and keep their capacity, so a caller that keeps them between
// frames does not allocate again once they have grown.
#pragma once
#include <cstdint>
#include <vector>

#include "ZqFunc.h"

namespace zqblob {

// Largest width or height the tracer takes: its stack keeps 16-bit coordinates.
inline constexpr int kMaxTraceSide = 65535;

// Work buffers of the box mean, kept by a caller that filters frame after frame.
struct BoxMeanScratch {
  std::vector<float> rowSums;   // width x height
  std::vector<float> colCount;  // width
  std::vector<int32_t> acc32;   // width
  std::vector<int64_t> acc64;   // width, for windows whose sums pass 2^31
};

// Separable box mean of an 8-bit plane over a square window centred on each pixel,
// clipped to the plane: each value is the mean of the part of the window inside the
// plane, also when the window is wider or taller than the plane. An even window is
// widened by one; windows below 1 count as 1. Window sums are exact integers (constant
// work per pixel whatever the window), so the mean carries no running rounding error.
// `result` receives width x height floats.
void BoxMeanFilter(const uint8_t* plane, int width, int height, int window,
                   std::vector<float>& result, BoxMeanScratch& scratch);
// The same with scratch of its own except `rowPass` (the row sums).
void BoxMeanFilter(const uint8_t* plane, int width, int height, int window,
                   std::vector<float>& result, std::vector<float>& rowPass);

// Contrast of a pixel against the ring between its small and large windows, in
// percent: 100 - 100 * Mo * (t^2 - o^2) / (Mt * t^2 - Mo * o^2), with o and t the
// configured window sides (not widened). The quotient is single precision, the
// rest double. Positive for a pixel darker than its ring.
double RingContrast(float mo, float mt, int small, int large, bool absolute);

// The value a contrast map holds for contrast `f` under `threshold`: f when it is
// finite and strictly above the threshold, else 0.
float MapValue(double f, double threshold);

// Contrast map of two box means under one threshold (width x height values).
// `map` may be the same vector as `mo` or `mt`.
void RingContrastMap(const std::vector<float>& mo, const std::vector<float>& mt, int small,
                     int large, bool absolute, double threshold, std::vector<float>& map);

// Block-mean reduction: for block < 2 a copy; otherwise the plane cut to whole
// blocks and each block x block square replaced by its mean (truncated).
// outWidth = width / block, outHeight = height / block.
void DownsampleBlocks(const uint8_t* plane, int width, int height, int block,
                      std::vector<uint8_t>& out, int& outWidth, int& outHeight);

// Quadrant fill ratio of the box (minX .. maxX, minY .. maxY) split at (cx, cy):
// nonzero values of `map` counted in rows minY .. cy - 1 and cy .. maxY - 1 with
// columns minX .. cx - 1 and cx .. maxX - 1; (largest - smallest) / largest, or 0.
double BlobFillRatio(const float* map, int width, int height, int cx, int cy, int minX,
                     int minY, int maxX, int maxY);

// Traces the 8-connected groups of nonzero values of a contrast map, in raster
// order of their first pixel, zeroing the map as it goes. Keeps its work stack
// and map copy between calls.
class BlobTracer {
 public:
  // Appends one PodBlob per blob. False (nothing appended, map untouched) when
  // the map is larger than the tracer takes.
  bool CollectPodBlobs(std::vector<float>& map, int width, int height,
                       std::vector<PodBlob>& list);

  // Appends one PogBlob per blob with its box (smallest row, largest row,
  // smallest column, largest column), aspect ratio and the two fill ratios, all
  // in map units. False as CollectPodBlobs.
  bool CollectPogBlobs(std::vector<float>& map, int width, int height,
                       std::vector<PogBlob>& list);

  // Sums of one traced blob.
  struct Trace {
    int64_t area = 0;
    int64_t sumX = 0;
    int64_t sumY = 0;
    float levelSum = 0.0f;
    int64_t boundary = 0;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
  };

 private:
  struct StackEntry {
    uint16_t x;
    uint16_t y;
    uint8_t dir;   // last neighbour direction examined (1 .. 8), 0 before the first
    uint8_t near;  // bit d - 1: neighbour d was non-zero when the pixel was visited
  };

  static bool SizeFits(const std::vector<float>& map, int width, int height);
  void TraceBlobWithAspect(std::vector<float>& map, int width, int height, int x, int y,
                           Trace& t);
  void TraceBlobWithBox(std::vector<float>& map, int width, int height, int x, int y, Trace& t);
  template <bool kBoundary>
  void TraceBlob(std::vector<float>& map, int width, int height, int x, int y, Trace& t);
  using TraceFn = void (BlobTracer::*)(std::vector<float>& map, int width, int height, int x, int y,
                                       Trace& t);
  // Snapshots the map into copy_, then traces the blob at each pixel still non-zero
  // with `trace` and appends make(t). False as CollectPodBlobs.
  template <typename Blob, typename MakeFn>
  bool CollectBlobs(std::vector<float>& map, int width, int height, std::vector<Blob>& list,
                    TraceFn trace, MakeFn make);
  PodBlob MakePodBlob(const Trace& t) const;
  PogBlob MakePogBlob(const Trace& t, int width, int height) const;

  std::vector<float> copy_;
  std::vector<StackEntry> stack_;
};

}  // namespace zqblob
