// Where a device object draws its RGB24 frames. The operator program registers one
// through the device's display set-up (the `window` argument of InitDisplay and of
// control codes 7 and 848 is a ZqDisplaySink*); the device then hands every displayed
// frame to it instead of drawing into a window itself.
#pragma once
#include <cstdint>

class ZqDisplaySink {
 public:
  virtual ~ZqDisplaySink() = default;
  // One frame as a bottom-up 24-bit bitmap: `height` rows of `width` pixels of B, G, R
  // bytes, rows packed, the bottom row of the picture first. The sink scales it to its
  // own size. Called on the thread that displays; `bgr` is valid only during the call.
  // Returns false when the frame could not be shown.
  virtual bool DrawBitmap(const uint8_t* bgr, int width, int height) = 0;
  // The same frame with its rows top-down (the top row of the picture first), for sinks
  // that can take it as it is: the device then hands over the rows without reversing
  // them first. A sink that cannot answers false without drawing, and is given the
  // bottom-up bitmap instead.
  virtual bool DrawTopDown(const uint8_t* bgr, int width, int height) {
    (void)bgr, (void)width, (void)height;
    return false;
  }
};
