// Where the live view's frames go: the window implements this (its preview widget copies
// the frame and paints it on the UI thread), tests implement it with a counter. Called on
// the display thread: implementations must be thread-safe and must not touch widgets
// directly.
#pragma once
#include <cstdint>

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // One frame of `height` rows of `width` pixels of B, G, R bytes, rows packed; the last
  // row first when bottomUp. `bgr` is valid only during the call.
  virtual void ShowFrame(const uint8_t* bgr, int width, int height, bool bottomUp) = 0;
  // The size of the picture that shows the frames, in device pixels (any thread). A sink
  // that answers true gets frames larger than that scaled down to fit, upright, on the
  // display thread; one that answers false gets every frame at its own size.
  virtual bool PictureSize(int* width, int* height) const { (void)width, (void)height; return false; }
};
