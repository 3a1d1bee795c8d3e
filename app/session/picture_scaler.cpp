/*
 * Computes the size a frame is shown at and shrinks B, G, R frames to it by averaging an evenly
 * spread grid of samples per output pixel. FitSize or StretchSize picks the output size; Scale
 * rebuilds the column and row tables only when a size differs from the last call, then fills the
 * reused output buffer.
 */
#include "app/session/picture_scaler.h"

#include <algorithm>

bool PictureScaler::FitSize(int srcW, int srcH, int boxW, int boxH, int* outW, int* outH) {
  *outW = srcW;
  *outH = srcH;
  if (srcW <= 0 || srcH <= 0 || boxW <= 0 || boxH <= 0) return false;
  // A frame already inside the box is not shrunk; outW and outH keep the source size.
  if (srcW <= boxW && srcH <= boxH) return false;
  // The larger of the two shrink factors keeps the whole frame inside the box.
  const int64_t byWidth = static_cast<int64_t>(boxW) * srcH, byHeight = static_cast<int64_t>(boxH) * srcW;
  int w, h;
  // boxW x srcH <= boxH x srcW means the width is the tighter limit: 4000 x 3000 into 800 x 800
  // gives 2.4e6 <= 3.2e6, so w = 800 and h = (3000 x 800 + 2000) / 4000 = 600, rounded to nearest.
  if (byWidth <= byHeight) {
    w = boxW;
    h = static_cast<int>(std::max<int64_t>(1, (static_cast<int64_t>(srcH) * boxW + srcW / 2) / srcW));
  } else {
    h = boxH;
    w = static_cast<int>(std::max<int64_t>(1, (static_cast<int64_t>(srcW) * boxH + srcH / 2) / srcH));
  }
  *outW = std::min(w, srcW);
  *outH = std::min(h, srcH);
  return true;
}

void PictureScaler::Rebuild(int srcW, int srcH, int outW, int outH) {
  m_nSrcW = srcW;
  m_nSrcH = srcH;
  m_nOutW = outW;
  m_nOutH = outH;
  // Taps per axis: one per source pixel of the block, at most kMaxTaps.
  m_nTapsX = std::clamp((srcW + outW - 1) / outW, 1, kMaxTaps);
  m_nTapsY = std::clamp((srcH + outH - 1) / outH, 1, kMaxTaps);
  m_nScale = 65536u / static_cast<uint32_t>(m_nTapsX * m_nTapsY);
  // Tap k of output cell i sits at the centre of the k-th of `taps` equal parts of the
  // cell's source span [i*src/out, (i+1)*src/out).
  auto tap = [](int i, int k, int taps, int src, int out) {
    // With taps 4, src 4000 and out 800, cell 0 covers source pixels 0..4 and k = 0..3 give
    // columns 0, 1, 3 and 4 (times 3 for the byte offset).
    const int64_t num = (2 * static_cast<int64_t>(i) * taps + 2 * k + 1) * src;
    // The min keeps the last tap on the last source pixel.
    return static_cast<int>(std::min<int64_t>(num / (2 * static_cast<int64_t>(out) * taps), src - 1));
  };
  m_ColOffsets.resize(static_cast<size_t>(outW) * m_nTapsX);
  for (int x = 0; x < outW; ++x)
    for (int k = 0; k < m_nTapsX; ++k)
      m_ColOffsets[static_cast<size_t>(x) * m_nTapsX + k] = static_cast<uint32_t>(tap(x, k, m_nTapsX, srcW, outW)) * 3;
  m_RowIndex.resize(static_cast<size_t>(outH) * m_nTapsY);
  for (int y = 0; y < outH; ++y)
    for (int k = 0; k < m_nTapsY; ++k) m_RowIndex[static_cast<size_t>(y) * m_nTapsY + k] = tap(y, k, m_nTapsY, srcH, outH);
  m_Out.assign(static_cast<size_t>(outW) * outH * 3, 0);
}

bool PictureScaler::StretchSize(int srcW, int srcH, int boxW, int boxH, int* outW, int* outH) {
  *outW = srcW;
  *outH = srcH;
  if (srcW <= 0 || srcH <= 0 || boxW <= 0 || boxH <= 0) return false;
  if (srcW <= boxW && srcH <= boxH) return false;
  *outW = std::min(boxW, srcW);
  *outH = std::min(boxH, srcH);
  return true;
}

const uint8_t* PictureScaler::Scale(const uint8_t* src, int srcW, int srcH, bool bottomUp, int outW, int outH) {
  if (!src || srcW <= 0 || srcH <= 0 || outW <= 0 || outH <= 0) return nullptr;
  if (srcW != m_nSrcW || srcH != m_nSrcH || outW != m_nOutW || outH != m_nOutH) Rebuild(srcW, srcH, outW, outH);
  const size_t stride = static_cast<size_t>(srcW) * 3;
  const int tx = m_nTapsX, ty = m_nTapsY;
  const uint32_t scale = m_nScale;
  const uint8_t* rows[kMaxTaps] = {};
  for (int y = 0; y < outH; ++y) {
    for (int k = 0; k < ty; ++k) {
      const int r = m_RowIndex[static_cast<size_t>(y) * ty + k];
      // In a bottom-up frame source row r is stored at row srcH - 1 - r, so the output comes out
      // upright.
      rows[k] = src + stride * static_cast<size_t>(bottomUp ? srcH - 1 - r : r);
    }
    uint8_t* out = m_Out.data() + static_cast<size_t>(y) * outW * 3;
    const uint32_t* cols = m_ColOffsets.data();
    for (int x = 0; x < outW; ++x, cols += tx, out += 3) {
      uint32_t b = 0, g = 0, r = 0;
      for (int k = 0; k < ty; ++k) {
        const uint8_t* row = rows[k];
        for (int j = 0; j < tx; ++j) {
          const uint8_t* p = row + cols[j];
          b += p[0];
          g += p[1];
          r += p[2];
        }
      }
      // Sum x scale / 65536, rounded: nine samples of 255 give 2295 x 7281 = 16709895, plus 32768,
      // shifted to 255.
      out[0] = static_cast<uint8_t>((b * scale + 32768) >> 16);
      out[1] = static_cast<uint8_t>((g * scale + 32768) >> 16);
      out[2] = static_cast<uint8_t>((r * scale + 32768) >> 16);
    }
  }
  return m_Out.data();
}
