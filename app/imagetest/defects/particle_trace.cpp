#include "app/imagetest/defects/particle_trace.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <immintrin.h>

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

// Byte k of Spread(v) is bit k of v.
constexpr std::array<uint64_t, 256> MakeSpread() {
  std::array<uint64_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned k = 0; k < 8; ++k) t[v] |= static_cast<uint64_t>((v >> k) & 1u) << (8 * k);
  return t;
}
constexpr std::array<uint64_t, 256> kSpread = MakeSpread();

// Bytes 8 j .. 8 j + 7 of the result hold byte j of each plane k's bits k: byte i is the
// neighbour byte of bit i (AVX2, chosen at run time; the same bytes as the plain form).
__attribute__((target("avx2"))) void SpreadPlanes8(const uint64_t planes[8], uint8_t* out) {
  // Byte i of a 32-byte half takes byte i / 8 of its plane, and keeps bit i % 8 of it.
  const __m256i pick = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3,
                                        3, 3, 3, 3, 3, 3);
  const __m256i pickHigh = _mm256_add_epi8(pick, _mm256_set1_epi8(4));
  const __m256i bit = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201ULL));
  __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
  // From plane 7 down: each doubles what is there and adds its own bit.
  for (int k = 7; k >= 0; --k) {
    const __m256i v = _mm256_set1_epi64x(static_cast<int64_t>(planes[k]));
    const __m256i l = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(v, pick), bit), bit);
    const __m256i h = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(v, pickHigh), bit), bit);
    low = _mm256_sub_epi8(_mm256_add_epi8(low, low), l);
    high = _mm256_sub_epi8(_mm256_add_epi8(high, high), h);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), high);
}

void SpreadPlanes(const uint64_t planes[8], uint8_t* out) {
  for (int j = 0; j < 8; ++j) {
    uint64_t bytes = 0;
    for (int k = 0; k < 8; ++k) bytes |= kSpread[(planes[k] >> (8 * j)) & 0xFF] << k;
    std::memcpy(out + 8 * j, &bytes, sizeof bytes);
  }
}

