#include "app/session/preview_binner.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace {

// Samples per packed group and bytes per group; 0 for a format that is not binned.
struct Packing {
  int samples = 0, bytes = 0;
};

Packing PackingOf(int format) {
  switch (format) {
    case 1:
    case 12: return {1, 1};
    case 0:
    case 6: return {4, 5};
    case 7: return {2, 3};
    default: return {};
  }
}

// The byte holding the high 8 bits of sample x of a packed row.
uint32_t ByteOf(const Packing& p, int x) {
  return static_cast<uint32_t>(x / p.samples * p.bytes + x % p.samples);
}

// Integral from -inf to u of a tent of height 1 and half-width 2 centred at 0.
double TentIntegral(double u) {
  if (u <= -2.0) return 0.0;
  if (u <= 0.0) return (u + 2.0) * (u + 2.0) / 4.0;
  if (u < 2.0) return 2.0 - (2.0 - u) * (2.0 - u) / 4.0;
  return 2.0;
}

// acc[b] = sum over k of weight[k] * rows[k][b], b below n (16-bit sums: weights total 256).
void WeightedRowsScalar(const uint8_t* const* rows, const uint16_t* weight, int count, size_t n, uint16_t* acc) {
  for (size_t b = 0; b < n; ++b) {
    uint32_t s = 0;
    for (int k = 0; k < count; ++k) s += static_cast<uint32_t>(weight[k]) * rows[k][b];
    acc[b] = static_cast<uint16_t>(s);
  }
}

void WeightedRowsSse2(const uint8_t* const* rows, const uint16_t* weight, int count, size_t n, uint16_t* acc) {
  const __m128i zero = _mm_setzero_si128();
  size_t b = 0;
  for (; b + 16 <= n; b += 16) {
    __m128i lo = zero, hi = zero;
    for (int k = 0; k < count; ++k) {
      const __m128i w = _mm_set1_epi16(static_cast<short>(weight[k]));
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + b));
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), w));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), w));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + b), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + b + 8), hi);
  }
  const uint8_t* tail[16];
  for (int k = 0; k < count; ++k) tail[k] = rows[k] + b;
  WeightedRowsScalar(tail, weight, count, n - b, acc + b);
}

__attribute__((target("avx2"))) void WeightedRowsAvx2(const uint8_t* const* rows, const uint16_t* weight, int count,
                                                        size_t n, uint16_t* acc) {
  size_t b = 0;
  for (; b + 32 <= n; b += 32) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int k = 0; k < count; ++k) {
      const __m256i w = _mm256_set1_epi16(static_cast<short>(weight[k]));
      const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + b)));
      const __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + b + 16)));
      lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(a, w));
      hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(c, w));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + b), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + b + 16), hi);
  }
  const uint8_t* tail[16];
  for (int k = 0; k < count; ++k) tail[k] = rows[k] + b;
  WeightedRowsScalar(tail, weight, count, n - b, acc + b);
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");

