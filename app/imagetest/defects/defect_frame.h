// What the defect tests of the image-test engine share: the frame they read, the
// block placement and block mean, verdict codes, result lines and the spot list.
//
// The tests of this folder, one file pair each:
//   shading_test     corner luma and chroma against the centre (white chart)
//   aeawb_test       mean luma window and mean chroma distance from grey (white chart)
//   blemish_test     dark spots on an 8-pixel grid (white chart)
//   dead_wound_test  pixels standing out of a black frame (black chart)
//   pod_test         small particles: ring contrast, 8-connected blobs (white chart)
//   pog_test         large faint particles in three size classes (white chart)
// Each takes a `YuvFrame` and a parameter struct holding exactly its settings (named by
// their test-parameter keys, spaces written as underscores) and returns its results:
// verdict, values, result lines at their engine indexes, and spots or blobs for the
// overlays. A test that cannot run on the frame or settings given answers NG with a
// message in `error`; it never reads outside the frame.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace imagetest {

// Verdicts.
inline constexpr uint8_t kPass = 0;
inline constexpr uint8_t kNg = 4;

// Widest and tallest plane the blob searches take (their trace keeps 16-bit signed
// coordinates).
inline constexpr int kMaxPlaneSide = 32767;

// A YUV 4:2:2 frame: two bytes a pixel, rows top first, no padding (width x height x 2
// bytes). Byte order of a pixel pair: 0 Y0 Cb Y1 Cr, 1 Y0 Cr Y1 Cb, 2 Cb Y0 Cr Y1,
// 3 Cr Y0 Cb Y1.
struct YuvFrame {
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int order = 0;

  // Data present, a size of at least 1 x 1 and at most kMaxPlaneSide a side, order 0..3.
  bool Valid() const;
  // Byte offset of a pixel's luma within its two bytes: 0 for orders 0 and 1, 1 for 2 and 3.
  int LumaOffset() const { return (order == 2 || order == 3) ? 1 : 0; }
  uint8_t Luma(int x, int y) const {
    return data[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 2 +
                static_cast<size_t>(LumaOffset())];
  }
};

struct Point {
  int x = 0;
  int y = 0;
};

// Top-left corner of a w x h block centred on `centre` in a W x H frame: moved back by
// half the size, raised to 2, and pulled in so that it ends 2 pixels before the far
// edges when it would reach them.
Point ClampBlock(Point centre, int w, int h, int W, int H);

struct YCbCr {
  uint8_t y = 0, cb = 0, cr = 0;
};

// Mean luma, Cb and Cr of the w x h block centred on `centre`, placed by ClampBlock and
// aligned to whole pixel pairs (an odd corner moves one column right, an odd width loses
// its last column). A block that reaches past the frame after placement is cut to it.
// False, `out` untouched, when nothing can be measured: height 0, width below 2, an
// empty frame, or no whole pixel pair left.
bool BlockMeanYCbCr(const YuvFrame& frame, Point centre, int w, int h, YCbCr* out);

// Result strings of one run with the engine index each belongs at. Fixed room, no
// allocation.
struct ResultLine {
  int index = 0;
  std::array<char, 48> text{};
};

class ResultLines {
 public:
  static constexpr size_t kCapacity = 40;
  void Clear() { count_ = 0; }
  // Formats a line for engine index `index`; lines past the capacity are dropped.
  void Add(int index, const char* format, ...) __attribute__((format(printf, 3, 4)));
  size_t Size() const { return count_; }
  const ResultLine& operator[](size_t i) const { return lines_[i]; }
  // The text at `index`, or nullptr when the run set none.
  const char* Find(int index) const;

 private:
  std::array<ResultLine, kCapacity> lines_{};
  size_t count_ = 0;
};

// One record of the engine's spot list: blemishes and dead/wound pixels.
struct SpotRecord {
  int32_t x = 0;      // frame pixels
  int32_t y = 0;
  int32_t depth = 0;  // blemish: depth in percent; dead/wound: luma above the mean
  int32_t size = 0;   // blemish: dark-pixel count
  int32_t inA = 0;    // blemish: 1 in region A
};
static_assert(sizeof(SpotRecord) == 20);

struct SpotList {
  static constexpr int kCapacity = 20;
  std::array<SpotRecord, kCapacity> spots{};
  int count = 0;
};

// Region A of the blemish and dead/wound tests: the centred block of `widthPercent` x
// `heightPercent` of the frame, edges included.
bool InRegionA(int x, int y, int W, int H, int widthPercent, int heightPercent);

}  // namespace imagetest
