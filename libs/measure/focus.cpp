// Window contrast, best focus code and optical centre of 8-bit grey images.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "ZqFunc.h"

namespace zqfunc {
namespace {

// Guard against a threshold iteration that would not settle; real histograms
// settle within a few dozen rounds.
constexpr int kMaxSplitRounds = 1000;

// 256-bin histogram of a contiguous width x height image.
void GrayHistogram256(const uint8_t* image, int width, int height, uint64_t hist[256]) {
  for (int i = 0; i < 256; ++i) hist[i] = 0;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < n; ++i) ++hist[image[i]];
}

// Lowest level at which the count of pixels at or above it, walking down from
// 255 to 1, first exceeds `percent` percent of the image; 0 when none does.
int BrightThresholdForPercent(const uint8_t* image, int width, int height, int percent) {
  if (!image || width <= 0 || height <= 0) return 0;
  uint64_t hist[256];
  GrayHistogram256(image, width, height, hist);
  const double limit =
      static_cast<double>(static_cast<int64_t>(width) * height * percent) / 100.0;
  uint64_t running = 0;
  for (int level = 255; level >= 1; --level) {
    running += hist[level];
    if (static_cast<double>(running) > limit) return level;
  }
  return 0;
}

// Sums of one class of the split histogram.
struct ClassSums {
  int64_t count = 0;
  int64_t sum = 0;
};

// Converts a double to int32 truncating toward zero, keeping out-of-range and
// not-a-number values defined.
int32_t TruncateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

float PowF(float base, int exponent) {
  if (exponent == 0) return 1.0f;
  if (exponent == 2) return base * base;
  return std::pow(base, static_cast<float>(exponent));
}

}  // namespace
}  // namespace zqfunc

extern "C" ZQFUNC_API double GetMTF_Y(const uint8_t* image, int32_t stride, int32_t reserved,
                                      int32_t rowStart, int32_t rowEnd, int32_t colStart,
                                      int32_t colEnd, int32_t devId) {
  (void)reserved;
  (void)devId;
  if (!image) return 0.0;
  if (rowStart == rowEnd && colStart == colEnd) return 0.0;
  if (rowStart < 0 || rowEnd < 0 || colStart < 0 || colEnd < 0) return 0.0;

  int64_t hist[256] = {};
  int64_t n = 0;
  for (int32_t r = rowStart; r < rowEnd; ++r) {
    const uint8_t* row = image + static_cast<ptrdiff_t>(r) * stride;
    for (int32_t c = colStart; c < colEnd; ++c) ++hist[row[c]];
    if (colEnd > colStart) n += colEnd - colStart;
  }

  // Trim 1 % of the pixels from each end of the histogram.
  const double e = static_cast<double>(n) * 0.01;
  int64_t running = 0;
  for (int level = 0; level < 256; ++level) {
    running += hist[level];
    if (static_cast<double>(running) > e) break;
    hist[level] = 0;
  }
  running = 0;
  for (int level = 255; level >= 0; --level) {
    running += hist[level];
    if (static_cast<double>(running) > e) break;
    hist[level] = 0;
  }

  int64_t total = 0, weighted = 0;
  for (int level = 0; level < 256; ++level) {
    total += hist[level];
    weighted += level * hist[level];
  }
  if (total == 0) return 0.0;

  // Iterative two-class split: the threshold moves to the mean of the two class
  // means until it moves by less than one level.
  double l = static_cast<double>(weighted) / static_cast<double>(total);
  double m = 0.0;
  zqfunc::ClassSums lower, upper;
  for (int round = 0;; ++round) {
    const bool settled = std::fabs(l - m) < 1.0;
    lower = upper = zqfunc::ClassSums{};
    for (int level = 0; level < 256; ++level) {
      zqfunc::ClassSums& cls = level > l ? upper : lower;
      cls.count += hist[level];
      cls.sum += level * hist[level];
    }
    if (lower.count == 0 || upper.count == 0) return 0.0;
    if (settled || round >= zqfunc::kMaxSplitRounds) break;
    m = l;
    l = (static_cast<double>(lower.sum) / static_cast<double>(lower.count) +
         static_cast<double>(upper.sum) / static_cast<double>(upper.count)) *
        0.5;
  }

  // Means of the brightest and darkest two thirds of each class, by whole levels.
  const int64_t u = (2 * upper.count) / 3;
  const int64_t v = (2 * lower.count) / 3;
  int64_t db = 0, cb = 0;
  for (int level = 255; level >= 0 && cb < u; --level) {
    db += level * hist[level];
    cb += hist[level];
  }
  int64_t dd = 0, cd = 0;
  for (int level = 0; level < 256 && cd < v; ++level) {
    dd += level * hist[level];
    cd += hist[level];
  }
  if (cb == 0 || cd == 0) return 0.0;
  const int64_t bright = db / cb;
  const int64_t dark = dd / cd;
  return static_cast<double>(bright - dark) / static_cast<double>(dark + bright);
}

