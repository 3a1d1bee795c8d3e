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

// Packs `values` (one line) the way the sensor sends them: the top 8 bits of each pixel
// in its own byte, the remaining bits of a group gathered in the bytes behind it.
std::vector<uint8_t> PackLine(const std::vector<uint16_t>& values, int bits) {
  std::vector<uint8_t> out;
  const int group = bits == 12 ? 2 : 4, low = bits - 8;
  for (size_t at = 0; at < values.size(); at += group) {
    uint32_t gathered = 0;
    for (int k = 0; k < group; ++k) {
      out.push_back(static_cast<uint8_t>(values[at + k] >> low));
      gathered |= (values[at + k] & ((1u << low) - 1)) << (low * k);
    }
    for (int b = 0; b < low * group / 8; ++b) out.push_back(static_cast<uint8_t>(gathered >> (8 * b)));
  }
  return out;
}

TEST_F(SdkTest, ImageTransformUnpacksEveryRawPacking) {
  struct Case {
    uint32_t type;
    int bits;
  } cases[] = {{6, 10}, {7, 12}, {11, 14}, {1, 8}, {3, 16}};
  constexpr int W = 8, H = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<uint16_t> values(W * H);
    for (int i = 0; i < W * H; ++i) values[i] = static_cast<uint16_t>((i * 2749 + 13) & ((1u << c.bits) - 1));
    std::vector<uint8_t> raw;
    for (int y = 0; y < H; ++y) {
      std::vector<uint16_t> line(values.begin() + y * W, values.begin() + (y + 1) * W);
      std::vector<uint8_t> packed;
      if (c.bits == 8) {
        packed.assign(line.begin(), line.end());
      } else if (c.bits == 16) {
        for (uint16_t v : line) {
          packed.push_back(static_cast<uint8_t>(v));
          packed.push_back(static_cast<uint8_t>(v >> 8));
        }
      } else {
        packed = PackLine(line, c.bits);
      }
      raw.insert(raw.end(), packed.begin(), packed.end());
    }
    ZqImageDesc in{c.type, 0, W, H, raw.data(), static_cast<uint32_t>(raw.size()), 0};
    std::vector<uint8_t> wide(W * H * 2), grey(W * H);
    ZqImageDesc out16{38, 0, 0, 0, wide.data(), static_cast<uint32_t>(wide.size()), 0};
    ZqImageDesc out8{1, 0, 0, 0, grey.data(), static_cast<uint32_t>(grey.size()), 0};
    const ZqRect whole{0, 0, W, H};
    ASSERT_EQ(ImageTransform(&in, &out16, &whole, 1, dev), 1);
    ASSERT_EQ(ImageTransform(&in, &out8, nullptr, 1, dev), 1);
    EXPECT_EQ(out16.width, static_cast<uint32_t>(W));
    EXPECT_EQ(out8.height, static_cast<uint32_t>(H));
    for (int i = 0; i < W * H; ++i) {
      EXPECT_EQ(wide[2 * i] | wide[2 * i + 1] << 8, values[i]) << "pixel " << i;
      EXPECT_EQ(grey[i], values[i] >> (c.bits - 8)) << "pixel " << i;
    }
    // A rectangle that starts inside a packed group and ends inside another: only its pixels,
    // row after row, and the output's size is the rectangle's.
    const ZqRect part{3, 1, 6, 2};
    std::vector<uint8_t> partWide(3 * 2, 0xEE), partGrey(3, 0xEE);
    ZqImageDesc p16{38, 0, 0, 0, partWide.data(), static_cast<uint32_t>(partWide.size()), 0};
    ZqImageDesc p8{1, 0, 0, 0, partGrey.data(), static_cast<uint32_t>(partGrey.size()), 0};
    ASSERT_EQ(ImageTransform(&in, &p16, &part, 1, dev), 1);
    ASSERT_EQ(ImageTransform(&in, &p8, &part, 1, dev), 1);
    EXPECT_EQ(p16.width, 3u);
    EXPECT_EQ(p8.height, 1u);
    for (int x = 0; x < 3; ++x) {
      const uint16_t v = values[W + 3 + x];
      EXPECT_EQ(partWide[2 * x] | partWide[2 * x + 1] << 8, v) << "rectangle pixel " << x;
      EXPECT_EQ(partGrey[x], v >> (c.bits - 8)) << "rectangle pixel " << x;
    }
  }
}

