#include "driver/isp/color_ops.h"

#include <gtest/gtest.h>

#include <vector>

#include "isp_test_util.h"

using isptest::Frame;

namespace {

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(ToneTable, ContrastCurveCases) {
  struct Case {
    int x;
    float k;
    int expect;
  } cases[] = {
      {2048, 3.0f, 2048},  // the mid-point stays
      {0, 2.0f, 0},        // clamped below
      {4095, 2.0f, 4095},  // clamped above
      {1024, 0.5f, 1536},  // straight-line stretch toward the middle
      {1000, 1.0f, 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(ContrastCurve(c.x, c.k), c.expect) << c.x << " " << c.k;
}

TEST(ToneTable, NeutralSettingsGiveIdentity) {
  uint8_t lut[256];
  BuildDisplayLut(lut, 1.0f, 1.0f);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(lut[i], i) << i;
}

TEST(ToneTable, GammaAndContrastBendTheCurve) {
  uint8_t brighter[256], steeper[256];
  BuildDisplayLut(brighter, 1.0f, 0.8f);  // gamma below 1 lifts the mid-tones
  BuildDisplayLut(steeper, 1.2f, 1.0f);   // contrast above 1 pushes shadows down
  EXPECT_GT(brighter[64], 64);
  EXPECT_LT(steeper[64], 64);
  EXPECT_GT(steeper[192], 192);
  for (int i = 1; i < 256; ++i) ASSERT_GE(brighter[i], brighter[i - 1]);
  EXPECT_EQ(steeper[0], 0);
  EXPECT_EQ(steeper[255], 255);
}

TEST(ColorMatrix, NeutralSettingsGiveExactIdentity) {
  float m[9];
  BuildColorMatrix(m, kIdentity, 128 * 0.0078125f, 1.0f, 1.0f, 1.0f);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], kIdentity[i]) << i;
}

TEST(ColorMatrix, MatMulMayWriteIntoAnOperand) {
  float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const float b[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};  // swaps the first two columns
  MatMul3x3(a, a, b);
  const float expect[9] = {2, 1, 3, 5, 4, 6, 8, 7, 9};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], expect[i]) << i;
}

TEST(ColorMatrix, GainsScaleTheirRowAndZeroSaturationGivesGrey) {
  float m[9];
  BuildColorMatrix(m, kIdentity, 1.0f, 2.0f, 1.0f, 0.5f);
  EXPECT_FLOAT_EQ(m[0], 2.0f);
  EXPECT_FLOAT_EQ(m[8], 0.5f);
  BuildColorMatrix(m, kIdentity, 0.0f, 1.0f, 1.0f, 1.0f);
  uint8_t px[3] = {10, 200, 90};  // B, G, R
  ApplyMatrixRgb24(1, m, px, 1, 255, 255, 255);
  EXPECT_EQ(px[0], px[1]);
  EXPECT_EQ(px[1], px[2]);
}

TEST(ColorMatrix, RowVectorRuleAndLimits) {
  // m20 = 1 puts blue into the new red, m02 = 1 red into the new blue.
  const float swapRB[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  uint8_t px[6] = {1, 2, 3, 250, 250, 250};
  ApplyMatrixRgb24(2, swapRB, px, 1, 255, 255, 255);
  EXPECT_EQ(px[0], 3);
  EXPECT_EQ(px[1], 2);
  EXPECT_EQ(px[2], 1);
  uint8_t bright[3] = {250, 250, 250};
  ApplyMatrixRgb24(1, kIdentity, bright, 1, 200, 255, 100);
  EXPECT_EQ(bright[0], 100);  // blue limited
  EXPECT_EQ(bright[1], 250);
  EXPECT_EQ(bright[2], 200);  // red limited
}

TEST(ColorMatrix, LargeCoefficientsSaturateInsteadOfWrapping) {
  // 9.0 x 4096 does not fit 16 bits; the coefficient is held at the top of the range.
  const float big[9] = {9, 0, 0, 0, 9, 0, 0, 0, 9};
  uint8_t px[3] = {200, 200, 200};
  ApplyMatrixRgb24(1, big, px, 1, 255, 255, 255);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[2], 255);
}

void FillPixels(Frame& f, size_t n, int stride, uint8_t b, uint8_t g, uint8_t r) {
  for (size_t i = 0; i < n; ++i) {
    f[stride * i] = b;
    f[stride * i + 1] = g;
    f[stride * i + 2] = r;
  }
}

