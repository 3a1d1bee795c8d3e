/*
 * Tests the kit's region-of-interest image operations, mostly as direct calls and in one test
 * through the Kit() table. They cover Bayer demosaicing, MIPI RAW10/12/14 unpacking, sample-width
 * cuts, frame summing and division, YUV to RGB, and refusal of bad descriptors. Each test builds
 * KitImage descriptors with Desc and fills destinations with kMarker, so bytes an operation never
 * wrote can be told apart. A return of 0 is success and -1 is refusal.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ZqccmKit.h"
#include "driver/isp/imgp_sse.h"
#include "driver/isp/kit_binding.h"
#include "isp_test_util.h"

namespace {

// Destination fill value. A byte still equal to it was not written, though a written pixel may
// equal it by chance, which is why the region test demands only some changed byte.
constexpr uint8_t kMarker = 0xEE;

// Arguments are sample code, channels, full width and height, data, then the region's origin and
// size. Every test passes the whole-image size even when the region is smaller.
KitImage Desc(int code, int channels, int w, int h, void* data, int rx, int ry, int rw, int rh) {
  return KitImage{code, channels, w, h, data, rx, ry, rw, rh};
}

// A Bayer frame of one solid colour in the plug-in's order.
std::vector<uint8_t> SolidBayer(int order, int w, int h, int r, int g, int b) {
  // One byte per site. BayerSiteColor's result indexes value, so for every order and site it must
  // be 0, 1 or 2, picking r, g or b.
  std::vector<uint8_t> f(static_cast<size_t>(w) * h);
  const int value[3] = {r, g, b};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) f[y * w + x] = static_cast<uint8_t>(value[BayerSiteColor(order, x, y)]);
  }
  return f;
}

// The table from Kit() has thirteen entries, and a null one means the binding failed to resolve
// that operation.
TEST(Kit, BindingFindsEveryOperationBesideTheProgram) {
  const KitFunctions& k = Kit();
  const void* all[] = {
      reinterpret_cast<const void*>(k.bayer2rgbRoi),   reinterpret_cast<const void*>(k.bayer2rgbSharpRoi),
      reinterpret_cast<const void*>(k.bayer2greenRoi), reinterpret_cast<const void*>(k.bayer2grayRoi),
      reinterpret_cast<const void*>(k.mipi10ToRawRoi), reinterpret_cast<const void*>(k.mipi12ToRawRoi),
      reinterpret_cast<const void*>(k.mipi14ToRawRoi), reinterpret_cast<const void*>(k.p10ToRaw8Roi),
      reinterpret_cast<const void*>(k.p12ToRaw8Roi),   reinterpret_cast<const void*>(k.raw8ToP16Roi),
      reinterpret_cast<const void*>(k.yuv4222rgbRoi),  reinterpret_cast<const void*>(k.imageSum),
      reinterpret_cast<const void*>(k.imageDiv)};
  for (const void* f : all) EXPECT_NE(f, nullptr);
}

// A constant plane per colour must come back exact from both the plain and sharpened demosaic,
// edge pixels included, for all four orders and for 3- and 4-channel output.
TEST(Kit, SolidColourSurvivesBothDemosaicsInEveryOrder) {
  const int w = 12, h = 10;
  for (int order = 0; order < 4; ++order) {
    auto raw = SolidBayer(order, w, h, 200, 100, 50);
    for (int channels : {3, 4}) {
      for (int sharp : {0, 1}) {
        // Marker fill makes an unwritten pixel fail. With 4 channels the fourth byte must be
        // actively set to 0.
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * channels, kMarker);
        const KitImage s = Desc(KIT_SAMPLE_8, 1, w, h, raw.data(), 0, 0, w, h);
        const KitImage d = Desc(KIT_SAMPLE_8, channels, w, h, rgb.data(), 0, 0, w, h);
        // KitBayerCode turns the loop index 0..3 into the kit's order code.
        const int rc = sharp ? Kit().bayer2rgbSharpRoi(s, d, KitBayerCode(order))
                             : Kit().bayer2rgbRoi(s, d, KitBayerCode(order));
        ASSERT_EQ(rc, 0);
        for (int i = 0; i < w * h; ++i) {
          // Output is blue, green, red: byte 0 holds 50, the b value, and byte 2 holds 200, the r
          // value.
          ASSERT_EQ(rgb[channels * i], 50) << order << " " << sharp << " px " << i;
          ASSERT_EQ(rgb[channels * i + 1], 100) << order << " " << sharp << " px " << i;
          ASSERT_EQ(rgb[channels * i + 2], 200) << order << " " << sharp << " px " << i;
          if (channels == 4) {
            ASSERT_EQ(rgb[4 * i + 3], 0);
          }
        }
      }
    }
  }
}

// The region (3,2) of size 7x4 lies strictly inside the 16x8 image, so every side has outside
// pixels that must keep the marker.
TEST(Kit, OperationsWriteOnlyInsideTheirRegion) {
  const int w = 16, h = 8;
  const int rx = 3, ry = 2, rw = 7, rh = 4;
  auto bayer = isptest::RandomFrame(w * h, 91).Bytes();
  std::vector<uint16_t> raw16(w * h);
  // Maps bytes 0..255 onto 3..1023, a 10-bit range (255*4+3 = 1023), as the 16-bit source for p10
  // and sum.
  for (int i = 0; i < w * h; ++i) raw16[i] = static_cast<uint16_t>(bayer[i] * 4 + 3);
  // Accumulator input for div. 1000/3 gives 333 in each pixel.
  std::vector<uint32_t> acc(w * h, 1000);
  struct Case {
    const char* name;
    int code, channels;
    std::function<int(KitImage)> run;
  };
  const KitImage b8 = Desc(KIT_SAMPLE_8, 1, w, h, bayer.data(), 0, 0, w, h);
  const KitImage b16 = Desc(KIT_SAMPLE_16, 1, w, h, raw16.data(), 0, 0, w, h);
  const KitImage a32 = Desc(KIT_SAMPLE_32, 1, w, h, acc.data(), 0, 0, w, h);
  const std::vector<Case> cases = {
      {"rgb", KIT_SAMPLE_8, 3, [&](KitImage d) { return bayer2rgbRoi(b8, d, 2); }},
      {"sharp", KIT_SAMPLE_8, 4, [&](KitImage d) { return bayer2rgbSharpRoi(b8, d, 2); }},
      {"green", KIT_SAMPLE_8, 1, [&](KitImage d) { return bayer2greenRoi(b8, d, 0); }},
      {"gray", KIT_SAMPLE_8, 1, [&](KitImage d) { return bayer2grayRoi(b8, d, 1); }},
      {"p10", KIT_SAMPLE_8, 1, [&](KitImage d) { return p10ToRaw8Roi(b16, d); }},
      {"raw8to16", KIT_SAMPLE_16, 1, [&](KitImage d) { return raw8ToP16Roi(b8, d, 2); }},
      {"div", KIT_SAMPLE_16, 1, [&](KitImage d) { return imageDiv(a32, d, 3); }},
      {"sum", KIT_SAMPLE_32, 1, [&](KitImage d) { return imageSum(b16, d); }},
  };
  for (const auto& c : cases) {
    // Bytes per sample follow the destination code: 4 for 32-bit, 2 for 16-bit, else 1.
    const int bytes = c.code == KIT_SAMPLE_32 ? 4 : (c.code == KIT_SAMPLE_16 ? 2 : 1);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * c.channels * bytes, kMarker);
    KitImage d = Desc(c.code, c.channels, w, h, out.data(), rx, ry, rw, rh);
    ASSERT_EQ(c.run(d), 0) << c.name;
    const int px = c.channels * bytes;
    int changed = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const bool inside = x >= rx && x < rx + rw && y >= ry && y < ry + rh;
        for (int k = 0; k < px; ++k) {
          // Destinations are packed rows of full width w with no padding, px bytes per pixel.
          const uint8_t v = out[(static_cast<size_t>(y) * w + x) * px + k];
          if (!inside) {
            ASSERT_EQ(v, kMarker) << c.name << " " << x << "," << y;
          }
          // Outside bytes were just asserted equal to the marker, so only inside bytes add to the
          // count.
          changed += v != kMarker;
        }
      }
    }
    EXPECT_GT(changed, 0) << c.name;
  }
}

TEST(Kit, RegionResultsMatchTheWholeImage) {
  // A region reads its neighbours from the whole source, so it matches the same
  // pixels of a whole-image conversion, edges included. Tall enough for the sharpened
  // demosaic's bands of rows to start at different rows in the whole image and in
  // the regions.
  const int w = 20, h = 75;
  auto raw = isptest::RandomFrame(w * h, 93).Bytes();
  const KitImage whole = Desc(KIT_SAMPLE_8, 1, w, h, raw.data(), 0, 0, w, h);
  // Regions meet every border: (0,0) the top-left corner, 15+5 = 20 the right edge, rows 60..74
  // the bottom. The 40-row region spans many rows of the whole image.
  struct Region {
    int x, y, w, h;
  } regions[] = {{0, 0, 5, 4}, {7, 3, 9, 6}, {15, 8, 5, 4}, {3, 29, 11, 40}, {0, 60, 20, 15}};
  for (auto op : {bayer2rgbRoi, bayer2rgbSharpRoi}) {
    // Not marker-filled, since only region pixels of part are compared with it.
    std::vector<uint8_t> full(static_cast<size_t>(w) * h * 3);
    ASSERT_EQ(op(whole, Desc(KIT_SAMPLE_8, 3, w, h, full.data(), 0, 0, w, h), KIT_BAYER_GBRG), 0);
    for (const auto& r : regions) {
      // Whole-image size with the region's origin, so a result lands at the same index i as in
      // full.
      std::vector<uint8_t> part(static_cast<size_t>(w) * h * 3, kMarker);
      const KitImage src = Desc(KIT_SAMPLE_8, 1, w, h, raw.data(), r.x, r.y, r.w, r.h);
      ASSERT_EQ(op(src, Desc(KIT_SAMPLE_8, 3, w, h, part.data(), r.x, r.y, r.w, r.h), KIT_BAYER_GBRG), 0);
      for (int y = r.y; y < r.y + r.h; ++y) {
        for (int x = r.x; x < r.x + r.w; ++x) {
          for (int k = 0; k < 3; ++k) {
            const size_t i = (static_cast<size_t>(y) * w + x) * 3 + k;
            ASSERT_EQ(part[i], full[i]) << r.x << "," << r.y << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

// Samples are 14-bit. For example, i=0 gives 999 (0x3E7), whose RAW10 high byte is 999>>2 = 249
// with low bits 3.
TEST(Kit, UnpacksMipiRaw10Raw12Raw14) {
  const int pixels = 8;
  std::vector<uint16_t> samples(pixels);
  for (int i = 0; i < pixels; ++i) samples[i] = static_cast<uint16_t>((i * 2713 + 999) & 0x3FFF);
  // RAW10: four high bytes then the low bits two by two.
  std::vector<uint8_t> p10, p12, p14;
  // Four pixels per group give 5 bytes for RAW10 and 7 for RAW14. In RAW14 each high byte is the
  // top 8 of 14 bits, and the four 6-bit remainders fill 24 bits over 3 bytes, low byte first.
  for (int g = 0; g < pixels; g += 4) {
    uint8_t low = 0;
    for (int k = 0; k < 4; ++k) {
      const int v = samples[g + k] & 0x3FF;
      p10.push_back(static_cast<uint8_t>(v >> 2));
      low |= static_cast<uint8_t>((v & 3) << (2 * k));
    }
    p10.push_back(low);
    uint32_t low14 = 0;
    for (int k = 0; k < 4; ++k) {
      p14.push_back(static_cast<uint8_t>(samples[g + k] >> 6));
      low14 |= static_cast<uint32_t>(samples[g + k] & 63) << (6 * k);
    }
    for (int k = 0; k < 3; ++k) p14.push_back(static_cast<uint8_t>(low14 >> (8 * k)));
  }
  // RAW12 packs two pixels in 3 bytes: two high bytes, then a's low nibble in bits 0-3 and b's in
  // bits 4-7. Eight pixels thus take 10, 12 and 14 bytes for the three formats.
  for (int g = 0; g < pixels; g += 2) {
    const int a = samples[g] & 0xFFF, b = samples[g + 1] & 0xFFF;
    p12.insert(p12.end(), {static_cast<uint8_t>(a >> 4), static_cast<uint8_t>(b >> 4),
                           static_cast<uint8_t>((a & 15) | ((b & 15) << 4))});
  }
  struct Case {
    std::vector<uint8_t>* packed;
    int (*op)(KitImage, KitImage);
    int bits;
  } cases[] = {{&p10, mipi10ToRawRoi, 10}, {&p12, mipi12ToRawRoi, 12}, {&p14, mipi14ToRawRoi, 14}};
  for (const auto& c : cases) {
    const int bytes = static_cast<int>(c.packed->size());
    // The packed stream is described as one row of bytes, as wide as its byte count.
    const KitImage src = Desc(KIT_SAMPLE_8, 1, bytes, 1, c.packed->data(), 0, 0, bytes, 1);
    std::vector<uint16_t> out16(pixels);
    std::vector<uint8_t> out8(pixels);
    // The same source is unpacked twice; the destination's sample code chooses the full value or
    // its top 8 bits.
    ASSERT_EQ(c.op(src, Desc(KIT_SAMPLE_16, 1, pixels, 1, out16.data(), 0, 0, pixels, 1)), 0);
    ASSERT_EQ(c.op(src, Desc(KIT_SAMPLE_8, 1, pixels, 1, out8.data(), 0, 0, pixels, 1)), 0);
    const int mask = (1 << c.bits) - 1;
    for (int i = 0; i < pixels; ++i) {
      EXPECT_EQ(out16[i], samples[i] & mask) << c.bits << " " << i;
      // Top 8 of the format's bits. For example, 10-bit 999 gives 999>>2 = 249.
      EXPECT_EQ(out8[i], (samples[i] & mask) >> (c.bits - 8)) << c.bits << " " << i;
    }
  }
}

TEST(Kit, SampleWidthConversionsAndAveraging) {
  const uint16_t p12[2] = {0xFFF, 0x123};
  uint8_t cut[2];
  ASSERT_EQ(p12ToRaw8Roi(Desc(KIT_SAMPLE_16, 1, 2, 1, const_cast<uint16_t*>(p12), 0, 0, 2, 1),
                         Desc(KIT_SAMPLE_8, 1, 2, 1, cut, 0, 0, 2, 1)),
            0);
  // The 12-to-8-bit cut drops the low four bits: 0xFFF gives 0xFF and 0x123 gives 0x12.
  EXPECT_EQ(cut[0], 0xFF);
  EXPECT_EQ(cut[1], 0x12);

  const int n = 4;
  // Must start at zero because imageSum adds each frame into it.
  uint32_t acc[n] = {};
  const uint16_t frames[3][n] = {{10, 20, 30, 1023}, {11, 20, 30, 1023}, {12, 21, 30, 1022}};
  for (const auto& f : frames) {
    ASSERT_EQ(imageSum(Desc(KIT_SAMPLE_16, 1, n, 1, const_cast<uint16_t*>(f), 0, 0, n, 1),
                       Desc(KIT_SAMPLE_32, 1, n, 1, acc, 0, 0, n, 1)),
              0);
  }
  uint16_t mean[n];
  ASSERT_EQ(imageDiv(Desc(KIT_SAMPLE_32, 1, n, 1, acc, 0, 0, n, 1),
                     Desc(KIT_SAMPLE_16, 1, n, 1, mean, 0, 0, n, 1), 3),
            0);
  // The sums 33, 61, 90, 3068 divided by 3 truncate: 61/3 = 20.33 gives 20 and 3068/3 = 1022.67
  // gives 1022.
  const uint16_t expect[n] = {11, 20, 30, 1022};
  for (int i = 0; i < n; ++i) EXPECT_EQ(mean[i], expect[i]);
  // A divisor of 0 is refused.
  EXPECT_EQ(imageDiv(Desc(KIT_SAMPLE_32, 1, n, 1, acc, 0, 0, n, 1),
                     Desc(KIT_SAMPLE_16, 1, n, 1, mean, 0, 0, n, 1), 0),
            -1);
}

TEST(Kit, YuvGreyConvertsToItsLumaInEveryOrder) {
  for (int order = 0; order < 4; ++order) {
    // Two pixels, Y 60 and 190, neutral chroma, laid out by the plug-in's order.
    uint8_t yuv[4];
    // Y bytes sit at positions 0 and 2 for orders 0 and 1, and at 1 and 3 for orders 2 and 3. The
    // other two bytes stay 128.
    const int y0 = (order < 2) ? 0 : 1, y1 = y0 + 2;
    for (int i = 0; i < 4; ++i) yuv[i] = 128;
    yuv[y0] = 60;
    yuv[y1] = 190;
    uint8_t rgb[6];
    // Two pixels of two channels each make the 4 bytes of yuv.
    ASSERT_EQ(yuv4222rgbRoi(Desc(KIT_SAMPLE_8, 2, 2, 1, yuv, 0, 0, 2, 1),
                            Desc(KIT_SAMPLE_8, 3, 2, 1, rgb, 0, 0, 2, 1), KitYuvCode(order)),
              0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(rgb[k], 60) << order;
      EXPECT_EQ(rgb[3 + k], 190) << order;
    }
  }
}

TEST(Kit, BadDescriptorsAreRefusedWithoutWriting) {
  uint8_t src[16] = {}, dst[64];
  std::fill(dst, dst + 64, kMarker);
  // A valid 4x4 single-channel 8-bit source, so each refusal below comes from the destination or
  // the extra argument.
  const KitImage good = Desc(KIT_SAMPLE_8, 1, 4, 4, src, 0, 0, 4, 4);
  const KitImage cases[] = {
      Desc(KIT_SAMPLE_8, 3, 4, 4, nullptr, 0, 0, 4, 4),  // no data
      Desc(KIT_SAMPLE_8, 3, 4, 4, dst, 2, 0, 3, 4),      // region past the right edge
      Desc(KIT_SAMPLE_8, 3, 4, 4, dst, -1, 0, 2, 2),     // negative origin
      Desc(KIT_SAMPLE_8, 2, 4, 4, dst, 0, 0, 4, 4),      // not an RGB image
      Desc(7, 3, 4, 4, dst, 0, 0, 4, 4),                 // unknown sample code
  };
  for (const auto& d : cases) EXPECT_EQ(bayer2rgbRoi(good, d, 0), -1);
  // Bayer code 9 is out of range.
  EXPECT_EQ(bayer2rgbRoi(good, Desc(KIT_SAMPLE_8, 3, 4, 4, dst, 0, 0, 4, 4), 9), -1);
  // raw8ToP16Roi takes 2 in the region test but refuses 12 as its third argument.
  EXPECT_EQ(raw8ToP16Roi(good, Desc(KIT_SAMPLE_16, 1, 4, 4, dst, 0, 0, 4, 4), 12), -1);
  // A packed region that starts inside a pixel group.
  EXPECT_EQ(mipi10ToRawRoi(Desc(KIT_SAMPLE_8, 1, 10, 1, src, 1, 0, 5, 1),
                           Desc(KIT_SAMPLE_8, 1, 8, 1, dst, 0, 0, 8, 1)),
            -1);
  // All 64 bytes still hold the marker, so no refused call wrote anything, even partly.
  for (uint8_t v : dst) ASSERT_EQ(v, kMarker);
}

}  // namespace