extern "C" ZQFUNC_API int32_t Cal_BestCode(const int32_t* codes, const double* values,
                                           int32_t count, int32_t devId) {
  (void)devId;
  if (!codes || !values || count < 1) return 0;
  try {
    const int n = count - 1;
    // Binomial coefficients C(n, k) in double (32-bit integers overflow from 35
    // samples on), each from the one before: exact while they fit 53 bits.
    std::vector<double> binom(static_cast<size_t>(n) + 1, 1.0);
    for (int k = 1; k <= n; ++k) binom[k] = binom[k - 1] * (n - k + 1) / k;

    float xs[100];
    float ys[100];
    for (int i = 0; i < 100; ++i) {
      const float t = static_cast<float>(i) / 100.0f;
      float x = 0.0f;
      float y = 0.0f;
      for (int k = 0; k <= n; ++k) {
        const float weight = static_cast<float>(binom[k]) * zqfunc::PowF(1.0f - t, n - k) *
                             zqfunc::PowF(t, k);
        x += weight * static_cast<float>(codes[k]);
        y = static_cast<float>(static_cast<double>(y) + static_cast<double>(weight) * values[k]);
      }
      xs[i] = x;
      ys[i] = y;
    }
    // The highest sample wins, a later one on a tie. The search starts at 0; when
    // every sample lies below it, the highest of them is taken all the same.
    int chosen = -1;
    float best = 0.0f;
    for (int i = 0; i < 100; ++i) {
      if (ys[i] >= best) {
        best = ys[i];
        chosen = i;
      }
    }
    if (chosen < 0) {
      best = -std::numeric_limits<float>::infinity();
      for (int i = 0; i < 100; ++i) {
        if (ys[i] >= best) {
          best = ys[i];
          chosen = i;
        }
      }
    }
    if (chosen < 0) return 0;
    return zqfunc::TruncateToInt(static_cast<double>(xs[chosen]) + 0.5);
  } catch (...) {
    return 0;
  }
}

extern "C" ZQFUNC_API int32_t GetOpticalCenter(int32_t* centre, const uint8_t* image,
                                               int32_t width, int32_t height, int32_t percent,
                                               int32_t devId) {
  (void)devId;
  if (!centre) return 0;
  centre[0] = 0;
  centre[1] = 0;
  if (!image || width <= 0 || height <= 0) return 0;
  const int threshold = zqfunc::BrightThresholdForPercent(image, width, height, percent);
  double sumX = 0.0, sumY = 0.0;
  int64_t n = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = image + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
      if (row[x] >= threshold) {
        sumX += x;
        sumY += y;
        ++n;
      }
    }
  }
  if (n == 0) return 0;
  centre[0] = zqfunc::TruncateToInt(sumX / static_cast<double>(n));
  centre[1] = zqfunc::TruncateToInt(sumY / static_cast<double>(n));
  return 0;
}
