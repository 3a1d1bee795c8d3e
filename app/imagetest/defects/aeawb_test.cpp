#include "app/imagetest/defects/aeawb_test.h"

#include <algorithm>
#include <cmath>

namespace imagetest {

AeAwbTest::AeAwbTest() : scatter_(65536, 0), pairCounts_(kTables * 65536, 0) {}

AeAwbResult AeAwbTest::Run(const YuvFrame& frame, const AeAwbParams& p) {
  AeAwbResult r;
  histogram_.fill(0);
  std::fill(scatter_.begin(), scatter_.end(), uint8_t{0});
  // The means cover the frame inside 8 columns and 6 rows of margin.
  if (!frame.Valid() || frame.width <= 16 || frame.height <= 12) {
    r.error = "AE/AWB: frame too small";
    return r;
  }
  // Byte positions of Y0, Cb, Y1, Cr within a pixel pair by byte order.
  static constexpr int kPos[4][4] = {{0, 1, 2, 3}, {0, 3, 2, 1}, {1, 0, 3, 2}, {1, 2, 3, 0}};
  const int* pos = kPos[frame.order];
  const int W = frame.width, H = frame.height;
  // One pass counts each luma value and each (Cr, Cb) pair; the sums follow from the
  // counts, and each scatter counter is its pair's count stopped at 100. Four pairs in a
  // row go to four tables of each (a flat chart repeats its values, and one counter taking
  // them all would make each count wait on the one before).
  uint32_t luma[kTables][256] = {};
  std::fill(pairCounts_.begin(), pairCounts_.end(), 0u);
  uint32_t* pairs[kTables];
  for (int k = 0; k < kTables; ++k) pairs[k] = pairCounts_.data() + static_cast<size_t>(k) * 65536;
  // Positions held in locals: the counters' stores could otherwise be taken to change them.
  const size_t y0 = static_cast<size_t>(pos[0]), cb = static_cast<size_t>(pos[1]);
  const size_t y1 = static_cast<size_t>(pos[2]), cr = static_cast<size_t>(pos[3]);
  auto count = [&](const uint8_t* px, int k) {
    ++luma[k][px[y0]];
    ++luma[k][px[y1]];
    ++pairs[k][static_cast<size_t>(px[cr]) * 256 + px[cb]];
  };
  for (int y = 6; y < H - 6; ++y) {
    const uint8_t* row = frame.data + static_cast<size_t>(y) * static_cast<size_t>(W) * 2;
    // Whole pixel pairs from column 8 while the pair's first column is below W - 8.
    const int end = W - 8;
    int x = 8;
    for (; x + 6 < end; x += 8) {
      const uint8_t* px = row + static_cast<size_t>(x) * 2;
      count(px, 0);
      count(px + 4, 1);
      count(px + 8, 2);
      count(px + 12, 3);
    }
    for (; x < end; x += 2) count(row + static_cast<size_t>(x) * 2, 0);
  }
  uint64_t sy = 0, scb = 0, scr = 0;  // 64-bit: a 13 MP frame's luma sum passes 2^32
  for (int v = 0; v < 256; ++v) {
    histogram_[v] = 0;
    for (int k = 0; k < kTables; ++k) histogram_[v] += luma[k][v];
    sy += static_cast<uint64_t>(v) * histogram_[v];
  }
  uint8_t* scatter = scatter_.data();
  for (int cr = 0; cr < 256; ++cr) {
    uint64_t rowCount = 0;
    for (int cb = 0; cb < 256; ++cb) {
      const size_t i = static_cast<size_t>(cr) * 256 + cb;
      uint32_t c = 0;
      for (int k = 0; k < kTables; ++k) c += pairs[k][i];
      rowCount += c;
      scb += static_cast<uint64_t>(cb) * c;
      scatter[i] = static_cast<uint8_t>(std::min<uint32_t>(c, kScatterCap));
    }
    scr += static_cast<uint64_t>(cr) * rowCount;
  }
  const uint64_t n = static_cast<uint64_t>(W - 16) * static_cast<uint64_t>(H - 12);
  r.yAvr = static_cast<int>(sy / n);
  r.cbAvr = static_cast<int>(2 * scb / n);
  r.crAvr = static_cast<int>(2 * scr / n);
  histogram_[0] = static_cast<uint32_t>(r.yAvr);
  r.lines.Add(0, "Y_avr:%d", r.yAvr);
  r.lines.Add(1, "Cb_avr:%d", r.cbAvr);
  r.lines.Add(2, "Cr_avr:%d", r.crAvr);
  r.lines.Add(38, "Y_avr:%d", r.yAvr);
  r.lines.Add(39, "Cb_avr:%d", r.cbAvr);
  r.lines.Add(40, "Cr_avr:%d", r.crAvr);
  const int lo = p.AE_Low_Limit & 0xFF, hi = p.AE_High_Limit & 0xFF, awb = p.AWB_Limit & 0xFF;
  const int dcr = r.crAvr - 128, dcb = r.cbAvr - 128;
  const int dist = static_cast<int>(std::sqrt(static_cast<double>(dcr * dcr + dcb * dcb)));
  r.verdict = (lo <= r.yAvr && r.yAvr <= hi && dist <= awb) ? kPass : kNg;
  return r;
}

}  // namespace imagetest
