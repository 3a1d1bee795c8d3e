// Frame format helpers: the packed-RAW vectors, partial groups that must not read past
// the source, the RGB24 operations, the focus frame at the image's edges and the field
// merge of frames grabbed in two halves, with small fixtures and at the sensor's full size.
#include "app/session/frame_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kFullW = 4208, kFullH = 3120;

TEST(FrameFormatTest, UnpackVectors) {
  const uint8_t raw12[] = {0xAB, 0xCD, 0xEF};
  uint16_t s12[2] = {};
  UnpackRaw12(raw12, s12, 3);
  EXPECT_EQ(s12[0], 0xABF);
  EXPECT_EQ(s12[1], 0xCDE);

  const uint8_t raw10[] = {0x01, 0x02, 0x03, 0x04, 0xE4};
  uint16_t s10[4] = {};
  UnpackRaw10To16(raw10, s10, 5);
  EXPECT_EQ(s10[0], 4 + 0);
  EXPECT_EQ(s10[1], 8 + 1);
  EXPECT_EQ(s10[2], 12 + 2);
  EXPECT_EQ(s10[3], 16 + 3);

  uint8_t b16[6] = {10, 11, 12, 13, 14, 99};
  EXPECT_EQ(Raw16To8(b16, 5), 6);
  EXPECT_EQ(b16[0], 10);
  EXPECT_EQ(b16[1], 12);
  EXPECT_EQ(b16[2], 14);
  EXPECT_EQ(Raw16To8(b16, 0), 0);
  EXPECT_EQ(Raw16To8(b16, -3), 0);

  uint8_t p10[10] = {1, 2, 3, 4, 0xFF, 5, 6, 7, 8, 0xFF};
  UnpackRaw10To8(p10, 10);
  EXPECT_EQ(std::vector<uint8_t>(p10, p10 + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  uint8_t p12[6] = {1, 2, 0xFF, 3, 4, 0xFF};
  UnpackRaw12To8(p12, 6);
  EXPECT_EQ(std::vector<uint8_t>(p12, p12 + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// A last partial group counts as a whole group, but bytes past the source's end read as 0
// (the source vectors are exactly n bytes, so a read past them shows under ASan).
TEST(FrameFormatTest, PartialGroupsStayInsideTheSource) {
  EXPECT_EQ(Raw10GroupCount(7), 2);
  EXPECT_EQ(Raw12GroupCount(4), 2);
  EXPECT_EQ(Raw10GroupCount(0), 0);

  const std::vector<uint8_t> raw10 = {1, 2, 3, 4, 0, 0x40, 0x41};
  std::vector<uint16_t> s10(8, 0xFFFF);
  UnpackRaw10To16(raw10.data(), s10.data(), static_cast<int>(raw10.size()));
  EXPECT_EQ(s10[4], 4 * 0x40);
  EXPECT_EQ(s10[5], 4 * 0x41);
  EXPECT_EQ(s10[6], 0);
  EXPECT_EQ(s10[7], 0);

  const std::vector<uint8_t> raw12 = {0xAB, 0xCD, 0xEF, 0x12};
  std::vector<uint16_t> s12(4, 0xFFFF);
  UnpackRaw12(raw12.data(), s12.data(), static_cast<int>(raw12.size()));
  EXPECT_EQ(s12[2], 0x120);
  EXPECT_EQ(s12[3], 0);

  std::vector<uint8_t> in8 = {1, 2, 3, 4, 9, 5, 6};
  UnpackRaw10To8(in8.data(), static_cast<int>(in8.size()));
  EXPECT_EQ(in8[4], 5);
  EXPECT_EQ(in8[5], 6);
}

// Full-size frames packed from known samples come back exactly (RAW10 as the sensor sends
// it, RAW12 as the RGB-IR path unpacks it); the RGB888 repack reaches the last pixel.
TEST(FrameFormatTest, FullSizeUnpackAndRepack) {
  const size_t pixels = static_cast<size_t>(kFullW) * kFullH;
  std::vector<uint16_t> want(pixels), got(pixels);
  for (size_t i = 0; i < pixels; ++i) want[i] = static_cast<uint16_t>(((i * 2654435761u) >> 22) & 0x3FF);  // 10 bits
  std::vector<uint8_t> raw10(pixels / 4 * 5);
  for (size_t k = 0; k < pixels / 4; ++k) {
    uint8_t low = 0;
    for (int j = 0; j < 4; ++j) {
      raw10[5 * k + j] = static_cast<uint8_t>(want[4 * k + j] >> 2);
      low |= static_cast<uint8_t>((want[4 * k + j] & 3) << (2 * j));
    }
    raw10[5 * k + 4] = low;
  }
  UnpackRaw10To16(raw10.data(), got.data(), static_cast<int>(raw10.size()));
  EXPECT_TRUE(got == want);

  for (size_t i = 0; i < pixels; ++i) want[i] = static_cast<uint16_t>((i * 40503u) & 0xFFF);  // 12 bits
  std::vector<uint8_t> raw12(pixels / 2 * 3);
  for (size_t k = 0; k < pixels / 2; ++k) {
    raw12[3 * k] = static_cast<uint8_t>(want[2 * k] >> 4);
    raw12[3 * k + 1] = static_cast<uint8_t>(want[2 * k + 1] >> 4);
    raw12[3 * k + 2] = static_cast<uint8_t>((want[2 * k] & 15) | (want[2 * k + 1] & 15) << 4);
  }
  UnpackRaw12(raw12.data(), got.data(), static_cast<int>(raw12.size()));
  EXPECT_TRUE(got == want);

  std::vector<uint8_t> rgb(pixels * 3, 0);
  rgb[rgb.size() - 3] = 0x12;
  rgb[rgb.size() - 2] = 0x34;
  rgb[rgb.size() - 1] = 0x56;
  RepackRgb888(rgb.data(), rgb.size(), rgb.size());
  EXPECT_EQ(rgb[rgb.size() - 3], 0x45);
  EXPECT_EQ(rgb[rgb.size() - 1], 0x12);
}

TEST(FrameFormatTest, RotateFlipGrey) {
  const uint8_t two[6] = {1, 2, 3, 4, 5, 6};  // 2 × 1: P0, P1
  uint8_t rotated[6] = {};
  EXPECT_EQ(Rotate90(two, rotated, 2, 1), 1);
  EXPECT_EQ(std::vector<uint8_t>(rotated, rotated + 6), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
  EXPECT_EQ(Rotate90(nullptr, rotated, 2, 1), 0);

  uint8_t one[3] = {7, 8, 9};
  EXPECT_EQ(FlipRows(one, 3, 1), 1);
  EXPECT_EQ(one[0], 7);
  uint8_t three[3] = {1, 2, 3};  // three rows of one byte
  EXPECT_EQ(FlipRows(three, 1, 3), 1);
  EXPECT_EQ(std::vector<uint8_t>(three, three + 3), (std::vector<uint8_t>{3, 2, 1}));
  EXPECT_EQ(FlipRows(nullptr, 1, 3), 0);

  uint8_t px[6] = {10, 20, 30, 40, 50, 60};
  EXPECT_EQ(GreenToGrey(px, px, 2, 1), 1);
  EXPECT_EQ(std::vector<uint8_t>(px, px + 6), (std::vector<uint8_t>{20, 20, 20, 50, 50, 50}));
  EXPECT_EQ(GreenToGrey(px, nullptr, 2, 1), 0);
}

// Four quarter turns of a full-size frame give the frame back; one turn moves the top
// left pixel to the bottom left.
TEST(FrameFormatTest, RotateFullSize) {
  std::vector<uint8_t> a(static_cast<size_t>(kFullW) * kFullH * 3), b(a.size());
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 7 + i / 4099);
  const std::vector<uint8_t> original = a;
  ASSERT_EQ(Rotate90(a.data(), b.data(), kFullW, kFullH), 1);
  EXPECT_EQ(0, memcmp(&b[static_cast<size_t>(kFullW - 1) * kFullH * 3], &original[0], 3));
  Rotate90(b.data(), a.data(), kFullH, kFullW);
  Rotate90(a.data(), b.data(), kFullW, kFullH);
  Rotate90(b.data(), a.data(), kFullH, kFullW);
  EXPECT_TRUE(a == original);
}

size_t CountWhite(const std::vector<uint8_t>& rgb) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += rgb[i] == 255 && rgb[i + 1] == 255 && rgb[i + 2] == 255;
  return n;
}

TEST(FrameFormatTest, FocusFrameCentredAndClipped) {
  // Centred in a full-size frame: four 6-pixel bands, overlapping 3 × 3 at each corner.
  std::vector<uint8_t> full(static_cast<size_t>(kFullW) * kFullH * 3, 0);
  DrawFocusFrame(full.data(), kFullW, kFullH, kFullW / 2, kFullH / 2);
  EXPECT_EQ(CountWhite(full), 2u * 320 * 6 + 2u * 6 * 240 - 4u * 9);

  // Centres at and beyond the corners of a small image, with guard bytes around it.
  const int w = 100, h = 80;
  for (auto [cx, cy] : {std::pair{0, 0}, {w - 1, h - 1}, {-150, 40}, {50, 200}, {50, 40}}) {
    std::vector<uint8_t> buf(w * h * 3 + 64, 0x11);
    uint8_t* img = buf.data() + 32;
    memset(img, 0, w * h * 3);
    DrawFocusFrame(img, w, h, cx, cy);
    for (int i = 0; i < 32; ++i) {
      EXPECT_EQ(buf[i], 0x11) << cx << "," << cy;
      EXPECT_EQ(buf[buf.size() - 1 - i], 0x11) << cx << "," << cy;
    }
  }
  // The left band of a frame centred at (170, 130) starts at column 7, row 10.
  std::vector<uint8_t> img(200 * 300 * 3, 0);
  DrawFocusFrame(img.data(), 200, 300, 170, 130);
  EXPECT_EQ(img[(10 * 200 + 7) * 3], 255);
  EXPECT_EQ(img[(10 * 200 + 6) * 3], 0);
}

// Two-byte image of w = 2 (row 4 bytes): rows given as {even, odd} byte pairs.
std::vector<uint8_t> TwoByteImage(const std::vector<std::pair<uint8_t, uint8_t>>& rows) {
  std::vector<uint8_t> img;
  for (auto [e, o] : rows) img.insert(img.end(), {e, o, e, o});
  return img;
}

TEST(FrameFormatTest, WeaveAndLineDouble) {
  std::vector<uint8_t> scratch;
  auto img = TwoByteImage({{1, 1}, {2, 2}, {10, 10}, {20, 20}});
  WeaveFields(img.data(), 2, 4, scratch);
  EXPECT_EQ(img, TwoByteImage({{1, 1}, {10, 10}, {2, 2}, {20, 20}}));

  img = TwoByteImage({{10, 10}, {20, 20}, {100, 100}, {200, 200}});
  LineDoubleField(img.data(), 2, 4, scratch);
  // Row 3 (the last odd row) takes the first row of the second field as its lower neighbour.
  EXPECT_EQ(img, TwoByteImage({{10, 10}, {15, 15}, {20, 20}, {60, 60}}));
}

TEST(FrameFormatTest, MergeFieldsClampsItsWeightAndSaturates) {
  std::vector<uint8_t> scratch;
  // Row pair 1 differs far more than the running difference: its weight would be 1.875
  // and row 3 would wrap (200 × 1.875 = 375); kept to the woven image, it stays 200.
  auto img = TwoByteImage({{0, 128}, {0, 0}, {0, 0}, {200, 255}});
  const auto original = img;
  MergeFields(img.data(), 2, 4, scratch);
  EXPECT_EQ(img[12], 200);
  EXPECT_EQ(img[13], 255);
  EXPECT_EQ(std::vector<uint8_t>(img.begin() + 8, img.begin() + 12),
            std::vector<uint8_t>(original.begin() + 4, original.begin() + 8));

  // Fields that differ by less than 23 give a scale of 0: the line-doubled image.
  img = TwoByteImage({{10, 5}, {30, 0}, {50, 0}, {70, 0}});
  auto doubled = img;
  LineDoubleField(doubled.data(), 2, 4, scratch);
  MergeFields(img.data(), 2, 4, scratch);
  EXPECT_EQ(img, doubled);
}

// At full size: where the two fields agree the result is the line-doubled image, exactly.
TEST(FrameFormatTest, MergeFieldsFullSize) {
  const size_t row = kFullW * 2;
  std::vector<uint8_t> img(row * kFullH);
  for (int y = 0; y < kFullH / 2; ++y)
    for (size_t x = 0; x < row; ++x) img[y * row + x] = img[(y + kFullH / 2) * row + x] = (x & 1) ? 250 : y & 0xFF;
  // One bright stripe in the second field's last row pair.
  memset(&img[(kFullH - 1) * row], 0, row);
  auto doubled = img;
  std::vector<uint8_t> scratch;
  LineDoubleField(doubled.data(), kFullW, kFullH, scratch);
  MergeFields(img.data(), kFullW, kFullH, scratch);
  EXPECT_TRUE(std::equal(img.begin(), img.begin() + row * (kFullH - 2), doubled.begin()));
}

TEST(FrameFormatTest, Rgb888RepackStaysInsideCountAndBuffer) {
  std::vector<uint8_t> buf = {0x12, 0x34, 0x56, 0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03};
  RepackRgb888(buf.data(), 7, buf.size());  // groups at 0 and 3 only
  EXPECT_EQ(buf[0], 0x45);                    // 0x34 << 4 | 0x56 >> 4
  EXPECT_EQ(buf[1], 0x63);                    // 0x56 << 4 | 0x34 >> 4
  EXPECT_EQ(buf[2], 0x12);
  EXPECT_EQ(buf[6], 0x01);
  std::vector<uint8_t> exact = {0x12, 0x34, 0x56};
  RepackRgb888(exact.data(), 1000, exact.size());  // a grabbed count beyond the buffer
  EXPECT_EQ(exact[2], 0x12);
  RepackRgb888(exact.data(), 2, exact.size());  // fewer than three bytes: nothing
  EXPECT_EQ(exact[2], 0x12);
}

}  // namespace
