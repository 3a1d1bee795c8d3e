/*
 * Finds which chart the camera sees from the luma of a configured search area. ChartSearchArea
 * turns the percent settings into a pixel area kept clear of the frame edges. AreaMeans fills the
 * scratch with the 5 x 5 luma mean of every area pixel, plus their extremes. Both detectors
 * classify by the brightest mean and by the area's MTF contrast. DetectChartQuick then scans those
 * scratch means for the dark mark, so AreaMeans must fill the same scratch first.
 */
#include "app/imagetest/chart_detection.h"

#include <algorithm>
#include <cstdlib>

#include <emmintrin.h>

#include "app/imagetest/mtf_test.h"

SearchArea ChartSearchArea(const CcmTestParams& p, int W, int H) {
  SearchArea a;
  // The 64-bit product keeps W x percent from overflowing before the division by 100.
  a.aw = static_cast<int>(static_cast<int64_t>(W) * p.Position_Width / 100);
  a.ah = static_cast<int>(static_cast<int64_t>(H) * p.Position_Height / 100);
  a.cx = static_cast<int>(static_cast<int64_t>(W) * p.Position_X / 100);
  a.cy = static_cast<int>(static_cast<int64_t>(H) * p.Position_Y / 100);
  // The means read 2 pixels around the area, so it lies within 8 .. W - 10 (H - 10): an
  // area larger than that is cut to it.
  a.aw = std::min(a.aw, W - 18);
  a.ah = std::min(a.ah, H - 18);
  if (a.aw <= 0 || a.ah <= 0) return a;
  a.left = a.cx - a.aw / 2;
  // Example: W = 100, aw = 82 and cx = 50 give left 9. The first bound (51) keeps it, and the
  // second cuts it to 8. The area then spans 8..89, and its means read columns 6..91.
  if (a.left < 9) a.left = 8;
  a.left = std::min(a.left, W - a.aw / 2 - 8);
  a.left = std::min(a.left, W - a.aw - 10);
  a.top = a.cy - a.ah / 2;
  if (a.top < 9) a.top = 8;
  a.top = std::min(a.top, H - a.ah / 2 - 8);
  a.top = std::min(a.top, H - a.ah - 10);
  a.ok = true;
  return a;
}

namespace {

// The luma of `count` pixels from `row` (two bytes a pixel, luma at `lumaByte`) into
// `out`, sixteen at a time.
void LumaRow(const uint8_t* row, int lumaByte, int count, uint8_t* out) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * i + 16));
    // Luma in the high byte is shifted down and luma in the low byte is masked, so packus yields
    // the 16 luma bytes in order.
    a = lumaByte ? _mm_srli_epi16(a, 8) : _mm_and_si128(a, low);
    b = lumaByte ? _mm_srli_epi16(b, 8) : _mm_and_si128(b, low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
  for (; i < count; ++i) out[i] = row[2 * i + lumaByte];
}

}  // namespace

