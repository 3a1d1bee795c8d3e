// The engine's frame: W x H pixels of YUV 4:2:2, two bytes a pixel, rows top first, no
// padding, with the byte order of the format word (bits 0..3):
//   0: Y0 Cb Y1 Cr   1: Y0 Cr Y1 Cb   2: Cb Y0 Cr Y1   3: Cr Y0 Cb Y1
// and the block placement every test and overlay shares.
#pragma once
#include <cstddef>
#include <cstdint>

struct YuvFrame {
  const uint8_t* data = nullptr;
  int width = 0, height = 0;
  int order = 0;  // 0..3

  // Byte offset of a pixel's luma within its two bytes: 0 for orders 0 and 1, 1 for 2 and 3.
  int LumaByte() const { return (order & 2) ? 1 : 0; }
  const uint8_t* Row(int y) const { return data + static_cast<size_t>(y) * width * 2; }
  uint8_t Luma(int x, int y) const { return Row(y)[2 * x + LumaByte()]; }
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
