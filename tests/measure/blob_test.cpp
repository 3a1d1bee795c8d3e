// Box means, ring contrast and the blob tracer shared by the particle searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include "zqblob.h"

namespace {

// Mean of the image over the window square clipped to the image, in double.
double ClippedMean(const std::vector<uint8_t>& img, int w, int h, int window, int cx, int cy) {
  // Non-positive windows become 1 and even windows grow by one, so 0, -4 and 4 act as 1, 1 and 5.
  // Because the test compares against this reference, BoxMeanFilter must widen windows the same
  // way.
  if (window < 1) window = 1;
  if (window % 2 == 0) ++window;
  const int half = window / 2;
  double sum = 0;
  int n = 0;
  // At the borders the window is clipped, so n shrinks: a corner pixel with window 3 averages only
  // its 2 x 2 neighbourhood. n is never zero because the centre pixel itself is inside.
  for (int y = std::max(0, cy - half); y <= std::min(h - 1, cy + half); ++y)
    for (int x = std::max(0, cx - half); x <= std::min(w - 1, cx + half); ++x) {
      sum += img[static_cast<size_t>(y) * w + x];
      ++n;
    }
  return sum / n;
}

struct BoxCase {
  int w, h, window;
};

TEST(BoxMeanFilter, MatchesTheClippedWindowMean) {
  // The cases include windows wider than the image (31 on 8 x 5), a 1 x 1 image, thin strips both
  // ways, an even window and the windows 0 and -4.
  const BoxCase cases[] = {{17, 9, 1}, {17, 9, 3},  {17, 9, 4},  {40, 30, 31}, {64, 3, 5},
                           {3, 64, 5}, {8, 5, 9},   {1, 1, 3},   {5, 40, 7},   {31, 31, 31},
                           {9, 9, 0},  {12, 7, -4}};
  // The fixed seed makes the random images the same on every run.
  std::mt19937 rng(7);
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " window " << c.window);
    std::vector<uint8_t> img(static_cast<size_t>(c.w) * c.h);
    for (auto& v : img) v = static_cast<uint8_t>(rng() & 0xFF);
    std::vector<float> result, scratch;
    // The filter sizes result itself, one float per pixel. The 2e-3 tolerance allows for its float
    // accumulation against the double reference.
    zqblob::BoxMeanFilter(img.data(), c.w, c.h, c.window, result, scratch);
    ASSERT_EQ(result.size(), img.size());
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        ASSERT_NEAR(result[static_cast<size_t>(y) * c.w + x],
                    ClippedMean(img, c.w, c.h, c.window, x, y), 2e-3)
            << "at " << x << "," << y;
  }
}

TEST(BoxMeanFilter, UniformPlaneIsExactAndGivesZeroContrast) {
  const int w = 64, h = 48;
  std::vector<uint8_t> img(static_cast<size_t>(w) * h, 200);
  std::vector<float> mo, mt, scratch, map;
  // On a constant plane both the 4-window and the 31-window means must come out exactly 200 with
  // no rounding drift. The two maps are then identical, so every contrast value in the map must be
  // exactly 0.
  zqblob::BoxMeanFilter(img.data(), w, h, 4, mo, scratch);
  zqblob::BoxMeanFilter(img.data(), w, h, 31, mt, scratch);
  for (size_t i = 0; i < img.size(); ++i) {
    ASSERT_EQ(mo[i], 200.0f);
    ASSERT_EQ(mt[i], 200.0f);
  }
  zqblob::RingContrastMap(mo, mt, 4, 31, true, 0.0, map);
  EXPECT_EQ(std::count(map.begin(), map.end(), 0.0f), static_cast<long>(map.size()));
}

