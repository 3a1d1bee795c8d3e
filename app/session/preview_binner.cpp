/*
 * Bins a packed colour-mosaic frame down to a smaller B, G, R preview. Each axis gets, per output
 * cell and per site parity, tent-weighted taps whose weights sum to 128. For each output row Bin
 * runs a vertical pass that weights split source rows into two 16-bit accumulator rows, one per
 * row parity, then a horizontal pass that weights those into the four colour sums. Split rows are
 * cached in slots, so the overlapping taps of neighbouring output rows unpack a source row once
 * per frame; tables and buffers are rebuilt only when the format or a size changes.
 */
#include "app/session/preview_binner.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace {

// Samples per packed group and bytes per group; 0 for a format that is not binned.
struct Packing {
  int samples = 0, bytes = 0;
};

// Formats 1 and 12 take one byte per sample, 0 and 6 four samples in five bytes, 7 two in three;
// any other format gives 0 samples and Supports refuses it.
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
  // With 4 samples in 5 bytes, sample 6 is byte 1 x 5 + 2 = 7.
  return static_cast<uint32_t>(x / p.samples * p.bytes + x % p.samples);
}

// Integral from -inf to u of a tent of height 1 and half-width 2 centred at 0.
double TentIntegral(double u) {
  // The tent's total area is 2, so the difference of two values is the tent's weight over an
  // interval.
  if (u <= -2.0) return 0.0;
  if (u <= 0.0) return (u + 2.0) * (u + 2.0) / 4.0;
  if (u < 2.0) return 2.0 - (2.0 - u) * (2.0 - u) / 4.0;
  return 2.0;
}

// acc[b] = sum over k of weight[k] * rows[k][b], b below n (16-bit sums: weights total 128).
void WeightedRowsScalar(const uint8_t* const* rows, const int16_t* weight, int count, size_t n, uint16_t* acc) {
  for (size_t b = 0; b < n; ++b) {
    uint32_t s = 0;
    for (int k = 0; k < count; ++k) s += static_cast<uint32_t>(weight[k]) * rows[k][b];
    // Fits in 16 bits: the weights total 128 and 128 x 255 = 32640.
    acc[b] = static_cast<uint16_t>(s);
  }
}

void WeightedRowsSse2(const uint8_t* const* rows, const int16_t* weight, int count, size_t n, uint16_t* acc) {
  const __m128i zero = _mm_setzero_si128();
  size_t b = 0;
  // Sixteen sites per step, widened to 16-bit lanes in two halves; the 16-bit multiply and add
  // stay exact because each sum stays below 32768.
  for (; b + 16 <= n; b += 16) {
    __m128i lo = zero, hi = zero;
    for (int k = 0; k < count; ++k) {
      const __m128i w = _mm_set1_epi16(weight[k]);
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + b));
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), w));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), w));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + b), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + b + 8), hi);
  }
  const uint8_t* tail[16];
  for (int k = 0; k < count; ++k) tail[k] = rows[k] + b;
  // The scalar loop finishes the fewer than 16 sites left over.
  WeightedRowsScalar(tail, weight, count, n - b, acc + b);
}

