#include "app/imagetest/defects/defect_frame.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace imagetest {

bool YuvFrame::Valid() const {
  return data != nullptr && width > 0 && height > 0 && width <= kMaxPlaneSide &&
         height <= kMaxPlaneSide && order >= 0 && order <= 3;
}

Point ClampBlock(Point centre, int w, int h, int W, int H) {
  auto place = [](int64_t c, int64_t size, int64_t side) {
    int64_t v = c - size / 2;
    if (v < 2) v = 2;
    if (v + size >= side - 2) v = side - size - 2;
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return Point{place(centre.x, w, W), place(centre.y, h, H)};
}

bool BlockMeanYCbCr(const YuvFrame& frame, Point centre, int w, int h, YCbCr* out) {
  if (h <= 0 || w < 2 || !frame.Valid()) return false;
  const Point p = ClampBlock(centre, w, h, frame.width, frame.height);
  // A block wider or taller than the frame leaves it after placement: measure the part inside.
  int x0 = p.x, y0 = p.y;
  int64_t x1 = static_cast<int64_t>(p.x) + w, y1 = static_cast<int64_t>(p.y) + h;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min<int64_t>(x1, frame.width);
  y1 = std::min<int64_t>(y1, frame.height);
  if (x0 & 1) ++x0;
  int64_t n = x1 - x0;
  if (n & 1) --n;
  const int64_t rows = y1 - y0;
  if (n <= 0 || rows <= 0) return false;
  // Chroma byte of a pixel: its odd byte for orders 0 and 1, its even byte for 2 and 3; a
  // Cb when the column and the order have the same parity.
  const int chromaOff = frame.LumaOffset() ^ 1;
  const int lumaOff = frame.LumaOffset();
  uint64_t sy = 0, scb = 0, scr = 0;
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* row = frame.data + (static_cast<size_t>(y) * static_cast<size_t>(frame.width) +
                                       static_cast<size_t>(x0)) * 2;
    for (int64_t j = 0; j < n; ++j) {
      const uint8_t* px = row + j * 2;
      sy += px[lumaOff];
      if (((j ^ frame.order) & 1) == 0)
        scb += px[chromaOff];
      else
        scr += px[chromaOff];
    }
  }
  const uint64_t count = static_cast<uint64_t>(rows) * static_cast<uint64_t>(n);
  out->y = static_cast<uint8_t>(sy / count);
  out->cb = static_cast<uint8_t>(2 * scb / count);
  out->cr = static_cast<uint8_t>(2 * scr / count);
  return true;
}

void ResultLines::Add(int index, const char* format, ...) {
  if (count_ >= kCapacity) return;
  ResultLine& line = lines_[count_++];
  line.index = index;
  va_list args;
  va_start(args, format);
  std::vsnprintf(line.text.data(), line.text.size(), format, args);
  va_end(args);
}

const char* ResultLines::Find(int index) const {
  for (size_t i = 0; i < count_; ++i)
    if (lines_[i].index == index) return lines_[i].text.data();
  return nullptr;
}

bool InRegionA(int x, int y, int W, int H, int widthPercent, int heightPercent) {
  const int64_t hx = static_cast<int64_t>(W) * widthPercent / 200;
  const int64_t hy = static_cast<int64_t>(H) * heightPercent / 200;
  const int64_t cx = W / 2, cy = H / 2;
  return cx - hx <= x && x <= cx + hx && cy - hy <= y && y <= cy + hy;
}

}  // namespace imagetest
