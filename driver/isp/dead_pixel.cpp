#include "driver/isp/dead_pixel.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

void SortNine(uint8_t* nine) {
  for (int pass = 0; pass < 8; ++pass) {
    int best = pass;
    for (int i = pass + 1; i < 9; ++i) {
      if (nine[i] < nine[best]) best = i;
    }
    std::swap(nine[pass], nine[best]);
  }
}

int DeadPixelClean(uint8_t* frame, int width, int height, uint8_t hotLevel, uint8_t deadLevel,
                   bool automatic) {
  if (!frame || width < 5 || height < 5) return 0;
  static thread_local std::vector<uint8_t> copy;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
  try {
    if (copy.size() < bytes) copy.resize(bytes);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::memcpy(copy.data(), frame, bytes);
  const uint8_t* src = copy.data();
  const ptrdiff_t w = width;
  uint8_t scratch[9];
  for (int y = 2; y <= height - 3; ++y) {
    for (int x = 2; x <= width - 3; ++x) {
      const uint8_t* p = src + y * w + x;
      const int c = p[0];
      const uint8_t v[9] = {p[0],         p[-2],        p[2],         p[-2 * w],   p[2 * w],
                            p[-2 * w - 2], p[-2 * w + 2], p[2 * w - 2], p[2 * w + 2]};
      int sum = 0;
      for (uint8_t b : v) sum += b;
      const int mean = sum / 9;
      uint8_t& out = frame[y * w + x];
      if ((automatic || c > hotLevel) && c > ((9 * mean) >> 3)) {
        std::memcpy(scratch, v, 9);
        scratch[0] = 0;
        SortNine(scratch);
        if (c > scratch[7]) {
          out = scratch[7];
          continue;
        }
      }
      if ((automatic || c < deadLevel) && ((9 * c) >> 3) < mean) {
        std::memcpy(scratch, v, 9);
        scratch[0] = 0;
        SortNine(scratch);
        if (c < scratch[2]) out = scratch[2];
      }
    }
  }
  return 0;
}

void DeadPixelCleanInPlace(uint8_t deadDiff, uint8_t* frame, int width, int height,
                           uint8_t hotDiff) {
  if (!frame || width < 7 || height < 7) return;
  const ptrdiff_t w = width;
  const int hot = hotDiff;
  const int dead = deadDiff;
  for (int y = 3; y <= height - 4; ++y) {
    for (int x = 3; x <= width - 4; ++x) {
      uint8_t* p = frame + y * w + x;
      const int c = p[0];
      const int l = p[-2], r = p[2], u = p[-2 * w], d = p[2 * w];
      if (c - l > hot) {
        const int g = c - hot;
        const int ul = p[-2 * w - 2], ur = p[-2 * w + 2];
        if (u > g || ul > g || ur > g) continue;
        const int dl = p[2 * w - 2], dr = p[2 * w + 2];
        const int axialMax = std::max(std::max(l, r), std::max(u, d));
        const int diagMax = std::max(std::max(ul, ur), std::max(dl, dr));
        p[0] = static_cast<uint8_t>(std::min(axialMax, diagMax));
        continue;
      }
      if (c - l < -dead && c - u <= -dead && c - r <= -dead && c - d <= -dead) {
        const int mx = std::max(std::max(l, r), std::max(u, d));
        const int mn = std::min(std::min(l, r), std::min(u, d));
        p[0] = static_cast<uint8_t>((l + r + u + d - mx - mn) >> 1);
      }
    }
  }
}