TEST(RingContrast, DarkerThanTheRingIsPositiveAndNonFiniteCountsAsZero) {
  // Small window 1, large 3: a pixel of 100 whose ring of eight averages 200.
  const float mo = 100.0f;
  // mt is the 3 x 3 mean, (100 + 1600) / 9. The expected 50 matches the ring mean minus the
  // centre, relative to the ring: (200 - 100) / 200 x 100.
  const float mt = (100.0f + 8 * 200.0f) / 9.0f;
  EXPECT_NEAR(zqblob::RingContrast(mo, mt, 1, 3, false), 50.0, 1e-3);
  // A centre of 300 brighter than its ring of 200 gives (200 - 300) / 200 x 100 = -50. The true
  // flag returns the magnitude, 50.
  EXPECT_NEAR(zqblob::RingContrast(300.0f, (300.0f + 1600.0f) / 9.0f, 1, 3, false), -50.0, 1e-3);
  EXPECT_NEAR(zqblob::RingContrast(300.0f, (300.0f + 1600.0f) / 9.0f, 1, 3, true), 50.0, 1e-3);

  // MapValue keeps a value only when it is strictly above the threshold and finite as a float;
  // anything else becomes 0.
  EXPECT_EQ(zqblob::MapValue(5.5, 5.0), 5.5f);
  EXPECT_EQ(zqblob::MapValue(5.0, 5.0), 0.0f);  // strictly above only
  EXPECT_EQ(zqblob::MapValue(-3.0, -5.0), -3.0f);
  EXPECT_EQ(zqblob::MapValue(std::numeric_limits<double>::quiet_NaN(), -1.0), 0.0f);
  EXPECT_EQ(zqblob::MapValue(std::numeric_limits<double>::infinity(), 0.0), 0.0f);
  // 1e300 overflows float, so it is zeroed rather than stored as infinity.
  EXPECT_EQ(zqblob::MapValue(1e300, 0.0), 0.0f);  // beyond float range
  // Zero denominator: o = 1, t = 2, Mt * 4 == Mo * 1 gives an infinite quotient.
  const double f = zqblob::RingContrast(4.0f, 1.0f, 1, 2, true);
  EXPECT_TRUE(std::isinf(f));
  EXPECT_EQ(zqblob::MapValue(f, 0.0), 0.0f);
  // Black plane: 0 / 0.
  EXPECT_EQ(zqblob::MapValue(zqblob::RingContrast(0.0f, 0.0f, 1, 31, true), 0.0), 0.0f);
}

TEST(DownsampleBlocks, CropsToWholeBlocksAndTruncatesTheMean) {
  const int w = 10, h = 7;  // 3 x 2 blocks of 3 x 3; last column and row dropped
  std::vector<uint8_t> img(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(x + 10 * y);
  std::vector<uint8_t> out;
  int ow = 0, oh = 0;
  zqblob::DownsampleBlocks(img.data(), w, h, 3, out, ow, oh);
  ASSERT_EQ(ow, 3);
  ASSERT_EQ(oh, 2);
  // Block (0,0): x 0..2, y 0..2 -> mean 1 + 10 = 11.
  EXPECT_EQ(out[0], 11);
  // Block (1,0) covers x 3..5 and y 0..2, so its mean is 4 + 0 = 14.
  EXPECT_EQ(out[1], 14);
  // Index 5 is block (2,1), covering x 6..8 and y 3..5: mean 7 + 40 = 47.
  EXPECT_EQ(out[5], 6 + 1 + 30 + 10);
  // Truncation: block of values 0 and 1 (mean 4/9).
  std::vector<uint8_t> two(4, 0);
  two[3] = 3;  // 2 x 2 block mean 0.75
  // The block mean 3/4 = 0.75 is truncated to 0, not rounded to 1.
  zqblob::DownsampleBlocks(two.data(), 2, 2, 2, out, ow, oh);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], 0);
  // A block size of 1 is the identity: every pixel is its own block and nothing is cropped.
  zqblob::DownsampleBlocks(img.data(), w, h, 1, out, ow, oh);
  EXPECT_EQ(out, img);
}

// Reference labelling: breadth-first 8-connected groups in raster order of their
// first pixel, with the PodBlob and PogBlob fields computed from scratch.
struct RefBlob {
  int64_t area = 0, sumX = 0, sumY = 0, boundary = 0;
  float levelSum = 0;  // exact for the small integer values the tests use
  // The sentinels let the first pixel set both the minimum and the maximum.
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};

