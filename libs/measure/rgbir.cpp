// Separation of an RGB-IR mosaic into a colour image and an infrared image.
//
// The mosaic repeats every 4 x 4 pixels:
//   row 0 mod 4:  G IR G IR
//   row 1 mod 4:  B G  R G
//   row 2 mod 4:  G IR G IR
//   row 3 mod 4:  R G  B G
// Each colour's missing sites are filled with means of neighbouring samples of
// that colour. The frame is worked row by row: green and infrared rows come
// straight from the raw rows around them, and blue and red rows from the
// completed odd rows above and below, so only a few rows of work memory are
// needed. Frames whose sides are not multiples of 4 are worked on a copy padded
// to the next multiple of 4 (at least 4) by repeating the last samples of the
// same mosaic colour.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZqFunc.h"

namespace zqfunc {
namespace {

using Sample = uint16_t;

// Work rows of one call; kept per thread so that frames after the first do not
// allocate.
struct RgbIrRows {
  std::vector<Sample> g, ir, b, r;          // the row being output
  std::vector<Sample> prevB, prevR;         // completed odd row above
  std::vector<Sample> nextB, nextR;         // completed odd row below
  std::vector<Sample> padded;               // padded copy of an odd-sized frame

  void Resize(size_t w) {
    for (auto* v : {&g, &ir, &b, &r, &prevB, &prevR, &nextB, &nextR}) v->resize(w);
  }
};

thread_local RgbIrRows tRows;

// Green plane of row y. Non-green sites take the mean of their four direct
// neighbours, with the border rules of the frame's first and last rows and
// columns.
void GreenRow(const Sample* raw, ptrdiff_t w, ptrdiff_t h, ptrdiff_t y, Sample* out) {
  const Sample* r = raw + y * w;
  const Sample* up = y > 0 ? r - w : nullptr;
  const Sample* dn = y < h - 1 ? r + w : nullptr;
  std::memcpy(out, r, static_cast<size_t>(w) * sizeof(Sample));
  if (y == 0) {
    for (ptrdiff_t x = 1; x < w - 1; x += 2) out[x] = static_cast<Sample>((r[x - 1] + r[x + 1] + dn[x]) / 3);
    out[w - 1] = r[w - 2];
  } else if (y == h - 1) {
    out[0] = up[0];
    for (ptrdiff_t x = 2; x <= w - 2; x += 2) out[x] = static_cast<Sample>((r[x - 1] + r[x + 1] + up[x]) / 3);
  } else if (y % 2 == 1) {
    out[0] = static_cast<Sample>((up[0] + r[1] + dn[0]) / 3);
    for (ptrdiff_t x = 2; x <= w - 2; x += 2)
      out[x] = static_cast<Sample>((up[x] + r[x - 1] + r[x + 1] + dn[x]) >> 2);
  } else {
    for (ptrdiff_t x = 1; x < w - 1; x += 2)
      out[x] = static_cast<Sample>((up[x] + r[x - 1] + r[x + 1] + dn[x]) >> 2);
    out[w - 1] = y == h - 2 ? dn[w - 1] : r[w - 2];
  }
}

// Infrared plane of row y.
void InfraredRow(const Sample* raw, ptrdiff_t w, ptrdiff_t h, ptrdiff_t y, Sample* out) {
  const Sample* r = raw + y * w;
  const Sample* up = y > 0 ? r - w : nullptr;
  const Sample* dn = y < h - 1 ? r + w : nullptr;
  std::memcpy(out, r, static_cast<size_t>(w) * sizeof(Sample));
  if (y % 2 == 0) {
    out[0] = r[1];
    for (ptrdiff_t x = 2; x <= w - 2; x += 2) out[x] = static_cast<Sample>((r[x - 1] + r[x + 1]) >> 1);
  } else if (y < h - 1) {
    for (ptrdiff_t x = 1; x < w; x += 2) out[x] = static_cast<Sample>((up[x] + dn[x]) >> 1);
    out[0] = static_cast<Sample>((up[1] + dn[1]) >> 1);
    for (ptrdiff_t x = 2; x <= w - 2; x += 2)
      out[x] = static_cast<Sample>((up[x - 1] + up[x + 1] + dn[x - 1] + dn[x + 1]) >> 2);
  } else {
    // Last row: from the infrared row above (the last pixel too).
    for (ptrdiff_t x = 1; x < w; x += 2) out[x] = up[x];
    out[0] = up[1];
    for (ptrdiff_t x = 2; x <= w - 2; x += 2) out[x] = static_cast<Sample>((up[x - 1] + up[x + 1]) >> 1);
  }
}

// Blue and red planes of the odd row y, complete.
void OddColourRow(const Sample* raw, ptrdiff_t w, ptrdiff_t y, Sample* b, Sample* rd) {
  const Sample* r = raw + y * w;
  std::memcpy(b, r, static_cast<size_t>(w) * sizeof(Sample));
  std::memcpy(rd, r, static_cast<size_t>(w) * sizeof(Sample));
  if (y % 4 == 1) {
    // Blue at x = 0 mod 4, red at x = 2 mod 4; the row two below exists.
    const Sample* dn2 = r + 2 * w;
    for (ptrdiff_t x = 2; x < w; x += 4) b[x] = static_cast<Sample>((r[x - 2] + dn2[x]) >> 1);
    for (ptrdiff_t x = 0; x < w; x += 4) rd[x] = static_cast<Sample>((r[x + 2] + dn2[x]) >> 1);
  } else {
    // Red at x = 0 mod 4, blue at x = 2 mod 4; the row two above exists.
    const Sample* up2 = r - 2 * w;
    for (ptrdiff_t x = 0; x < w; x += 4) b[x] = static_cast<Sample>((up2[x] + r[x + 2]) >> 1);
    for (ptrdiff_t x = 2; x + 4 < w; x += 4) rd[x] = static_cast<Sample>((up2[x + 4] + r[x + 2]) >> 1);
    // The blue site next to the last column has no red sample two to the right:
    // it takes the red samples to its left and above.
    rd[w - 2] = static_cast<Sample>((r[w - 4] + up2[w - 2]) >> 1);
  }
  for (ptrdiff_t x = 1; x < w - 1; x += 2) {
    b[x] = static_cast<Sample>((b[x - 1] + b[x + 1]) >> 1);
    rd[x] = static_cast<Sample>((rd[x - 1] + rd[x + 1]) >> 1);
  }
  b[w - 1] = b[w - 2];
  rd[w - 1] = rd[w - 2];
}

// One plane of the even row y (2 .. h - 2) from the completed odd rows around it.
void EvenColourRow(const Sample* above, const Sample* below, ptrdiff_t w, bool secondLast,
                   Sample* out) {
  for (ptrdiff_t x = 0; x <= w - 2; x += 2) out[x] = static_cast<Sample>((above[x] + below[x]) >> 1);
  for (ptrdiff_t x = 1; x < w - 1; x += 2)
    out[x] = static_cast<Sample>((above[x - 1] + above[x + 1] + below[x - 1] + below[x + 1]) >> 2);
  out[w - 1] = secondLast ? below[w - 2] : out[w - 2];
}

void PackRow(const RgbIrRows& rows, const Sample* b, const Sample* r, ptrdiff_t outW, int shift,
             uint8_t* rgb, uint8_t* ir) {
  for (ptrdiff_t x = 0; x < outW; ++x) {
    rgb[3 * x] = static_cast<uint8_t>(b[x] >> shift);
    rgb[3 * x + 1] = static_cast<uint8_t>(rows.g[x] >> shift);
    rgb[3 * x + 2] = static_cast<uint8_t>(r[x] >> shift);
    const uint8_t v = static_cast<uint8_t>(rows.ir[x] >> shift);
    ir[3 * x] = v;
    ir[3 * x + 1] = v;
    ir[3 * x + 2] = v;
  }
}

// Separates a w x h mosaic (both multiples of 4) and writes its top-left
// outW x outH pixels to the outputs, rows outW pixels apart.
void SeparateFrame(const Sample* raw, ptrdiff_t w, ptrdiff_t h, ptrdiff_t outW, ptrdiff_t outH,
                   int shift, uint8_t* rgb24, uint8_t* ir24, RgbIrRows& rows) {
  const size_t outStride = static_cast<size_t>(outW) * 3;
  auto emit = [&](ptrdiff_t y, const Sample* b, const Sample* r) {
    if (y >= outH) return;
    GreenRow(raw, w, h, y, rows.g.data());
    InfraredRow(raw, w, h, y, rows.ir.data());
    PackRow(rows, b, r, outW, shift, rgb24 + static_cast<size_t>(y) * outStride,
            ir24 + static_cast<size_t>(y) * outStride);
  };
  // Row 0 repeats the blue and red of row 1.
  OddColourRow(raw, w, 1, rows.nextB.data(), rows.nextR.data());
  emit(0, rows.nextB.data(), rows.nextR.data());
  emit(1, rows.nextB.data(), rows.nextR.data());
  for (ptrdiff_t y = 2; y < h && y < outH; y += 2) {
    std::swap(rows.prevB, rows.nextB);
    std::swap(rows.prevR, rows.nextR);
    OddColourRow(raw, w, y + 1, rows.nextB.data(), rows.nextR.data());
    const bool secondLast = y == h - 2;
    EvenColourRow(rows.prevB.data(), rows.nextB.data(), w, secondLast, rows.b.data());
    EvenColourRow(rows.prevR.data(), rows.nextR.data(), w, secondLast, rows.r.data());
    emit(y, rows.b.data(), rows.r.data());
    emit(y + 1, rows.nextB.data(), rows.nextR.data());
  }
}

// Index in an n-long line that stands in for position p >= n: the last position
// before the end with the same place in the 4-pixel mosaic period (the nearest
// of the same parity, or the last, on lines shorter than 4).
ptrdiff_t PadSource(ptrdiff_t p, ptrdiff_t n) {
  if (p < n) return p;
  const ptrdiff_t same = p - ((p - n) / 4 + 1) * 4;
  if (same >= 0) return same;
  const ptrdiff_t parity = p % 2;
  return parity < n ? parity : n - 1;
}

}  // namespace
}  // namespace zqfunc

