/*
 * Checks the other ImgpSSE operations against sums written out in the tests. These cover the
 * processor flags from the CPUID source given to the constructor, the YUV tables and the scalar
 * and vector YUV conversions in four byte orders, and MIPI unpacking. They also cover per-colour
 * raw offsets, the 3x3 matrix on 32-bit pixels, the RGB32 to RGB24 forms and the border fill.
 * Several tests also read the 0xA5 byte just past the output to catch overruns.
 */
#include "driver/isp/imgp_sse.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "isp_test_util.h"

using isptest::Frame;

namespace {

// The coefficient set a device object applies when it opens.
void ApplyOpenSettings(ImgpSSE& e) {
  // Turns SSSE3 off and rebuilds the scalar YUV tables in studio range, with luma offset 16 and
  // scale 1.164; the mid-grey test depends on these values.
  e.m_bSsse3 = 0;
  e.m_nMethod = 1;
  e.BuildYuvTables(16, 1.164f, -0.391f, -0.813f, 1.596f, 2.018f);
}

TEST(ImgpEngine, ProcessorFlagsFromCpuId) {
  ImgpSSE none(isptest::NoLeafOne);
  EXPECT_EQ(none.m_bSse3, 0);
  EXPECT_EQ(none.m_bSsse3, 0);
  ImgpSSE both(isptest::Sse3AndSsse3);
  EXPECT_EQ(both.m_bSse3, 1);
  EXPECT_EQ(both.m_bSsse3, 1);
  ImgpSSE host;
  EXPECT_EQ(host.m_bSse3, isptest::HostHasSse3() ? 1 : 0);
}

// The tables store truncated products per byte value, with chroma taken relative to 128. For
// example, 1.402 × 127 = 178.05 gives 178, and 1.773 × -128 = -226.9 truncates toward zero to
// -226.
TEST(ImgpEngine, ConstructorTablesAreFullRange) {
  ImgpSSE e(isptest::NoLeafOne);
  EXPECT_EQ(e.m_nYOffset, 0);
  EXPECT_EQ(e.m_nYTab[200], 200);
  EXPECT_EQ(e.m_nCrRTab[255], static_cast<int>(1.402f * 127));
  EXPECT_EQ(e.m_nCbBTab[0], static_cast<int>(1.773f * -128));
  EXPECT_EQ(e.m_nCbGTab[0], static_cast<int>(-0.344f * 128));
  EXPECT_EQ(e.m_nMethod, 0);
}

// Chroma at 128 adds nothing, so each channel shows only the luma mapping of each path.
TEST(ImgpEngine, MidGreyDiffersBetweenScalarAndVectorYuv) {
  // Scalar tables are studio range after opening, the vector form is full range.
  ImgpSSE e(isptest::Sse3AndSsse3);
  ApplyOpenSettings(e);
  for (int order = 0; order < 4; ++order) {
    e.m_nYuvOrder = order;
    Frame yuv(4, 128);
    Frame rgb24(6), rgb32(8);
    e.YuvToRgb24(yuv.data(), rgb24.data(), 2, 1);
    e.YuvToRgb32(yuv.data(), rgb32.data(), 2, 1);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(rgb24[k], 130) << order;  // trunc(1.164 x 112)
      EXPECT_EQ(rgb32[k], 128) << order;
    }
  }
}

// The 24-bit path uses the tables, so Y1 gives 200 + 157, which clips to 255. The 32-bit path
// scales 1.402 by 512 and truncates to 717, so R for Y0 is (25600 + 80304) >> 9 = 206, one below
// the table result.
TEST(ImgpEngine, YuvOrdersPlaceChromaAndLuma) {
  // Y0 50, Y1 200 and strong red chroma in each byte order.
  struct Case {
    int order;
    uint8_t bytes[4];
  } cases[] = {{0, {50, 128, 200, 240}},
               {1, {50, 240, 200, 128}},
               {2, {128, 50, 240, 200}},
               {3, {240, 50, 128, 200}}};
  ImgpSSE e(isptest::NoLeafOne);
  for (const auto& c : cases) {
    e.m_nYuvOrder = c.order;
    uint8_t rgb24[6], rgb32[8];
    e.YuvToRgb24(c.bytes, rgb24, 2, 1);
    e.YuvToRgb32(c.bytes, rgb32, 2, 1);
    // Full-range tables after construction: R = Y + trunc(1.402 x 112) = Y + 157.
    EXPECT_EQ(rgb24[2], 207) << c.order;
    EXPECT_EQ(rgb24[5], 255) << c.order;
    EXPECT_EQ(rgb24[0], 50) << c.order;  // no blue chroma
    EXPECT_EQ(rgb32[2], (512 * 50 + 717 * 112) >> 9) << c.order;
    EXPECT_EQ(rgb32[4], 200) << c.order;
    EXPECT_EQ(rgb32[3], 0);
  }
}

