#include "app/imagetest/defects/blemish_test.h"

#include "app/imagetest/luma16.h"

#include <algorithm>
#include <cstdio>

#include <emmintrin.h>

namespace imagetest {
namespace {

constexpr int kBlock = 16;
constexpr int kMinContrast = 6;  // percent; a grid point with no more is passed over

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

namespace {

// Smallest and largest luma of each 8 x 8 cell of one band of 8 rows, for the cells whose
// columns start at x0, x0 + 8, ... (`cells` of them). Eight rows are folded into one by
// byte minimum and maximum, then each cell's eight luma bytes are reduced.
void CellRowMinMax(const YuvFrame& frame, int x0, int y0, int cells, uint8_t* mins, uint8_t* maxs) {
  const size_t stride = static_cast<size_t>(frame.width) * 2;
  const uint8_t* base = frame.data + static_cast<size_t>(y0) * stride + static_cast<size_t>(x0) * 2;
  const __m128i lumaMask = _mm_set1_epi16(0x00FF);
  const bool odd = frame.LumaOffset() == 1;
  for (int c = 0; c < cells; ++c) {
    const uint8_t* p = base + static_cast<size_t>(c) * 16;
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), hi = lo;
    for (int r = 1; r < 8; ++r) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r * stride));
      lo = _mm_min_epu8(lo, v);
      hi = _mm_max_epu8(hi, v);
    }
    // Luma in the low byte of each 16-bit lane.
    lo = odd ? _mm_srli_epi16(lo, 8) : _mm_and_si128(lo, lumaMask);
    hi = odd ? _mm_srli_epi16(hi, 8) : _mm_and_si128(hi, lumaMask);
    lo = _mm_min_epi16(lo, _mm_srli_si128(lo, 8));
    hi = _mm_max_epi16(hi, _mm_srli_si128(hi, 8));
    lo = _mm_min_epi16(lo, _mm_srli_si128(lo, 4));
    hi = _mm_max_epi16(hi, _mm_srli_si128(hi, 4));
    lo = _mm_min_epi16(lo, _mm_srli_si128(lo, 2));
    hi = _mm_max_epi16(hi, _mm_srli_si128(hi, 2));
    mins[c] = static_cast<uint8_t>(_mm_cvtsi128_si32(lo));
    maxs[c] = static_cast<uint8_t>(_mm_cvtsi128_si32(hi));
  }
}

inline int HorizontalSum(__m128i sad) {  // the two 64-bit lanes of a _mm_sad_epu8 result
  return _mm_cvtsi128_si32(sad) + _mm_cvtsi128_si32(_mm_srli_si128(sad, 8));
}

// A spot block of the frame: its first luma byte and the row stride in bytes.
struct BlockView {
  const uint8_t* p;
  size_t stride;
  bool odd;
};

BlockView ViewAt(const YuvFrame& frame, Point corner) {
  const size_t stride = static_cast<size_t>(frame.width) * 2;
  return BlockView{frame.data + static_cast<size_t>(corner.y) * stride + static_cast<size_t>(corner.x) * 2, stride,
                   frame.LumaOffset() == 1};
}

// ByteStats' middle value of a block whose values lie in [least, most]: the mean of the
// values in [lo, hi], `most` when there are none.
int MiddleValue(const BlockView& b, int least, int most) {
  const int lo = (most + 2 * least) / 3, hi = (least + 2 * most) / 3;
  const __m128i vLo = _mm_set1_epi8(static_cast<char>(lo)), vSpan = _mm_set1_epi8(static_cast<char>(hi - lo));
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero, count = zero;
  for (int r = 0; r < kBlock; ++r) {
    const __m128i v = Luma16(b.p + r * b.stride, b.odd ? 1 : 0);
    const __m128i t = _mm_sub_epi8(v, vLo);  // v - lo, wrapping: within [0, hi - lo] exactly inside
    const __m128i in = _mm_cmpeq_epi8(_mm_min_epu8(t, vSpan), t);
    sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_and_si128(v, in), zero));
    count = _mm_sub_epi8(count, in);  // at most 16 a lane
  }
  const int n = HorizontalSum(_mm_sad_epu8(count, zero));
  return n ? HorizontalSum(sum) / n : most;
}