// Whether a pixel left with the still-marked neighbours `v` (bit k: neighbour k in the
// trace's order) must stay on the stack. The walk goes on from the first of them and takes
// every marked pixel joined to it before it comes back; so when the still-marked neighbours
// are joined to one another around the pixel (each touching the next, corners included),
// the pixel has nothing left when the walk comes back to it and is not kept.
constexpr std::array<uint8_t, 256> MakeKeepOnStack() {
  constexpr int dx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
  constexpr int dy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
  std::array<uint8_t, 256> t{};
  for (unsigned v = 1; v < 256; ++v) {
    unsigned reached = v & (0u - v);  // the first neighbour
    for (bool grew = true; grew;) {
      grew = false;
      for (int a = 0; a < 8; ++a) {
        if (!((reached >> a) & 1u)) continue;
        for (int b = 0; b < 8; ++b) {
          const int ax = dx[a] - dx[b], ay = dy[a] - dy[b];
          const bool touching = ax >= -1 && ax <= 1 && ay >= -1 && ay <= 1;
          if (touching && ((v >> b) & 1u) && !((reached >> b) & 1u)) {
            reached |= 1u << b;
            grew = true;
          }
        }
      }
    }
    t[v] = reached != v;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kKeepOnStack = MakeKeepOnStack();

bool ProcessorHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

// Clears the bits of `byte` outside `keep`, as one read-modify-write of that byte. Written
// so that the compiler cannot merge two neighbouring clears into one wider access: a wider
// store that the next step's byte reads only partly overlap cannot be forwarded to them,
// and each such read would wait until the store reaches the cache.
inline void KeepBits(uint8_t* byte, uint8_t keep) { asm("andb %1, %0" : "+m"(*byte) : "iq"(keep)); }

// The neighbour bytes take one byte per bit of the bitmap's rows and border rows; past this
// size (planes far beyond any sensor's) the bitmap walk alone is used.
constexpr size_t kMostNeighbourBytes = size_t{1} << 27;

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
  // The neighbour bytes pay for their making where a quarter of the plane or more is marked:
  // there the walk takes most of the plane's pixels.
  const size_t nearNeed = static_cast<size_t>(bits.height + 2) * static_cast<size_t>(bits.Stride()) + 2;
  const bool crowded = map.Count() * 4 >= static_cast<int64_t>(bits.width) * bits.height;
  dense_ = nearNeed <= kMostNeighbourBytes &&
           (walk_ == Walk::kNeighbourBytes || (walk_ == Walk::kChosen && crowded));
  if (dense_) {
    MakeNeighbourBytes();
    const int32_t s = static_cast<int32_t>(bits.Stride());
    const int32_t w = bits.width;
    const int32_t step[8] = {-s - 1, -s, -s + 1, -1, 1, s - 1, s, s + 1};
    const int32_t valueStep[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
    // Taking neighbour k clears bit 7 - k of that neighbour's byte.
    DenseSteps& d = denseSteps_;
    d.pixel[0] = d.value[0] = 0;
    d.keep[0] = 0xFF;
    for (unsigned v = 1; v < 256; ++v) {
      const int k = __builtin_ctz(v);
      d.pixel[v] = step[k];
      d.value[v] = valueStep[k];
      d.keep[v] = ~(0x80u >> k) & 0xFFu;
    }
  }
}

void ParticleTracer::MakeNeighbourBytes() {
  const PixelBits& bits = map_->Bits();
  const int64_t stride = bits.Stride();
  const size_t need = static_cast<size_t>(bits.height + 2) * static_cast<size_t>(stride) + 2;
  if (nearSize_ < need) {
    // Zeroed once; after that only the bytes of marked pixels are ever read, and each is
    // written below before the walk starts.
    nearBytes_.reset(new uint8_t[need]());
    nearSize_ = need;
  }
  // Pixel (x, y) is byte y x stride + x after a border row and one byte; the bytes of the
  // unmarked pixels and of the border take the walk's clears and are never read.
  uint8_t* const base = nearBytes_.get() + stride + 1;
  const int rowWords = (bits.width + 63) >> 6;
  const bool eightLanes = eightLanes_ && ProcessorHasAvx2();
  for (int y = 0; y < bits.height; ++y) {
    const uint64_t* const above = bits.Row(y - 1);
    const uint64_t* const row = bits.Row(y);
    const uint64_t* const below = bits.Row(y + 1);
    uint8_t* const out = base + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int w = 0; w < rowWords; ++w) {
      if (row[w] == 0) continue;
      // Bit i of each plane is the neighbour of pixel 64 w + i in that direction (the words
      // before and after a row's words are the border's or the previous row's unused end,
      // which hold no mark).
      auto left = [w](const uint64_t* r) { return (r[w] << 1) | (r[w - 1] >> 63); };
      auto right = [w](const uint64_t* r) { return (r[w] >> 1) | (r[w + 1] << 63); };
      const uint64_t planes[8] = {left(above), above[w], right(above), left(row),
                                  right(row),  left(below), below[w], right(below)};
      if (eightLanes)
        SpreadPlanes8(planes, out + 64 * w);
      else
        SpreadPlanes(planes, out + 64 * w);
    }
  }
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
  if (dense_) {
    TraceDense(p);
    area = static_cast<int64_t>(pixelCount_);
    return true;
  }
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
      // A pixel whose marked neighbours are the one taken now and others joined to it has
      // nothing left to look at when the trace comes back to it (kKeepOnStack), so it is
      // not kept on the stack.
      stack[depth] = p;
      depth += kKeepOnStack[todo];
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

void ParticleTracer::TraceDense(int32_t seed) {
  // Rows of 4096 and 8192 bits (planes 2048 .. 8191 wide, every sensor's here) take the
  // walk with the row's stride as a constant, which leaves the step registers for its sums.
  switch (map_->Bits().shift) {
    case 12: TraceDenseRows<12>(seed); break;
    case 13: TraceDenseRows<13>(seed); break;
    default: TraceDenseRows<0>(seed); break;
  }
}

template <int kShift>
void ParticleTracer::TraceDenseRows(int32_t seed) {
  const PixelBits& bits = map_->Bits();
  const int shift = kShift > 0 ? kShift : bits.shift;
  const int32_t s = int32_t{1} << shift;
  const int32_t columnMask = s - 1;
  const size_t width = static_cast<size_t>(bits.width);
  uint64_t* const work = work_.data() + (bits.Origin() >> 6);
  uint8_t* const nearBytes = nearBytes_.get() + s + 1;
  const DenseSteps* const steps = &denseSteps_;
  int32_t* const stackBottom = stack_.data();
  int32_t* top = stackBottom;
  int32_t* const pixelsBegin = pixels_.data();
  int32_t* pixel = pixelsBegin;
  const float* const values = map_->Map();
  // The walk comes down the plane a row or two at a time; the values two rows below are
  // fetched ahead (a fetch past the plane's end reads nothing).
  const uintptr_t twoRows = 2 * width * sizeof(float);

  float sum = 0.0f;
  // The places' sum as pixel numbers (y x stride + x) beside the columns' sum: the rows' sum
  // is their difference over the stride.
  int64_t sumAt = 0, sumX = 0;
  int32_t minX = std::numeric_limits<int32_t>::max(), maxX = std::numeric_limits<int32_t>::min();
  int32_t last = std::numeric_limits<int32_t>::min();  // the largest pixel number: on the last row
  auto valueOf = [&](int32_t at) {
    return values + static_cast<size_t>(at >> shift) * width + static_cast<size_t>(at & columnMask);
  };
  // A pixel taken (its byte at `q`) leaves its neighbours' bytes (it is neighbour 7 - k of
  // its neighbour k), leaves the work bitmap (for the search of the next blob) and adds its
  // value `v`, in visit order, and its place to the sums.
  auto take = [&](uint8_t* q, const float* v) __attribute__((always_inline)) {
    const int32_t at = static_cast<int32_t>(q - nearBytes);
    // The eight places are worked out from q here, each an offset of one register (made
    // opaque, so that they are not worked out ahead and kept on the thread's stack).
    asm("" : "+r"(q));
    uint8_t* const up = q - s;
    uint8_t* const down = q + s;
    KeepBits(up - 1, 0x7F);
    KeepBits(up, 0xBF);
    KeepBits(up + 1, 0xDF);
    KeepBits(q - 1, 0xEF);
    KeepBits(q + 1, 0xF7);
    KeepBits(down - 1, 0xFB);
    KeepBits(down, 0xFD);
    KeepBits(down + 1, 0xFE);
    work[at >> 6] &= ~(uint64_t{1} << (at & 63));
    *pixel++ = at;
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(v) + twoRows));
    sum += *v;
    const int32_t x = at & columnMask;
    sumAt += at;
    sumX += x;
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    last = std::max(last, at);
  };
  // The same walk as the bitmap's: the first still-marked neighbour in the trace's order,
  // a pixel kept on the stack while it has another not joined to that one. A step reads the
  // next pixel's byte before the pixel it leaves is taken, and drops that pixel's bit from it
  // by hand: the read then never waits on the clears just stored. The walk goes by the
  // pixel's byte; the value's place moves with it.
  uint8_t* q = nearBytes + seed;
  const float* v = valueOf(seed);
  unsigned todo = *q;
  for (;;) {
    // q is not taken yet.
    while (todo != 0) {
      *top = static_cast<int32_t>(q - nearBytes);
      top += kKeepOnStack[todo];
      uint8_t* const next = q + steps->pixel[todo];
      const float* const nextValue = v + steps->value[todo];
      const unsigned nextTodo = static_cast<unsigned>(*next) & steps->keep[todo];
      take(q, v);
      q = next;
      v = nextValue;
      todo = nextTodo;
    }
    take(q, v);
    int32_t p;
    do {
      if (top == stackBottom) goto done;
      p = *--top;
      todo = nearBytes[p];
    } while (todo == 0);
    // p was taken before: one step from it.
    *top = p;
    top += kKeepOnStack[todo];
    q = nearBytes + p + steps->pixel[todo];
    const int32_t at = static_cast<int32_t>(q - nearBytes);
    v = valueOf(at);
    todo = *q;
  }
done:
  pixelCount_ = static_cast<size_t>(pixel - pixelsBegin);
  levelSum_ = sum;
  extent_.sumX = sumX;
  extent_.sumY = (sumAt - sumX) >> shift;
  extent_.minX = minX;
  extent_.maxX = maxX;
  // The first pixel is the blob's first in raster order, so on its smallest row.
  extent_.minY = seed >> shift;
  extent_.maxY = last >> shift;
}

float ParticleTracer::Level() const {
  if (dense_) return levelSum_ / static_cast<float>(pixelCount_);
  // The values in visit order, summed in single precision as the library's trace sums them.
  const PixelBits& bits = map_->Bits();
  const int shift = bits.shift;
  const int32_t columnMask = static_cast<int32_t>(bits.Stride() - 1);
  const size_t width = static_cast<size_t>(bits.width);
  const float* const values = map_->Map();
  auto at = [&](int32_t p) { return values + static_cast<size_t>(p >> shift) * width + static_cast<size_t>(p & columnMask); };
  float sum = 0.0f;
  // The sum is one chain of additions; the values of a large blob are fetched well ahead of
  // it, so that it does not wait on the memory as well.
  constexpr size_t kAhead = 48;
  size_t k = 0;
  if (pixelCount_ > kAhead)
    for (; k < pixelCount_ - kAhead; ++k) {
      __builtin_prefetch(at(pixels_[k + kAhead]));
      sum += *at(pixels_[k]);
    }
  for (; k < pixelCount_; ++k) sum += *at(pixels_[k]);
  return sum / static_cast<float>(pixelCount_);
}

ParticleTracer::Extent ParticleTracer::Measure() const {
  if (dense_) return extent_;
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
