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

// One row of pixel pairs: the luma of both, the even pixel's Cb and the odd one's Cr. A
// plain loop over the row that the compiler turns into vector code.
#if defined(__GNUC__) && !defined(__clang__)
#define OSTREVO_VECTORIZE __attribute__((optimize("tree-vectorize")))
#else
#define OSTREVO_VECTORIZE
#endif
OSTREVO_VECTORIZE void RowToYuv422(const uint8_t* __restrict p, int width, uint8_t* __restrict o) {
  const int pairs = width / 2;
  for (int k = 0; k < pairs; ++k) {
    const int b0 = p[6 * k], g0 = p[6 * k + 1], r0 = p[6 * k + 2];
    const int b1 = p[6 * k + 3], g1 = p[6 * k + 4], r1 = p[6 * k + 5];
    o[4 * k] = static_cast<uint8_t>(((16425 * g0 + 8432 * r0 + 3176 * b0) >> 15) + 16);
    o[4 * k + 1] = static_cast<uint8_t>(((14345 * b0 - 9527 * g0 - 4818 * r0) >> 15) + 128);
    o[4 * k + 2] = static_cast<uint8_t>(((16425 * g1 + 8432 * r1 + 3176 * b1) >> 15) + 16);
    o[4 * k + 3] = static_cast<uint8_t>(((14345 * r1 - 12045 * g1 - 2300 * b1) >> 15) + 128);
  }
  if (width & 1) {
    const uint8_t* q = p + 6 * pairs;
    uint8_t* d = o + 4 * pairs;
    const int b = q[0], g = q[1], r = q[2];
    d[0] = static_cast<uint8_t>(((16425 * g + 8432 * r + 3176 * b) >> 15) + 16);
    d[1] = static_cast<uint8_t>(((14345 * b - 9527 * g - 4818 * r) >> 15) + 128);
  }
}

}  // namespace

// With 8-bit inputs the results stay within 16..234 (Y) and 16..239 (Cb, Cr): no clamping.
void Rgb24ToYuv422(const uint8_t* bgr, bool bottomUp, int width, int height, uint8_t* yuv) {
  Rgb24ToYuv422Rect(bgr, bottomUp, width, height, 0, 0, width, height, yuv);
}

void Rgb24ToYuv422Rect(const uint8_t* bgr, bool bottomUp, int width, int height, int x0, int y0, int x1, int y1,
                       uint8_t* yuv) {
  // Each pixel pair is converted on its own, so a piece of a row starting at an even
  // column gives the bytes the whole row gives there.
  const size_t rowIn = static_cast<size_t>(width) * 3;
  for (int y = y0; y < y1; ++y)
    RowToYuv422(bgr + rowIn * static_cast<size_t>(bottomUp ? height - 1 - y : y) + static_cast<size_t>(x0) * 3,
                x1 - x0, yuv + (static_cast<size_t>(y) * width + static_cast<size_t>(x0)) * 2);
}

void YuvFrame::Need(int x, int y, int w, int h) const {
  if (tiles) tiles->Need(x, y, w, h);
}

void RgbTiles::Reset(const uint8_t* bgr, bool bottomUp, int width, int height, uint8_t* yuv) {
  bgr_ = bgr;
  bottomUp_ = bottomUp;
  width_ = width;
  height_ = height;
  yuv_ = yuv;
  across_ = (width + kTileW - 1) / kTileW;
  down_ = (height + kTileH - 1) / kTileH;
  done_.assign(static_cast<size_t>(across_) * static_cast<size_t>(down_), 0);
}

void RgbTiles::Need(int x, int y, int w, int h) {
  if (!bgr_ || w <= 0 || h <= 0) return;
  // In 64 bits: a rectangle may come from settings far outside the frame.
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + w, width_);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + h, height_);
  if (left >= right || top >= bottom) return;
  for (int64_t ty = top / kTileH; ty <= (bottom - 1) / kTileH; ++ty) {
    uint8_t* flags = done_.data() + static_cast<size_t>(ty) * static_cast<size_t>(across_);
    for (int64_t tx = left / kTileW; tx <= (right - 1) / kTileW; ++tx) {
      if (flags[tx]) continue;
      // A run of missing tiles along the band converts as one piece.
      int64_t end = tx + 1;
      while (end <= (right - 1) / kTileW && !flags[end]) ++end;
      const int x0 = static_cast<int>(tx * kTileW), x1 = static_cast<int>(std::min<int64_t>(end * kTileW, width_));
      const int y0 = static_cast<int>(ty * kTileH), y1 = std::min(y0 + kTileH, height_);
      Rgb24ToYuv422Rect(bgr_, bottomUp_, width_, height_, x0, y0, x1, y1, yuv_);
      for (int64_t k = tx; k < end; ++k) flags[k] = 1;
      tx = end - 1;
    }
  }
}
