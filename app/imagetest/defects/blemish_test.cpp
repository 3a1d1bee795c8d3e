#include "app/imagetest/defects/blemish_test.h"

#include <algorithm>
#include <cstdio>

namespace imagetest {
namespace {

constexpr int kBlock = 16;

}  // namespace

ByteStatsResult ByteStats(const uint8_t (&v)[256]) {
  // Three plain passes over the 256 bytes (each one a vector loop).
  int a = 0, b = 255;
  for (int i = 0; i < 256; ++i) {
    a = v[i] > a ? v[i] : a;
    b = v[i] < b ? v[i] : b;
  }
  ByteStatsResult s;
  s.max = a;
  s.min = b;
  const int lo = (a + 2 * b) / 3, hi = (b + 2 * a) / 3;
  int sum = 0, n = 0;
  for (int i = 0; i < 256; ++i) {
    const int in = (lo <= v[i]) & (v[i] <= hi);
    sum += in * v[i];
    n += in;
  }
  s.mid = n ? sum / n : a;
  const int darkLimit = (s.mid + 2 * b) / 3, brightLimit = (2 * a + s.mid) / 3;
  int dark = 0, bright = 0;
  for (int i = 0; i < 256; ++i) {
    const int d = v[i] <= darkLimit;
    dark += d;
    bright += (1 - d) & (v[i] >= brightLimit);
  }
  s.dark = static_cast<uint8_t>(dark);
  s.bright = static_cast<uint8_t>(bright);
  return s;
}

SortedStatsResult SortedStats(const uint8_t (&v)[256]) {
  // Counting sort: the order statistics of 256 bytes from their histogram.
  uint16_t hist[256] = {};
  for (uint8_t x : v) ++hist[x];
  SortedStatsResult s;
  int lo = 0;
  while (hist[lo] == 0) ++lo;
  int hi = 255;
  while (hist[hi] == 0) --hi;
  s.min = lo;
  s.max = hi;
  int seen = 0, med = lo;
  for (int x = lo; x <= hi; ++x) {
    if (seen + hist[x] > 128) {
      med = x;
      break;
    }
    seen += hist[x];
  }
  s.med = med;
  // Dark: values from the start of the sorted order while v <= (med + 2 min) / 3, which
  // are exactly the values at or below that limit.
  const int darkLimit = (med + 2 * lo) / 3;
  int dark = 0;
  for (int x = lo; x <= darkLimit && x <= 255; ++x) dark += hist[x];
  s.dark = static_cast<uint8_t>(dark);
  // Bright: values from index 128 on at or above (med + 2 max) / 3.
  const int brightLimit = (med + 2 * hi) / 3;
  int bright = 0, index = 0;
  for (int x = lo; x <= hi; ++x) {
    const int from = index, to = index + hist[x];  // sorted indexes [from, to) hold x
    if (x >= brightLimit) bright += std::max(0, to - std::max(from, 128));
    index = to;
  }
  s.bright = static_cast<uint8_t>(bright);
  return s;
}

bool ReadSpotBlock(const YuvFrame& frame, Point& point, uint8_t (&values)[256]) {
  if (!frame.Valid() || frame.width < kBlock + 4 || frame.height < kBlock + 4) return false;
  const Point c = ClampBlock(point, kBlock, kBlock, frame.width, frame.height);
  const size_t stride = static_cast<size_t>(frame.width) * 2;
  const uint8_t* src = frame.data + static_cast<size_t>(c.y) * stride + static_cast<size_t>(c.x) * 2 +
                       static_cast<size_t>(frame.LumaOffset());
  int darkest = 255;
  for (int r = 0; r < kBlock; ++r, src += stride) {
    uint8_t* out = values + r * kBlock;
    for (int j = 0; j < kBlock; ++j) {
      out[j] = src[2 * j];
      darkest = out[j] < darkest ? out[j] : darkest;
    }
  }
  // The point moves to the first pixel, in reading order, of a value below 255 that is the
  // smallest: the first occurrence of the minimum (none when every value is 255).
  if (darkest < 255) {
    int i = 0;
    while (values[i] != darkest) ++i;
    point = Point{c.x + i % kBlock, c.y + i / kBlock};
  }
  return true;
}

int SpotContrast(const YuvFrame& frame, Point& point, int& size) {
  uint8_t v[256];
  if (!ReadSpotBlock(frame, point, v)) return 0;
  const ByteStatsResult s = ByteStats(v);
  if (s.mid < 50) return 0;
  size = s.dark;
  return (s.mid - s.min) * 100 / s.mid;
}

int SpotDepth(const YuvFrame& frame, Point& point, int& size) {
  uint8_t v[256];
  if (!ReadSpotBlock(frame, point, v)) return 0;
  const SortedStatsResult s = SortedStats(v);
  if (s.med < 50) return 0;
  size = s.dark;
  return (s.med - s.min) * 100 / s.med;
}

int FindBlemishes(const YuvFrame& frame, const BlemishParams& p, SpotList& spots) {
  spots.count = 0;
  if (!frame.Valid()) return 0;
  const int W = frame.width, H = frame.height;
  for (int y = 10; y < H - 10; y += 8) {
    for (int x = 10; x < W - 10; x += 8) {
      if (spots.count >= SpotList::kCapacity) return spots.count;
      Point pt{x, y};
      int size = 0;
      if (SpotContrast(frame, pt, size) <= 6) continue;
      const int depth = SpotDepth(frame, pt, size);
      const bool inA = InRegionA(pt.x, pt.y, W, H, p.WOI_Block_A_width, p.WOI_Block_A_height);
      const int depthLimit = inA ? p.Block_A_Black_Blemish_Depth : p.Block_B_Black_Blemish_Depth;
      const int sizeLimit = inA ? p.Block_A_Black_Blemish_Size : p.Block_B_Black_Blemish_Size;
      if (depth < depthLimit || size < sizeLimit) continue;
      bool near = false;
      for (int k = 0; k < spots.count && !near; ++k) {
        const int64_t dx = spots.spots[k].x - pt.x, dy = spots.spots[k].y - pt.y;
        near = dx * dx + dy * dy < 256;
      }
      if (near) continue;
      spots.spots[spots.count++] = SpotRecord{pt.x, pt.y, depth, size, inA ? 1 : 0};
    }
  }
  return spots.count;
}

BlemishResult TestBlemish(const YuvFrame& frame, const BlemishParams& p) {
  BlemishResult r;
  if (!frame.Valid() || frame.width <= 20 || frame.height <= 20) {
    r.error = "blemish: frame too small";
    return r;
  }
  FindBlemishes(frame, p, r.spots);
  r.verdict = r.spots.count > 0 ? kNg : kPass;
  for (int k = 0; k < r.spots.count; ++k) {
    const SpotRecord& s = r.spots.spots[k];
    char text[48];
    std::snprintf(text, sizeof text, "%c(%04d,%04d),D=%02d%%,S=%02d", s.inA ? 'A' : 'B', s.x, s.y, s.depth, s.size);
    if (k < 10) r.lines.Add(k, "%s", text);
    r.lines.Add(20 + k, "%s", text);
  }
  return r;
}

}  // namespace imagetest
