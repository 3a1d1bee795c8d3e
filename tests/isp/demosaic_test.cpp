/*
 * Checks ImgpSSE's Bayer demosaic in its scalar 3-byte and vector 4-byte output forms against
 * plain rewrites of each method. VectorReference gives the vector form's exact bytes: rounded
 * pairwise means, and for method 2 a corrected green plus integer kernels. MhcFloat gives the
 * floating-point kernels that scalar method 2 must match within one level. The Demosaic helper
 * sets the order and method on a fresh engine, runs one form and checks that the guard bytes
 * behind the output are untouched. Other tests cover flat frames, border rules, every vector width
 * capped in turn, rounding differences, mono order 4 and tiny frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/isp/colour_rows.h"
#include "driver/isp/imgp_sse.h"
#include "isp_test_util.h"

using isptest::Frame;

namespace {

// Rounds half up: M2(10, 11) = (10 + 11 + 1) >> 1 = 11, while the scalar form's plain >> 1 gives
// 10.
int M2(int a, int b) { return (a + b + 1) >> 1; }
int Sat(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Pixel (x, y) of the vector demosaic written out plainly from its definition:
// returns red, green, blue.
void VectorReference(const uint8_t* s, int w, int x, int y, int order, int method, int rgb[3]) {
  // Reads the sample at an offset from (x, y) with no bounds check; callers keep (x, y) at least
  // one pixel from the edge, or two for method 2, which reaches the ring at distance 2.
  auto at = [&](int dx, int dy) { return static_cast<int>(s[(y + dy) * w + x + dx]); };
  const int C = at(0, 0), L = at(-1, 0), R = at(1, 0), U = at(0, -1), D = at(0, 1);
  const int UL = at(-1, -1), UR = at(1, -1), DL = at(-1, 1), DR = at(1, 1);
  // Site colour 0 is red, 1 green and 2 blue, so rgb[site] is the sample's own colour and rgb[2 -
  // site] the opposite one of red and blue.
  const int site = BayerSiteColor(order, x, y);
  if (site != 1) {
    rgb[site] = C;
    if (method == 2) {
      // m is a rounded mean of the four same-colour samples at distance 2 with C. sat adds how far
      // C rises above m and subtracts how far it falls below, clamped to 0..255. For example C 100
      // and m 80 lift each interpolated value by 20.
      const int m = M2(M2(M2(at(0, -2), at(0, 2)), M2(at(-2, 0), at(2, 0))), C);
      auto sat = [&](int l) {
        l = std::min(255, l + std::max(C - m, 0));
        return std::max(0, l - std::max(m - C, 0));
      };
      rgb[1] = sat(M2(M2(L, R), M2(U, D)));
      rgb[2 - site] = sat(M2(M2(UL, UR), M2(DL, DR)));
    } else {
      rgb[1] = M2(M2(L, R), M2(U, D));
      // The pairing of diagonals here (UL with DL, UR with DR) differs from method 2's (UL with
      // UR); the reference follows each method's own pairing.
      rgb[2 - site] = M2(M2(UL, DL), M2(UR, DR));
    }
    return;
  }
  // hc and vc are the colours of the horizontal and vertical neighbours, so a green site takes red
  // from one axis and blue from the other.
  const int hc = BayerSiteColor(order, x + 1, y), vc = BayerSiteColor(order, x, y + 1);
  rgb[1] = C;
  if (method == 2) {
    const double diag = UL + UR + DL + DR;
    // Integer kernel in eighths: on a flat frame of value v, 0.5v + 0.5v - 6v/8 + 2v/8 = v. The
    // result is rounded half up by floor(h + 0.5) and clamped.
    const double h = 0.5 * (L + R) + 0.5 * C - (at(-2, 0) + at(2, 0) + diag) / 8.0 +
                     (at(0, -2) + at(0, 2)) / 8.0;
    const double v = 0.5 * (U + D) + 0.5 * C - (at(0, -2) + at(0, 2) + diag) / 8.0 +
                     (at(-2, 0) + at(2, 0)) / 8.0;
    rgb[hc] = Sat(static_cast<int>(std::floor(h + 0.5)));
    rgb[vc] = Sat(static_cast<int>(std::floor(v + 0.5)));
    return;
  }
  rgb[hc] = M2(L, R);
  rgb[vc] = M2(U, D);
  // Method 1 blends each green with a diagonal green: the upper-left one on odd columns and the
  // upper-right one on even columns.
  if (method == 1) rgb[1] = (x & 1) ? M2(C, UL) : M2(C, UR);
}

// Floating-point gradient-corrected interpolation at an interior pixel.
void MhcFloat(const uint8_t* s, int w, int x, int y, int order, double rgb[3]) {
  auto at = [&](int dx, int dy) { return static_cast<double>(s[(y + dy) * w + x + dx]); };
  const double C = at(0, 0);
  const double axial = at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1);
  const double diag = at(-1, -1) + at(1, -1) + at(-1, 1) + at(1, 1);
  const double ring = at(-2, 0) + at(2, 0) + at(0, -2) + at(0, 2);
  const int site = BayerSiteColor(order, x, y);
  if (site != 1) {
    rgb[site] = C;
    // Weights 4C + 2 x 4 axial - 4 ring sum to 8, so a flat frame keeps its value; the same holds
    // below (6 + 8 - 6 and 5 + 8 - 2 - 4 + 1).
    rgb[1] = (4 * C + 2 * axial - ring) / 8;
    rgb[2 - site] = (6 * C + 2 * diag - 1.5 * ring) / 8;
    return;
  }
  rgb[1] = C;
  const double h2 = at(-2, 0) + at(2, 0), v2 = at(0, -2) + at(0, 2);
  rgb[BayerSiteColor(order, x + 1, y)] =
      (5 * C + 4 * (at(-1, 0) + at(1, 0)) - h2 - diag + 0.5 * v2) / 8;
  rgb[BayerSiteColor(order, x, y + 1)] =
      (5 * C + 4 * (at(0, -1) + at(0, 1)) - v2 - diag + 0.5 * h2) / 8;
}

// out holds the bytes of one run; bpp is 3 for the scalar form and 4 for the vector form, which
// writes a zero fourth byte.
struct Output {
  std::vector<uint8_t> out;
  int bpp;
};

Output Demosaic(bool vector, int order, int method, const Frame& src, int w, int h) {
  ImgpSSE e(isptest::Sse3AndSsse3);
  e.m_nBayerOrder = order;
  e.m_nMethod = method;
  const int bpp = vector ? 4 : 3;
  // 0x77 pre-fill makes any pixel the demosaic skips show up in the checks.
  Frame dst(static_cast<size_t>(w) * h * bpp, 0x77);
  if (vector) {
    e.DemosaicRgb32(src.data(), dst.data(), w, h);
  } else {
    e.DemosaicRgb24(src.data(), dst.data(), w, h);
  }
  // Nothing written behind the frame.
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(dst[dst.size() + i], 0xA5);
  return {dst.Bytes(), bpp};
}

// Pixel bytes are stored blue, green, red, then the fourth byte in the vector form, so k = 2 is
// red.
int Px(const Output& r, int w, int x, int y, int k) { return r.out[(y * w + x) * r.bpp + k]; }

bool VectorUsable() { return isptest::HostHasSse3(); }

TEST(Demosaic, FlatFrameKeepsItsValueInEveryMethodFormAndOrder) {
  const int w = 37, h = 12;  // odd width exercises the pixels outside whole blocks
  const Frame flat(w * h, 93);
  for (bool vector : {false, true}) {
    if (vector && !VectorUsable()) continue;
    for (int order = 0; order <= 4; ++order) {
      for (int method = 0; method <= 3; ++method) {
        const Output r = Demosaic(vector, order, method, flat, w, h);
        // Mono (order 4) copies every pixel, so there is no ring; method 2 reads two pixels out
        // and leaves a two-pixel border, and the other methods leave one.
        const int ring = (order == 4) ? 0 : (method == 2 ? 2 : 1);
        for (int y = ring; y < h - ring; ++y) {
          for (int x = ring; x < w - ring; ++x) {
            for (int k = 0; k < 3; ++k) {
              ASSERT_EQ(Px(r, w, x, y, k), 93)
                  << "vector " << vector << " order " << order << " method " << method << " at "
                  << x << "," << y;
            }
            if (vector) {
              ASSERT_EQ(Px(r, w, x, y, 3), 0);
            }
          }
        }
      }
    }
  }
}

TEST(Demosaic, VectorFormMatchesItsDefinition) {
  if (!VectorUsable()) GTEST_SKIP() << "no SSE3 on this processor";
  const int w = 53, h = 9;
  const Frame src = isptest::RandomFrame(w * h, 41);
  for (int order = 0; order < 4; ++order) {
    for (int method = 0; method <= 2; ++method) {
      const Output r = Demosaic(true, order, method, src, w, h);
      const int ring = method == 2 ? 2 : 1;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // The vector form writes zeros in its border ring, so border pixels are checked against
          // an all-zero rgb.
          const bool border = y < ring || y >= h - ring || x < ring || x >= w - ring;
          int rgb[3] = {0, 0, 0};
          if (!border) {
            VectorReference(src.data(), w, x, y, order, method, rgb);
          }
          ASSERT_EQ(Px(r, w, x, y, 0), rgb[2]) << order << " " << method << " " << x << "," << y;
          ASSERT_EQ(Px(r, w, x, y, 1), rgb[1]) << order << " " << method << " " << x << "," << y;
          ASSERT_EQ(Px(r, w, x, y, 2), rgb[0]) << order << " " << method << " " << x << "," << y;
          ASSERT_EQ(Px(r, w, x, y, 3), 0);
        }
      }
    }
  }
}

// Every vector width the processor has (16, 32 and 64 pixels a block), capped in turn,
// against the definition pixel by pixel: at full size and on frames whose rows end in
// every kind of partial block.
TEST(Demosaic, EveryVectorWidthGivesTheDefinitionsBytes) {
  if (!VectorUsable()) GTEST_SKIP() << "no SSE3 on this processor";
  // CapVectorLevel returns the cap in force, which is restored at the end. Only levels that
  // ActiveVectorLevel reports after capping are kept, so a level the processor lacks is not
  // tested.
  const VectorLevel saved = CapVectorLevel(VectorLevel::kAvx512);
  std::vector<VectorLevel> levels;
  for (VectorLevel l : {VectorLevel::kBaseline, VectorLevel::kAvx2, VectorLevel::kAvx512}) {
    CapVectorLevel(l);
    if (ActiveVectorLevel() == l) levels.push_back(l);
  }
  struct Size {
    int w, h, orders;
  };
  // 4208 x 3120 is run with one order only. With 16-pixel blocks the narrow widths end in partial
  // blocks of 11 (203), 3 (131) and 6 (70) pixels, and of other sizes at 32 and 64.
  for (const Size& size : {Size{4208, 3120, 1}, Size{203, 7, 4}, Size{131, 6, 4}, Size{70, 5, 4}}) {
    const int w = size.w, h = size.h;
    const Frame src = isptest::RandomFrame(static_cast<size_t>(w) * h, 97 + w);
    for (int order = 0; order < size.orders; ++order) {
      for (int method = 0; method <= 2; ++method) {
        const int ring = method == 2 ? 2 : 1;
        // Zero-initialised, so the border ring and every fourth byte already hold what the vector
        // form writes there.
        std::vector<uint8_t> expected(static_cast<size_t>(w) * h * 4, 0);
        for (int y = ring; y < h - ring; ++y) {
          for (int x = ring; x < w - ring; ++x) {
            int rgb[3];
            VectorReference(src.data(), w, x, y, order, method, rgb);
            uint8_t* o = &expected[(static_cast<size_t>(y) * w + x) * 4];
            o[0] = static_cast<uint8_t>(rgb[2]), o[1] = static_cast<uint8_t>(rgb[1]), o[2] = static_cast<uint8_t>(rgb[0]);
          }
        }
        for (VectorLevel l : levels) {
          CapVectorLevel(l);
          const Output r = Demosaic(true, order, method, src, w, h);
          ASSERT_TRUE(r.out == expected) << "level " << static_cast<int>(l) << ", " << w << "x" << h << ", order "
                                         << order << ", method " << method;
        }
      }
    }
  }
  CapVectorLevel(saved);
}

TEST(Demosaic, ScalarBilinearMatchesItsDefinition) {
  // Odd sizes, so no cell refill: the inner pixels show the kernels, the ring is 0.
  const int w = 21, h = 9;
  const Frame src = isptest::RandomFrame(w * h, 45);
  for (int order = 0; order < 4; ++order) {
    for (int method : {0, 1}) {
      const Output r = Demosaic(false, order, method, src, w, h);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          int rgb[3] = {0, 0, 0};
          if (y > 0 && y < h - 1 && x > 0 && x < w - 1) {
            auto at = [&](int dx, int dy) { return static_cast<int>(src[(y + dy) * w + x + dx]); };
            const int site = BayerSiteColor(order, x, y);
            if (site == 1) {
              // Unlike the vector form, scalar method 1 always blends with the upper-right sample
              // and truncates with a plain >> 1.
              rgb[1] = method == 1 ? (at(0, 0) + at(1, -1)) >> 1 : at(0, 0);
              rgb[BayerSiteColor(order, x + 1, y)] = (at(-1, 0) + at(1, 0)) >> 1;
              rgb[BayerSiteColor(order, x, y + 1)] = (at(0, -1) + at(0, 1)) >> 1;
            } else {
              rgb[site] = at(0, 0);
              rgb[1] = (at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1)) >> 2;
              rgb[2 - site] = (at(-1, -1) + at(1, -1) + at(-1, 1) + at(1, 1)) >> 2;
            }
          }
          for (int c = 0; c < 3; ++c) {
            // 2 - c turns the red, green, blue order of rgb into the stored blue, green, red.
            ASSERT_EQ(Px(r, w, x, y, 2 - c), rgb[c]) << order << " " << method << " " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(Demosaic, MethodOneDiffersFromMethodZeroOnlyAtGreenSites) {
  const int w = 40, h = 10;
  const Frame src = isptest::RandomFrame(w * h, 43);
  for (bool vector : {false, true}) {
    if (vector && !VectorUsable()) continue;
    for (int order = 0; order < 4; ++order) {
      const Output m0 = Demosaic(vector, order, 0, src, w, h);
      const Output m1 = Demosaic(vector, order, 1, src, w, h);
      int greenChanges = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const bool green = BayerSiteColor(order, x, y) == 1;
          for (int k = 0; k < 3; ++k) {
            const bool same = Px(m0, w, x, y, k) == Px(m1, w, x, y, k);
            if (!green || k != 1) {
              ASSERT_TRUE(same) << vector << " " << order << " " << x << "," << y << " " << k;
            } else if (!same) {
              ++greenChanges;
            }
          }
        }
      }
      // Guards against method 1 silently running as method 0: at least one green must differ.
      EXPECT_GT(greenChanges, 0);
    }
  }
}

TEST(Demosaic, ScalarMhcWithinOneOfFloatingPointInTheInterior) {
  const int w = 24, h = 20;
  const Frame src = isptest::RandomFrame(w * h, 47);
  for (int order = 0; order < 4; ++order) {
    const Output r = Demosaic(false, order, 2, src, w, h);
    for (int y = 2; y < h - 2; ++y) {
      for (int x = 2; x < w - 2; ++x) {
        // Rows and columns 0-1 and the last two belong to the refilled border cells.
        double rgb[3];
        MhcFloat(src.data(), w, x, y, order, rgb);
        for (int c = 0; c < 3; ++c) {
          // The kernels can leave 0..255, so the float value is clamped before the one-level
          // tolerance absorbs integer rounding.
          const double expect = std::min(255.0, std::max(0.0, rgb[c]));
          ASSERT_NEAR(Px(r, w, x, y, 2 - c), expect, 1.0)
              << order << " " << x << "," << y << " colour " << c;
        }
      }
    }
  }
}

TEST(Demosaic, ScalarMhcUsesValidNeighboursAtTheEdge) {
  // Odd size: no cell refill, so the edge pixels show the edge weights. A flat frame
  // still gives its value everywhere, corners included.
  const int w = 9, h = 7;
  const Frame flat(w * h, 120);
  // Every weight set sums to one, so on a flat frame the edge rows and corners must still give 120
  // even with fewer neighbours.
  const Output r = Demosaic(false, 0, 2, flat, w, h);
  for (int i = 0; i < w * h; ++i) {
    for (int k = 0; k < 3; ++k) ASSERT_EQ(r.out[3 * i + k], 120) << i;
  }
}

TEST(Demosaic, HalfWayValueRoundsUpInVectorAndDownInScalar) {
  // Columns alternate 10 and 11 across a horizontal step: the mean of L and R at a green
  // site in an RGGB row with red neighbours is 10.5.
  const int w = 34, h = 8;
  Frame src(w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) src[y * w + x] = static_cast<uint8_t>(x < 17 ? 10 : 11);
  }
  const int x = 17, y = 2;  // even row, odd column: green with red at x-1 (10) and x+1 (11)
  ASSERT_EQ(BayerSiteColor(0, x, y), 1);
  const Output scalar = Demosaic(false, 0, 0, src, w, h);
  EXPECT_EQ(Px(scalar, w, x, y, 2), 10);  // (10 + 11) >> 1
  if (!VectorUsable()) return;
  const Output vec = Demosaic(true, 0, 0, src, w, h);
  EXPECT_EQ(Px(vec, w, x, y, 2), 11);  // (10 + 11 + 1) >> 1
}

TEST(Demosaic, ScalarBorderRules) {
  const Frame src = isptest::RandomFrame(15 * 8, 53);
  // Odd width, methods 0 and 1: the zeroed outer ring stays.
  for (int method : {0, 1}) {
    // At an odd width the scalar form does no cell refill, so methods 0 and 1 leave the outer ring
    // as zeros.
    const Output r = Demosaic(false, 0, method, src, 15, 8);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 15; ++x) {
        if (y == 0 || y == 7 || x == 0 || x == 14) {
          for (int k = 0; k < 3; ++k) ASSERT_EQ(Px(r, 15, x, y, k), 0) << x << "," << y;
        }
      }
    }
  }
  // Even sizes: outer cells take their own samples, green by row.
  const int w = 8, h = 6;
  const Frame even = isptest::RandomFrame(w * h, 59);
  for (int order = 0; order < 4; ++order) {
    for (int method = 0; method <= 2; ++method) {
      const Output r = Demosaic(false, order, method, even, w, h);
      // Only the border 2 x 2 cells are checked: each pixel in one takes the cell's own red and
      // blue, and the green from its own row.
      for (int cy = 0; cy < h / 2; ++cy) {
        for (int cx = 0; cx < w / 2; ++cx) {
          if (cy != 0 && cy != h / 2 - 1 && cx != 0 && cx != w / 2 - 1) continue;
          int red = 0, blue = 0, green[2] = {0, 0};
          for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
              const int x = 2 * cx + dx, y = 2 * cy + dy;
              const int s = even[y * w + x], c = BayerSiteColor(order, x, y);
              (c == 0 ? red : c == 2 ? blue : green[dy]) = s;
            }
          }
          for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
              const int x = 2 * cx + dx, y = 2 * cy + dy;
              ASSERT_EQ(Px(r, w, x, y, 0), blue);
              ASSERT_EQ(Px(r, w, x, y, 1), green[dy]);
              ASSERT_EQ(Px(r, w, x, y, 2), red);
            }
          }
        }
      }
    }
  }
}

TEST(Demosaic, MonoCopiesTheSampleWithoutBorderStep) {
  const int w = 19, h = 3;
  const Frame src = isptest::RandomFrame(w * h, 61);
  for (bool vector : {false, true}) {
    if (vector && !VectorUsable()) continue;
    // Order 4 copies the sample into all three colours at every pixel, edges included, whatever
    // the method.
    const Output r = Demosaic(vector, 4, 2, src, w, h);
    for (int i = 0; i < w * h; ++i) {
      for (int k = 0; k < 3; ++k) ASSERT_EQ(r.out[r.bpp * i + k], src[i]);
    }
  }
}

TEST(Demosaic, TinyFramesStayInsideTheirBuffers) {
  for (bool vector : {false, true}) {
    if (vector && !VectorUsable()) continue;
    for (int w = 1; w <= 5; ++w) {
      for (int h = 1; h <= 5; ++h) {
        const Frame src = isptest::RandomFrame(w * h, 67 + w * h);
        // Sizes 1 to 5 leave little or no inner area; the guard check inside Demosaic is the whole
        // test.
        for (int method = 0; method <= 2; ++method) Demosaic(vector, 0, method, src, w, h);
      }
    }
  }
}

}  // namespace