// Breadth-first with a queue, so large blobs need no recursion. A pixel is marked seen when
// queued, so it is never counted twice. Blobs come out in raster order of their first pixel, and
// the test compares the tracer's output index by index against that order.
std::vector<RefBlob> Label(const std::vector<float>& map, int w, int h) {
  std::vector<char> seen(map.size(), 0);
  std::vector<RefBlob> out;
  auto at = [&](int x, int y) { return map[static_cast<size_t>(y) * w + x]; };
  for (int y0 = 0; y0 < h; ++y0)
    for (int x0 = 0; x0 < w; ++x0) {
      if (at(x0, y0) == 0 || seen[static_cast<size_t>(y0) * w + x0]) continue;
      RefBlob b;
      std::deque<std::pair<int, int>> q{{x0, y0}};
      seen[static_cast<size_t>(y0) * w + x0] = 1;
      while (!q.empty()) {
        auto [x, y] = q.front();
        q.pop_front();
        ++b.area;
        b.sumX += x;
        b.sumY += y;
        b.levelSum += at(x, y);
        b.minX = std::min(b.minX, x);
        b.maxX = std::max(b.maxX, x);
        b.minY = std::min(b.minY, y);
        b.maxY = std::max(b.maxY, y);
        // A boundary pixel lies on the image edge or has a zero 4-neighbour; zero diagonals do not
        // count. A filled 3 x 3 therefore has 8 boundary pixels. The edge tests short-circuit
        // first, which keeps every at() call inside the image.
        if (x == 0 || y == 0 || x == w - 1 || y == h - 1 || at(x - 1, y) == 0 ||
            at(x + 1, y) == 0 || at(x, y - 1) == 0 || at(x, y + 1) == 0)
          ++b.boundary;
        // All eight neighbours join a blob, so a diagonal chain is one blob.
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const size_t k = static_cast<size_t>(ny) * w + nx;
            if (map[k] != 0 && !seen[k]) {
              seen[k] = 1;
              q.push_back({nx, ny});
            }
          }
      }
      out.push_back(b);
    }
  return out;
}

// Counts nonzero pixels in the half-open box [minX, maxX) x [minY, maxY), so the box's last row
// and column are skipped. Pixels of other blobs inside the box are counted too. Quadrants are 0
// top-left, 1 top-right, 2 bottom-left and 3 bottom-right; pixels on cx or cy go right or down.
// The result (most - least) / most is 0 when the quadrants are equal, 1 when one quadrant is empty
// and another is not, and 0 when nothing is counted.
double RefFill(const std::vector<float>& map, int w, int cx, int cy, const RefBlob& b) {
  int64_t q[4] = {};
  for (int y = b.minY; y < b.maxY; ++y)
    for (int x = b.minX; x < b.maxX; ++x)
      if (map[static_cast<size_t>(y) * w + x] != 0) ++q[(y < cy ? 0 : 2) + (x < cx ? 0 : 1)];
  const int64_t most = *std::max_element(q, q + 4), least = *std::min_element(q, q + 4);
  return most == 0 ? 0.0 : static_cast<double>(most - least) / most;
}

