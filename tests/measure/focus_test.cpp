// GetMTF_Y, Cal_BestCode and GetOpticalCenter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ZqFunc.h"

namespace {

struct Plane {
  int w, h;
  std::vector<uint8_t> px;
  Plane(int width, int height, uint8_t v) : w(width), h(height), px(size_t(width) * height, v) {}
  void Fill(int x0, int y0, int x1, int y1, uint8_t v) {  // inclusive
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) px[size_t(y) * w + x] = v;
  }
};

TEST(GetMTF_Y, Windows) {
  // A window inside a wider image: the rows are `stride` apart.
  Plane img(32, 16, 77);
  img.Fill(4, 2, 13, 11, 10);   // left half of the window
  img.Fill(14, 2, 23, 11, 200); // right half
  struct Case {
    const char* name;
    int rowStart, rowEnd, colStart, colEnd;
    double expected;
  } cases[] = {
      {"half 10, half 200", 2, 12, 4, 24, 190.0 / 210.0},
      {"one grey level", 2, 12, 4, 14, 0.0},
      {"empty window", 5, 5, 9, 9, 0.0},
      {"no rows, some columns", 5, 5, 4, 24, 0.0},
      {"reversed rows", 12, 2, 4, 24, 0.0},
      {"negative start", -1, 12, 4, 24, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(GetMTF_Y(img.px.data(), img.w, 0, c.rowStart, c.rowEnd, c.colStart, c.colEnd, 1),
                c.expected, 1e-12)
        << c.name;
  }
  EXPECT_EQ(GetMTF_Y(nullptr, 32, 0, 0, 10, 0, 10, 1), 0.0);
}

TEST(GetMTF_Y, TrimsOnePercentAtEachEnd) {
  // 200 pixels: 100 at 10, 98 at 200 and 2 at 255. The two bright outliers are
  // within 1 % and are dropped; kept, they would lift the bright mean to 201.
  Plane img(20, 10, 10);
  img.Fill(10, 0, 19, 9, 200);
  img.px[19] = 255;
  img.px[39] = 255;
  EXPECT_NEAR(GetMTF_Y(img.px.data(), 20, 0, 0, 10, 0, 20, 0), 190.0 / 210.0, 1e-12);
  img.px[59] = 255;  // three: no longer within 1 %
  EXPECT_NEAR(GetMTF_Y(img.px.data(), 20, 0, 0, 10, 0, 20, 0), 191.0 / 211.0, 1e-12);
}

TEST(GetMTF_Y, SplitsAtTheMeanOfTheClassMeans) {
  // Three levels: the first threshold (mean 70) puts 60 with the dark class; the
  // next (the mean of the class means 30 and 150 = 90) keeps it there.
  Plane img(30, 10, 0);
  img.Fill(0, 0, 9, 9, 0);
  img.Fill(10, 0, 19, 9, 60);
  img.Fill(20, 0, 29, 9, 150);
  // Dark class 0 and 60 (200 pixels): its darker two thirds (133) take all of
  // level 0 (100) and all of 60 (100) -> D = 30; bright: 66 of level 150 -> 150.
  EXPECT_NEAR(GetMTF_Y(img.px.data(), 30, 0, 0, 10, 0, 30, 0), (150.0 - 30.0) / 180.0, 1e-12);
}

TEST(Cal_BestCode, Curves) {
  {
    const int32_t codes[] = {100, 200};
    const double values[] = {1.0, 2.0};
    EXPECT_EQ(Cal_BestCode(codes, values, 2, 0), 199);  // t = 0.99 is the last sample
  }
  {
    // Flat: every sample ties and the last (t = 0.99) wins.
    const int32_t codes[] = {100, 200, 300};
    const double values[] = {0.0, 0.0, 0.0};
    EXPECT_EQ(Cal_BestCode(codes, values, 3, 0), 298);
  }
  {
    const int32_t codes[] = {0, 50, 100};
    const double values[] = {0.0, 10.0, 0.0};
    EXPECT_EQ(Cal_BestCode(codes, values, 3, 0), 50);
  }
  {
    // Every value below 0: the highest sample is taken all the same.
    const int32_t codes[] = {100, 200};
    const double values[] = {-5.0, -1.0};
    EXPECT_EQ(Cal_BestCode(codes, values, 2, 0), 199);
  }
  {
    const int32_t codes[] = {321};
    const double values[] = {4.0};
    EXPECT_EQ(Cal_BestCode(codes, values, 1, 0), 321);
  }
  const int32_t codes[] = {1, 2};
  const double values[] = {1.0, 2.0};
  EXPECT_EQ(Cal_BestCode(nullptr, values, 2, 0), 0);
  EXPECT_EQ(Cal_BestCode(codes, nullptr, 2, 0), 0);
  EXPECT_EQ(Cal_BestCode(codes, values, 0, 0), 0);
}

TEST(Cal_BestCode, ManySamplesKeepTheirCoefficients) {
  // 40 samples on a straight code line (the curve's code is 390 t) with a
  // symmetric peak in the middle: the best code is near 195. Coefficients such
  // as C(39, 19) do not fit 32 bits.
  std::vector<int32_t> codes(40);
  std::vector<double> values(40);
  for (int k = 0; k < 40; ++k) {
    codes[k] = 10 * k;
    values[k] = 400.0 - (k - 19.5) * (k - 19.5);
  }
  const int32_t best = Cal_BestCode(codes.data(), values.data(), 40, 0);
  EXPECT_GE(best, 190);
  EXPECT_LE(best, 200);
}

TEST(GetOpticalCenter, CentroidOfTheBrightestPart) {
  int32_t centre[2] = {-1, -1};
  {
    // percent 0: the brightest level present.
    Plane img(64, 48, 100);
    img.Fill(5, 5, 12, 9, 200);
    img.Fill(19, 29, 21, 31, 250);
    EXPECT_EQ(GetOpticalCenter(centre, img.px.data(), 64, 48, 0, 0), 0);
    EXPECT_EQ(centre[0], 20);
    EXPECT_EQ(centre[1], 30);
  }
  {
    // A 10 x 10 spot is more than 1 % of 64 x 48 (30.72 pixels).
    Plane img(64, 48, 10);
    img.Fill(40, 8, 49, 17, 255);
    EXPECT_EQ(GetOpticalCenter(centre, img.px.data(), 64, 48, 1, 0), 0);
    EXPECT_EQ(centre[0], 44);  // 44.5 truncated
    EXPECT_EQ(centre[1], 12);
    // 100 %: no level holds more than every pixel; the threshold is 0 and
    // every pixel counts.
    EXPECT_EQ(GetOpticalCenter(centre, img.px.data(), 64, 48, 100, 0), 0);
    EXPECT_EQ(centre[0], 31);
    EXPECT_EQ(centre[1], 23);
  }
  EXPECT_EQ(GetOpticalCenter(centre, nullptr, 64, 48, 1, 0), 0);
  EXPECT_EQ(centre[0], 0);
  EXPECT_EQ(centre[1], 0);
  const uint8_t px[4] = {1, 2, 3, 4};
  centre[0] = centre[1] = 9;
  EXPECT_EQ(GetOpticalCenter(centre, px, 0, 4, 1, 0), 0);
  EXPECT_EQ(centre[0], 0);
  EXPECT_EQ(GetOpticalCenter(nullptr, px, 2, 2, 1, 0), 0);
  // A negative percent leaves no pixel above the threshold: (0, 0).
  centre[0] = centre[1] = 9;
  EXPECT_EQ(GetOpticalCenter(centre, px, 2, 2, -10, 0), 0);
  EXPECT_EQ(centre[0], 0);
}

}  // namespace