// Expected values come from m_fYuvCoef scaled by 512 and truncated, so the check holds for
// whichever coefficients are loaded. The output bytes are B, G, R, then zero. The frame holds 33
// pairs, so four-pair blocks leave a tail of one.
TEST(ImgpEngine, YuvToRgb32BlocksAgreeWithPerPixelSums) {
  const int w = 22, h = 3;  // 33 pairs: whole blocks of four pairs and a tail
  const Frame yuv = isptest::RandomFrame(w * h * 2, 23);
  for (bool opened : {false, true}) {
    ImgpSSE e(isptest::NoLeafOne);
    if (opened) ApplyOpenSettings(e);
    int c[5];
    for (int i = 1; i < 5; ++i) c[i] = static_cast<int>(e.m_fYuvCoef[i] * 512.0f);
    for (int order = 0; order < 4; ++order) {
      e.m_nYuvOrder = order;
      Frame out(w * h * 4, 0x5C);
      e.YuvToRgb32(yuv.data(), out.data(), w, h);
      // Byte positions of Y0, Y1, Cb, Cr by order.
      const int pos[4][4] = {{0, 2, 1, 3}, {0, 2, 3, 1}, {1, 3, 0, 2}, {1, 3, 2, 0}};
      for (int i = 0; i < w * h; ++i) {
        // Pixel i lives in pair i / 2, and its low bit picks Y0 or Y1.
        const uint8_t* pair = yuv.data() + 4 * (i / 2);
        const int y = 512 * pair[pos[order][i & 1]];
        const int cb = pair[pos[order][2]] - 128, cr = pair[pos[order][3]] - 128;
        const int expect[4] = {std::clamp((y + c[4] * cb) >> 9, 0, 255),
                               std::clamp((y + c[1] * cb + c[2] * cr) >> 9, 0, 255),
                               std::clamp((y + c[3] * cr) >> 9, 0, 255), 0};
        for (int k = 0; k < 4; ++k) {
          ASSERT_EQ(out[4 * i + k], expect[k]) << opened << " " << order << " px " << i << " " << k;
        }
      }
      EXPECT_EQ(out[w * h * 4], 0xA5);
    }
  }
}

// Each five-byte MIPI10 group gives four pixels from its first four bytes. Each three-byte MIPI12
// group gives two pixels from its first two bytes. With bytes equal to their index, group g yields
// 5g + k, and 3g and 3g + 1.
TEST(ImgpEngine, UnpackKeepsHighBytes) {
  ImgpSSE e(isptest::NoLeafOne);
  const int w = 8, h = 2;
  Frame raw10(w * h * 5 / 4);
  for (size_t i = 0; i < raw10.size(); ++i) raw10[i] = static_cast<uint8_t>(i);
  Frame out(w * h);
  e.UnpackMipi10(out.data(), w, raw10.data(), h);
  for (int g = 0; g < w * h / 4; ++g) {
    for (int k = 0; k < 4; ++k) ASSERT_EQ(out[4 * g + k], 5 * g + k);
  }
  EXPECT_EQ(out[w * h], 0xA5);  // nothing past the frame
  Frame raw12(w * h * 3 / 2);
  for (size_t i = 0; i < raw12.size(); ++i) raw12[i] = static_cast<uint8_t>(i);
  e.UnpackMipi12(out.data(), w, raw12.data(), h);
  for (int g = 0; g < w * h / 2; ++g) {
    ASSERT_EQ(out[2 * g], 3 * g);
    ASSERT_EQ(out[2 * g + 1], 3 * g + 1);
  }
}

// Offsets are chosen per site by BayerSiteColor. Positive offsets add with saturation, and
// negative ones clip to 255 minus the offset: a 230 sample with offset 40 adds to 255, and
// clipping 230 at -40 gives 215. All zeros copy the source, and mixed signs leave the output
// untouched.
TEST(ImgpEngine, RawGainClipCases) {
  const int w = 38, h = 5;  // two 16-byte blocks and a tail; odd height
  Frame src = isptest::RandomFrame(w * h, 11);
  ImgpSSE e(isptest::NoLeafOne);
  e.m_nBayerOrder = 1;  // GRBG
  {
    Frame dst(w * h, 7);
    e.RawGainClip(w, dst.data(), src.data(), h, 0, 0, 0);
    EXPECT_EQ(dst.Bytes(), src.Bytes());
  }
  {
    Frame dst(w * h, 7);
    e.RawGainClip(w, dst.data(), src.data(), h, 5, -5, 0);  // mixed signs: nothing
    EXPECT_EQ(dst.Bytes(), std::vector<uint8_t>(w * h, 7));
  }
  Frame added(w * h), clipped(w * h);
  e.RawGainClip(w, added.data(), src.data(), h, 40, 10, 100);
  e.RawGainClip(w, clipped.data(), added.data(), h, -40, -10, -100);
  const int off[3] = {40, 10, 100};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int o = off[BayerSiteColor(1, x, y)];
      const int s = src[y * w + x];
      ASSERT_EQ(added[y * w + x], std::min(s + o, 255));
      ASSERT_EQ(clipped[y * w + x], std::min(s, 255 - o)) << x << "," << y;
    }
  }
}

