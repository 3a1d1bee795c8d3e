/*
 * Scalar operations on packed B, G, R byte images. A 256-entry tone table is built from repeated
 * gamma and contrast steps and applied byte by byte. Colour matrices are composed in float from
 * gains, a base matrix and saturation, then applied in 4.12 fixed point. The rest estimates
 * grey-world white-balance gains, converts to YUV, mirrors, flips or greys an image in place, and
 * unpacks RAW16 and RGB565. No state is shared between calls.
 */
#include "driver/isp/color_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One gamma step on an 8-bit value through the 12-bit range.
int GammaStep(int v, float g) {
  // The value is scaled by 16 into the 12-bit range, normalised by 4095, raised to g, scaled back
  // and shifted down 4 bits. Example with g = 0.5 and v = 64: p * 4095 is about 2047.75, so t =
  // 2047 and the result is 127.
  const float a = static_cast<float>(16 * v) / 4095.0f;
  const float p = static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(g)));
  const float scaled = p * 4095.0f;
  // Clamped before the conversion: a zero base with a negative exponent is infinite.
  int t = scaled >= 4095.0f ? 4095 : (scaled > 0.0f ? static_cast<int>(scaled) : 0);  // truncation toward zero
  return t >> 4;
}

// Truncates toward zero and saturates to int16. With scale 4096, 1.0 gives 4096 and 8.0 is held at
// 32767.
int16_t ToFixed(float m, float scale) {
  float v = std::trunc(m * scale);
  if (!(v >= -32768.0f)) v = -32768.0f;  // also catches NaN
  if (v > 32767.0f) v = 32767.0f;
  return static_cast<int16_t>(v);
}

// The Cb and Cr weights each sum to zero, so every grey gives 128 for both. White gives Y = (28033
// * 255 >> 15) + 16 = 234.
inline void YuvOf(const uint8_t* p, int& y, int& cb, int& cr) {
  const int b = p[0], g = p[1], r = p[2];
  y = ((16425 * g + 8432 * r + 3176 * b) >> 15) + 16;
  cb = ((14345 * b - 9527 * g - 4818 * r) >> 15) + 128;
  cr = ((14345 * r - 12045 * g - 2300 * b) >> 15) + 128;
}

}  // namespace

// Works out to (x - 2048) k + 2048. Example with k = 2: x = 2560 gives 3072, and x = 3072 gives
// 4096, which is held at 4095.
int ContrastCurve(int x, float k) {
  float t = static_cast<float>(x) * 0.000244140625f;
  t = t - 0.5f;
  t = t * k;
  float y = t * 4096.0f;
  y = y + 2048.0f;
  if (y >= 4095.0f) y = 4095.0f;
  if (y < 0.0f) y = 0.0f;
  return static_cast<int>(y);
}

void BuildDisplayLut(uint8_t* table, float contrast, float gamma) {
  for (int i = 0; i < 256; ++i) {
    int v = i;
    for (int n = 0; n < 3; ++n) v = GammaStep(v, gamma);
    // With k = 1, ContrastCurve(16 v) is 16 v for any byte v, so each of these steps returns v
    // unchanged.
    for (int n = 0; n < 3; ++n) v = ContrastCurve(16 * v, contrast) >> 4;
    table[i] = static_cast<uint8_t>(v);
  }
}

void ApplyLut(uint8_t* data, int rows, const uint8_t* table, int width) {
  if (!data || !table || rows <= 0 || width <= 0) return;
  // The size_t 3 makes the whole product size_t, so large frames do not overflow int.
  const size_t n = static_cast<size_t>(3) * width * rows;
  for (size_t i = 0; i < n; ++i) data[i] = table[data[i]];
}

void MatMul3x3(const float* a, float* result, const float* b) {
  // Products collect in a local array that is copied out last, which is what lets result alias a
  // or b.
  float r[9];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      float s = a[i * 3] * b[j];
      s = s + a[i * 3 + 1] * b[3 + j];
      s = s + a[i * 3 + 2] * b[6 + j];
      r[i * 3 + j] = s;
    }
  }
  std::memcpy(result, r, sizeof r);
}

void BuildColorMatrix(float* result, const float* matrix, float saturation, float gainR,
                      float gainG, float gainB) {
  const float s = saturation;
  const float c = 1.0f - s;
  // The luminance weights are scaled by 1 - s. So s = 1 gives the identity, and s = 0 turns every
  // output channel into 0.308 R + 0.609 G + 0.082 B.
  const float wr = 0.308f * c, wg = 0.609f * c, wb = 0.082f * c;
  const float sat[9] = {s + wr, wr, wr, wg, s + wg, wg, wb, wb, s + wb};
  const float gains[9] = {gainR, 0, 0, 0, gainG, 0, 0, 0, gainB};
  float t[9];
  // For a row-vector pixel, the gains act on the input channels first, then the base matrix, then
  // saturation.
  MatMul3x3(gains, t, matrix);
  MatMul3x3(t, result, sat);
}

bool IsIdentityMatrix(const float* m) {
  for (int i = 0; i < 9; ++i) {
    if (m[i] != ((i % 4 == 0) ? 1.0f : 0.0f)) return false;
  }
  return true;
}

