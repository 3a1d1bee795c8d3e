// The ring-contrast map of the particle searches, made in one pass down an 8-bit plane:
// the window sums of the small and the large window kept per column and slid along each
// row, each pixel's two means and contrast computed as the box-mean filter and the
// contrast rule of libs/measure/blob give them (the same floats), and only the pixels
// whose contrast passes the threshold written to the map. Most pixels of a chart pass
// nothing, so the map stays all zero between searches and the blob trace visits only the
// listed pixels.
//
// One instance per search (its map and scratch are kept, sized by the first plane); one
// thread at a time.
#pragma once
#include <cstdint>
#include <vector>

namespace imagetest {

class RingContrastMap {
 public:
  // The map of `plane` (width x height) for the windows `small` and `large` (as
  // configured: the means widen an even window by one) under `threshold`. False, with
  // nothing written, when a window's sums could pass 32 bits; the caller then takes the
  // whole-frame filters.
  bool Make(const uint8_t* plane, int width, int height, int small, int large, bool absolute, double threshold);

  // width x height values: the contrast where it passes the threshold, else 0. A caller
  // that traces it must leave it all zero again (the tracer's sparse collection does).
  std::vector<float>& Map() { return map_; }
  // Indexes (y x width + x) of the non-zero values, ascending.
  const std::vector<uint32_t>& Set() const { return set_; }

  // Clears the map after a search that did not trace it.
  void Clear();

 private:
  std::vector<float> map_;
  std::vector<uint32_t> set_;
  std::vector<int32_t> colSmall_, colLarge_, rowSmall_, rowLarge_;
  std::vector<float> countSmall_, countLarge_;
};

}  // namespace imagetest
