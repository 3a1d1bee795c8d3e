// Line bytes and pixels by image type: the one table that the device's ROI, ISP size
// and line length use, and that the SDK uses to turn a ROI given in line bytes into
// pixels. Truncating, without overflow.
#pragma once
#include <algorithm>
#include <cstdint>

namespace pixel_bytes {

inline int Scale(int n, int mul, int div) {
  const int64_t v = static_cast<int64_t>(n) * mul / div;
  return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Bytes of `count` pixels of `format`.
inline int PixelsToBytes(int count, uint8_t format) {
  switch (format) {
    case 0:
    case 6: return Scale(count, 5, 4);
    case 2:
    case 3:
    case 4:
    case 5:
    case 8: return Scale(count, 2, 1);
    case 7: return Scale(count, 3, 2);
    case 9: return Scale(count, 10, 4);
    case 10:
    case 13:
    case 32:
    case 48: return Scale(count, 3, 1);
    case 11: return Scale(count, 7, 4);
    case 12: return Scale(count, 5, 2);
    default: return count;
  }
}

// Pixels of a line of `bytes` bytes of `format` (the inverse of PixelsToBytes).
inline int LineBytesToPixels(int bytes, uint8_t format) {
  switch (format) {
    case 0:
    case 6: return Scale(bytes, 4, 5);
    case 2: case 3: case 4: case 5: case 8: return bytes / 2;
    case 7: return Scale(bytes, 2, 3);
    case 9:
    case 12: return Scale(bytes, 2, 5);
    case 10: case 13: case 32: case 48: return bytes / 3;
    case 11: return Scale(bytes, 4, 7);
    default: return bytes;
  }
}

}  // namespace pixel_bytes
