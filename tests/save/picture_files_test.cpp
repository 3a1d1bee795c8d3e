// The picture writers read back by an independent reader at widths whose rows need no
// padding (640) and need it (642), the BMP layout itself, and the pixel conversions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "app/save/picture_files.h"
#include "tests/save/read_back.h"

namespace {

// A smooth B, G, R test picture (gradients and a soft disc) that JPEG keeps closely.
std::vector<uint8_t> Picture(int w, int h) {
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bgr[(static_cast<size_t>(y) * w + x) * 3];
      const double r = std::hypot(x - w / 2.0, y - h / 2.0) / (h / 2.0);
      p[0] = static_cast<uint8_t>(255 * x / (w - 1));
      p[1] = static_cast<uint8_t>(255 * y / (h - 1));
      p[2] = static_cast<uint8_t>(r < 1 ? 220 - 120 * r : 100);
    }
  return bgr;
}

// Largest and mean absolute difference between a B, G, R picture and R, G, B bytes.
void Compare(const std::vector<uint8_t>& bgr, const std::vector<uint8_t>& rgb, int* largest, double* mean) {
  *largest = 0;
  double sum = 0;
  for (size_t i = 0; i + 2 < bgr.size(); i += 3)
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(static_cast<int>(bgr[i + c]) - static_cast<int>(rgb[i + 2 - c]));
      *largest = std::max(*largest, d);
      sum += d;
    }
  *mean = sum / static_cast<double>(bgr.size());
}

TEST(PictureFiles, BmpAndJpegReadBackInAnIndependentReader) {
  if (!readback::ReaderAvailable()) GTEST_SKIP() << "python3 with Pillow is not installed";
  testfiles::TempDir dir;
  for (int w : {640, 642}) {
    const int h = 480;
    const auto bgr = Picture(w, h);
    const std::string bmp = dir / ("p" + std::to_string(w) + ".bmp");
    const std::string jpg = dir / ("p" + std::to_string(w) + ".jpg");
    ASSERT_EQ(SaveBmpFile(bmp, bgr.data(), w, h), 1);
    ASSERT_EQ(SaveJpegFile(bgr.data(), w, h, jpg), 1);
    EXPECT_EQ(testfiles::ReadAll(bmp).size(), BmpFileSize(w, h));
    int rw = 0, rh = 0, largest = 0;
    double mean = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(readback::ReadPicture(bmp, &rw, &rh, &rgb)) << bmp;
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    Compare(bgr, rgb, &largest, &mean);
    EXPECT_EQ(largest, 0) << "BMP " << w;
    ASSERT_TRUE(readback::ReadPicture(jpg, &rw, &rh, &rgb)) << jpg;
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    Compare(bgr, rgb, &largest, &mean);
    // Colours in their places (blue and red not exchanged) and close to the picture.
    EXPECT_LT(mean, 2.0) << "JPEG " << w;
    EXPECT_LT(largest, 40) << "JPEG " << w;
  }
}

TEST(PictureFiles, BmpLayoutPadsRowsToFourBytes) {
  testfiles::TempDir dir;
  // 2 pixels wide: rows of 6 bytes padded to 8; the last row comes first.
  const uint8_t bgr[2 * 3 * 3] = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26};
  const std::string path = dir / "two.bmp";
  ASSERT_EQ(SaveBmpFile(path, bgr, 2, 3), 1);
  const std::string f = testfiles::ReadAll(path);
  ASSERT_EQ(f.size(), 54u + 3 * 8);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(f[at])) | static_cast<uint8_t>(f[at + 1]) << 8 |
           static_cast<uint8_t>(f[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(f[at + 3])) << 24;
  };
  EXPECT_EQ(f.substr(0, 2), "BM");
  EXPECT_EQ(u32(2), 78u);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 2u);
  EXPECT_EQ(u32(22), 3u);
  EXPECT_EQ(f[28], 24);
  EXPECT_EQ(static_cast<uint8_t>(f[54]), 21);  // bottom row first
  EXPECT_EQ(static_cast<uint8_t>(f[62]), 11);
  EXPECT_EQ(static_cast<uint8_t>(f[70]), 1);
  EXPECT_EQ(f[60], 0);  // padding
  EXPECT_EQ(f[61], 0);
}