// One output row from the two accumulator rows: the four sums of each column (row parity
// q, column parity p), mapped to B, G, R by the colour order. `taps` weights per column.
template <int kTaps>
void HorizontalRow(const uint16_t* acc0, const uint16_t* acc1, const uint32_t* bytes0, const uint16_t* weights0,
                   const uint32_t* bytes1, const uint16_t* weights1, int taps, int outW, int order, uint8_t* out) {
  const int n = kTaps > 0 ? kTaps : taps;
  const int rq = order >> 1, rp = order & 1;  // red's row and column parity
  const uint16_t* accR = rq ? acc1 : acc0;
  const uint16_t* accB = rq ? acc0 : acc1;
  // Red and the green on red's row share red's columns; blue and the other green share
  // the other columns.
  const uint32_t* bytesR = rp ? bytes1 : bytes0;
  const uint16_t* weightsR = rp ? weights1 : weights0;
  const uint32_t* bytesB = rp ? bytes0 : bytes1;
  const uint16_t* weightsB = rp ? weights0 : weights1;
  for (int x = 0; x < outW; ++x) {
    uint32_t r = 0, gb = 0, b = 0, gr = 0;
    const uint32_t* oR = bytesR + static_cast<size_t>(x) * n;
    const uint16_t* wR = weightsR + static_cast<size_t>(x) * n;
    const uint32_t* oB = bytesB + static_cast<size_t>(x) * n;
    const uint16_t* wB = weightsB + static_cast<size_t>(x) * n;
    for (int j = 0; j < n; ++j) {
      r += static_cast<uint32_t>(wR[j]) * accR[oR[j]];   // red's row, red's columns
      gb += static_cast<uint32_t>(wR[j]) * accB[oR[j]];  // blue's row, red's columns: green
      b += static_cast<uint32_t>(wB[j]) * accB[oB[j]];   // blue's row, blue's columns
      gr += static_cast<uint32_t>(wB[j]) * accR[oB[j]];  // red's row, blue's columns: green
    }
    out[0] = static_cast<uint8_t>((b + 32768) >> 16);
    out[1] = static_cast<uint8_t>((gr + gb + 65536) >> 17);
    out[2] = static_cast<uint8_t>((r + 32768) >> 16);
    out += 3;
  }
}

}  // namespace

bool PreviewBinner::Supports(int format, int width) {
  const Packing p = PackingOf(format);
  return p.samples != 0 && width > 0 && width % p.samples == 0;
}

size_t PreviewBinner::FrameBytes(int format, int w, int h) {
  if (!Supports(format, w) || h <= 0) return 0;
  const Packing p = PackingOf(format);
  return static_cast<size_t>(w) / p.samples * p.bytes * static_cast<size_t>(h);
}

void PreviewBinner::BuildAxis(int src, int out, std::vector<Taps>* parity0, std::vector<Taps>* parity1) {
  parity0->assign(static_cast<size_t>(out), Taps{});
  parity1->assign(static_cast<size_t>(out), Taps{});
  for (int i = 0; i < out; ++i) {
    const double a = static_cast<double>(i) * src / out, b = static_cast<double>(i + 1) * src / out;
    for (int parity = 0; parity < 2; ++parity) {
      Taps& t = (parity ? *parity1 : *parity0)[static_cast<size_t>(i)];
      // Sites of this parity whose tent (centre s + 0.5, half-width 2) reaches [a, b).
      int s = static_cast<int>(std::floor(a - 2.5)) + 1;
      s = std::max(s, parity);
      if ((s - parity) & 1) ++s;
      double share[kMaxTaps] = {};
      double total = 0.0;
      int count = 0, first = -1;
      bool tooMany = false;
      for (; s < src && s + 0.5 - 2.0 < b; s += 2) {
        const double w = TentIntegral(b - (s + 0.5)) - TentIntegral(a - (s + 0.5));
        if (w <= 0.0) continue;
        if (first < 0) first = s;
        if (count == kMaxTaps) {  // a shrink too strong for the table: refused by the caller
          tooMany = true;
          break;
        }
        share[count++] = w;
        total += w;
      }
      if (tooMany || count == 0 || total <= 0.0) continue;  // count 0: refused
      t.first = first;
      t.count = count;
      int sum = 0, largest = 0;
      for (int k = 0; k < count; ++k) {
        t.weight[k] = static_cast<uint16_t>(std::lround(256.0 * share[k] / total));
        sum += t.weight[k];
        if (t.weight[k] > t.weight[largest]) largest = k;
      }
      t.weight[largest] = static_cast<uint16_t>(t.weight[largest] + 256 - sum);  // exactly 256
    }
  }
}