TEST(BlobTracer, RandomMapsMatchAReferenceLabelling) {
  std::mt19937 rng(12345);
  // Reusing one tracer checks that no state carries over from one map to the next.
  zqblob::BlobTracer tracer;  // reused across maps on purpose
  for (double density : {0.2, 0.45, 0.6, 0.85}) {
    for (int round = 0; round < 4; ++round) {
      const int w = 23 + round * 7, h = 17 + round * 5;
      std::vector<float> map(static_cast<size_t>(w) * h);
      std::uniform_real_distribution<double> u(0, 1);
      // Levels 1 to 3 make the level mean differ between blobs. The densities run from sparse
      // specks to an almost full map.
      for (auto& v : map) v = u(rng) < density ? static_cast<float>(1 + rng() % 3) : 0.0f;
      const std::vector<RefBlob> ref = Label(map, w, h);

      // Each collector gets its own copy because tracing consumes the map.
      std::vector<float> podMap = map, pogMap = map;
      std::vector<PodBlob> pods;
      std::vector<PogBlob> pogs;
      ASSERT_TRUE(tracer.CollectPodBlobs(podMap, w, h, pods));
      ASSERT_TRUE(tracer.CollectPogBlobs(pogMap, w, h, pogs));
      // CollectPodBlobs must leave every traced pixel at zero.
      EXPECT_EQ(std::count(podMap.begin(), podMap.end(), 0.0f), static_cast<long>(podMap.size()));
      ASSERT_EQ(pods.size(), ref.size());
      ASSERT_EQ(pogs.size(), ref.size());
      for (size_t i = 0; i < ref.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "density " << density << " blob " << i);
        const RefBlob& r = ref[i];
        const int dx = r.maxX - r.minX, dy = r.maxY - r.minY;
        EXPECT_EQ(pods[i].area, r.area);
        // The centroid is the integer quotient of the coordinate sums; the sums are non-negative,
        // so it truncates down.
        EXPECT_EQ(pods[i].x, r.sumX / r.area);
        EXPECT_EQ(pods[i].y, r.sumY / r.area);
        EXPECT_EQ(pods[i].level, r.levelSum / static_cast<float>(r.area));
        EXPECT_EQ(pods[i].boundary, r.boundary);
        // Spans of zero count as 1. For example, a horizontal run of 5 pixels has dx 4 and dy 0,
        // giving 4 / 1 = 4.
        EXPECT_EQ(pods[i].aspect, static_cast<double>(dx ? dx : 1) / (dy ? dy : 1));

        EXPECT_EQ(pogs[i].area, r.area);
        EXPECT_EQ(pogs[i].x, pods[i].x);
        EXPECT_EQ(pogs[i].y, pods[i].y);
        // box is ordered minY, maxY, minX, maxX.
        EXPECT_EQ(pogs[i].box[0], r.minY);
        EXPECT_EQ(pogs[i].box[1], r.maxY);
        EXPECT_EQ(pogs[i].box[2], r.minX);
        EXPECT_EQ(pogs[i].box[3], r.maxX);
        // A 5 x 3 box spans (4, 2) and gives |4 - 2| / 4 = 0.5. A single pixel would give 0 / 0,
        // which must come out as NaN.
        if (std::max(dx, dy) == 0)
          EXPECT_TRUE(std::isnan(pogs[i].aspectRatio));
        else
          EXPECT_DOUBLE_EQ(pogs[i].aspectRatio, std::abs(dx - dy) / double(std::max(dx, dy)));
        EXPECT_DOUBLE_EQ(pogs[i].fillRatioCentroid, RefFill(map, w, pods[i].x, pods[i].y, r));
        // The box centre uses integer halves of the spans: a span of 3 puts the centre 1 past the
        // minimum.
        EXPECT_DOUBLE_EQ(pogs[i].fillRatioBoxCentre,
                         RefFill(map, w, r.minX + dx / 2, r.minY + dy / 2, r));
      }
    }
  }
}

// '#' becomes 1 and any other character 0. The width comes from the first row, so every row must
// be at least that long.
std::vector<float> MapFromArt(const std::vector<const char*>& art, int& w, int& h) {
  h = static_cast<int>(art.size());
  w = static_cast<int>(std::string(art[0]).size());
  std::vector<float> map(static_cast<size_t>(w) * h, 0.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (art[y][x] == '#') map[static_cast<size_t>(y) * w + x] = 1.0f;
  return map;
}

TEST(BlobTracer, ShapesThatAreOneBlob) {
  struct Shape {
    const char* name;
    std::vector<const char*> art;
    int area;
    int boundary;
  };
  // These shapes join only late in raster order, only diagonally, or around a hole, yet each must
  // come out as one blob. In one-pixel-wide shapes every pixel is a boundary pixel. The filled 3 x
  // 3 has 8 boundary pixels because its centre has all four neighbours set.
  const Shape shapes[] = {
      {"single pixel", {".....", "..#..", "....."}, 1, 1},
      {"U joined at the bottom", {"#...#", "#...#", "#...#", "#####"}, 11, 11},
      {"annulus", {".....", ".###.", ".#.#.", ".###.", "....."}, 8, 8},
      {"diagonal chain up-left", {"#....", ".#...", "..#..", "...#.", "....#"}, 5, 5},
      {"filled 3x3 inside", {".....", ".###.", ".###.", ".###.", "....."}, 9, 8},
      {"spiral",
       {"#######", "......#", "#####.#", "#...#.#", "#.###.#", "#.....#", "#######"},
       31, 31},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    int w = 0, h = 0;
    std::vector<float> map = MapFromArt(s.art, w, h);
    std::vector<PodBlob> blobs;
    zqblob::BlobTracer tracer;
    ASSERT_TRUE(tracer.CollectPodBlobs(map, w, h, blobs));
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0].area, s.area);
    EXPECT_EQ(blobs[0].boundary, s.boundary);
  }
}

