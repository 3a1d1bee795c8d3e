/*
 * Shrinks a packed raw frame by averaging, for each output sample, up to 2 x 2 source samples of
 * its own colour, and writes the rounded mean back in the same packing. Rebuild turns a format and
 * a pair of sizes into tables: the bytes that each output column's taps read, and the source row
 * of each output row's taps. Bin rebuilds only when one of those changes, and otherwise just walks
 * the tables.
 */
#include "app/session/raw_binner.h"

#include <algorithm>
#include <cstring>

namespace {

// Samples per packed group and bytes per group; 0 for a format that is not binned.
struct Packing {
  int samples = 0, bytes = 0, lowBits = 0;
};

// lowBits is each sample's share of the group's last byte: a 10-bit group holds four high bytes,
// then one byte made of four 2-bit parts.
Packing PackingOf(int format) {
  switch (format) {
    case 1:
    case 12: return {1, 1, 0};
    case 0:
    case 6: return {4, 5, 2};
    case 7: return {2, 3, 4};
    default: return {};
  }
}

}  // namespace

bool RawBinner::Supports(int format, int width) {
  const Packing p = PackingOf(format);
  return p.samples != 0 && width > 0 && width % p.samples == 0;
}

size_t RawBinner::FrameBytes(int format, int w, int h) {
  if (!Supports(format, w) || h <= 0) return 0;
  const Packing p = PackingOf(format);
  return static_cast<size_t>(w) / p.samples * p.bytes * static_cast<size_t>(h);
}

bool RawBinner::BinnedSize(int format, int w, int h, int picW, int picH, int* bw, int* bh) {
  *bw = w;
  *bh = h;
  if (!Supports(format, w) || h <= 0 || picW <= 0 || picH <= 0) return false;
  // E.g. a 4000 x 3000 frame in 10-bit for an 800 x 600 picture: factor 5, width 800 rounded down
  // to a multiple of 4, height 600 rounded down to even.
  const int factor = std::min(w / picW, h / picH);
  if (factor < 2) return false;
  // Whole colour cells, and whole packed groups on a row.
  const int group = std::max(PackingOf(format).samples, 2);
  const int x = w / factor / group * group, y = h / factor / 2 * 2;
  if (x < group || y < 2) return false;
  *bw = x;
  *bh = y;
  return true;
}

void RawBinner::Rebuild(int format, int w, int h, int bw, int bh) {
  const Packing p = PackingOf(format);
  m_nFormat = format;
  m_nW = w;
  m_nH = h;
  m_nBw = bw;
  m_nBh = bh;
  m_nLowBits = p.lowBits;
  // Colour cells per axis and the taps of an output cell: one per source cell of its
  // block, at most kMaxTaps, at the centres of equal parts of the block.
  const int cellsW = w / 2, cellsH = h / 2, outCellsW = bw / 2, outCellsH = bh / 2;
  // This is the ceiling of source cells per output cell: 2000 cells into 400 gives 5, which is
  // capped at 2 taps.
  m_nTapsX = std::clamp((cellsW + outCellsW - 1) / outCellsW, 1, kMaxTaps);
  m_nTapsY = std::clamp((cellsH + outCellsH - 1) / outCellsH, 1, kMaxTaps);
  m_nScale = 65536u / static_cast<uint32_t>(m_nTapsX * m_nTapsY);
  // Gives the source cell at the centre of part k of the output cell's block, capped at the last
  // cell: 2000 cells into 400 with 2 taps gives cells 1 and 3 for output cell 0, and 6 and 8 for
  // output cell 1.
  auto tap = [](int i, int k, int taps, int src, int out) {
    const int64_t num = (2 * static_cast<int64_t>(i) * taps + 2 * k + 1) * src;
    return static_cast<int>(std::min<int64_t>(num / (2 * static_cast<int64_t>(out) * taps), src - 1));
  };
  m_Cols.resize(static_cast<size_t>(bw) * m_nTapsX);
  for (int x = 0; x < bw; ++x) {
    for (int k = 0; k < m_nTapsX; ++k) {
      // Doubling the cell and adding the column's parity keeps each tap on the same colour as its
      // output sample.
      const int sx = 2 * tap(x / 2, k, m_nTapsX, cellsW, outCellsW) + (x & 1);
      const uint32_t g = static_cast<uint32_t>(sx / p.samples) * p.bytes, s = static_cast<uint32_t>(sx % p.samples);
      Tap& t = m_Cols[static_cast<size_t>(x) * m_nTapsX + k];
      t.high = g + s;
      // For 8-bit the low byte is the sample itself, but lowMask is 0 there, so it adds nothing.
      t.low = p.samples > 1 ? g + static_cast<uint32_t>(p.samples) : g;
      t.shift = static_cast<uint8_t>(s * p.lowBits);
    }
  }
  m_Rows.resize(static_cast<size_t>(bh) * m_nTapsY);
  for (int y = 0; y < bh; ++y)
    for (int k = 0; k < m_nTapsY; ++k)
      m_Rows[static_cast<size_t>(y) * m_nTapsY + k] = 2 * tap(y / 2, k, m_nTapsY, cellsH, outCellsH) + (y & 1);
  m_Out.assign(FrameBytes(format, bw, bh), 0);
}

const uint8_t* RawBinner::Bin(const uint8_t* src, int format, int w, int h, int bw, int bh) {
  if (!src || !Supports(format, w) || !Supports(format, bw) || h < 2 || bh < 2 || bw % 2 || bh % 2 || bw > w ||
      bh > h)
    return nullptr;
  if (format != m_nFormat || w != m_nW || h != m_nH || bw != m_nBw || bh != m_nBh) Rebuild(format, w, h, bw, bh);
  const Packing p = PackingOf(format);
  const size_t srcStride = FrameBytes(format, w, 1), outStride = FrameBytes(format, bw, 1);
  const int tx = m_nTapsX, ty = m_nTapsY, lowBits = m_nLowBits;
  const uint32_t lowMask = (1u << lowBits) - 1, scale = m_nScale, full = (256u << lowBits) - 1;
  const uint8_t* rows[kMaxTaps] = {};
  for (int y = 0; y < bh; ++y) {
    for (int k = 0; k < ty; ++k)
      rows[k] = src + srcStride * static_cast<size_t>(m_Rows[static_cast<size_t>(y) * ty + k]);
    uint8_t* out = m_Out.data() + outStride * static_cast<size_t>(y);
    const Tap* cols = m_Cols.data();
    // cols moves tx taps per sample along the whole row, matching the column order of m_Cols.
    for (int x = 0; x < bw; x += p.samples) {
      uint8_t lows = 0;
      for (int s = 0; s < p.samples; ++s, cols += tx) {
        uint32_t sum = 0;
        for (int k = 0; k < ty; ++k) {
          const uint8_t* row = rows[k];
          for (int j = 0; j < tx; ++j) {
            const Tap& t = cols[j];
            sum += (static_cast<uint32_t>(row[t.high]) << lowBits) | ((row[t.low] >> t.shift) & lowMask);
          }
        }
        // Rounded mean in fixed point, capped at the format's largest value: 10-bit taps 256, 258,
        // 260 and 262 sum to 1036; times 16384 plus 32768, shifted right by 16, gives 259, stored
        // as high byte 64 and low bits 3.
        const uint32_t v = std::min((sum * scale + 32768) >> 16, full);
        out[s] = static_cast<uint8_t>(v >> lowBits);
        lows = static_cast<uint8_t>(lows | (v & lowMask) << (s * lowBits));
      }
      if (p.samples > 1) out[p.samples] = lows;
      out += p.bytes;
    }
  }
  return m_Out.data();
}