void ApplyMatrixRgb24(int width, const float* matrix, uint8_t* data, int height, int limitR,
                      int limitG, int limitB) {
  if (!data || !matrix || width <= 0 || height <= 0) return;
  int c[9];
  // 1.0 becomes 4096, so the identity on r = 200 gives 4096 * 200 >> 12 = 200.
  for (int i = 0; i < 9; ++i) c[i] = ToFixed(matrix[i], 4096.0f);
  const size_t n = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = data + 3 * i;
    const int b = std::min<int>(p[0], limitB);
    const int g = std::min<int>(p[1], limitG);
    const int r = std::min<int>(p[2], limitR);
    const int nr = (c[0] * r + c[3] * g + c[6] * b) >> 12;
    const int ng = (c[1] * r + c[4] * g + c[7] * b) >> 12;
    const int nb = (c[2] * r + c[5] * g + c[8] * b) >> 12;
    p[0] = Clamp255(nb);
    p[1] = Clamp255(ng);
    p[2] = Clamp255(nr);
  }
}

void EstimateAwbGains(const uint8_t* data, int width, int height, float* gainR, float* gainG,
                      float* gainB, int fourBytes) {
  if (!data || width <= 0 || height <= 0 || !gainR || !gainG || !gainB) return;
  const size_t stride = fourBytes ? 4 : 3;
  const size_t n = static_cast<size_t>(width) * height;
  uint64_t sb = 0, sg = 0, sr = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = data + stride * i;
    sb += p[0];
    sg += p[1];
    sr += p[2];
  }
  // A channel summing below 4096 gives 0 here, and the gains are then left as they were.
  const uint64_t r = sr >> 12, g = sg >> 12, b = sb >> 12;
  if (r == 0 || g == 0 || b == 0) return;
  const float rg = static_cast<float>(g) / static_cast<float>(r);
  const float bg = static_cast<float>(g) / static_cast<float>(b);
  // When either gain would pass 4, all three are scaled so the largest is exactly 4 and the ratios
  // stay. For example, rg = 8 and bg = 2 give 4, 0.5 and 1.
  if (rg <= 4.0f && bg <= 4.0f) {
    *gainR = rg;
    *gainG = 1.0f;
    *gainB = bg;
  } else if (rg >= bg) {
    *gainR = 4.0f;
    *gainG = 4.0f / rg;
    *gainB = 4.0f * bg / rg;
  } else {
    *gainR = 4.0f * rg / bg;
    *gainG = 4.0f / bg;
    *gainB = 4.0f;
  }
}

void RgbToYuv422(int height, const uint8_t* src, uint8_t* dst, int width) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  for (int row = 0; row < height; ++row) {
    // k restarts on every row, so each row opens with Cb. Chroma is taken from each pixel alone,
    // not averaged over the pair.
    for (int k = 0; k < width; ++k) {
      int y, cb, cr;
      YuvOf(src, y, cb, cr);
      src += 3;
      *dst++ = Clamp255(y);
      *dst++ = Clamp255((k & 1) ? cr : cb);
    }
  }
}

void RgbToYuv444(int height, const uint8_t* src, uint8_t* dst, int width) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  const size_t n = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < n; ++i) {
    int y, cb, cr;
    YuvOf(src + 3 * i, y, cb, cr);
    dst[3 * i] = Clamp255(y);
    dst[3 * i + 1] = Clamp255(cb);
    dst[3 * i + 2] = Clamp255(cr);
  }
}

void MirrorRgb24(int width, int height, uint8_t* data) {
  if (!data || width <= 0 || height <= 0) return;
  for (int row = 0; row < height; ++row) {
    uint8_t* line = data + static_cast<size_t>(3) * width * row;
    for (int k = 0; k < width / 2; ++k) {
      std::swap_ranges(line + 3 * k, line + 3 * k + 3, line + 3 * (width - 1 - k));
    }
  }
}

void FlipRgb24(int height, int width, uint8_t* data) {
  // Rows are exchanged in place, so no row buffer is needed.
  if (!data || width <= 0 || height <= 0) return;
  const size_t rowBytes = static_cast<size_t>(3) * width;
  for (int i = 0; i < height / 2; ++i) {
    uint8_t* a = data + rowBytes * i;
    uint8_t* b = data + rowBytes * (height - 1 - i);
    std::swap_ranges(a, a + rowBytes, b);
  }
}

void GreyRgb24(int height, uint8_t* data, int width) {
  if (!data || width <= 0 || height <= 0) return;
  const size_t n = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = data + 3 * i;
    // Same luma as YuvOf, written to all three channels, so white becomes 234.
    const uint8_t y = Clamp255(((3176 * p[0] + 8432 * p[2] + 16425 * p[1]) >> 15) + 16);
    p[0] = p[1] = p[2] = y;
  }
}

void Raw16HighByte(int width, const uint8_t* src, uint8_t* dst, int height) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  const size_t n = static_cast<size_t>(width) * height;
  // RAW16 samples come high byte first, as the board sends them.
  for (size_t i = 0; i < n; ++i) dst[i] = src[2 * i];
}

void Rgb565ToRgb24(uint8_t* dst, int rowBytes, const uint8_t* src, int rows) {
  if (!dst || !src || rowBytes <= 0 || rows <= 0) return;
  // Whole 2-byte pixels only: an odd byte count never reads past the source.
  const size_t pixels = static_cast<size_t>(rowBytes) * rows / 2;
  for (size_t i = 0; i < pixels; ++i) {
    // The word hi << 8 | lo holds blue in bits 0..4, green in bits 5..10 and red in bits 11..15.
    // The low bits of each output byte come out zero, so 0xFFFF gives 248, 252, 248.
    const unsigned lo = src[2 * i], hi = src[2 * i + 1];
    dst[3 * i] = static_cast<uint8_t>((lo << 3) & 255);
    dst[3 * i + 1] = static_cast<uint8_t>(((hi << 5) | (lo >> 3)) & 0xFC);
    dst[3 * i + 2] = static_cast<uint8_t>(hi & 0xF8);
  }
}