void AreaMeans(const YuvFrame& f, const SearchArea& a, DetectionScratch& scratch, int* minimum, int* maximum) {
  int mn = 255, mx = 0;
  std::vector<uint8_t>& means = scratch.means;
  means.resize(a.ok ? static_cast<size_t>(a.aw) * a.ah : 0);
  if (a.ok) {
    // Column sums of five rows (at most 1275: 16-bit lanes), kept up to date row by row,
    // then the sum of five neighbouring columns: the same sums as adding the 25 values of
    // each window. The mean s / 25 is (s x 5243) >> 17, exact for s up to 6375.
    const int lb = f.LumaByte();
    const int x0 = a.left - 2, cols = a.aw + 4;
    f.Need(x0, a.top - 2, cols, a.ah + 4);
    std::vector<uint16_t>& colSum = scratch.columns;
    std::vector<uint8_t>& luma = scratch.luma;
    colSum.assign(static_cast<size_t>(cols) + 8, 0);
    luma.resize(2 * static_cast<size_t>(cols));
    uint8_t* add = luma.data();
    uint8_t* sub = luma.data() + cols;
    // The first window's column sums, over rows top - 2 .. top + 2.
    for (int y = a.top - 2; y <= a.top + 2; ++y) {
      LumaRow(f.Row(y) + 2 * x0, lb, cols, add);
      for (int i = 0; i < cols; ++i) colSum[i] = static_cast<uint16_t>(colSum[i] + add[i]);
    }
    const __m128i scale = _mm_set1_epi16(5243);
    uint8_t* out = means.data();
    __m128i lo = _mm_set1_epi16(255), hi = _mm_setzero_si128();
    for (int y = a.top; y < a.top + a.ah; ++y) {
      if (y > a.top) {
        LumaRow(f.Row(y + 2) + 2 * x0, lb, cols, add);
        // Sliding down one row: row y + 2 enters and row y - 3 leaves. That row was added earlier,
        // so the sum cannot go below zero before the cast.
        LumaRow(f.Row(y - 3) + 2 * x0, lb, cols, sub);
        for (int i = 0; i < cols; ++i) colSum[i] = static_cast<uint16_t>(colSum[i] + add[i] - sub[i]);
      }
      const uint16_t* c = colSum.data();
      int i = 0;
      for (; i + 8 <= a.aw; i += 8) {
        __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        for (int k = 1; k < 5; ++k)
          sum = _mm_add_epi16(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i + k)));
        // mulhi gives (s x 5243) >> 16, and the shift takes one more bit; for s = 6375 (all values
        // 255) the result is 255.
        const __m128i m = _mm_srli_epi16(_mm_mulhi_epu16(sum, scale), 1);
        // These are lane minima and maxima; after the last row they are folded together with the
        // scalar tail's values.
        lo = _mm_min_epi16(lo, m);
        hi = _mm_max_epi16(hi, m);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(m, m));
      }
      for (; i < a.aw; ++i) {
        const int m = (c[i] + c[i + 1] + c[i + 2] + c[i + 3] + c[i + 4]) / 25;
        out[i] = static_cast<uint8_t>(m);
        mn = std::min(mn, m);
        mx = std::max(mx, m);
      }
      out += a.aw;
    }
    alignas(16) int16_t l[8], h[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(h), hi);
    for (int k = 0; k < 8; ++k) {
      mn = std::min<int>(mn, l[k]);
      mx = std::max<int>(mx, h[k]);
    }
  }
  *minimum = mn;
  *maximum = mx;
}

namespace {

// The area's contrast by the MTF block rule, measured over the area itself.
float AreaMTF(const YuvFrame& f, const SearchArea& a) {
  return BlockMTF(f, a.left + a.aw / 2, a.top + a.ah / 2, a.aw, a.ah);
}

}  // namespace

int DetectChartSingle(const YuvFrame& f, const CcmTestParams& p, DetectionScratch& scratch) {
  const SearchArea a = ChartSearchArea(p, f.width, f.height);
  int mn, mx;
  AreaMeans(f, a, scratch, &mn, &mx);
  // AreaMeans runs even for an unusable area and then leaves the means empty. A brightest mean of
  // 40 counts as dark here, while the quick detector treats only values below 40 as dark.
  if (!a.ok || mx <= 40) return 0;
  return AreaMTF(f, a) > 15.0f ? 1 : 2;
}

QuickDetection DetectChartQuick(const YuvFrame& f, const CcmTestParams& p, DetectionScratch& scratch) {
  QuickDetection d;
  const SearchArea a = ChartSearchArea(p, f.width, f.height);
  int mn, mx;
  AreaMeans(f, a, scratch, &mn, &mx);
  if (!a.ok || mx < 40) return d;  // class 3
  // In the quick test, a contrast of at most 25 (rather than 15) means the white chart.
  if (AreaMTF(f, a) <= 25.0f) {
    d.chartClass = 2;
    return d;
  }
  d.chartClass = 1;
  d.offsetChanged = true;
  // A spread of less than 60 between the means shows no distinct dark mark, so the class stands
  // with no offset.
  if (mx < mn + 60) return d;
  int64_t si = 0, sj = 0, count = 0;
  for (int j = 0; j < a.ah; ++j) {
    const uint8_t* row = scratch.means.data() + static_cast<size_t>(j) * a.aw;
    for (int i = 0; i < a.aw; ++i) {
      // Means within 1 of the darkest form the mark, and their mean position is its centre; at
      // least 16 such pixels are needed.
      if (row[i] <= mn + 1) {
        si += i;
        sj += j;
        ++count;
      }
    }
  }
  if (count < 16) return d;
  // Example: left = 100, a centroid column of 120 and cx = 200 give offX = 20, which is kept
  // because it is below aw / 2.
  const int offX = a.left + static_cast<int>(si / count) - a.cx;
  const int offY = a.top + static_cast<int>(sj / count) - a.cy;
  if (std::abs(offX) < a.aw / 2 && std::abs(offY) < a.ah / 2) {
    d.offX = offX;
    d.offY = offY;
    d.offsetFound = true;
  }
  return d;
}
