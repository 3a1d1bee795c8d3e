// Scalar demosaic: B, G, R output, truncating means, own border rule.
#include <cstring>

#include "driver/isp/imgp_sse.h"

namespace {

// Clamps to 0..255: values of 255 and above give 255, values of 0 and below give 0.
inline uint8_t ClampMhc(int v) { return static_cast<uint8_t>(v > 254 ? 255 : (v <= 0 ? 0 : v)); }

// Writes colour value v (0 red, 1 green, 2 blue) into a B, G, R pixel.
inline void Put(uint8_t* px, int color, int v) { px[2 - color] = static_cast<uint8_t>(v); }

// Bilinear fill of the interior pixels only (x 1..width-2, y 1..height-2), using truncating means.
// With Method 1 a green site is also averaged with its upper-right neighbour. The caller handles
// the border ring.
template <int Order, int Method>
void BilinearRows(const uint8_t* src, uint8_t* dst, int width, int height) {
  const ptrdiff_t w = width;
  for (int y = 1; y <= height - 2; ++y) {
    for (int x = 1; x <= width - 2; ++x) {
      const uint8_t* p = src + y * w + x;
      uint8_t* o = dst + 3 * (y * w + x);
      // The site colour decides the branch: 1 is green, 0 and 2 are the two non-green colours.
      const int site = BayerSiteColor(Order, x, y);
      if (site == 1) {
        // Method 1 example: C 100 and an upper-right neighbour of 103 give 203 >> 1 = 101.
        const int green = Method == 1 ? (p[0] + p[-w + 1]) >> 1 : p[0];
        Put(o, 1, green);
        // A green site's left and right neighbours carry the colour of the site at x+1, and its
        // upper and lower neighbours that of the site at y+1. Each of those colours gets the mean
        // of its pair.
        Put(o, BayerSiteColor(Order, x + 1, y), (p[-1] + p[1]) >> 1);
        Put(o, BayerSiteColor(Order, x, y + 1), (p[-w] + p[w]) >> 1);
      } else {
        Put(o, site, p[0]);
        Put(o, 1, (p[-1] + p[1] + p[-w] + p[w]) >> 2);
        // 2 - site maps red 0 to blue 2 and back; the opposite colour lies on the four diagonals.
        Put(o, 2 - site, (p[-w - 1] + p[-w + 1] + p[w - 1] + p[w + 1]) >> 2);
      }
    }
  }
}

// Five-by-five gradient-corrected interpolation for every pixel of the frame, borders included.
template <int Order>
void MhcAll(const uint8_t* src, uint8_t* dst, int width, int height) {
  // Samples outside the frame read 0 and clear their valid flag. The flags enter the centre weight
  // and the divisor, so border pixels are weighted by the neighbours that exist.
  auto at = [&](int x, int y, int& valid) -> int {
    if (x < 0 || y < 0 || x >= width || y >= height) {
      valid = 0;
      return 0;
    }
    valid = 1;
    return src[static_cast<ptrdiff_t>(y) * width + x];
  };
  // Guards against a zero divisor. Division truncates toward zero, and negative results are
  // clamped to 0 later by ClampMhc.
  auto div = [](int num, int den) { return den == 0 ? 0 : num / den; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int vC, vL, vR, vU, vD, vUL, vUR, vDL, vDR, vL2, vR2, vU2, vD2;
      const int C = at(x, y, vC);
      const int L = at(x - 1, y, vL), R = at(x + 1, y, vR);
      const int U = at(x, y - 1, vU), D = at(x, y + 1, vD);
      const int UL = at(x - 1, y - 1, vUL), UR = at(x + 1, y - 1, vUR);
      const int DL = at(x - 1, y + 1, vDL), DR = at(x + 1, y + 1, vDR);
      const int L2 = at(x - 2, y, vL2), R2 = at(x + 2, y, vR2);
      const int U2 = at(x, y - 2, vU2), D2 = at(x, y + 2, vD2);
      const int na = vU2 + vD2 + vL2 + vR2;
      const int nd = vUL + vUR + vDL + vDR;
      const int diag = UL + UR + DL + DR;
      uint8_t* o = dst + 3 * (static_cast<ptrdiff_t>(y) * width + x);
      const int site = BayerSiteColor(Order, x, y);
      if (site == 1) {
        // Inside the frame every flag is 1, so this is (10C + U2 + D2 + 2(4(L+R) - diag - L2 -
        // R2)) / 16.
        const int h = div(C * (2 * (vL2 + vR2 + nd) - vU2 - vD2) + U2 + D2 +
                              2 * (4 * (L + R) - diag - L2 - R2),
                          8 * (vL + vR));
        const int v = div(C * (2 * (vU2 + vD2 + nd) - vL2 - vR2) + L2 + R2 +
                              2 * (4 * (U + D) - diag - U2 - D2),
                          8 * (vU + vD));
        Put(o, 1, C);
        Put(o, BayerSiteColor(Order, x + 1, y), ClampMhc(h));
        Put(o, BayerSiteColor(Order, x, y + 1), ClampMhc(v));
      } else {
        const int ring2 = U2 + D2 + L2 + R2;
        // Inside the frame: (2(U+D+L+R) + 4C - ring2) / 8. The other colour below is (3(4C -
        // ring2) + 4 diag) / 16.
        const int g = div(2 * (U + D + L + R) + na * C - ring2, 2 * (vU + vD + vL + vR));
        const int other = div(3 * (na * C - ring2) + 4 * diag, 4 * nd);
        Put(o, site, C);
        Put(o, 1, ClampMhc(g));
        Put(o, 2 - site, ClampMhc(other));
      }
    }
  }
}

