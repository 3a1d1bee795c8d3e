#include "app/imagetest/defects/aeawb_test.h"

#include <algorithm>
#include <cmath>

namespace imagetest {

AeAwbTest::AeAwbTest() : scatter_(65536, 0) {}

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
  uint64_t sy = 0, scb = 0, scr = 0;  // 64-bit: a 13 MP frame's luma sum passes 2^32
  uint8_t* scatter = scatter_.data();
  for (int y = 6; y < H - 6; ++y) {
    const uint8_t* row = frame.data + static_cast<size_t>(y) * static_cast<size_t>(W) * 2;
    // Whole pixel pairs from column 8 while the pair's first column is below W - 8.
    for (int x = 8; x < W - 8 && x + 1 < W; x += 2) {
      const uint8_t* px = row + static_cast<size_t>(x) * 2;
      const uint8_t y0 = px[pos[0]], cb = px[pos[1]], y1 = px[pos[2]], cr = px[pos[3]];
      sy += y0 + y1;
      scb += cb;
      scr += cr;
      ++histogram_[y0];
      ++histogram_[y1];
      uint8_t& s = scatter[static_cast<size_t>(cr) * 256 + cb];
      if (s < kScatterCap) ++s;
    }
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
