// 8-connected blob tracing of contrast maps with an explicit stack.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "zqblob.h"

namespace zqblob {
namespace {

// Neighbour directions 1 .. 8: up-left, up, up-right, left, right, down-left,
// down, down-right.
constexpr int kDx[9] = {0, -1, 0, 1, -1, 1, -1, 0, 1};
// Index 0 is unused, so directions 1..8 map to bits 0..7 of a neighbour mask.
constexpr int kDy[9] = {0, -1, -1, -1, 0, 0, 1, 1, 1};

// Clamps from above only: a value past the int32 maximum becomes that maximum.
int32_t Narrow(int64_t v) {
  return static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max()));
}

// The fields both kinds of blob take from a trace: centroid, area and mean level.
template <typename Blob>
Blob BlobFromTrace(const BlobTracer::Trace& t) {
  // The centroid uses integer division, which truncates. The area is never zero, since a trace
  // starts on a set pixel.
  Blob b{};
  b.x = Narrow(t.sumX / t.area);
  b.y = Narrow(t.sumY / t.area);
  b.area = Narrow(t.area);
  b.level = t.levelSum / static_cast<float>(t.area);
  return b;
}

}  // namespace

// Counts set pixels in the four quadrants of the box split at (cx, cy) and returns (most - least)
// / most, or 0 when no pixel is set. For example, counts 10, 10, 10, 2 give 0.8.
double BlobFillRatio(const float* map, int width, int height, int cx, int cy, int minX,
                     int minY, int maxX, int maxY) {
  // Quadrant bounds, half-open, kept inside the map.
  auto clampX = [&](int v) { return std::clamp(v, 0, width); };
  auto clampY = [&](int v) { return std::clamp(v, 0, height); };
  // The split points are at least the box's minimum, and every bound is clamped to 0..width. The
  // quadrants are [x0, x1) and [x1, x2), so column maxX itself is not counted.
  const int x0 = clampX(minX), x1 = clampX(std::max(cx, minX)), x2 = clampX(std::max(maxX, cx));
  const int y0 = clampY(minY), y1 = clampY(std::max(cy, minY)), y2 = clampY(std::max(maxY, cy));
  int64_t q[4] = {0, 0, 0, 0};
  for (int y = y0; y < y2; ++y) {
    const float* row = map + static_cast<size_t>(y) * static_cast<size_t>(width);
    // Band 0 holds the upper rows and band 2 the lower; adding 1 selects the right-hand quadrant.
    const int band = y < y1 ? 0 : 2;
    for (int x = x0; x < x2; ++x)
      if (row[x] != 0.0f) ++q[band + (x < x1 ? 0 : 1)];
  }
  const int64_t most = *std::max_element(q, q + 4);
  const int64_t least = *std::min_element(q, q + 4);
  if (most == 0) return 0.0;
  return static_cast<double>(most - least) / static_cast<double>(most);
}

// The map may be longer than width * height; only the first width * height values are used.
bool BlobTracer::SizeFits(const std::vector<float>& map, int width, int height) {
  return width > 0 && height > 0 && width <= kMaxTraceSide && height <= kMaxTraceSide &&
         map.size() >= static_cast<size_t>(width) * static_cast<size_t>(height);
}

template <bool kBoundary>
void BlobTracer::TraceBlob(std::vector<float>& map, int width, int height, int x0, int y0,
                           Trace& t) {
  float* m = map.data();
  const float* c = copy_.data();
  const size_t w = static_cast<size_t>(width);
  const ptrdiff_t sw = static_cast<ptrdiff_t>(w);
  ptrdiff_t off[9];
  // These are flat-index offsets per direction. With width 100, direction 1 is -101 and direction
  // 8 is +101.
  for (int d = 1; d <= 8; ++d) off[d] = kDy[d] * sw + kDx[d];
  t = Trace{};
  t.minX = t.maxX = x0;
  t.minY = t.maxY = y0;
  stack_.clear();
  // Each stack entry holds x, y, the last direction taken (0 for none) and the neighbour mask.
  stack_.push_back({static_cast<uint16_t>(x0), static_cast<uint16_t>(y0), 0, 0});
  while (!stack_.empty()) {
    StackEntry& e = stack_.back();
    const int x = e.x;
    const int y = e.y;
    const size_t i = static_cast<size_t>(y) * w + static_cast<size_t>(x);
    // Inner pixels have all eight neighbours inside the map, so they need no bounds checks.
    const bool inner = x > 0 && y > 0 && x < width - 1 && y < height - 1;
    // A pixel is counted only on its first visit, when it is zeroed. When it is back on top after
    // a child is popped, it is already zero, and only its remaining directions are examined.
    if (m[i] != 0.0f) {
      ++t.area;
      t.sumX += x;
      t.sumY += y;
      t.levelSum += m[i];
      m[i] = 0.0f;
      if constexpr (kBoundary) {
        // Uses the untouched copy_, because m is zeroed during the trace. A pixel on the map edge,
        // or with a zero 4-neighbour in the original, counts as boundary.
        if (!inner || ((c[i - w] == 0.0f) | (c[i + w] == 0.0f) | (c[i - 1] == 0.0f) | (c[i + 1] == 0.0f)))
          ++t.boundary;
      }
      t.minX = std::min(t.minX, x);
      t.maxX = std::max(t.maxX, x);
      t.minY = std::min(t.minY, y);
      t.maxY = std::max(t.maxY, y);
      // Which neighbours are set now. The map only loses values during a trace, so a
      // neighbour that is not set now never will be, and only these are looked at again.
      unsigned near = 0;
      if (inner) {
        for (int d = 1; d <= 8; ++d) near |= static_cast<unsigned>(m[static_cast<ptrdiff_t>(i) + off[d]] != 0.0f) << (d - 1);
      } else {
        for (int d = 1; d <= 8; ++d) {
          const int nx = x + kDx[d];
          const int ny = y + kDy[d];
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          near |= static_cast<unsigned>(m[static_cast<ptrdiff_t>(i) + off[d]] != 0.0f) << (d - 1);
        }
      }
      e.near = static_cast<uint8_t>(near);
    }
    // Continue with the direction after the one last taken from this pixel (a pixel just
    // pushed starts from direction 1), in direction order, taking the first neighbour
    // still set.
    unsigned todo = e.near & (0xFFu << e.dir);
    bool pushed = false;
    while (todo != 0) {
      // The index of the lowest set bit plus one gives the direction.
      const int d = __builtin_ctz(todo) + 1;
      todo &= todo - 1;
      // Checked again because a deeper part of the trace may have cleared this neighbour since the
      // mask was taken.
      if (m[static_cast<ptrdiff_t>(i) + off[d]] != 0.0f) {
        e.dir = static_cast<uint8_t>(d);
        stack_.push_back({static_cast<uint16_t>(x + kDx[d]), static_cast<uint16_t>(y + kDy[d]), 0, 0});
        pushed = true;
        break;
      }
    }
    // The pixel is popped when no neighbour is left; its totals were already added on its first
    // visit.
    if (!pushed) stack_.pop_back();
  }
}