template <int Order>
void DemosaicScalar(int method, const uint8_t* src, uint8_t* dst, int width, int height) {
  // The MHC path writes every pixel itself, so the ring clearing below is needed only by the
  // bilinear methods.
  if (method == 2) {
    MhcAll<Order>(src, dst, width, height);
    return;
  }
  const size_t rowBytes = static_cast<size_t>(3) * width;
  // Clears the top and bottom rows and the first and last pixel of every other row, since
  // BilinearRows never writes them.
  std::memset(dst, 0, rowBytes);
  std::memset(dst + rowBytes * (height - 1), 0, rowBytes);
  for (int y = 1; y < height - 1; ++y) {
    std::memset(dst + rowBytes * y, 0, 3);
    std::memset(dst + rowBytes * y + 3 * (width - 1), 0, 3);
  }
  if (method == 1) {
    BilinearRows<Order, 1>(src, dst, width, height);
  } else {
    BilinearRows<Order, 0>(src, dst, width, height);
  }
}

}  // namespace

void ImgpSSE::DemosaicRgb24(const uint8_t* src, uint8_t* dst, int width, int height) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  // Any method other than 1 or 2 runs as 0.
  const int method = (m_nMethod == 1 || m_nMethod == 2) ? m_nMethod : 0;
  switch (m_nBayerOrder) {
    // Order 4 is mono: each sample is copied to all three channels, and the border fix is skipped.
    case 4: {
      const size_t n = static_cast<size_t>(width) * height;
      for (size_t i = 0; i < n; ++i) dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = src[i];
      return;
    }
    case 1: DemosaicScalar<1>(method, src, dst, width, height); break;
    case 2: DemosaicScalar<2>(method, src, dst, width, height); break;
    case 3: DemosaicScalar<3>(method, src, dst, width, height); break;
    default: DemosaicScalar<0>(method, src, dst, width, height); break;
  }
  // Runs after every method, MHC included, so for even sizes the outer ring of cells is
  // overwritten.
  FixBorderScalar(src, dst, width, height);
}

void ImgpSSE::FixBorderScalar(const uint8_t* src, uint8_t* dst, int width, int height) {
  // Refill the outer ring of 2x2 cells from their own samples; even sizes only.
  if ((width & 1) || (height & 1)) return;
  // Orders outside 0..3 are treated as 0, matching the default case of the switch above.
  const int order = (m_nBayerOrder >= 0 && m_nBayerOrder <= 3) ? m_nBayerOrder : 0;
  const int cellsX = width / 2, cellsY = height / 2;
  const size_t rowBytes = static_cast<size_t>(3) * width;
  for (int cy = 0; cy < cellsY; ++cy) {
    for (int cx = 0; cx < cellsX; ++cx) {
      // Skips every cell not on the first or last cell row or column. For example, width 8 gives
      // cellsX 4, so inner cell rows visit only cx 0 and 3.
      if (cy != 0 && cy != cellsY - 1 && cx != 0 && cx != cellsX - 1) continue;
      int red = 0, blue = 0, green[2] = {0, 0};
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const int x = 2 * cx + dx, y = 2 * cy + dy;
          const int sample = src[static_cast<size_t>(width) * y + x];
          const int site = BayerSiteColor(order, x, y);
          if (site == 0) red = sample;
          if (site == 2) blue = sample;
          // Green is stored per cell row, so each output row gets the green of its own row. A
          // colour absent from the cell stays 0.
          if (site == 1) green[dy] = sample;
        }
      }
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          uint8_t* px = dst + rowBytes * (2 * cy + dy) + 3 * (2 * cx + dx);
          px[0] = static_cast<uint8_t>(blue);
          px[1] = static_cast<uint8_t>(green[dy]);
          px[2] = static_cast<uint8_t>(red);
        }
      }
    }
  }
}