__attribute__((target("avx2"))) void WeightedRowsAvx2(const uint8_t* const* rows, const int16_t* weight, int count,
                                                        size_t n, uint16_t* acc) {
  size_t b = 0;
  for (; b + 32 <= n; b += 32) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int k = 0; k < count; ++k) {
      const __m256i w = _mm256_set1_epi16(weight[k]);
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

// Read once during static initialisation; every later call branches on these flags.
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
const bool kHasSsse3 = __builtin_cpu_supports("ssse3");

// A packed row's high bytes split: even samples to `even`, odd ones to `odd` (w / 2 each).
void SplitScalar(const Packing& p, const uint8_t* row, int w, uint8_t* even, uint8_t* odd) {
  for (int x = 0; x < w; x += 2) {
    // Only the byte with each sample's high 8 bits is kept, so the preview is 8-bit.
    even[x / 2] = row[ByteOf(p, x)];
    odd[x / 2] = row[ByteOf(p, x + 1)];
  }
}

// MIPI 10-bit: every 20 bytes (16 samples) give 8 even and 8 odd, from two 16-byte reads
// inside those 20 bytes; a row's last samples short of 16 the scalar way.
__attribute__((target("ssse3"))) void SplitRaw10Ssse3(const uint8_t* row, int w, uint8_t* even, uint8_t* odd) {
  const __m128i evenA = _mm_setr_epi8(0, 2, 5, 7, 10, 12, 15, -1, 1, 3, 6, 8, 11, 13, -1, -1);
  const __m128i evenB = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, 13, -1, -1, -1, -1, -1, -1, 12, 14);
  int x = 0;
  const int groups = w / 16;
  for (int g = 0; g < groups; ++g, x += 16) {
    const uint8_t* in = row + static_cast<size_t>(g) * 20;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // The second read starts 4 bytes in, so it ends at the group's 20th byte and does not reach
    // the next group.
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4));
    // pshufb writes 0 where a mask byte is -1, and the two masks fill disjoint lanes, so the OR
    // merges them: the low 8 bytes are even samples, the high 8 odd ones.
    const __m128i v = _mm_or_si128(_mm_shuffle_epi8(a, evenA), _mm_shuffle_epi8(b, evenB));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(even + x / 2), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(odd + x / 2), _mm_srli_si128(v, 8));
  }
  const Packing p{4, 5};
  for (; x < w; x += 2) {
    even[x / 2] = row[ByteOf(p, x)];
    odd[x / 2] = row[ByteOf(p, x + 1)];
  }
}

// One output row from the two accumulator rows (each the even sites, then the odd ones):
// the four sums of each column (row parity q, column parity p) by one multiply-add of up
// to 8 consecutive sites, mapped to B, G, R by the colour order.
__attribute__((target("ssse3"))) void HorizontalRowSsse3(const uint16_t* acc0, const uint16_t* acc1, int half,
                                                          const int32_t* first0, const int16_t* weights0,
                                                          const int32_t* first1, const int16_t* weights1, int outW,
                                                          int order, uint8_t* out) {
  // Bit 1 of order is red's row parity and bit 0 its column parity: order 0 puts red at row 0,
  // column 0 and blue at row 1, column 1.
  const int rq = order >> 1, rp = order & 1;  // red's row and column parity
  const uint16_t* accR = rq ? acc1 : acc0;    // red's rows
  const uint16_t* accB = rq ? acc0 : acc1;    // blue's rows
  const int32_t* firstR = rp ? first1 : first0;
  const int16_t* weightsR = rp ? weights1 : weights0;
  const int32_t* firstB = rp ? first0 : first1;
  const int16_t* weightsB = rp ? weights0 : weights1;
  const int offR = rp ? half : 0, offB = rp ? 0 : half;  // where each column parity's sites start
  for (int x = 0; x < outW; ++x) {
    const __m128i wR = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weightsR + 8 * x));
    const __m128i wB = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weightsB + 8 * x));
    const int fR = offR + firstR[x], fB = offB + firstB[x];
    const __m128i r = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(accR + fR)), wR);
    // Green at red's column parity lies on blue's rows, green at blue's column parity on red's
    // rows; the two greens are averaged.
    const __m128i gb = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(accB + fR)), wR);
    const __m128i b = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(accB + fB)), wB);
    const __m128i gr = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(accR + fB)), wB);
    // After the two levels of hadd, lane 0 holds b, 1 gr, 2 r and 3 gb.
    const __m128i sums = _mm_hadd_epi32(_mm_hadd_epi32(b, gr), _mm_hadd_epi32(r, gb));  // b, gr, r, gb
    alignas(16) int32_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(v), sums);
    // Vertical and horizontal weights each total 128, so a colour's sum is 16384 times its mean
    // and >> 14 divides that out with rounding; green adds two such sums and shifts by 15.
    out[0] = static_cast<uint8_t>((v[0] + 8192) >> 14);
    out[1] = static_cast<uint8_t>((v[1] + v[3] + 16384) >> 15);
    out[2] = static_cast<uint8_t>((v[2] + 8192) >> 14);
    out += 3;
  }
}

