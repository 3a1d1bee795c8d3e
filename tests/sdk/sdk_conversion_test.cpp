// Conversions the SDK does itself: RGB24 to YUV 4:2:2 as the inverse of the image
// saver's YUV to RGB.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tests/sdk/sdk_fixture.h"

namespace {

// The image saver's YUV 4:2:2 (Y0 Cb Y1 Cr) to RGB24 (B, G, R), as the saver does it.
void SaverYuvToRgb(const uint8_t* yuv, uint8_t* bgr, int pixels) {
  auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (int i = 0; i < pixels; i += 2) {
    const int cb = yuv[2 * i + 1], cr = yuv[2 * i + 3];
    for (int k = 0; k < 2; ++k) {
      const int y = yuv[2 * (i + k)];
      uint8_t* o = bgr + 3 * (i + k);
      o[0] = clamp(((y - 221) * 256 + 443 * cb) >> 8);
      o[1] = clamp(((y + 133) * 256 - 86 * cb - 179 * cr) >> 8);
      o[2] = clamp(((y - 175) * 256 + 351 * cr) >> 8);
    }
  }
}

TEST_F(SdkTest, Rgb24ToYuv422IsTheInverseOfTheImageSaversConversion) {
  // Pairs of equal pixels (the pair shares its chroma): greys, primaries, mixed colours
  // inside the range the saver can give back.
  const uint8_t colours[][3] = {{0, 0, 0},     {255, 255, 255}, {128, 128, 128}, {0, 0, 200},  {0, 180, 0},
                                {200, 0, 0},    {30, 60, 90},    {90, 60, 30},    {17, 200, 99}, {240, 16, 128},
                                {100, 150, 200}, {64, 64, 192}};
  const int n = static_cast<int>(sizeof(colours) / sizeof(colours[0])) * 2;
  std::vector<uint8_t> bgr(static_cast<size_t>(n) * 3), yuv(static_cast<size_t>(n) * 2), back(bgr.size());
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) bgr[3 * i + c] = colours[i / 2][c];
  ASSERT_EQ(RGB24ToYUV422(bgr.data(), yuv.data(), n, 1, dev), 1);
  // Full range: black is Y 0, white Y 255, greys carry no chroma.
  EXPECT_EQ(yuv[0], 0);
  EXPECT_EQ(yuv[4], 255);
  EXPECT_EQ(yuv[9], 128);
  EXPECT_EQ(yuv[11], 128);
  SaverYuvToRgb(yuv.data(), back.data(), n);
  for (int i = 0; i < n * 3; ++i)
    EXPECT_LE(std::abs(int{back[i]} - int{bgr[i]}), 2) << "pixel " << i / 3 << " channel " << i % 3;

  // A full-size frame of grey ramps comes back pixel for pixel.
  constexpr int W = 4208, H = 3120;
  std::vector<uint8_t> frame(static_cast<size_t>(W) * H * 3), out(static_cast<size_t>(W) * H * 2);
  for (size_t p = 0; p < static_cast<size_t>(W) * H; ++p)
    frame[3 * p] = frame[3 * p + 1] = frame[3 * p + 2] = static_cast<uint8_t>(p / 2 + p / W);
  ASSERT_EQ(RGB24ToYUV422(frame.data(), out.data(), W, H, dev), 1);
  std::vector<uint8_t> frameBack(frame.size());
  SaverYuvToRgb(out.data(), frameBack.data(), W * H);
  int worst = 0;
  for (size_t i = 0; i < frame.size(); ++i) worst = std::max(worst, std::abs(int{frameBack[i]} - int{frame[i]}));
  EXPECT_LE(worst, 1);

  EXPECT_EQ(RGB24ToYUV422(bgr.data(), yuv.data(), 3, 1, dev), ZQ_ERROR_PARAMETER) << "odd width";
  EXPECT_EQ(RGB24ToYUV422(nullptr, yuv.data(), 2, 1, dev), ZQ_ERROR_PARAMETER);
}

}  // namespace
