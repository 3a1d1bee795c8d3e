// The recorder's BGR to I420 conversion: the SIMD kernels give the scalar kernel's bytes at
// the sensor's full size and on small sizes that leave tails after the vector steps, with
// padded rows on both sides; the formula's anchors (black, white, primaries); libswscale's
// box-filtered conversion within one level; bad arguments refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "app/record/bgr_to_i420.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// Every byte value, seeded (noise is what makes rounding and pair sums differ).
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t s = seed * 2654435761u + 7;
  for (auto& b : v) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    b = static_cast<uint8_t>(s >> 11);
  }
  return v;
}

// An I420 image with `pad` spare bytes at the end of each row, filled with a marker so that
// a write past a row's end shows.
struct Image420 {
  static constexpr uint8_t kMarker = 0xA5;
  Image420(int w, int h, int pad)
      : w(w), h(h), strideY(w + pad), strideC(w / 2 + pad),
        bytes(static_cast<size_t>(strideY) * h + 2 * static_cast<size_t>(strideC) * (h / 2), kMarker) {}
  I420Planes Planes() {
    uint8_t* y = bytes.data();
    uint8_t* u = y + static_cast<size_t>(strideY) * h;
    uint8_t* v = u + static_cast<size_t>(strideC) * (h / 2);
    return {y, u, v, strideY, strideC, strideC};
  }
  int w, h, strideY, strideC;
  std::vector<uint8_t> bytes;
};

struct Size {
  int w, h, srcPad;  // srcPad: spare bytes after each source row (an odd last column, say)
};
void PrintTo(const Size& s, std::ostream* os) { *os << s.w << " x " << s.h << " +" << s.srcPad; }

class BgrToI420Kernels : public ::testing::TestWithParam<Size> {};

TEST_P(BgrToI420Kernels, SseAndAvxGiveTheScalarBytesAndWriteNothingOutsideTheFrame) {
  const Size s = GetParam();
  const int srcStride = 3 * s.w + s.srcPad;
  const std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(srcStride) * s.h, s.w * 31 + s.h);
  Image420 ref(s.w, s.h, 5);
  ASSERT_TRUE(BgrToI420::Convert(src.data(), srcStride, s.w, s.h, ref.Planes(), BgrToI420Kernel::kScalar));
  // The padding keeps its marker, so the comparisons below also check the vector kernels'.
  for (int y = 0; y < s.h; ++y)
    for (int x = s.w; x < ref.strideY; ++x) ASSERT_EQ(ref.bytes[static_cast<size_t>(y) * ref.strideY + x], Image420::kMarker);
  for (BgrToI420Kernel k : {BgrToI420Kernel::kSse2, BgrToI420Kernel::kAvx2}) {
    Image420 out(s.w, s.h, 5);
    ASSERT_TRUE(BgrToI420::Convert(src.data(), srcStride, s.w, s.h, out.Planes(), k));
    if (out.bytes == ref.bytes) continue;
    size_t i = 0;
    while (out.bytes[i] == ref.bytes[i]) ++i;
    FAIL() << BgrToI420::Name(k) << " differs from the scalar kernel at byte " << i << " of " << s.w << " x " << s.h
           << ": " << int(out.bytes[i]) << " vs " << int(ref.bytes[i]);
  }
  // The same picture stored bottom-up and read from its last row with a negative stride
  // gives the same bytes, in every kernel.
  std::vector<uint8_t> upsideDown(src.size());
  for (int y = 0; y < s.h; ++y)
    std::copy(src.begin() + static_cast<ptrdiff_t>(y) * srcStride, src.begin() + static_cast<ptrdiff_t>(y + 1) * srcStride,
              upsideDown.begin() + static_cast<ptrdiff_t>(s.h - 1 - y) * srcStride);
  for (BgrToI420Kernel k : {BgrToI420Kernel::kScalar, BgrToI420Kernel::kSse2, BgrToI420Kernel::kAvx2}) {
    Image420 out(s.w, s.h, 5);
    ASSERT_TRUE(BgrToI420::Convert(upsideDown.data() + static_cast<ptrdiff_t>(s.h - 1) * srcStride, -srcStride, s.w,
                                   s.h, out.Planes(), k));
    EXPECT_TRUE(out.bytes == ref.bytes) << BgrToI420::Name(k) << " read bottom-up differs";
  }
}