void HorizontalRowScalar(const uint16_t* acc0, const uint16_t* acc1, int half, const int32_t* first0,
                         const int16_t* weights0, const int32_t* first1, const int16_t* weights1, int outW, int order,
                         uint8_t* out) {
  const int rq = order >> 1, rp = order & 1;
  const uint16_t* accR = rq ? acc1 : acc0;
  const uint16_t* accB = rq ? acc0 : acc1;
  const int32_t* firstR = rp ? first1 : first0;
  const int16_t* weightsR = rp ? weights1 : weights0;
  const int32_t* firstB = rp ? first0 : first1;
  const int16_t* weightsB = rp ? weights0 : weights1;
  const int offR = rp ? half : 0, offB = rp ? 0 : half;
  for (int x = 0; x < outW; ++x) {
    int32_t r = 0, gb = 0, b = 0, gr = 0;
    const uint16_t* pR = accR + offR + firstR[x];
    const uint16_t* pGb = accB + offR + firstR[x];
    const uint16_t* pB = accB + offB + firstB[x];
    const uint16_t* pGr = accR + offB + firstB[x];
    // Eight weights per column, the window the SSSE3 version loads in one go; unused entries weigh
    // 0.
    for (int j = 0; j < 8; ++j) {
      const int32_t wr = weightsR[8 * x + j], wb = weightsB[8 * x + j];
      r += wr * pR[j];
      gb += wr * pGb[j];
      b += wb * pB[j];
      gr += wb * pGr[j];
    }
    out[0] = static_cast<uint8_t>((b + 8192) >> 14);
    out[1] = static_cast<uint8_t>((gr + gb + 16384) >> 15);
    out[2] = static_cast<uint8_t>((r + 8192) >> 14);
    out += 3;
  }
}

}  // namespace

bool PreviewBinner::Supports(int format, int width) {
  const Packing p = PackingOf(format);
  // The width must be whole packed groups: format 0 needs a multiple of 4.
  return p.samples != 0 && width > 0 && width % p.samples == 0;
}

size_t PreviewBinner::FrameBytes(int format, int w, int h) {
  if (!Supports(format, w) || h <= 0) return 0;
  const Packing p = PackingOf(format);
  // Format 0, 4000 wide and 3000 high: 1000 groups x 5 bytes x 3000 = 15,000,000.
  return static_cast<size_t>(w) / p.samples * p.bytes * static_cast<size_t>(h);
}

void PreviewBinner::BuildAxis(int src, int out, std::vector<Taps>* parity0, std::vector<Taps>* parity1) {
  parity0->assign(static_cast<size_t>(out), Taps{});
  parity1->assign(static_cast<size_t>(out), Taps{});
  for (int i = 0; i < out; ++i) {
    // [a, b) is output cell i's span in source sites, fractional when the sizes do not divide.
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
        // src 8, out 4, cell 0 ([0, 2)), parity 0: site 0 weighs 1.375, site 2 weighs 0.5625, site
        // 4 lies past b; the weights round to 91 and 37, which make 128.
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
        t.weight[k] = static_cast<int16_t>(std::lround(128.0 * share[k] / total));
        sum += t.weight[k];
        if (t.weight[k] > t.weight[largest]) largest = k;
      }
      // The rounding remainder goes to the largest weight, so each tap set sums to exactly 128,
      // which the shifts of the horizontal pass rely on.
      t.weight[largest] = static_cast<int16_t>(t.weight[largest] + 128 - sum);  // exactly 128
    }
  }
}

void PreviewBinner::Rebuild(int format, int w, int h, int outW, int outH) {
  // Marked invalid first, so a refused size leaves the binner refusing and Bin returns null.
  m_nFormat = -1;
  std::vector<Taps> cols[2];
  BuildAxis(w, outW, &cols[0], &cols[1]);
  BuildAxis(h, outH, &m_Rows[0], &m_Rows[1]);
  for (const auto& axis : {&cols[0], &cols[1], &m_Rows[0], &m_Rows[1]})
    for (const Taps& t : *axis)
      if (t.count == 0) return;  // not binnable at this size
  for (int q = 0; q < 2; ++q) {
    m_ColFirst[q].assign(static_cast<size_t>(outW), 0);
    m_ColWeights[q].assign(static_cast<size_t>(outW) * kMaxTaps, 0);
    for (int x = 0; x < outW; ++x) {
      const Taps& t = cols[q][static_cast<size_t>(x)];
      // The sites of a parity lie side by side in the split row; a window of kMaxTaps
      // sites from the first, the unused ones weighing 0, stays inside the row's half
      // (the accumulator rows have kMaxTaps entries of slack behind them).
      m_ColFirst[q][static_cast<size_t>(x)] = t.first / 2;
      for (int k = 0; k < t.count; ++k) m_ColWeights[q][static_cast<size_t>(x) * kMaxTaps + k] = t.weight[k];
    }
  }
  // The byte count of one packed source row, the stride SplitRow steps by.
  m_nRowBytes = FrameBytes(format, w, 1);
  m_Split.assign(static_cast<size_t>(kRowSlots) * w, 0);
  for (int& r : m_SlotRow) r = -1;
  // w entries hold both halves, plus kMaxTaps of slack for the window read past the last site.
  for (auto& acc : m_Acc) acc.assign(static_cast<size_t>(w) + kMaxTaps, 0);
  m_Out.assign(static_cast<size_t>(outW) * outH * 3, 0);
  m_nFormat = format;
  m_nW = w;
  m_nH = h;
  m_nOutW = outW;
  m_nOutH = outH;
}