// Whether some value of the block lies in ByteStats' middle range [lo, hi] for a block
// whose values lie in [least, most] (row by row, stopping at the first).
bool AnyMiddleValue(const BlockView& b, int least, int most) {
  const int lo = (most + 2 * least) / 3, hi = (least + 2 * most) / 3;
  const __m128i vLo = _mm_set1_epi8(static_cast<char>(lo)), vSpan = _mm_set1_epi8(static_cast<char>(hi - lo));
  for (int r = 0; r < kBlock; ++r) {
    const __m128i t = _mm_sub_epi8(Luma16(b.p + r * b.stride, b.odd ? 1 : 0), vLo);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, vSpan), t))) return true;
  }
  return false;
}

// Position, in the block, of the first value equal to `value` in reading order; the block
// holds it.
Point FirstOf(const BlockView& b, int value) {
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  for (int r = 0; r < kBlock; ++r) {
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(Luma16(b.p + r * b.stride, b.odd ? 1 : 0), v));
    if (hits) return Point{__builtin_ctz(static_cast<unsigned>(hits)), r};
  }
  return Point{0, 0};
}

inline int CountSum(__m128i counts) {  // 16 byte counters
  return HorizontalSum(_mm_sad_epu8(counts, _mm_setzero_si128()));
}

// Number of the block's values at or above `value` (0..255).
inline int CountAtLeast(const __m128i (&rows)[kBlock], int value) {
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  __m128i n = _mm_setzero_si128();
  for (int r = 0; r < kBlock; ++r) n = _mm_sub_epi8(n, _mm_cmpeq_epi8(_mm_max_epu8(rows[r], v), rows[r]));
  return CountSum(n);
}

// Whether the spot search passes over the spot block around `point` (where the contrast
// test moved it), decided without the full statistics where its values settle it:
//   - the depth (med - min) x 100 / med grows with the median med, so it is below the
//     lesser of the two regions' limits (0 < limit < 100) whenever med lies below the
//     least median that reaches it (or below 50, where the depth is 0); med lies below a
//     value when 129 of the 256 values do;
//   - otherwise the median is found by halving (the least value with 129 values at or
//     below it), the point moves to the first darkest pixel, and its region's limits judge
//     the depth and the dark count (values at or below (med + 2 min) / 3).
// False when the spot may count; the full statistics then decide.
bool SurelyPassedOver(const YuvFrame& frame, Point point, const BlemishParams& p, int leastDepth) {
  const Point corner = ClampBlock(point, kBlock, kBlock, frame.width, frame.height);
  const BlockView b = ViewAt(frame, corner);
  __m128i rows[kBlock];
  __m128i least = _mm_set1_epi8(static_cast<char>(0xFF));
  for (int r = 0; r < kBlock; ++r) {
    rows[r] = Luma16(b.p + r * b.stride, b.odd ? 1 : 0);
    least = _mm_min_epu8(least, rows[r]);
  }
  least = _mm_min_epu8(least, _mm_srli_si128(least, 8));
  least = _mm_min_epu8(least, _mm_srli_si128(least, 4));
  least = _mm_min_epu8(least, _mm_srli_si128(least, 2));
  least = _mm_min_epu8(least, _mm_srli_si128(least, 1));
  const int mn = _mm_cvtsi128_si32(least) & 0xFF;
  // The least med with med x (100 - limit) >= 100 x mn, and at least 50.
  const int need = std::max(50, (100 * mn + (100 - leastDepth) - 1) / (100 - leastDepth));
  if (need > 255 || 256 - CountAtLeast(rows, need) >= 129) return true;
  // need <= med <= 255: the median is the largest value with at least 128 values at or
  // above it.
  int lo = need, hi = 255;
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (CountAtLeast(rows, mid) >= 128)
      lo = mid;
    else
      hi = mid - 1;
  }
  const int med = lo;
  const int depth = (med - mn) * 100 / med;
  Point at = FirstOf(b, mn);
  at = Point{corner.x + at.x, corner.y + at.y};
  const bool inA = InRegionA(at.x, at.y, frame.width, frame.height, p.WOI_Block_A_width, p.WOI_Block_A_height);
  if (depth < (inA ? p.Block_A_Black_Blemish_Depth : p.Block_B_Black_Blemish_Depth)) return true;
  const int darkLimit = (med + 2 * mn) / 3;
  const int dark = 256 - (darkLimit >= 255 ? 0 : CountAtLeast(rows, darkLimit + 1));
  if (dark == 256) return false;  // an 8-bit count of 256 reads 0: left to the full statistics
  return dark < (inA ? p.Block_A_Black_Blemish_Size : p.Block_B_Black_Blemish_Size);
}