// Full size; 1080p; widths below one vector step, one step plus a tail, several steps plus
// a tail; the even part of an odd frame (its last column and row left out).
INSTANTIATE_TEST_SUITE_P(Sizes, BgrToI420Kernels,
                         ::testing::Values(Size{4208, 3120, 0}, Size{1920, 1080, 0}, Size{2, 2, 0}, Size{14, 2, 0},
                                           Size{18, 6, 0}, Size{34, 4, 9}, Size{62, 10, 0}, Size{98, 8, 3}),
                         [](const auto& info) {
                           return std::to_string(info.param.w) + "x" + std::to_string(info.param.h) + "pad" +
                                  std::to_string(info.param.srcPad);
                         });

TEST(BgrToI420, FlatColoursGiveBt601LimitedRange) {
  struct Case {
    const char* name;
    uint8_t b, g, r;
    int y, u, v;
  };
  const Case cases[] = {
      {"black", 0, 0, 0, 16, 128, 128},   {"white", 255, 255, 255, 235, 128, 128},
      {"red", 0, 0, 255, 82, 90, 240},    {"green", 0, 255, 0, 144, 54, 34},
      {"blue", 255, 0, 0, 41, 240, 110},  {"grey", 128, 128, 128, 126, 128, 128},
  };
  for (const Case& c : cases) {
    // 40 x 2: one AVX2 step and an SSE2 tail, all of one colour.
    std::vector<uint8_t> src;
    for (int i = 0; i < 80; ++i) src.insert(src.end(), {c.b, c.g, c.r});
    for (BgrToI420Kernel k : {BgrToI420Kernel::kScalar, BgrToI420Kernel::kSse2, BgrToI420Kernel::kAvx2}) {
      Image420 out(40, 2, 0);
      ASSERT_TRUE(BgrToI420::Convert(src.data(), 120, 40, 2, out.Planes(), k));
      const I420Planes p = out.Planes();
      for (int x = 0; x < 40; ++x) {
        ASSERT_EQ(p.y[x], c.y) << c.name << " " << BgrToI420::Name(k);
        ASSERT_EQ(p.y[40 + x], c.y) << c.name << " " << BgrToI420::Name(k);
      }
      for (int x = 0; x < 20; ++x) {
        ASSERT_EQ(p.u[x], c.u) << c.name << " " << BgrToI420::Name(k);
        ASSERT_EQ(p.v[x], c.v) << c.name << " " << BgrToI420::Name(k);
      }
    }
  }
}

TEST(BgrToI420, ChromaIsTheBlockAverageNotOnePixel) {
  // First block black and white crosswise: grey chroma, luma 16 and 235. Second block red
  // and blue over two blacks.
  std::vector<uint8_t> src = {0, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 0};  // black, white | red, black
  src.insert(src.end(), {255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0});      // white, black | blue, black
  Image420 out(4, 2, 0);
  ASSERT_TRUE(BgrToI420::Convert(src.data(), 12, 4, 2, out.Planes(), BgrToI420Kernel::kScalar));
  const I420Planes p = out.Planes();
  EXPECT_EQ(p.y[0], 16);
  EXPECT_EQ(p.y[1], 235);
  EXPECT_EQ(p.u[0], 128);
  EXPECT_EQ(p.v[0], 128);
  // Red, blue and two blacks: (R, G, B) sums (255, 0, 255).
  EXPECT_EQ(p.u[1], ((-38 * 255 + 112 * 255 + 512) >> 10) + 128);
  EXPECT_EQ(p.v[1], ((112 * 255 - 18 * 255 + 512) >> 10) + 128);
}