const uint8_t* PreviewBinner::SplitRow(const uint8_t* src, int y) {
  // Rows map to slots by y modulo kRowSlots, and each slot remembers which row it holds, so the
  // taps of neighbouring output rows reuse a split row.
  const int slot = y % kRowSlots;
  uint8_t* split = m_Split.data() + static_cast<size_t>(slot) * m_nW;
  if (m_SlotRow[slot] != y) {
    const uint8_t* row = src + m_nRowBytes * static_cast<size_t>(y);
    const Packing p = PackingOf(m_nFormat);
    if (p.samples == 4 && kHasSsse3)
      SplitRaw10Ssse3(row, m_nW, split, split + m_nW / 2);
    else
      SplitScalar(p, row, m_nW, split, split + m_nW / 2);
    m_SlotRow[slot] = y;
  }
  return split;
}

void PreviewBinner::VerticalPass(const uint8_t* src, const Taps& taps, uint16_t* acc) {
  const uint8_t* rows[kMaxTaps];
  // Taps of one parity are the rows first, first + 2, first + 4 and so on.
  for (int k = 0; k < taps.count; ++k) rows[k] = SplitRow(src, taps.first + 2 * k);
  if (kHasAvx2)
    WeightedRowsAvx2(rows, taps.weight, taps.count, static_cast<size_t>(m_nW), acc);
  else
    WeightedRowsSse2(rows, taps.weight, taps.count, static_cast<size_t>(m_nW), acc);
}

uint8_t* PreviewBinner::Bin(const uint8_t* src, int format, int order, int w, int h, int outW, int outH) {
  // Only the same or smaller sizes are taken: width and height at least 2, width even, order 0..3.
  if (!src || !Supports(format, w) || w % 2 || h < 2 || w < 2 || outW <= 0 || outH <= 0 || outW > w || outH > h ||
      order < 0 || order > 3)
    return nullptr;
  if (format != m_nFormat || w != m_nW || h != m_nH || outW != m_nOutW || outH != m_nOutH)
    Rebuild(format, w, h, outW, outH);
  // Rebuild refused this size.
  if (m_nFormat != format) return nullptr;
  for (int& r : m_SlotRow) r = -1;  // a new frame: no split row is valid
  const int half = w / 2;
  for (int y = 0; y < outH; ++y) {
    // Row-parity 0 taps fill accumulator 0 and parity 1 taps accumulator 1; the horizontal pass
    // maps them to colours by the order.
    VerticalPass(src, m_Rows[0][static_cast<size_t>(y)], m_Acc[0].data());
    VerticalPass(src, m_Rows[1][static_cast<size_t>(y)], m_Acc[1].data());
    uint8_t* out = m_Out.data() + static_cast<size_t>(y) * outW * 3;
    if (kHasSsse3)
      HorizontalRowSsse3(m_Acc[0].data(), m_Acc[1].data(), half, m_ColFirst[0].data(), m_ColWeights[0].data(),
                         m_ColFirst[1].data(), m_ColWeights[1].data(), outW, order, out);
    else
      HorizontalRowScalar(m_Acc[0].data(), m_Acc[1].data(), half, m_ColFirst[0].data(), m_ColWeights[0].data(),
                          m_ColFirst[1].data(), m_ColWeights[1].data(), outW, order, out);
  }
  return m_Out.data();
}
