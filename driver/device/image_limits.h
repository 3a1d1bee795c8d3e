// The largest image the boards stream and the plug-in converts: sizes above it are
// refused with ZQ_ERROR_RANGE before anything is allocated for them.
#pragma once
#include <cstdint>

namespace image_limits {

inline constexpr uint32_t kMaxWidth = 16384;
inline constexpr uint32_t kMaxHeight = 16384;
inline constexpr uint64_t kMaxPixels = 64ull << 20;  // 64 Mpixel (a 9248 x 6944 sensor fits)

inline bool Fits(uint64_t width, uint64_t height) {
  return width <= kMaxWidth && height <= kMaxHeight && width * height <= kMaxPixels;
}

}  // namespace image_limits
