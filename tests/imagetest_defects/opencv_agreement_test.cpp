// The box mean and the 8-connected blob trace checked against OpenCV's box filter and
// connected components, an implementation that shares nothing with ours. Built when
// OpenCV is installed.
#include <gtest/gtest.h>

#ifdef OSTREVO_HAVE_OPENCV
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "app/imagetest/defects/pod_test.h"
#include "libs/measure/blob/zqblob.h"

namespace {

// Each component is reduced to what the tracer's blob records also hold: the raster index of its
// first pixel (used only to order them), its area, its centroid truncated to whole pixels, and its
// bounding box.
struct Component {
  int64_t first = 0;  // raster index of the first pixel
  int area = 0;
  int x = 0, y = 0;   // centroid, truncated
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// OpenCV's 8-connected components of the nonzero values, in raster order of their
// first pixel.
std::vector<Component> OpenCvComponents(const std::vector<float>& map, int w, int h) {
  // Nonzero map values become 1 and zero stays 0, so connectedComponents sees only which pixels
  // are marked, not their contrast values.
  cv::Mat mask(h, w, CV_8U);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mask.at<uint8_t>(y, x) = map[static_cast<size_t>(y) * w + x] != 0.0f;
  cv::Mat labels;
  const int n = cv::connectedComponents(mask, labels, 8, CV_32S);
  // Label 0 is the background, so n labels give n - 1 components, and label l is stored at index l
  // - 1.
  std::vector<Component> c(static_cast<size_t>(std::max(0, n - 1)));
  std::vector<int64_t> sx(c.size()), sy(c.size());
  // A first of -1 marks a component not met yet, so its first raster pixel seeds both its first
  // index and its box.
  for (auto& k : c) k.first = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int l = labels.at<int>(y, x);
      if (l == 0) continue;
      Component& k = c[static_cast<size_t>(l - 1)];
      // minY is never raised after this, because a raster scan meets a component's top row first.
      if (k.first < 0) {
        k.first = static_cast<int64_t>(y) * w + x;
        k.minX = k.maxX = x;
        k.minY = k.maxY = y;
      }
      ++k.area;
      // Coordinate sums are 64-bit so that large components cannot overflow before the division.
      sx[l - 1] += x;
      sy[l - 1] += y;
      k.minX = std::min(k.minX, x);
      k.maxX = std::max(k.maxX, x);
      k.maxY = std::max(k.maxY, y);
    }
  for (size_t i = 0; i < c.size(); ++i) {
    // Integer division truncates, as the tracer's centroid does: x values 3 and 4 over an area of
    // 2 give 3, not 3.5. Every label has at least one pixel, so area is never zero here.
    c[i].x = static_cast<int>(sx[i] / c[i].area);
    c[i].y = static_cast<int>(sy[i] / c[i].area);
  }
  // Sorting by first pixel puts the components in raster order of their first pixels, the order in
  // which the tracer's blobs are compared index by index.
  std::sort(c.begin(), c.end(), [](const Component& a, const Component& b) { return a.first < b.first; });
  return c;
}

// The tracer works on a copy of the map because it takes the map by non-const reference. The
// blob's box is compared as minY, maxY, minX, maxX, in that order.
void ExpectSameBlobs(const std::vector<float>& map, int w, int h, const char* what) {
  const std::vector<Component> want = OpenCvComponents(map, w, h);
  std::vector<float> work = map;
  std::vector<PogBlob> got;
  zqblob::BlobTracer tracer;
  ASSERT_TRUE(tracer.CollectPogBlobs(work, w, h, got));
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].area, want[i].area) << what << " blob " << i;
    EXPECT_EQ(got[i].x, want[i].x) << what << " blob " << i;
    EXPECT_EQ(got[i].y, want[i].y) << what << " blob " << i;
    EXPECT_EQ(got[i].box[0], want[i].minY) << what << " blob " << i;
    EXPECT_EQ(got[i].box[1], want[i].maxY) << what << " blob " << i;
    EXPECT_EQ(got[i].box[2], want[i].minX) << what << " blob " << i;
    EXPECT_EQ(got[i].box[3], want[i].maxX) << what << " blob " << i;
  }
}

// The width comes from the first row, so every row must have the same length. '#' becomes 20 and
// any other character becomes 0; for example "#." gives w = 2 with one marked pixel.
std::vector<float> MapFromRows(const std::vector<const char*>& rows, int& w, int& h) {
  h = static_cast<int>(rows.size());
  w = static_cast<int>(std::strlen(rows[0]));
  std::vector<float> m(static_cast<size_t>(w) * h, 0.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m[static_cast<size_t>(y) * w + x] = rows[y][x] == '#' ? 20.0f : 0.0f;
  return m;
}

}  // namespace

