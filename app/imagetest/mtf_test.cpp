#include "app/imagetest/mtf_test.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

float BlockMTF(const YuvFrame& f, int cx, int cy, int w, int h) {
  if (h <= 0 || w < 2 || f.width <= 0 || f.height <= 0) return 0.0f;
  int x0, y0;
  if (!ClampBlock(cx, cy, w, h, f.width, f.height, &x0, &y0)) return 0.0f;
  f.Need(x0, y0, w, h);
  const int lb = f.LumaByte();
  uint64_t sum = 0;
  int e = 255, fmax = 0;
  for (int y = y0; y < y0 + h; ++y) {
    const uint8_t* row = f.Row(y) + 2 * x0 + lb;
    for (int x = 0; x < w; ++x) {
      const int g = row[2 * x];
      sum += g;
      if (g < e) e = g;
      if (g > fmax) fmax = g;
    }
  }
  const int m = static_cast<int>(sum / (static_cast<uint64_t>(w) * h));
  if (m < 16 || m > 235) return 0.0f;
  const int brightLow = m + (fmax - m) / 3, brightHigh = fmax - 2;
  const int darkLow = e + 2, darkHigh = m - (m - e) / 3;
  uint64_t bs = 0, bn = 0, ds = 0, dn = 0;
  for (int y = y0; y < y0 + h; ++y) {
    const uint8_t* row = f.Row(y) + 2 * x0 + lb;
    for (int x = 0; x < w; ++x) {
      const int g = row[2 * x];
      if (brightLow < g && g < brightHigh) {
        bs += g;
        ++bn;
      } else if (darkLow < g && g < darkHigh) {
        ds += g;
        ++dn;
      }
    }
  }
  if (bn == 0 || dn == 0) return 0.0f;
  const int B = static_cast<int>(bs / bn), D = static_cast<int>(ds / dn);
  if (B + D == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(B - D) * 100.0 / static_cast<double>(B + D));
}

uint8_t JudgeMTF(const float values[20], const MtfBlockParams blocks[20]) {
  bool ok2 = false;
  for (int n = 0; n < 20; ++n) {
    if (!blocks[n].enable) continue;
    if (values[n] < blocks[n].limit2) return kVerdictNg;
    if (values[n] < blocks[n].limit) ok2 = true;
  }
  return ok2 ? kVerdictOk2 : kVerdictOk1;
}

int MapAxisToLayout(int v32, int o32, int a32, int g32, int block) {
  // In 64 bits: origin, window and gap come from the settings file.
  const int64_t v = v32, o = o32, a = a32, g = g32;
  int64_t r;
  if (v < o)
    r = 0;
  else if (v < o + a)
    r = v - o;
  else if (v < o + a + g)
    r = a;
  else if (v < o + 2 * a + g)
    r = v - o - g;
  else if (v < o + 2 * a + 2 * g)
    r = 2 * a;
  else if (v < o + 3 * a + 2 * g)
    r = v - o - 2 * g;
  else
    r = 3 * a - block - 2;
  return static_cast<int>(std::clamp<int64_t>(r, INT_MIN, INT_MAX));
}

void MapBlockToLayout(const CompositeLayout& l, int* x, int* y, int blockW, int blockH) {
  *x = MapAxisToLayout(*x, l.ox, l.aw, l.gx, blockW);
  *y = MapAxisToLayout(*y, l.oy, l.ah, l.gy, blockH);
}

uint8_t MtfTest::Run(const YuvFrame& f, const CcmTestParams& p, const CompositeLayout& layout, int offX, int offY,
                     TestResults& r) {
  const bool composite = layout.sw != 0 && layout.sw != f.width;
  for (int n = 0; n < 20; ++n) {
    const MtfBlockParams& b = p.mtf[n];
    int cx, cy;
    if (composite) {
      cx = static_cast<int>(static_cast<int64_t>(layout.sw) * b.x / 100) + offX;
      cy = static_cast<int>(static_cast<int64_t>(layout.sh) * b.y / 100) + offY;
      MapBlockToLayout(layout, &cx, &cy, b.width, b.height);
    } else {
      cx = static_cast<int>(static_cast<uint32_t>(f.width) * static_cast<uint32_t>(b.x) / 100u) + offX;
      cy = static_cast<int>(static_cast<uint32_t>(f.height) * static_cast<uint32_t>(b.y) / 100u) + offY;
    }
    const float raw = BlockMTF(f, cx, cy, b.width, b.height);
    float* h = m_History[n];
    r.mtf[n] = (3.0f * raw + h[0]) * 0.25f;
    h[4] = h[3], h[3] = h[2], h[2] = h[1], h[1] = h[0], h[0] = raw;
  }
  r.verdict = JudgeMTF(r.mtf, p.mtf);
  // An enabled block that cannot be placed in the frame has no measurement: NG, and why.
  for (int n = 0; n < 20; ++n) {
    const MtfBlockParams& b = p.mtf[n];
    if (b.enable && (b.width < 2 || b.height <= 0 || b.width > f.width - 4 || b.height > f.height - 4)) {
      r.verdict = kVerdictNg;
      r.message = "MTF block B" + std::to_string(n) + " (" + std::to_string(b.width) + "x" +
                  std::to_string(b.height) + ") does not fit the frame";
      break;
    }
  }
  char text[64];
  for (int n = 0; n < 20; ++n) {
    std::snprintf(text, sizeof text, "%02.1f", static_cast<double>(r.mtf[n]));
    r.str[n] = text;
    std::snprintf(text, sizeof text, "B%1d,MTF:%02.1f", n, static_cast<double>(r.mtf[n]));
    r.str[kQuickMtfFirst + n] = text;
    r.mtfBytes[n] = static_cast<uint8_t>(static_cast<int>(r.mtf[n]) & 0xFF);
  }
  return r.verdict;
}
