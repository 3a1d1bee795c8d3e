/*
 * Measures one block of a frame stored at two bytes a pixel. PlacePairs turns a centre and size
 * into a corner and a width that are both even, so every row starts on a whole pixel pair.
 * BlockMeanYCbCr sums luma and the alternating chroma bytes over that placement. BlockStdDev makes
 * two luma passes over it: first the mean, then the squared deviations.
 */
#include "app/imagetest/block_stats.h"

#include <cmath>

namespace {

// The placed block aligned to pixel pairs: corner x made even (the width losing that
// column), then the width made even.
bool PlacePairs(const YuvFrame& f, int cx, int cy, int w, int h, int* x, int* y, int* n) {
  if (h <= 0 || w < 2 || f.width <= 0 || f.height <= 0) return false;
  if (!ClampBlock(cx, cy, w, h, f.width, f.height, x, y)) return false;
  int width = w;
  // Example: w = 7 placed at x = 3 moves to x = 4 with width 6; w = 6 at x = 3 becomes 5 here,
  // then 4 below.
  if (*x & 1) {
    ++*x;
    --width;
  }
  if (width & 1) --width;
  *n = width;
  if (width <= 0) return false;
  f.Need(*x, *y, width, h);
  return true;
}

}  // namespace

bool BlockMeanYCbCr(const YuvFrame& f, int cx, int cy, int w, int h, uint8_t out[3]) {
  int x0, y0, n;
  if (!PlacePairs(f, cx, cy, w, h, &x0, &y0, &n)) return false;
  const int lumaByte = f.LumaByte(), chromaByte = 1 - lumaByte;
  uint64_t ys = 0, cbs = 0, crs = 0;
  for (int y = y0; y < y0 + h; ++y) {
    const uint8_t* row = f.Row(y) + 2 * x0;
    for (int j = 0; j < n; ++j) {
      ys += row[2 * j + lumaByte];
      const uint8_t c = row[2 * j + chromaByte];
      // x0 is even, so j's parity is the column's parity; the order's low bit picks which columns
      // carry Cb.
      if ((j & 1) == (f.order & 1)) cbs += c; else crs += c;
    }
  }
  const uint64_t count = static_cast<uint64_t>(h) * n;
  out[0] = static_cast<uint8_t>(ys / count);
  // Each chroma sum covers half the pixels, hence the factor 2: with h = 2 and n = 4, cbs holds 4
  // samples and 2 x cbs / 8 is their mean.
  out[1] = static_cast<uint8_t>(2 * cbs / count);
  out[2] = static_cast<uint8_t>(2 * crs / count);
  return true;
}

int BlockStdDev(const YuvFrame& f, int cx, int cy, int w, int h) {
  int x0, y0, n;
  if (!PlacePairs(f, cx, cy, w, h, &x0, &y0, &n)) return -1;
  const int lb = f.LumaByte();
  const uint64_t count = static_cast<uint64_t>(h) * n;
  uint64_t sum = 0;
  for (int y = y0; y < y0 + h; ++y) {
    const uint8_t* row = f.Row(y) + 2 * x0 + lb;
    for (int j = 0; j < n; ++j) sum += row[2 * j];
  }
  const int m = static_cast<int>(sum / count);
  uint64_t var = 0;
  for (int y = y0; y < y0 + h; ++y) {
    const uint8_t* row = f.Row(y) + 2 * x0 + lb;
    for (int j = 0; j < n; ++j) {
      const int d = row[2 * j] - m;
      var += static_cast<uint64_t>(d * d);
    }
  }
  const uint64_t v = var / count;
  return static_cast<int>(std::sqrt(static_cast<float>(v)));
}