TEST(OpenCvAgreement, NonConvexShapesAreOneBlobEach) {
  // The 18 x 18 square ring (68 pixels), a round annulus, a U joined only at the bottom,
  // a spiral and a comb: shapes where a trace that resumes a pushed pixel's search at its
  // parent's direction splits connected pixels into several blobs.
  const int w = 64, h = 64;
  std::vector<float> map(static_cast<size_t>(w) * h, 0.0f);
  auto set = [&](int x, int y) { map[static_cast<size_t>(y) * w + x] = 15.0f; };
  // Each side covers 18 pixels from 2 to 19, and the four sides share their corners, so the ring
  // has 4 * 18 - 4 = 68 pixels.
  for (int i = 0; i < 18; ++i) {
    set(2 + i, 2);
    set(2 + i, 19);
    set(2, 2 + i);
    set(19, 2 + i);
  }
  int ring = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Pixels between 7.5 and 9 from (44, 14) form an annulus centred there.
      const double d = std::hypot(x - 44.0, y - 14.0);
      if (d >= 7.5 && d <= 9.0) {
        set(x, y);
        ++ring;
      }
    }
  // The two arms meet only through the bottom row at y = 50.
  for (int y = 30; y < 50; ++y) set(4, y), set(14, y);
  for (int x = 4; x <= 14; ++x) set(x, 50);
  // Spiral arms by steps.
  int x = 40, y = 40, len = 1, dir = 0;
  const int dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
  // Arms grow 1, 3, 5 and so on up to 17, turning right, down, left, up. Stepping stops once x or
  // y leaves the open range 24 to 63, so the spiral stays inside the map.
  while (len < 18) {
    for (int s = 0; s < len && x > 24 && x < 63 && y > 24 && y < 63; ++s) {
      x += dx[dir];
      y += dy[dir];
      set(x, y);
    }
    dir = (dir + 1) & 3;
    len += 2;
  }
  ExpectSameBlobs(map, w, h, "shapes");

  // The square ring alone: one blob of all 68 pixels.
  std::vector<float> square(static_cast<size_t>(w) * h, 0.0f);
  for (int i = 0; i < 18; ++i)
    for (auto [px, py] : {std::pair{2 + i, 2}, std::pair{2 + i, 19}, std::pair{2, 2 + i}, std::pair{19, 2 + i}})
      square[static_cast<size_t>(py) * w + px] = 15.0f;
  std::vector<PodBlob> blobs;
  zqblob::BlobTracer tracer;
  ASSERT_TRUE(tracer.CollectPodBlobs(square, w, h, blobs));
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].area, 68);
  // The annulus must be large enough to be a real ring rather than a few scattered pixels.
  EXPECT_GT(ring, 40);

  int rw = 0, rh = 0;
  // Many of these pixels touch only at corners, so they join only under 8-connectivity.
  const std::vector<float> diag = MapFromRows({"#.#.#.#.", ".#.#.#.#", "#.#.#.#.", "........", "##..##..",
                                               ".#..#...", "..##..##"},
                                              rw, rh);
  ExpectSameBlobs(diag, rw, rh, "diagonals");
}

TEST(OpenCvAgreement, RandomMapsLabelTheSame) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    const int w = 20 + static_cast<int>(rng() % 100), h = 10 + static_cast<int>(rng() % 80);
    // The density runs from 0.2 to 0.69 across rounds, so both sparse and nearly joined maps
    // occur.
    const double density = 0.2 + 0.5 * (rng() % 100) / 100.0;
    std::vector<float> map(static_cast<size_t>(w) * h);
    for (float& v : map) v = (rng() % 1000) < density * 1000 ? 1.0f + (rng() % 50) : 0.0f;
    ExpectSameBlobs(map, w, h, "random");
  }
}