TEST_F(SdkTest, ImageTransformToRgb24AndItsRefusals) {
  constexpr int W = 16, H = 8;
  std::vector<uint8_t> raw(W * H);
  for (int i = 0; i < W * H; ++i) raw[i] = static_cast<uint8_t>(i * 2);
  std::vector<uint8_t> rgb(W * H * 3, 0);
  ZqImageDesc in{1, 0, W, H, raw.data(), static_cast<uint32_t>(raw.size()), 0};
  ZqImageDesc out{32, 0, 0, 0, rgb.data(), static_cast<uint32_t>(rgb.size()), 0};
  ASSERT_EQ(InitDevice(nullptr, W, H, 0, 1, 1, 0, dev), 1);  // the conversion's image set-up
  ASSERT_EQ(ImageTransform(&in, &out, nullptr, 1, dev), 1);
  EXPECT_EQ(out.width, static_cast<uint32_t>(W));
  const auto [lo, hi] = std::minmax_element(rgb.begin(), rgb.end());
  EXPECT_LT(*lo, *hi);

  // A rectangle is cut out of the whole frame's conversion (the mosaic keeps its phase and
  // the border its neighbours), into an output of the rectangle's size.
  const ZqRect part{5, 3, 12, 7};
  std::vector<uint8_t> cut(7 * 4 * 3, 0xEE);
  ZqImageDesc partOut{32, 0, 0, 0, cut.data(), static_cast<uint32_t>(cut.size()), 0};
  ASSERT_EQ(ImageTransform(&in, &partOut, &part, 1, dev), 1);
  EXPECT_EQ(partOut.width, 7u);
  EXPECT_EQ(partOut.height, 4u);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7 * 3; ++x)
      ASSERT_EQ(cut[y * 7 * 3 + x], rgb[((3 + y) * W + 5) * 3 + x]) << "row " << y << " byte " << x;
  ZqImageDesc partSmall = partOut;
  partSmall.size = 7 * 4 * 3 - 1;
  const ZqRect outside{0, 0, W + 1, H}, empty{4, 4, 4, 6}, negative{-1, 0, 4, 4};

  ZqImageDesc small = out;
  small.size = W * H * 3 - 1;
  ZqImageDesc unknown = out;
  unknown.format = 99;
  ZqImageDesc yuv = in;
  yuv.format = 2;
  ZqImageDesc grey{1, 0, 0, 0, rgb.data(), W * H, 0};
  ZqImageDesc shortIn = in;
  shortIn.size = W * H - 1;
  struct Case {
    const char* what;
    int got, want;
  } cases[] = {
      {"output smaller than the rectangle", ImageTransform(&in, &partSmall, &part, 1, dev), ZQ_ERROR_PARAMETER},
      {"rectangle past the frame", ImageTransform(&in, &out, &outside, 1, dev), ZQ_ERROR_PARAMETER},
      {"empty rectangle", ImageTransform(&in, &out, &empty, 1, dev), ZQ_ERROR_PARAMETER},
      {"rectangle left of the frame", ImageTransform(&in, &out, &negative, 1, dev), ZQ_ERROR_PARAMETER},
      {"output too small", ImageTransform(&in, &small, nullptr, 1, dev), ZQ_ERROR_PARAMETER},
      {"unknown target", ImageTransform(&in, &unknown, nullptr, 1, dev), ZQ_ERROR_NOT_SUPPORTED},
      {"YUV to grey", ImageTransform(&yuv, &grey, nullptr, 1, dev), ZQ_ERROR_NOT_SUPPORTED},
      {"input too short", ImageTransform(&shortIn, &grey, nullptr, 1, dev), ZQ_ERROR_PARAMETER},
      {"flag 0", ImageTransform(&in, &out, nullptr, 0, dev), ZQ_ERROR_PARAMETER},
      {"no input", ImageTransform(nullptr, &out, nullptr, 1, dev), ZQ_ERROR_PARAMETER},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