TEST(WhiteBalance, EstimateCases) {
  struct Case {
    const char* name;
    uint8_t b, g, r;
    int stride;
    bool written;
    float gr, gg, gb;
  } cases[] = {
      {"dark frame leaves gains", 0, 1, 1, 3, false, 0, 0, 0},
      {"grey frame", 90, 90, 90, 4, true, 1.0f, 1.0f, 1.0f},
      {"little red", 128, 128, 4, 3, true, 4.0f, 4.0f * 4 / 128, 4.0f * 1 / 32},
      {"little blue", 2, 128, 128, 4, true, 4.0f * 1 / 64, 4.0f * 2 / 128, 4.0f},
      {"warm light", 64, 128, 192, 3, true, 128.0f / 192.0f, 1.0f, 2.0f},
  };
  const int w = 64, h = 64;  // sums reach 4096 only above 1/4 of full scale per pixel
  for (const auto& c : cases) {
    Frame f(static_cast<size_t>(w) * h * c.stride);
    FillPixels(f, static_cast<size_t>(w) * h, c.stride, c.b, c.g, c.r);
    float gr = -1, gg = -1, gb = -1;
    EstimateAwbGains(f.data(), w, h, &gr, &gg, &gb, c.stride == 4);
    if (!c.written) {
      EXPECT_EQ(gr, -1) << c.name;
      continue;
    }
    EXPECT_FLOAT_EQ(gr, c.gr) << c.name;
    EXPECT_FLOAT_EQ(gg, c.gg) << c.name;
    EXPECT_FLOAT_EQ(gb, c.gb) << c.name;
  }
}

TEST(WhiteBalance, LargeBrightFrameDoesNotWrapTheSums) {
  // 20 million pixels at 255 sum past 32 bits; green at half keeps the gains apart.
  const int w = 5000, h = 4000;
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<uint8_t> f(n * 3);
  for (size_t i = 0; i < n; ++i) {
    f[3 * i] = 255;
    f[3 * i + 1] = 128;
    f[3 * i + 2] = 255;
  }
  float gr = 0, gg = 0, gb = 0;
  EstimateAwbGains(f.data(), w, h, &gr, &gg, &gb, 0);
  const float expect = static_cast<float>((n * 128) >> 12) / static_cast<float>((n * 255) >> 12);
  EXPECT_FLOAT_EQ(gr, expect);
  EXPECT_FLOAT_EQ(gg, 1.0f);
  EXPECT_FLOAT_EQ(gb, expect);
}

TEST(YuvConversion, Yuv422AndYuv444Values) {
  // B, G, R: black, red, white, blue.
  const uint8_t rgb[12] = {0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0};
  uint8_t y422[8], y444[12];
  RgbToYuv422(1, rgb, y422, 4);
  RgbToYuv444(2, rgb, y444, 2);
  // Black: Y 16, chroma 128. Red: Y 81 and Cr 239 (odd pixels write Cr).
  const uint8_t expect422[8] = {16, 128, 81, 239, 234, 128, 40, 110};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(y422[i], expect422[i]) << i;
  // Red's Cb uses an arithmetic shift of a negative sum: -1228590 >> 15 is -38.
  const uint8_t expect444[12] = {16, 128, 128, 81, 90, 239, 234, 128, 128, 40, 239, 110};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(y444[i], expect444[i]) << i;
}

TEST(RgbHelpers, MirrorFlipGreyHighByteAndRgb565) {
  uint8_t img[2 * 3 * 3];  // 3 wide, 2 high
  for (int i = 0; i < 18; ++i) img[i] = static_cast<uint8_t>(i);
  MirrorRgb24(3, 2, img);
  const uint8_t mirrored[18] = {6, 7, 8, 3, 4, 5, 0, 1, 2, 15, 16, 17, 12, 13, 14, 9, 10, 11};
  for (int i = 0; i < 18; ++i) ASSERT_EQ(img[i], mirrored[i]);
  FlipRgb24(2, 3, img);
  for (int i = 0; i < 9; ++i) ASSERT_EQ(img[i], mirrored[9 + i]);

  uint8_t grey[3] = {0, 255, 0};
  GreyRgb24(1, grey, 1);
  EXPECT_EQ(grey[0], 143);  // (16425 x 255) >> 15 + 16
  EXPECT_EQ(grey[2], 143);

  const uint8_t raw16[4] = {0xAB, 0x11, 0xCD, 0x22};  // high byte first
  uint8_t high[2];
  Raw16HighByte(2, raw16, high, 1);
  EXPECT_EQ(high[0], 0xAB);
  EXPECT_EQ(high[1], 0xCD);

  const uint8_t rgb565[4] = {0xFF, 0xFF, 0x1F, 0x00};  // white, pure blue
  uint8_t out[6 + 3] = {};
  Rgb565ToRgb24(out, 4, rgb565, 1);
  const uint8_t expect[6] = {0xF8, 0xFC, 0xF8, 0xF8, 0x00, 0x00};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expect[i]) << i;
  // An odd byte count converts whole pixels only.
  uint8_t marker[9];
  std::fill(marker, marker + 9, 0x5A);
  Rgb565ToRgb24(marker, 3, rgb565, 1);
  EXPECT_EQ(marker[3], 0x5A);
}

TEST(RgbHelpers, ApplyLutMapsEveryByte) {
  uint8_t lut[256];
  for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(255 - i);
  uint8_t img[6] = {0, 1, 2, 253, 254, 255};
  ApplyLut(img, 1, lut, 2);
  const uint8_t expect[6] = {255, 254, 253, 2, 1, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(img[i], expect[i]);
}

}  // namespace
