#include "app/focus/focus_measure.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWindowWidth = 320, kWindowHeight = 240;

// One axis of the window: `size` cells (a multiple of `align`) starting on a multiple of
// `align`, as near to centre − size / 2 as the frame allows.
void Place(int frame, int centre, int full, int align, int* start, int* size) {
  const int n = std::min(full, frame - frame % align);
  int s = std::max(0, centre - full / 2);
  s -= s % align;
  if (s + n > frame) s = (frame - n) - (frame - n) % align;
  *start = std::max(0, s);
  *size = std::max(0, n);
}

// Walks the histogram from `from` in steps of `dir` until the running count reaches n;
// the mean value of the pixels walked (unsigned).
unsigned TailMean(const unsigned* hist, int from, int dir, unsigned n) {
  unsigned count = 0, sum = 0;
  for (int b = from; b >= 0 && b <= 255; b += dir) {
    count += hist[b];
    sum += hist[b] * static_cast<unsigned>(b);
    if (count >= n) break;
  }
  return count ? sum / count : 0;
}

// The first bin from the top at which the running count reaches 16; -1 when none does.
int EdgeLevel(const unsigned* hist) {
  unsigned count = 0;
  for (int b = 255; b >= 0; --b) {
    count += hist[b];
    if (count >= 16) return b;
  }
  return -1;
}

}  // namespace

FocusWindow FocusWindowOf(int w, int h, int cx, int cy) {
  FocusWindow win;
  if (w <= 0 || h <= 0) return win;
  Place(w, cx, kWindowWidth, 4, &win.x0, &win.width);
  Place(h, cy, kWindowHeight, 2, &win.y0, &win.height);
  return win;
}

double FocusMeasure(const uint8_t* grey, int width, int height) {
  if (!grey || width <= 0 || height <= 0) return 0.0;
  const long long pixels = static_cast<long long>(width) * height;
  const unsigned n = static_cast<unsigned>(std::min<long long>(pixels / 64, 64));
  if (n == 0) return 0.0;
  unsigned values[256] = {}, dx[256] = {}, dy[256] = {};
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = grey + static_cast<size_t>(y) * width;
    const uint8_t* other = height > 1 ? grey + static_cast<size_t>(y == 0 ? 1 : y - 1) * width : row;
    for (int x = 0; x < width; ++x) {
      const int p = row[x];
      ++values[p];
      const int left = width > 1 ? row[x == 0 ? 1 : x - 1] : p;
      ++dx[std::abs(p - left)];
      ++dy[std::abs(p - other[x])];
    }
  }
  const unsigned bright = TailMean(values, 255, -1, n);
  const unsigned dark = TailMean(values, 0, 1, n);
  const unsigned sum = bright + dark;
  const float contrast =
      sum == 0 ? 0.0f
               : static_cast<float>(bright > dark ? bright - dark : dark - bright) * 100.0f / static_cast<float>(sum);
  const int edge = std::max(EdgeLevel(dx), EdgeLevel(dy));
  return 0.5 * edge + 0.5 * static_cast<double>(contrast);
}

int FocusValue(const uint8_t* rgb, int w, int h, int cx, int cy) {
  if (!rgb) return -1;
  const FocusWindow win = FocusWindowOf(w, h, cx, cy);
  if (static_cast<long long>(win.width) * win.height < 64) return -1;
  // One buffer per thread, grown to the window once: the display thread allocates nothing
  // per frame.
  thread_local std::vector<uint8_t> grey;
  grey.resize(static_cast<size_t>(win.width) * win.height);
  uint8_t* out = grey.data();
  for (int y = 0; y < win.height; ++y) {
    const uint8_t* p = rgb + (static_cast<size_t>(win.y0 + y) * w + win.x0) * 3;
    for (int x = 0; x < win.width; ++x, p += 3)
      *out++ = static_cast<uint8_t>((1225u * p[2] + 2404u * p[1] + 467u * p[0] + 2048u) >> 12);
  }
  return static_cast<int>(FocusMeasure(grey.data(), win.width, win.height));
}
