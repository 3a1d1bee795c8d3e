#include "app/imagetest/defects/particle_trace.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace imagetest {
namespace {

int32_t Narrow(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max())); }

// Three neighbouring bits from bit q of the bitmap at `words` (q may be negative down to
// the border in front of the first row): bit 0 is q, bit 2 is q + 2. Read as whole words,
// the way the trace clears them, so that a read just after a clear takes the stored word.
inline unsigned Three(const uint64_t* words, int64_t q) {
  const uint64_t* at = words + (q >> 6);
  const unsigned shift = static_cast<unsigned>(q & 63);
  // The next word's low bits follow when the three cross a word's end (shifted in two
  // steps so that no shift reaches 64).
  return static_cast<unsigned>((at[0] >> shift) | ((at[1] << 1) << (63 - shift))) & 7u;
}

}  // namespace

void ParticleTracer::Begin(const RingContrastMap& map) {
  map_ = &map;
  const PixelBits& bits = map.Bits();
  work_.assign(bits.words.begin(), bits.words.end());
  word_ = static_cast<size_t>(bits.Origin() >> 6);
  // A blob has at most every marked pixel, and the stack holds at most a blob.
  const size_t most = static_cast<size_t>(map.Count()) + 1;
  if (stack_.size() < most) stack_.resize(most);
  if (pixels_.size() < most) pixels_.resize(most);
  pixelCount_ = 0;
}

bool ParticleTracer::Next(int64_t& area) {
  const PixelBits& bits = map_->Bits();
  const size_t words = work_.size();
  while (word_ < words && work_[word_] == 0) ++word_;
  if (word_ == words) return false;
  const int64_t origin = bits.Origin(), stride = bits.Stride();
  uint64_t* const work = work_.data() + (origin >> 6);
  // Neighbour steps in the trace's order: up-left, up, up-right, left, right, down-left,
  // down, down-right.
  const int32_t s = static_cast<int32_t>(stride);
  const int32_t step[8] = {-s - 1, -s, -s + 1, -1, 1, s - 1, s, s + 1};
  int32_t* const stack = stack_.data();
  int32_t* const pixels = pixels_.data();

  // Pixels are y x stride + x from here on.
  int32_t p = static_cast<int32_t>(static_cast<int64_t>(word_ << 6) + __builtin_ctzll(work_[word_]) - origin);
  auto clear = [&](int32_t at) { work[at >> 6] &= ~(uint64_t{1} << (at & 63)); };
  // The neighbours of a pixel still marked, as bits 0 .. 7 in the trace's order (the
  // pixel's own mark is not read).
  auto near = [&](int32_t at) -> unsigned {
    const int64_t q = static_cast<int64_t>(at) - 1;
    const unsigned same = Three(work, q);
    return Three(work, q - s) | (same & 1u) << 3 | (same & 4u) << 2 | Three(work, q + s) << 5;
  };
  // Visited pixels are cleared, so a pixel's first marked neighbour is the one the trace
  // takes next; a pixel's own mark is cleared just after its neighbours are read, which
  // keeps the reads from waiting on that write.
  size_t depth = 0, count = 0;
  pixels[count++] = p;
  unsigned todo = near(p);
  clear(p);
  for (;;) {
    if (todo != 0) {
      // A pixel whose only marked neighbour is the one taken now has nothing left to look
      // at when the trace comes back to it, so it is not kept on the stack.
      stack[depth] = p;
      depth += (todo & (todo - 1)) != 0;
      p += step[__builtin_ctz(todo)];
      pixels[count++] = p;
      todo = near(p);
      clear(p);
    } else {
      if (depth == 0) break;
      p = stack[--depth];
      todo = near(p);
    }
  }
  pixelCount_ = count;
  area = static_cast<int64_t>(count);
  return true;
}

float ParticleTracer::Level() const {
  // The values in visit order, summed in single precision as the library's trace sums them.
  const PixelBits& bits = map_->Bits();
  const int shift = bits.shift;
  const int32_t columnMask = static_cast<int32_t>(bits.Stride() - 1);
  const size_t width = static_cast<size_t>(bits.width);
  const float* const values = map_->Map();
  float sum = 0.0f;
  for (size_t k = 0; k < pixelCount_; ++k)
    sum += values[static_cast<size_t>(pixels_[k] >> shift) * width + static_cast<size_t>(pixels_[k] & columnMask)];
  return sum / static_cast<float>(pixelCount_);
}

