// Raw frames binned to about the picture's size keep their format and colour order: a
// frame made by blowing a small mosaic up by a whole factor bins back to that mosaic
// exactly, in every packed format, at small and full size.
#include "app/session/raw_binner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Format {
  int code, bits, samples, bytes;
};
constexpr Format kFormats[] = {{1, 8, 1, 1}, {6, 10, 4, 5}, {0, 10, 4, 5}, {7, 12, 2, 3}};

// Packs `values` (w x h samples of `f.bits` bits) in the format's layout.
std::vector<uint8_t> Pack(const Format& f, const std::vector<uint16_t>& values, int w, int h) {
  const int low = f.bits - 8;
  std::vector<uint8_t> out(static_cast<size_t>(w) / f.samples * f.bytes * h, 0);
  size_t o = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; x += f.samples, o += f.bytes) {
      for (int s = 0; s < f.samples; ++s) {
        const uint16_t v = values[static_cast<size_t>(y) * w + x + s];
        out[o + s] = static_cast<uint8_t>(v >> low);
        if (f.samples > 1) out[o + f.samples] |= static_cast<uint8_t>((v & ((1 << low) - 1)) << (s * low));
      }
    }
  }
  return out;
}

// A mosaic whose four colours differ and whose cells all differ, its samples below 2^bits.
std::vector<uint16_t> Mosaic(int w, int h, int bits) {
  std::vector<uint16_t> v(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      v[static_cast<size_t>(y) * w + x] =
          static_cast<uint16_t>((x * 37 + y * 101 + (x & 1) * 300 + (y & 1) * 611) % (1 << bits));
  return v;
}

// The mosaic with every colour cell repeated `factor` x `factor` times.
std::vector<uint16_t> BlowUp(const std::vector<uint16_t>& small, int w, int h, int factor) {
  const int W = w * factor, H = h * factor;
  std::vector<uint16_t> big(static_cast<size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int cx = (x / 2) / factor, cy = (y / 2) / factor;
      big[static_cast<size_t>(y) * W + x] = small[static_cast<size_t>(2 * cy + (y & 1)) * w + 2 * cx + (x & 1)];
    }
  return big;
}

void ExpectBinsBack(int bw, int bh, int factor) {
  for (const Format& f : kFormats) {
    const std::vector<uint16_t> small = Mosaic(bw, bh, f.bits);
    const int w = bw * factor, h = bh * factor;
    const std::vector<uint8_t> frame = Pack(f, BlowUp(small, bw, bh, factor), w, h);
    int gotW = 0, gotH = 0;
    ASSERT_TRUE(RawBinner::BinnedSize(f.code, w, h, bw, bh, &gotW, &gotH)) << f.code;
    ASSERT_EQ(gotW, bw);
    ASSERT_EQ(gotH, bh);
    RawBinner binner;
    for (int round = 0; round < 2; ++round) {  // the kept tables give the same result
      const uint8_t* out = binner.Bin(frame.data(), f.code, w, h, bw, bh);
      ASSERT_NE(out, nullptr);
      const std::vector<uint8_t> expected = Pack(f, small, bw, bh);
      ASSERT_EQ(std::vector<uint8_t>(out, out + expected.size()), expected)
          << "format " << f.code << " factor " << factor;
    }
  }
}

TEST(RawBinnerTest, BlownUpMosaicBinsBackExactly) {
  for (int factor : {2, 3, 5}) ExpectBinsBack(8, 6, factor);
}

TEST(RawBinnerTest, FullSizeFrameBinsBackExactly) { ExpectBinsBack(1052, 780, 4); }  // 4208 x 3120

// Averages of unequal samples: one cell of a 2 x 2 factor, each colour from its own samples.
TEST(RawBinnerTest, EachColourIsTheMeanOfItsOwnSamples) {
  const int w = 8, h = 4;  // two output cells of 2 x 2 source cells each, RAW8
  std::vector<uint8_t> frame(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      frame[y * w + x] = static_cast<uint8_t>(((y & 1) * 2 + (x & 1)) * 40 + (x / 2 + y / 2) * 2);
  RawBinner binner;
  const uint8_t* out = binner.Bin(frame.data(), 1, w, h, 4, 2);
  ASSERT_NE(out, nullptr);
  // Output cell 0 means source cells (0,0),(1,0),(0,1),(1,1): offsets 0,2,2,4 -> mean 2.
  const uint8_t expected[8] = {0 + 2, 40 + 2, 0 + 6, 40 + 6, 80 + 2, 120 + 2, 80 + 6, 120 + 6};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(expected, expected + 8));
}

TEST(RawBinnerTest, SizesAndRefusals) {
  struct Case {
    int format, w, h, picW, picH;
    bool binned;
    int bw, bh;
  } cases[] = {
      {6, 4208, 3120, 718, 532, true, 840, 624},    // factor 5, rounded to groups of four
      {6, 4208, 3120, 718, 628, true, 1052, 780},   // the height allows a factor of 4 only
      {7, 4208, 3120, 1400, 1000, true, 1402, 1040},
      {1, 1600, 1200, 800, 600, true, 800, 600},
      {6, 1600, 1200, 801, 600, false, 1600, 1200},  // a factor below 2
      {6, 1602, 1200, 400, 300, false, 1602, 1200},  // a row of part of a group
      {2, 1600, 1200, 400, 300, false, 1600, 1200},  // YUV: not a mosaic
      {3, 1600, 1200, 400, 300, false, 1600, 1200},  // 16-bit samples are not binned
      {6, 1600, 1200, 0, 300, false, 1600, 1200},
  };
  for (const Case& c : cases) {
    int bw = 0, bh = 0;
    EXPECT_EQ(RawBinner::BinnedSize(c.format, c.w, c.h, c.picW, c.picH, &bw, &bh), c.binned) << c.format << " " << c.w;
    EXPECT_EQ(bw, c.bw);
    EXPECT_EQ(bh, c.bh);
  }
  RawBinner binner;
  std::vector<uint8_t> frame(1600 * 1200 * 2);
  EXPECT_EQ(binner.Bin(nullptr, 6, 1600, 1200, 400, 300), nullptr);
  EXPECT_EQ(binner.Bin(frame.data(), 6, 1600, 1200, 402, 300), nullptr);   // part of a group
  EXPECT_EQ(binner.Bin(frame.data(), 6, 1600, 1200, 400, 301), nullptr);   // part of a cell
  EXPECT_EQ(binner.Bin(frame.data(), 6, 1600, 1200, 2000, 300), nullptr);  // larger than the frame
  EXPECT_EQ(binner.Bin(frame.data(), 3, 1600, 1200, 400, 300), nullptr);
}

}  // namespace
