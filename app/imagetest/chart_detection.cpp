#include "app/imagetest/chart_detection.h"

#include <algorithm>
#include <cstdlib>

#include "app/imagetest/mtf_test.h"

SearchArea ChartSearchArea(const CcmTestParams& p, int W, int H) {
  SearchArea a;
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

void AreaMeans(const YuvFrame& f, const SearchArea& a, DetectionScratch& scratch, int* minimum, int* maximum) {
  int mn = 255, mx = 0;
  std::vector<uint8_t>& means = scratch.means;
  means.resize(a.ok ? static_cast<size_t>(a.aw) * a.ah : 0);
  if (a.ok) {
    // Column sums of five rows, kept up to date row by row, then a sliding sum of five
    // columns: the same sums as adding the 25 values of each window.
    const int lb = f.LumaByte();
    const int x0 = a.left - 2, cols = a.aw + 4;
    std::vector<int>& colSum = scratch.columns;
    colSum.assign(static_cast<size_t>(cols), 0);
    for (int y = a.top - 2; y <= a.top + 2; ++y) {
      const uint8_t* row = f.Row(y) + 2 * x0 + lb;
      for (int i = 0; i < cols; ++i) colSum[i] += row[2 * i];
    }
    uint8_t* out = means.data();
    for (int y = a.top; y < a.top + a.ah; ++y) {
      if (y > a.top) {
        const uint8_t* add = f.Row(y + 2) + 2 * x0 + lb;
        const uint8_t* sub = f.Row(y - 3) + 2 * x0 + lb;
        for (int i = 0; i < cols; ++i) colSum[i] += add[2 * i] - sub[2 * i];
      }
      int s = colSum[0] + colSum[1] + colSum[2] + colSum[3] + colSum[4];
      for (int i = 0; i < a.aw; ++i) {
        if (i > 0) s += colSum[i + 4] - colSum[i - 1];
        const int m = s / 25;
        *out++ = static_cast<uint8_t>(m);
        mn = std::min(mn, m);
        mx = std::max(mx, m);
      }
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
  if (!a.ok || mx <= 40) return 0;
  return AreaMTF(f, a) > 15.0f ? 1 : 2;
}

QuickDetection DetectChartQuick(const YuvFrame& f, const CcmTestParams& p, DetectionScratch& scratch) {
  QuickDetection d;
  const SearchArea a = ChartSearchArea(p, f.width, f.height);
  int mn, mx;
  AreaMeans(f, a, scratch, &mn, &mx);
  if (!a.ok || mx < 40) return d;  // class 3
  if (AreaMTF(f, a) <= 25.0f) {
    d.chartClass = 2;
    return d;
  }
  d.chartClass = 1;
  d.offsetChanged = true;
  if (mx < mn + 60) return d;
  int64_t si = 0, sj = 0, count = 0;
  for (int j = 0; j < a.ah; ++j) {
    const uint8_t* row = scratch.means.data() + static_cast<size_t>(j) * a.aw;
    for (int i = 0; i < a.aw; ++i) {
      if (row[i] <= mn + 1) {
        si += i;
        sj += j;
        ++count;
      }
    }
  }
  if (count < 16) return d;
  const int offX = a.left + static_cast<int>(si / count) - a.cx;
  const int offY = a.top + static_cast<int>(sj / count) - a.cy;
  if (std::abs(offX) < a.aw / 2 && std::abs(offY) < a.ah / 2) {
    d.offX = offX;
    d.offY = offY;
    d.offsetFound = true;
  }
  return d;
}
