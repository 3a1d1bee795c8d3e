// The ring-contrast map of the particle searches, made in one pass down an 8-bit plane:
// the window sums of the small and the large window kept per column and slid along each
// row, each pixel's two means and contrast computed as the box-mean filter and the
// contrast rule of libs/measure/blob give them (the same floats), and the pixels whose
// contrast passes the threshold marked in a bitmap beside the map. Most pixels of a chart
// pass nothing, so the map is written only where a pixel passes; the blob trace
// (particle_trace.h) reads the bitmap and the map's values at marked pixels only.
//
// Window sums are 32-bit where the box-mean filter's are (every window sum of the plane
// fits 31 bits) and wider where they pass it (32 bits unsigned while they fit, else 64),
// each with the filter's own mean rule, so every window size of every plane up to 32767 a
// side takes this one pass.
//
// Most pixels are quiet, and are found so without a division: a first scan along each row
// compares near means (sums times reciprocal counts) against the quiet range of the
// contrast quotient with a margin far above their error, and only the pixels it cannot
// clear get the exact means and quotient. Where the processor has AVX2 (chosen at run
// time), the column sums, the row's running totals (whose differences are the window
// sums), that scan and, with 32-bit sums, the exact values take eight lanes at a time;
// elsewhere four, and the same values. With eight lanes, a row under a row that mostly
// passed (noise over a low threshold) skips the scan and takes the exact values at once
// (a quiet lane's exact value is 0 all the same).
//
// One instance per search (its map, bitmap and scratch are kept, sized by the first
// plane); one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imagetest {

// A bitmap of a width x height plane with a zero border: each row holds 2^shift bits (at
// least width + 1, so that a row's last pixel and the next row's first are never
// neighbours), pixel (x, y) is bit Origin() + y * 2^shift + x, and the rows above the
// first and below the last, like the bits from width to the row's end, stay zero. Any
// pixel's eight neighbours can therefore be read without a bounds test.
struct PixelBits {
  int width = 0, height = 0;
  int shift = 6;
  std::vector<uint64_t> words;

  // Sizes for a plane and clears every bit.
  void Shape(int planeWidth, int planeHeight);
  int64_t Stride() const { return int64_t{1} << shift; }
  // Bit index of pixel (0, 0): one word and one row of border before it.
  int64_t Origin() const { return 64 + Stride(); }
  // The words of row y (-1 .. height).
  uint64_t* Row(int y) { return words.data() + static_cast<size_t>((Origin() + y * Stride()) >> 6); }
  const uint64_t* Row(int y) const { return words.data() + static_cast<size_t>((Origin() + y * Stride()) >> 6); }
  bool Test(int x, int y) const {
    const int64_t b = Origin() + y * Stride() + x;
    return (words[static_cast<size_t>(b >> 6)] >> (b & 63)) & 1u;
  }
  // Marked pixels of row y in columns [from, to).
  int64_t CountRow(int y, int from, int to) const;
};

class RingContrastMap {
 public:
  // The map of `plane` (width x height, each side 1 .. 32767) for the windows `small` and
  // `large` (as configured: the means widen an even window by one) under `threshold`.
  // False, with nothing made, for a missing plane or a side outside that range.
  bool Make(const uint8_t* plane, int width, int height, int small, int large, bool absolute, double threshold);

  // width x height values: the contrast at the pixels Bits() marks; the other values are
  // left as they were and mean nothing.
  const float* Map() const { return map_.data(); }
  // The pixels whose contrast passes the threshold.
  const PixelBits& Bits() const { return bits_; }
  // How many there are.
  int64_t Count() const { return count_; }

  // Whether the pass may take eight lanes at a time where the processor has AVX2 (the
  // default), or keeps to four; the map is the same either way.
  void AllowEightLanes(bool allowed) { eightLanes_ = allowed; }

 private:
  template <typename SmallSum, typename LargeSum>
  void MakeRows(const uint8_t* plane, int small, int large, bool absolute, double threshold);

  std::vector<float> map_;
  PixelBits bits_;
  int64_t count_ = 0;
  bool eightLanes_ = true;
  std::vector<int32_t> colSmall_, colLarge_;
  std::vector<int32_t> rowSmall32_, rowLarge32_;
  std::vector<int64_t> rowSmall64_, rowLarge64_;
  std::vector<uint32_t> rowLargeU32_;
  std::vector<uint32_t> totalSmall_, totalLarge_;
  std::vector<float> inverseSmall_, inverseLarge_;
  std::vector<float> countSmall_, countLarge_;
  std::vector<uint64_t> keptEight_;  // a row's marks from the eight-lane exact values
};

}  // namespace imagetest