// The coefficients are read column-wise, so output R uses m[0], m[3] and m[6] on R, G and B. For
// the first pixel, R = 50 + 100 = 150, G = 200, and B = -100 clamps to 0. The fourth byte is
// cleared.
TEST(ImgpEngine, MatrixOnRgb32) {
  ImgpSSE e(isptest::NoLeafOne);
  const float m[9] = {0.5f, 0, 0, 0, 2.0f, 0, 1.0f, 0, -1.0f};
  // B, G, R, x
  uint8_t px[8] = {100, 100, 100, 9, 200, 10, 0, 9};
  e.ApplyMatrixRgb32(m, px, 2, 1);
  // new R = 0.5 R + 1.0 B, new G = 2 G, new B = -1 B.
  const uint8_t expect[8] = {0, 200, 150, 0, 0, 20, 200, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(px[i], expect[i]) << i;
}

TEST(ImgpEngine, MatrixOnRgb32BlocksAgreeWithPerPixelSums) {
  // 4.12 and 8.8 both saturate; strong off-diagonals reach both ends of the range.
  const float m[9] = {1.7f, -0.4f, 0.1f, -0.5f, 1.3f, -0.6f, -0.2f, 0.1f, 1.9f};
  const int w = 13, h = 3;  // whole four-pixel blocks and a tail of three
  Frame px = isptest::RandomFrame(w * h * 4, 25);
  const auto before = px.Bytes();
  ImgpSSE e(isptest::NoLeafOne);
  e.ApplyMatrixRgb32(m, px.data(), w, h);
  int c[9];
  // The expected sums use 8.8 fixed point, made by truncating m × 256, then shift right by 8 and
  // clamp.
  for (int i = 0; i < 9; ++i) c[i] = static_cast<int>(m[i] * 256.0f);
  for (int i = 0; i < w * h; ++i) {
    const int b = before[4 * i], g = before[4 * i + 1], r = before[4 * i + 2];
    const int expect[4] = {std::clamp((c[2] * r + c[5] * g + c[8] * b) >> 8, 0, 255),
                           std::clamp((c[1] * r + c[4] * g + c[7] * b) >> 8, 0, 255),
                           std::clamp((c[0] * r + c[3] * g + c[6] * b) >> 8, 0, 255), 0};
    for (int k = 0; k < 4; ++k) ASSERT_EQ(px[4 * i + k], expect[k]) << i << " " << k;
  }
  EXPECT_EQ(px[w * h * 4], 0xA5);
}

TEST(ImgpEngine, Rgb32ToRgb24FormFollowsTheProcessorFlags) {
  const int w = 7, h = 4;
  const Frame src = isptest::RandomFrame(w * h * 4, 21);
  // Without SSSE3 every pixel keeps its first three bytes.
  ImgpSSE plainEngine(isptest::NoLeafOne);
  Frame plain(w * h * 3);
  plainEngine.Rgb32ToRgb24(plain.data(), h, src.data(), w);
  for (int i = 0; i < w * h; ++i) {
    for (int k = 0; k < 3; ++k) ASSERT_EQ(plain[3 * i + k], src[4 * i + k]);
  }
  // The shuffle form needs SSSE3 on the host, so the rest of the test runs only there.
  if (!isptest::HostHasSsse3()) GTEST_SKIP() << "no SSSE3 on this processor";
  // With SSSE3 reported, the shuffle form zeroes the first and last rows.
  ImgpSSE shuffleEngine(isptest::Sse3AndSsse3);
  // The buffer is filled with 1, so the zeroed rows must actually be written rather than left as
  // they were.
  Frame shuffled(w * h * 3, 1);
  shuffleEngine.Rgb32ToRgb24(shuffled.data(), h, src.data(), w);
  for (int i = 0; i < w * h; ++i) {
    const int y = i / w;
    for (int k = 0; k < 3; ++k) {
      const int expect = (y == 0 || y == h - 1) ? 0 : src[4 * i + k];
      ASSERT_EQ(shuffled[3 * i + k], expect) << i;
    }
  }
  EXPECT_EQ(shuffled[w * h * 3], 0xA5);
}

// Border pixels take the nearest pixel of the inner area by clamping coordinates. Method 2
// replaces two rings and the other methods one. For w = 6 and method 2, columns 0 and 1 copy
// column 2, and columns 4 and 5 copy column 3.
TEST(ImgpEngine, FixBorderCopiesInnerRingsOutward) {
  const int w = 6, h = 5;
  for (int method : {0, 1, 2}) {
    ImgpSSE e(isptest::NoLeafOne);
    e.m_nMethod = method;
    Frame img = isptest::RandomFrame(w * h * 3, 31 + method);
    const auto before = img.Bytes();
    e.FixBorderRgb24(w, img.data(), h);
    const int ring = method == 2 ? 2 : 1;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int sy = std::min(std::max(y, ring), h - 1 - ring);
        const int sx = std::min(std::max(x, ring), w - 1 - ring);
        for (int k = 0; k < 3; ++k) {
          ASSERT_EQ(img[(y * w + x) * 3 + k], before[(sy * w + sx) * 3 + k])
              << method << " " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
