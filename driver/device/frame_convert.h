// Conversion of one frame image between the plug-in's image formats through the kit
// image library's region operations, window by window.
#pragma once
#include <cstdint>
#include <functional>

// An image: format code, Bayer (or YUV) order, pixels, buffer and byte size.
struct ImageDescriptor {
  uint8_t format = 0;
  uint8_t order = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
};

// A window of the image (pixels).
struct ConvertWindow {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct ConvertOptions {
  bool sharp = false;  // the edge-directed demosaic
  // The 2x2 rearrangement of the 8-bit intermediate before a MIPI-packed raw frame is
  // demosaicked (Rearrange2x2Samples8). Its groups of four lines and columns are the
  // sensor's, counted from the image's origin: a window is rearranged as the same
  // samples are in the whole frame, wherever it starts.
  bool rearrange2x2 = false;
  // A scratch buffer of at least width x height bytes for the 8-bit intermediate, and
  // its return; null `take` or a null buffer makes the conversion fail with -1200.
  std::function<uint8_t*(int* capacity)> take;
  std::function<void(uint8_t*)> give;
};

// Formats with a conversion of their own in the table.
bool IsMipiPackedFormat(uint32_t format);

// Converts src into dst (dst's format, buffer and order set by the caller; its size is
// set here): 1, -4 (sizes differ, no buffers, or a window outside the image), -29 (no
// conversion between the two formats, or the kit cannot do it), -1200 (no scratch).
// Without windows the whole image is one window.
int ConvertFrameImage(const ImageDescriptor& src, ImageDescriptor* dst, const ConvertWindow* windows, int count,
                      const ConvertOptions& options);

// The output format the stream stage asks of one conversion step towards `target`.
uint8_t ConversionStepFormat(uint8_t source, uint8_t target);

// The 2x2 sample rearrangement, in place, over `width` x `height` samples of an image
// whose lines are `stride` samples apart, grouped in fours from `image` itself: each
// group of four lines and four columns (a 4x4 tile of 2x2 same-colour cells, as
// four-cell sensors read out) becomes a tile of the usual 2x2 colour pattern. Lines 0
// and 1 of the group (the upper pair) give output lines 0 and 2, lines 2 and 3 (the
// lower pair) give output lines 1 and 3; in every line, each run of four samples
// a0 a1 b0 b1 becomes a0 b0 a1 b1. Samples of a last partial group of lines or columns
// stay where they are.
void Rearrange2x2Samples8(uint8_t* image, size_t stride, uint32_t width, uint32_t height);
void Rearrange2x2Samples16(uint16_t* image, size_t stride, uint32_t width, uint32_t height);
