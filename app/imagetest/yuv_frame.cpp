#include "app/imagetest/yuv_frame.h"

#include <algorithm>

bool ClampBlock(int cx, int cy, int w, int h, int frameW, int frameH, int* left, int* top) {
  if (w <= 0 || h <= 0 || w > frameW - 4 || h > frameH - 4) return false;
  int x = cx - w / 2, y = cy - h / 2;
  if (x < 2) x = 2;
  if (y < 2) y = 2;
  if (x + w >= frameW - 2) x = frameW - w - 2;
  if (y + h >= frameH - 2) y = frameH - h - 2;
  *left = x;
  *top = y;
  return true;
}

bool GatherTopBits(const uint8_t* src, size_t srcBytes, uint8_t* dst, int width, int height) {
  if (!src || !dst || width <= 0 || height <= 0) return false;
  const size_t out = static_cast<size_t>(width) * height * 2;
  if (srcBytes / 8 < out) return false;
  for (size_t i = 0; i < out; ++i) {
    uint8_t v = 0;
    for (int b = 0; b < 8; ++b) v = static_cast<uint8_t>((v << 1) | (src[8 * i + b] >> 7));
    dst[i] = v;
  }
  return true;
}

namespace {

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void Rgb24ToYuv422(const uint8_t* bgr, bool bottomUp, int width, int height, uint8_t* yuv) {
  const size_t rowIn = static_cast<size_t>(width) * 3;
  const int pairs = width / 2;
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = bgr + rowIn * (bottomUp ? height - 1 - y : y);
    uint8_t* o = yuv + static_cast<size_t>(y) * width * 2;
    // Pixel pairs: the even pixel gives its Cb, the odd one its Cr. With 8-bit inputs
    // the results stay within 16..234 (Y) and 17..239 (Cb, Cr): no clamping needed.
    for (int k = 0; k < pairs; ++k) {
      const uint8_t* q = p + 6 * k;
      const int b0 = q[0], g0 = q[1], r0 = q[2], b1 = q[3], g1 = q[4], r1 = q[5];
      uint8_t* d = o + 4 * k;
      d[0] = static_cast<uint8_t>(((16425 * g0 + 8432 * r0 + 3176 * b0) >> 15) + 16);
      d[1] = static_cast<uint8_t>(((14345 * b0 - 9527 * g0 - 4818 * r0) >> 15) + 128);
      d[2] = static_cast<uint8_t>(((16425 * g1 + 8432 * r1 + 3176 * b1) >> 15) + 16);
      d[3] = static_cast<uint8_t>(((14345 * r1 - 12045 * g1 - 2300 * b1) >> 15) + 128);
    }
    p += 6 * pairs;
    o += 4 * pairs;
    if (width & 1) {
      const int b = p[0], g = p[1], r = p[2];
      o[0] = Clamp255(((16425 * g + 8432 * r + 3176 * b) >> 15) + 16);
      o[1] = Clamp255(((14345 * b - 9527 * g - 4818 * r) >> 15) + 128);
    }
  }
}