// The contrast test of a spot block (middle value m, smallest value least): m at least 50
// and (m - least) x 100 / m above 6, that is the quotient at least 7 (without dividing).
// It grows with m.
inline bool ContrastPasses(int m, int least) { return m >= 50 && (m - least) * 100 >= (kMinContrast + 1) * m; }

}  // namespace

int FindBlemishes(const YuvFrame& frame, const BlemishParams& p, SpotList& spots) {
  spots.count = 0;
  if (!frame.Valid()) return 0;
  const int W = frame.width, H = frame.height;
  // Grid points x = 10, 18, ... below W - 10 have their block at x - 8 (never pulled in
  // from the far edge), so each block is made of the 8 x 8 cells starting at columns
  // 2 + 8k and 2 + 8 (k + 1), and likewise for rows. Min and max are taken once per cell,
  // and a block's are those of its four cells.
  //
  // The contrast's middle value lies between (max + 2 min) / 3 and max, and the contrast
  // grows with it: the block passes when the lower end passes, fails when max fails, and
  // only in between is the middle value summed (or, where even the middle range's top
  // fails, one value found in that range). A passing block's darkest pixel takes the
  // search to the block around it, whose depth is below both regions' limits whenever
  // its median is too low for the lesser one: counted from that block's values alone.
  // What remains (a spot that may count) is measured in full, as the plain form does.
  const int nx = W - 10 > 10 ? (W - 10 - 10 + 7) / 8 : 0;
  const int ny = H - 10 > 10 ? (H - 10 - 10 + 7) / 8 : 0;
  if (nx == 0 || ny == 0) return 0;
  const int leastDepth = std::min(p.Block_A_Black_Blemish_Depth, p.Block_B_Black_Blemish_Depth);
  const bool depthShortcut = leastDepth > 0 && leastDepth < 100;
  constexpr int kMaxCells = kMaxPlaneSide / 8 + 2;
  uint8_t minRows[2][kMaxCells], maxRows[2][kMaxCells];
  const int cells = nx + 1;
  CellRowMinMax(frame, 2, 2, cells, minRows[0], maxRows[0]);
  for (int gy = 0; gy < ny; ++gy) {
    const int y = 10 + 8 * gy;
    const uint8_t* minTop = minRows[gy & 1];
    const uint8_t* maxTop = maxRows[gy & 1];
    uint8_t* minBottom = minRows[(gy + 1) & 1];
    uint8_t* maxBottom = maxRows[(gy + 1) & 1];
    CellRowMinMax(frame, 2, y, cells, minBottom, maxBottom);  // cell row gy + 1 starts at row y
    for (int gx = 0; gx < nx; ++gx) {
      if (spots.count >= SpotList::kCapacity) return spots.count;
      const int least = std::min(std::min(minTop[gx], minTop[gx + 1]), std::min(minBottom[gx], minBottom[gx + 1]));
      const int most = std::max(std::max(maxTop[gx], maxTop[gx + 1]), std::max(maxBottom[gx], maxBottom[gx + 1]));
      if (!ContrastPasses(most, least)) continue;
      const int x = 10 + 8 * gx;
      const Point corner{x - 8, y - 8};
      const BlockView block = ViewAt(frame, corner);
      if (!ContrastPasses((most + 2 * least) / 3, least)) {
        // The middle value is the mean of the values in the middle range, at most its top
        // (least + 2 most) / 3; with no value there it is `most`, which passes.
        if (!ContrastPasses((least + 2 * most) / 3, least)) {
          if (AnyMiddleValue(block, least, most)) continue;
        } else if (!ContrastPasses(MiddleValue(block, least, most), least)) {
          continue;
        }
      }
      if (depthShortcut) {
        const Point at = FirstOf(block, least);
        if (SurelyPassedOver(frame, Point{corner.x + at.x, corner.y + at.y}, p, leastDepth)) continue;
      }
      Point pt{x, y};
      int size = 0;
      if (SpotContrast(frame, pt, size) <= kMinContrast) continue;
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
