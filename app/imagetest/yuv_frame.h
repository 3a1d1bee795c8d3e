// The engine's frame: W x H pixels of YUV 4:2:2, two bytes a pixel, rows top first, no
// padding, with the byte order of the format word (bits 0..3):
//   0: Y0 Cb Y1 Cr   1: Y0 Cr Y1 Cb   2: Cb Y0 Cr Y1   3: Cr Y0 Cb Y1
// and the block placement every test and overlay shares.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class RgbTiles;

struct YuvFrame {
  const uint8_t* data = nullptr;
  int width = 0, height = 0;
  int order = 0;  // 0..3
  // Set when the frame is made from an RGB24 picture as it is read: each reader asks for
  // the rectangle it reads (Need) before reading it.
  RgbTiles* tiles = nullptr;

  // Byte offset of a pixel's luma within its two bytes: 0 for orders 0 and 1, 1 for 2 and 3.
  int LumaByte() const { return (order & 2) ? 1 : 0; }
  const uint8_t* Row(int y) const { return data + static_cast<size_t>(y) * width * 2; }
  uint8_t Luma(int x, int y) const { return Row(y)[2 * x + LumaByte()]; }
  // Makes the w x h pixels from (x, y) (cut to the frame) readable.
  void Need(int x, int y, int w, int h) const;
};

// Top-left corner of a w x h block centred at (cx, cy): the centre moves by half the size,
// the corner stays 2 pixels inside the left and top edges and the block ends by W - 2 and
// H - 2. False (no placement) for an empty block or one that does not fit in W - 4 x H - 4,
// which would otherwise land outside the frame.
bool ClampBlock(int cx, int cy, int w, int h, int frameW, int frameH, int* left, int* top);

// Each output byte made of the top bits of 8 consecutive source bytes (the first becoming
// bit 7), 2 x W bytes a row: reads 16 x W x H bytes. False, writing nothing, when the
// source holds fewer bytes than that.
bool GatherTopBits(const uint8_t* src, size_t srcBytes, uint8_t* dst, int width, int height);

// RGB24 (B, G, R, rows packed, top row first or bottom row first) to YUV 4:2:2 of byte
// order 0 with the plug-in's integer conversion: even pixels carry Cb, odd ones Cr.
void Rgb24ToYuv422(const uint8_t* bgr, bool bottomUp, int width, int height, uint8_t* yuv);

// Columns [x0, x1) of rows [y0, y1) of Rgb24ToYuv422's output (x0 even; x1 even or the
// width), the same bytes the whole conversion writes there.
void Rgb24ToYuv422Rect(const uint8_t* bgr, bool bottomUp, int width, int height, int x0, int y0, int x1, int y1,
                       uint8_t* yuv);

// A YUV work copy converted from an RGB24 picture tile by tile (64 pixels by 8 rows), each
// tile when a reader first needs it: a test that reads a few blocks converts little more
// than those blocks. The picture must stay valid while the frame is read.
class RgbTiles {
 public:
  // A new picture: nothing of it converted yet.
  void Reset(const uint8_t* bgr, bool bottomUp, int width, int height, uint8_t* yuv);
  void Need(int x, int y, int w, int h);
  void NeedAll() { Need(0, 0, width_, height_); }

 private:
  static constexpr int kTileW = 64, kTileH = 8;
  const uint8_t* bgr_ = nullptr;
  bool bottomUp_ = false;
  int width_ = 0, height_ = 0, across_ = 0, down_ = 0;
  uint8_t* yuv_ = nullptr;
  std::vector<uint8_t> done_;  // one flag a tile, row by row
};