TEST(BlobTracer, LargeBlobDoesNotNeedRecursionAndOversizeMapsAreRefused) {
  const int w = 700, h = 600;
  std::vector<float> map(static_cast<size_t>(w) * h, 2.0f);
  std::vector<PodBlob> blobs;
  zqblob::BlobTracer tracer;
  ASSERT_TRUE(tracer.CollectPodBlobs(map, w, h, blobs));
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].area, w * h);
  // The mean x of the columns 0..699 is 349.5, which truncates to (w - 1) / 2 = 349. The boundary
  // is the outer ring, 2(700 + 600) - 4 = 2596 pixels.
  EXPECT_EQ(blobs[0].x, (w - 1) / 2);
  EXPECT_EQ(blobs[0].boundary, 2 * (w + h) - 4);

  std::vector<float> wide(65536, 1.0f);
  blobs.clear();
  // A single row 65536 wide is refused. The call returns false, adds no blob and leaves the map
  // unchanged; a width of 65535 is still accepted.
  EXPECT_FALSE(tracer.CollectPodBlobs(wide, 65536, 1, blobs));
  EXPECT_TRUE(blobs.empty());
  EXPECT_EQ(wide[0], 1.0f);
  std::vector<float> fits(65535, 1.0f);
  EXPECT_TRUE(tracer.CollectPodBlobs(fits, 65535, 1, blobs));
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].area, 65535);
}

TEST(BlobFillRatio, EmptyQuadrantGivesOneAndSinglePixelGivesZero) {
  int w = 0, h = 0;
  // L-shape: box 0..2 x 0..2, centroid (0, 0), box centre (1, 1).
  std::vector<float> map = MapFromArt({"###", "#..", "#.."}, w, h);
  // The copy is taken before tracing, so the direct BlobFillRatio call sees the original pixels.
  std::vector<float> copy = map;
  std::vector<PogBlob> blobs;
  zqblob::BlobTracer tracer;
  ASSERT_TRUE(tracer.CollectPogBlobs(map, w, h, blobs));
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].fillRatioCentroid, 1.0);
  EXPECT_EQ(blobs[0].fillRatioBoxCentre, 1.0);  // (1,1) quadrant is empty
  EXPECT_EQ(zqblob::BlobFillRatio(copy.data(), w, h, 1, 1, 0, 0, 2, 2), 1.0);

  std::vector<float> dot = MapFromArt({"...", ".#.", "..."}, w, h);
  blobs.clear();
  ASSERT_TRUE(tracer.CollectPogBlobs(dot, w, h, blobs));
  ASSERT_EQ(blobs.size(), 1u);
  // A single pixel has zero spans, so its aspect ratio is 0 / 0 = NaN. Its half-open box is empty,
  // so both fill ratios are 0.
  EXPECT_TRUE(std::isnan(blobs[0].aspectRatio));
  EXPECT_EQ(blobs[0].fillRatioCentroid, 0.0);
  EXPECT_EQ(blobs[0].fillRatioBoxCentre, 0.0);

  // A full 4 x 4 box split in its middle: all quadrants equal.
  std::vector<float> block(16, 1.0f);
  // Split at (2, 2), each quadrant holds 4 pixels, so (4 - 4) / 4 = 0.
  EXPECT_EQ(zqblob::BlobFillRatio(block.data(), 4, 4, 2, 2, 0, 0, 4, 4), 0.0);
}

}  // namespace
