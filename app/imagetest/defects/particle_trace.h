// The 8-connected blobs of a ring-contrast map (ring_contrast.h), traced on its bitmap in
// the order and by the steps of the measurement library's blob trace (libs/measure/blob):
// blobs in raster order of their first pixel, each walked depth first from that pixel, a
// pixel's neighbours taken in the order up-left, up, up-right, left, right, down-left,
// down, down-right. The trace visits the pixels in the same order, so the level (a
// single-precision sum in visit order) is the same float.
//
// A blob is first found with its area only; its level and other fields (centroid, box,
// boundary count, shape and fill ratios) are worked out on request for the blobs a filter
// still wants after its area, which on a noisy chart are few.
//
// Where a quarter of the plane or more is marked (noise passing a low threshold, one blob
// spanning the plane), the walk reads each pixel's still-marked neighbours from a byte of its own: a
// pixel taken by the walk clears its bit in its eight neighbours' bytes, so a step reads
// one byte where the bitmap walk reads three rows, and the level, centroid and box are
// summed on the way (the same values in the same order) instead of from the pixel list.
//
// A pixel is kept on the stack only while it has a still-marked neighbour that does not join
// up, around it, with the neighbour stepped to: the walk takes the rest of such a group
// before it comes back, so most pixels of a crowded plane never go on the stack.
//
// A step reads the next pixel's byte before the pixel it leaves is taken (and drops that
// pixel's bit itself), so the walk's chain of reads never waits on the clears just stored.
// The neighbour bytes are made 32 at a time where the processor has AVX2 (chosen at run
// time), else a word's bytes from a table; the same bytes either way.
//
// One instance per search; it keeps its work bitmap, neighbour bytes (a byte per bit of the
// bitmap, made the first time a crowded map comes), stack and pixel list between frames.
// One thread at a time.
#pragma once
#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ZqFunc.h"
#include "app/imagetest/defects/ring_contrast.h"

namespace imagetest {

class ParticleTracer {
 public:
  // Starts a pass over the marked pixels of `map`, which must stay as it is until the pass
  // ends.
  void Begin(const RingContrastMap& map);
  // Traces the next blob and gives its area; false when every blob has been traced.
  bool Next(int64_t& area);

  // The last traced blob's level: its values summed in visit order, over its area.
  float Level() const;
  // The last traced blob as the library's tracer reports it: the POD record (centroid,
  // area, level, boundary, extent ratio), and the POG record (centroid, area, level, box as
  // smallest row, largest row, smallest column, largest column, shape difference, the fill
  // ratios around the centroid and around the box centre), all in map units.
  PodBlob PodRecord() const;
  PogBlob PogRecord() const;

  // Which walk the next Begin takes: chosen by the share of the plane that is marked (the
  // default), or one of the two forms whatever the map (for the tests, which compare both).
  enum class Walk { kChosen, kBitmap, kNeighbourBytes };
  void ForceWalk(Walk w) { walk_ = w; }
  // Whether the neighbour bytes are made 32 at a time where the processor has AVX2 (the
  // default), or by the plain form; the bytes are the same either way.
  void AllowEightLanes(bool allowed) { eightLanes_ = allowed; }

 private:
  struct Extent {
    int64_t sumX = 0, sumY = 0;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
  };
  Extent Measure() const;
  // Quadrant fill ratio of the box split at (cx, cy), counted on the map's marks.
  double FillRatio(int cx, int cy, const Extent& e) const;
  // The neighbour bytes of every marked pixel, from the bitmap.
  void MakeNeighbourBytes();
  // Traces the blob of `seed` on the neighbour bytes (rows of 2^kShift bits, or any when 0).
  void TraceDense(int32_t seed);
  template <int kShift>
  void TraceDenseRows(int32_t seed);

  Walk walk_ = Walk::kChosen;
  bool eightLanes_ = true;
  bool dense_ = false;
  std::unique_ptr<uint8_t[]> nearBytes_;
  size_t nearSize_ = 0;
  // For each set of still-marked neighbours (bit k: neighbour k in the trace's order): the
  // step to the first of them, in pixels and in the map's values, and the bits of that
  // neighbour's byte still to read once the pixel stepped from is taken. Pointer-wide steps
  // and word-wide bits, so that the walk's chain of reads takes no widening on its way.
  struct DenseSteps {
    std::array<int64_t, 256> pixel{};
    std::array<int32_t, 256> value{};
    std::array<uint32_t, 256> keep{};
  };
  DenseSteps denseSteps_;
  // Summed by the dense walk for the last blob.
  float levelSum_ = 0.0f;
  Extent extent_;

  const RingContrastMap* map_ = nullptr;
  std::vector<uint64_t> work_;    // the marks not yet traced
  size_t word_ = 0;               // the first word of work_ that may still hold a mark
  std::vector<int32_t> stack_;    // pixels as y x stride + x
  std::vector<int32_t> pixels_;   // the last blob's pixels in visit order, likewise
  size_t pixelCount_ = 0;
};

}  // namespace imagetest