TEST(OpenCvAgreement, BoxMeanEqualsTheInsideMeanIncludingWindowsWiderThanThePlane) {
  std::mt19937 rng(5);
  // 160 x 120 is the large POG class's reduced VGA plane, whose default window of 137
  // covers it from every pixel.
  for (auto [w, h] : {std::pair{160, 120}, std::pair{97, 61}}) {
    std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
    for (uint8_t& v : plane) v = static_cast<uint8_t>(100 + rng() % 120);
    cv::Mat src(h, w, CV_8U, plane.data());
    cv::Mat srcD, ones(h, w, CV_64F, cv::Scalar(1.0));
    src.convertTo(srcD, CV_64F);
    for (int window : {1, 5, 9, 31, 87, 137, 301}) {
      // An even window is raised to the next odd size, for example 30 to 31; every size listed
      // here is already odd.
      const int odd = window | 1;
      cv::Mat sum, count;
      // An unnormalised filter with a zero border gives the sum of the pixels inside the plane.
      // The same filter over ones gives how many pixels that is, so their ratio is the mean over
      // the part of the window inside the plane.
      cv::boxFilter(srcD, sum, CV_64F, cv::Size(odd, odd), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
      cv::boxFilter(ones, count, CV_64F, cv::Size(odd, odd), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
      std::vector<float> mean, scratch;
      zqblob::BoxMeanFilter(plane.data(), w, h, window, mean, scratch);
      double worst = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          worst = std::max(worst, std::fabs(mean[static_cast<size_t>(y) * w + x] -
                                            sum.at<double>(y, x) / count.at<double>(y, x)));
      // The tolerance absorbs float rounding in the library's mean.
      EXPECT_LT(worst, 0.01) << w << "x" << h << " window " << window;
    }
  }
}

TEST(OpenCvAgreement, PodSearchFindsTheParticlesOpenCvLabels) {
  // Particles of several shapes on a flat plane, well above the threshold so that the
  // float means cannot move a pixel across it; OpenCV labels the same contrast map.
  const int w = 320, h = 240;
  std::vector<uint8_t> plane(static_cast<size_t>(w) * h, 200);
  auto dark = [&](int x, int y) { plane[static_cast<size_t>(y) * w + x] = 90; };
  for (int i = 0; i < 18; ++i) dark(40 + i, 40), dark(40 + i, 57), dark(40, 40 + i), dark(57, 40 + i);
  for (int y = 100; y < 106; ++y)
    for (int x = 100; x < 106; ++x) dark(x, y);
  for (int k = 0; k < 10; ++k) dark(200 + k, 150 + k), dark(201 + k, 150 + k);
  for (int y = 180; y < 200; ++y) dark(260, y), dark(270, y);
  for (int x = 260; x <= 270; ++x) dark(x, 200);
  imagetest::PodParams p;
  p.POD_iNum = 1;
  p.POD_ThresFilter = 0;
  imagetest::PodTest pod;
  const char* error = nullptr;
  const int kept = pod.RunOnPlane(plane.data(), w, h, p, &error);
  ASSERT_EQ(error, nullptr);

  cv::Mat src(h, w, CV_8U, plane.data()), srcD, ones(h, w, CV_64F, cv::Scalar(1.0));
  src.convertTo(srcD, CV_64F);
  cv::Mat sumB, countB;
  // The map below takes the pixel itself as the small mean and a 31-wide window as the large one.
  // It matches the search only while these are PodParams' defaults.
  cv::boxFilter(srcD, sumB, CV_64F, cv::Size(31, 31), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
  cv::boxFilter(ones, countB, CV_64F, cv::Size(31, 31), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
  std::vector<float> map(static_cast<size_t>(w) * h, 0.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double mo = plane[static_cast<size_t>(y) * w + x];
      const double mt = sumB.at<double>(y, x) / countB.at<double>(y, x);
      // The ring mean is the large window's sum minus the pixel, over 960 pixels. For a lone 90 in
      // a flat 200 field, the ring mean is 200 and f = |100 - 100 * 90 / 200| = 55.
      const double f = std::fabs(100.0 - 100.0 * mo * (31.0 * 31 - 1) / (mt * 31 * 31 - mo));
      if (f > p.POD_Thres) map[static_cast<size_t>(y) * w + x] = static_cast<float>(f);
    }
  const std::vector<Component> want = OpenCvComponents(map, w, h);
  ASSERT_EQ(kept, static_cast<int>(want.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(pod.Kept()[i].area, want[i].area) << i;
    EXPECT_EQ(pod.Kept()[i].x, want[i].x) << i;
    EXPECT_EQ(pod.Kept()[i].y, want[i].y) << i;
  }
  // The square ring's first pixel, at (40, 40), comes first in raster order, so it is record 0.
  EXPECT_EQ(pod.Kept()[0].area, 68) << "the square ring is one particle";
}

#else
TEST(OpenCvAgreement, NeedsOpenCv) { GTEST_SKIP() << "OpenCV is not installed"; }
#endif