ParticleTracer::Extent ParticleTracer::Measure() const {
  const PixelBits& bits = map_->Bits();
  const int shift = bits.shift;
  const int32_t columnMask = static_cast<int32_t>(bits.Stride() - 1);
  Extent e;
  e.minX = e.minY = std::numeric_limits<int>::max();
  e.maxX = e.maxY = std::numeric_limits<int>::min();
  for (size_t k = 0; k < pixelCount_; ++k) {
    const int x = pixels_[k] & columnMask, y = pixels_[k] >> shift;
    e.sumX += x;
    e.sumY += y;
    e.minX = std::min(e.minX, x);
    e.maxX = std::max(e.maxX, x);
    e.minY = std::min(e.minY, y);
    e.maxY = std::max(e.maxY, y);
  }
  return e;
}

PodBlob ParticleTracer::PodRecord() const {
  const int64_t area = static_cast<int64_t>(pixelCount_);
  const Extent e = Measure();
  // A pixel counts for the boundary when one of its four neighbours is not marked in the
  // map as it was before tracing (outside the plane nothing is).
  const PixelBits& bits = map_->Bits();
  const uint64_t* const marks = bits.words.data() + (bits.Origin() >> 6);
  const int32_t s = static_cast<int32_t>(bits.Stride());
  auto marked = [&](int32_t at) { return (marks[at >> 6] >> (at & 63)) & 1u; };
  int64_t boundary = 0;
  for (size_t k = 0; k < pixelCount_; ++k) {
    const int32_t p = pixels_[k];
    if (!(marked(p - s) & marked(p + s) & marked(p - 1) & marked(p + 1))) ++boundary;
  }
  PodBlob b{};
  b.x = Narrow(e.sumX / area);
  b.y = Narrow(e.sumY / area);
  b.area = Narrow(area);
  b.level = Level();
  b.boundary = Narrow(boundary);
  const int dx = e.maxX - e.minX, dy = e.maxY - e.minY;
  b.aspect = static_cast<double>(dx != 0 ? dx : 1) / static_cast<double>(dy != 0 ? dy : 1);
  return b;
}

double ParticleTracer::FillRatio(int cx, int cy, const Extent& e) const {
  // The quadrants of BlobFillRatio: rows minY .. cy - 1 and cy .. maxY - 1, columns
  // minX .. cx - 1 and cx .. maxX - 1, kept inside the plane.
  const PixelBits& bits = map_->Bits();
  auto clampX = [&](int v) { return std::clamp(v, 0, bits.width); };
  auto clampY = [&](int v) { return std::clamp(v, 0, bits.height); };
  const int x0 = clampX(e.minX), x1 = clampX(std::max(cx, e.minX)), x2 = clampX(std::max(e.maxX, cx));
  const int y0 = clampY(e.minY), y1 = clampY(std::max(cy, e.minY)), y2 = clampY(std::max(e.maxY, cy));
  int64_t q[4] = {0, 0, 0, 0};
  for (int y = y0; y < y2; ++y) {
    const int band = y < y1 ? 0 : 2;
    q[band] += bits.CountRow(y, x0, std::min(x1, x2));
    q[band + 1] += bits.CountRow(y, std::max(x0, x1), x2);
  }
  const int64_t most = *std::max_element(q, q + 4);
  const int64_t least = *std::min_element(q, q + 4);
  if (most == 0) return 0.0;
  return static_cast<double>(most - least) / static_cast<double>(most);
}

PogBlob ParticleTracer::PogRecord() const {
  const int64_t area = static_cast<int64_t>(pixelCount_);
  const Extent e = Measure();
  PogBlob b{};
  b.x = Narrow(e.sumX / area);
  b.y = Narrow(e.sumY / area);
  b.area = Narrow(area);
  b.level = Level();
  b.box[0] = e.minY;
  b.box[1] = e.maxY;
  b.box[2] = e.minX;
  b.box[3] = e.maxX;
  const int dx = e.maxX - e.minX, dy = e.maxY - e.minY;
  const int most = std::max(dx, dy);
  b.aspectRatio = most == 0 ? std::numeric_limits<double>::quiet_NaN()
                            : static_cast<double>(std::abs(dx - dy)) / static_cast<double>(most);
  b.fillRatioCentroid = FillRatio(b.x, b.y, e);
  b.fillRatioBoxCentre = FillRatio(e.minX + dx / 2, e.minY + dy / 2, e);
  return b;
}

}  // namespace imagetest