void BlobTracer::TraceBlobWithAspect(std::vector<float>& map, int width, int height, int x,
                                     int y, Trace& t) {
  TraceBlob<true>(map, width, height, x, y, t);
}

void BlobTracer::TraceBlobWithBox(std::vector<float>& map, int width, int height, int x, int y,
                                  Trace& t) {
  TraceBlob<false>(map, width, height, x, y, t);
}

template <typename Blob, typename MakeFn>
bool BlobTracer::CollectBlobs(std::vector<float>& map, int width, int height,
                              std::vector<Blob>& list, TraceFn trace, MakeFn make) {
  if (!SizeFits(map, width, height)) return false;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // copy_ keeps the original values for the boundary tests and fill ratios, because the trace
  // zeroes `map`.
  copy_.assign(map.begin(), map.begin() + static_cast<ptrdiff_t>(n));
  Trace t;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Each traced blob has been zeroed, so no later scan position starts it again. Blobs come
      // out in row-major order of their first pixel.
      if (map[static_cast<size_t>(y) * width + x] == 0.0f) continue;
      (this->*trace)(map, width, height, x, y, t);
      list.push_back(make(t));
    }
  }
  return true;
}

PodBlob BlobTracer::MakePodBlob(const Trace& t) const {
  PodBlob b = BlobFromTrace<PodBlob>(t);
  b.boundary = Narrow(t.boundary);
  const int dx = t.maxX - t.minX;
  const int dy = t.maxY - t.minY;
  // Extents are max minus min, and a zero extent is taken as 1. A 5-pixel row gives dx 4, dy 1, so
  // an aspect of 4.
  b.aspect = static_cast<double>(dx != 0 ? dx : 1) / static_cast<double>(dy != 0 ? dy : 1);
  return b;
}

PogBlob BlobTracer::MakePogBlob(const Trace& t, int width, int height) const {
  PogBlob b = BlobFromTrace<PogBlob>(t);
  b.box[0] = t.minY;
  b.box[1] = t.maxY;
  b.box[2] = t.minX;
  b.box[3] = t.maxX;
  const int dx = t.maxX - t.minX;
  const int dy = t.maxY - t.minY;
  const int most = std::max(dx, dy);
  // |dx - dy| / max(dx, dy); for example, dx 4 and dy 2 give 0.5. A single pixel, with both
  // extents zero, gives NaN.
  b.aspectRatio = most == 0 ? std::numeric_limits<double>::quiet_NaN()
                            : static_cast<double>(std::abs(dx - dy)) / static_cast<double>(most);
  // Two fill ratios are taken on the original map: one split at the centroid, one at the box
  // centre.
  b.fillRatioCentroid = BlobFillRatio(copy_.data(), width, height, b.x, b.y, t.minX, t.minY, t.maxX, t.maxY);
  b.fillRatioBoxCentre =
      BlobFillRatio(copy_.data(), width, height, t.minX + dx / 2, t.minY + dy / 2, t.minX, t.minY, t.maxX, t.maxY);
  return b;
}

bool BlobTracer::CollectPodBlobs(std::vector<float>& map, int width, int height,
                                 std::vector<PodBlob>& list) {
  // Pod blobs use the trace that also counts boundary pixels.
  return CollectBlobs(map, width, height, list, &BlobTracer::TraceBlobWithAspect,
                      [&](const Trace& t) { return MakePodBlob(t); });
}

bool BlobTracer::CollectPogBlobs(std::vector<float>& map, int width, int height,
                                 std::vector<PogBlob>& list) {
  return CollectBlobs(map, width, height, list, &BlobTracer::TraceBlobWithBox,
                      [&](const Trace& t) { return MakePogBlob(t, width, height); });
}

}  // namespace zqblob