extern "C" ZQFUNC_API uint8_t SeparateRGB_IR(const uint16_t* raw, uint8_t* rgb24, uint8_t* ir24,
                                             int32_t width, int32_t height, int32_t reserved,
                                             int32_t bitDepth, int32_t devId) {
  (void)reserved;
  (void)devId;
  if (!raw || !rgb24 || !ir24) return 0;
  if (bitDepth < 8 || bitDepth > 16) return 0;
  if (width <= 0 || height <= 0) return 0;
  const int shift = bitDepth - 8;
  const ptrdiff_t w = width;
  const ptrdiff_t h = height;
  const ptrdiff_t pw = (w + 3) / 4 * 4;
  const ptrdiff_t ph = (h + 3) / 4 * 4;
  zqfunc::RgbIrRows& rows = zqfunc::tRows;
  try {
    rows.Resize(static_cast<size_t>(pw));
    if (pw != w || ph != h) rows.padded.resize(static_cast<size_t>(pw) * static_cast<size_t>(ph));
  } catch (...) {
    return 0;
  }
  const uint16_t* source = raw;
  if (pw != w || ph != h) {
    for (ptrdiff_t y = 0; y < ph; ++y) {
      const uint16_t* src = raw + zqfunc::PadSource(y, h) * w;
      uint16_t* dst = rows.padded.data() + y * pw;
      std::memcpy(dst, src, static_cast<size_t>(w) * sizeof(uint16_t));
      for (ptrdiff_t x = w; x < pw; ++x) dst[x] = src[zqfunc::PadSource(x, w)];
    }
    source = rows.padded.data();
  }
  zqfunc::SeparateFrame(source, pw, ph, w, h, shift, rgb24, ir24, rows);
  return 1;
}