void PreviewBinner::Rebuild(int format, int w, int h, int outW, int outH) {
  const Packing p = PackingOf(format);
  m_nFormat = -1;
  std::vector<Taps> cols[2];
  BuildAxis(w, outW, &cols[0], &cols[1]);
  BuildAxis(h, outH, &m_Rows[0], &m_Rows[1]);
  int taps = 1;
  for (const auto& axis : {&cols[0], &cols[1], &m_Rows[0], &m_Rows[1]})
    for (const Taps& t : *axis) {
      if (t.count == 0) return;  // not binnable at this size
      taps = std::max(taps, t.count);
    }
  m_nColTaps = 1;
  for (int q = 0; q < 2; ++q)
    for (const Taps& t : cols[q]) m_nColTaps = std::max(m_nColTaps, t.count);
  for (int q = 0; q < 2; ++q) {
    m_ColBytes[q].assign(static_cast<size_t>(outW) * m_nColTaps, 0);
    m_ColWeights[q].assign(static_cast<size_t>(outW) * m_nColTaps, 0);
    for (int x = 0; x < outW; ++x) {
      const Taps& t = cols[q][static_cast<size_t>(x)];
      for (int k = 0; k < m_nColTaps; ++k) {
        // Unused taps weigh 0 and read the first site again.
        const size_t i = static_cast<size_t>(x) * m_nColTaps + k;
        m_ColBytes[q][i] = ByteOf(p, t.first + 2 * (k < t.count ? k : 0));
        m_ColWeights[q][i] = k < t.count ? t.weight[k] : 0;
      }
    }
  }
  const size_t rowBytes = FrameBytes(format, w, 1);
  for (auto& acc : m_Acc) acc.assign(rowBytes, 0);
  m_Out.assign(static_cast<size_t>(outW) * outH * 3, 0);
  m_nFormat = format;
  m_nW = w;
  m_nH = h;
  m_nOutW = outW;
  m_nOutH = outH;
}

void PreviewBinner::VerticalPass(const uint8_t* src, const Taps& taps, size_t rowBytes, size_t stride,
                                 uint16_t* acc) const {
  const uint8_t* rows[kMaxTaps];
  for (int k = 0; k < taps.count; ++k) rows[k] = src + stride * static_cast<size_t>(taps.first + 2 * k);
  if (kHasAvx2)
    WeightedRowsAvx2(rows, taps.weight, taps.count, rowBytes, acc);
  else
    WeightedRowsSse2(rows, taps.weight, taps.count, rowBytes, acc);
}

uint8_t* PreviewBinner::Bin(const uint8_t* src, int format, int order, int w, int h, int outW, int outH) {
  if (!src || !Supports(format, w) || h < 2 || w < 2 || outW <= 0 || outH <= 0 || outW > w || outH > h ||
      order < 0 || order > 3)
    return nullptr;
  if (format != m_nFormat || w != m_nW || h != m_nH || outW != m_nOutW || outH != m_nOutH)
    Rebuild(format, w, h, outW, outH);
  if (m_nFormat != format) return nullptr;
  const size_t rowBytes = FrameBytes(format, w, 1);
  const int taps = m_nColTaps;
  auto row = [&](auto kernel) {
    for (int y = 0; y < outH; ++y) {
      VerticalPass(src, m_Rows[0][static_cast<size_t>(y)], rowBytes, rowBytes, m_Acc[0].data());
      VerticalPass(src, m_Rows[1][static_cast<size_t>(y)], rowBytes, rowBytes, m_Acc[1].data());
      kernel(m_Acc[0].data(), m_Acc[1].data(), m_ColBytes[0].data(), m_ColWeights[0].data(), m_ColBytes[1].data(),
             m_ColWeights[1].data(), taps, outW, order, m_Out.data() + static_cast<size_t>(y) * outW * 3);
    }
  };
  switch (taps) {
    case 3: row(HorizontalRow<3>); break;
    case 4: row(HorizontalRow<4>); break;
    case 5: row(HorizontalRow<5>); break;
    default: row(HorizontalRow<0>); break;
  }
  return m_Out.data();
}