// libswscale's conversion with a 2 x 2 box for the chroma and exact rounding: the same
// formula with 15-bit coefficients, so every sample within one level of ours. At full size,
// and on the even part of a small odd frame (its last column and row left out, as the
// recorder does).
TEST(BgrToI420, WithinOneLevelOfLibswscalesBoxFilteredConversion) {
  for (const Size s : {Size{4208, 3120, 0}, Size{46, 10, 3}}) {
    const int srcStride = 3 * s.w + s.srcPad, srcRows = s.h + (s.srcPad ? 1 : 0);
    // A chart-like picture: ramps in each channel, with noise on top.
    std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(srcStride) * srcRows, 5);
    for (int y = 0; y < srcRows; ++y)
      for (int x = 0; x < srcStride; ++x) {
        uint8_t& b = src[static_cast<size_t>(y) * srcStride + x];
        const int c = x % 3;
        b = static_cast<uint8_t>(std::clamp((x / 3 * 255 / s.w + (c + 1) * y * 60 / s.h) % 256 + b % 17 - 8, 0, 255));
      }
    Image420 ours(s.w, s.h, 0), theirs(s.w, s.h, 0);
    ASSERT_TRUE(BgrToI420::Convert(src.data(), srcStride, s.w, s.h, ours.Planes()));
    SwsContext* sws = sws_getContext(s.w, s.h, AV_PIX_FMT_BGR24, s.w, s.h, AV_PIX_FMT_YUV420P,
                                     SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    const I420Planes p = theirs.Planes();
    const uint8_t* in[1] = {src.data()};
    const int inStride[1] = {srcStride};
    uint8_t* out[3] = {p.y, p.u, p.v};
    const int outStride[3] = {p.strideY, p.strideU, p.strideV};
    sws_scale(sws, in, inStride, 0, s.h, out, outStride);
    sws_freeContext(sws);
    int worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < ours.bytes.size(); ++i) {
      const int d = std::abs(ours.bytes[i] - theirs.bytes[i]);
      if (d > worst) worst = d, at = i;
    }
    EXPECT_LE(worst, 1) << s.w << " x " << s.h << ": byte " << at << " (the Y plane has " << s.w * s.h << ")";
  }
}

TEST(BgrToI420, RefusesSizesAndStridesItCannotConvert) {
  std::vector<uint8_t> src(64 * 3 * 4), dst(64 * 4 * 2);
  const I420Planes p{dst.data(), dst.data() + 256, dst.data() + 384, 64, 32, 32};
  struct Case {
    const char* what;
    int w, h, srcStride;
    I420Planes planes;
  };
  I420Planes narrow = p;
  narrow.strideU = 31;
  I420Planes noV = p;
  noV.v = nullptr;
  const Case cases[] = {
      {"odd width", 63, 4, 192, p},        {"odd height", 64, 3, 192, p},     {"zero width", 0, 4, 192, p},
      {"negative height", 64, -2, 192, p}, {"short source rows", 64, 4, 191, p}, {"short rows upwards", 64, 4, -191, p}, {"short chroma rows", 64, 4, 192, narrow},
      {"no V plane", 64, 4, 192, noV},
  };
  for (const Case& c : cases)
    for (BgrToI420Kernel k : {BgrToI420Kernel::kScalar, BgrToI420Kernel::kAvx2})
      EXPECT_FALSE(BgrToI420::Convert(src.data(), c.srcStride, c.w, c.h, c.planes, k)) << c.what;
  EXPECT_FALSE(BgrToI420::Convert(nullptr, 192, 64, 4, p));
  EXPECT_TRUE(BgrToI420::Convert(src.data(), 192, 64, 4, p));
}

}  // namespace