TEST(PictureFiles, FailuresAreToldNotHidden) {
  testfiles::TempDir dir;
  const uint8_t bgr[12] = {};
  std::string error;
  EXPECT_EQ(SaveJpegFile(bgr, 2, 2, dir / "missing/x.jpg", false, &error), 0);
  EXPECT_EQ(error, "can't create file");
  EXPECT_EQ(SaveJpegFile(nullptr, 2, 2, dir / "x.jpg", false, &error), 0);
  EXPECT_EQ(SaveBmpFile(dir / "missing/x.bmp", bgr, 2, 2), 0);
  EXPECT_EQ(WriteRawFile(dir / "missing/x.raw", bgr, 2, 2, 1), 0);
  // Exclusive creation never touches a file that exists.
  const std::string path = dir / "kept.raw";
  testfiles::WriteAll(path, "keep");
  errno = 0;
  EXPECT_EQ(WriteBytesFile(path, bgr, 4, true), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(testfiles::ReadAll(path), "keep");
  EXPECT_EQ(WriteBytesFile(path, bgr, 4, false), 1);
  EXPECT_EQ(testfiles::ReadAll(path).size(), 4u);
  // A read-only picture is kept as it is (root included), whatever writes it.
  const std::string kept = dir / "kept.bmp";
  testfiles::WriteAll(kept, "old picture");
  ASSERT_EQ(chmod(kept.c_str(), 0444), 0);
  error.clear();
  EXPECT_EQ(SaveBmpFile(kept, bgr, 2, 2, false, &error), 0);
  EXPECT_EQ(error, "can't create file");
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(SaveJpegFile(bgr, 2, 2, kept, false, &error), 0);
  EXPECT_EQ(WriteBytesFile(kept, bgr, 4, false), 0);
  EXPECT_EQ(testfiles::ReadAll(kept), "old picture");
}

TEST(PictureFiles, Yuv422ToRgb24) {
  struct Case {
    int order;
    uint8_t bytes[4];
    uint8_t expected[6];  // B, G, R of the two pixels
  } cases[] = {
      {0, {128, 128, 128, 128}, {128, 128, 128, 128, 128, 128}},
      // Y0 100, Y1 200, Cb 90, Cr 160 in each order
      {0, {100, 90, 200, 160}, {34, 90, 144, 134, 190, 244}},
      {1, {100, 160, 200, 90}, {34, 90, 144, 134, 190, 244}},
      {2, {90, 100, 160, 200}, {34, 90, 144, 134, 190, 244}},
      {3, {160, 100, 90, 200}, {34, 90, 144, 134, 190, 244}},
      // clamped at both ends
      {0, {0, 0, 0, 0}, {0, 133, 0, 0, 133, 0}},
      {0, {255, 255, 255, 255}, {255, 124, 255, 255, 124, 255}},
  };
  for (const Case& c : cases) {
    uint8_t rgb[6] = {};
    ASSERT_EQ(Yuv422ToRgb24(c.bytes, rgb, 2, 1, c.order), 1);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), std::vector<uint8_t>(c.expected, c.expected + 6)) << c.order;
  }
  // Two rows of an odd width: the last pixel of a row reads only its own two bytes and
  // nothing is written past the row.
  const uint8_t yuv[2 * 3 * 2] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
  uint8_t rgb[2 * 3 * 3 + 3];
  memset(rgb, 0xEE, sizeof(rgb));
  ASSERT_EQ(Yuv422ToRgb24(yuv, rgb, 3, 2, 0), 1);
  EXPECT_EQ(rgb[0], 128);
  EXPECT_EQ(rgb[18], 0xEE);
  uint8_t out[6];
  EXPECT_EQ(Yuv422ToRgb24(nullptr, out, 2, 1, 0), 0);
  EXPECT_EQ(Yuv422ToRgb24(yuv, out, 2, 1, 4), 0);
}

TEST(PictureFiles, SwapBytes16) {
  uint8_t b[5] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  SwapBytes16(b, b, 5);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{0x34, 0x12, 0x78, 0x56, 0x9A}));
}

}  // namespace
