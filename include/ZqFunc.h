// Image measurements of libZqFunc.so: particle (blemish) detection on dark and
// grey images, window contrast, best focus code, optical centre and RGB-IR
// separation.
//
// Every export is an undecorated C function; buffers belong to the caller and no
// state is kept between calls, so calls on different threads may run at the same
// time. The last argument of each, `devId`, is the device identifier the callers
// pass along; it is accepted and not used.
//
// The records below use natural alignment (each field at a multiple of its own
// width, the size rounded up to the widest field); callers in other languages
// must reproduce these layouts exactly. Booleans are single bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#define ZQFUNC_API __attribute__((visibility("default")))

// Most particles GetPOD and GetPOG report; `blobs` must hold this many records.
#define ZQFUNC_MAX_BLOBS 51

// Dark-image particle search settings (by value, 40 bytes).
struct PodParams {
  uint8_t enable;            // 0: nothing is reported (count 0)
  int32_t smallWindow;       // side of the small box-mean window, pixels
  int32_t largeWindow;       // side of the large box-mean window, pixels
  int32_t minArea;           // area limit of the filter, pixels
  double contrastThreshold;  // a pixel is kept only when its contrast is strictly above
  double levelThreshold;     // level limit of the filter (base threshold)
  uint8_t absolute;          // nonzero: the contrast is taken as its absolute value
  uint8_t strict;            // nonzero: strict filter rule; 0: relaxed rule
};
static_assert(sizeof(PodParams) == 40);
static_assert(offsetof(PodParams, smallWindow) == 4);
static_assert(offsetof(PodParams, minArea) == 12);
static_assert(offsetof(PodParams, contrastThreshold) == 16);
static_assert(offsetof(PodParams, levelThreshold) == 24);
static_assert(offsetof(PodParams, absolute) == 32);
static_assert(offsetof(PodParams, strict) == 33);

// Threshold offsets by image region (by value, 80 bytes). Corner zones and edge
// bands are given as fractions of the image width and height, the centre zone as
// its half-extent.
struct RegionOffsets {
  uint8_t regionEnable;  // GetPOD: nonzero applies the offsets; GetPOG always applies them
  double cornerFracX;
  double cornerFracY;
  double cornerOffset;
  double edgeFracX;
  double edgeFracY;
  double edgeOffset;
  double centreFracX;
  double centreFracY;
  double centreOffset;
};
static_assert(sizeof(RegionOffsets) == 80);
static_assert(offsetof(RegionOffsets, cornerFracX) == 8);
static_assert(offsetof(RegionOffsets, edgeFracX) == 32);
static_assert(offsetof(RegionOffsets, centreOffset) == 72);

// One particle found by GetPOD (32 bytes).
struct PodBlob {
  int32_t x;         // centroid column (sum of columns / area, truncated)
  int32_t y;         // centroid row
  int32_t area;      // pixels
  float level;       // mean contrast of the blob's pixels
  int32_t boundary;  // pixels on the image border or next to a zero of the contrast map
  double aspect;     // max(column extent, 1) / max(row extent, 1)
};
static_assert(sizeof(PodBlob) == 32);
static_assert(offsetof(PodBlob, level) == 12);
static_assert(offsetof(PodBlob, boundary) == 16);
static_assert(offsetof(PodBlob, aspect) == 24);

// Grey-image particle search settings (by value, 72 bytes).
struct PogParams {
  uint8_t enable;            // 0: nothing is reported
  int32_t smallWindow;       // image pixels (divided by blockSize before use)
  int32_t largeWindow;       // image pixels (divided by blockSize before use)
  int32_t blockSize;         // down-sampling factor, 1 = none
  int32_t minArea;           // area limit, image pixels
  double contrastThreshold;  // map threshold; also added to a shading band's own contrast
  double levelThreshold;     // level limit of the filter
  uint8_t absolute;          // nonzero: contrast taken as its absolute value
  uint8_t relaxed;           // exactly 1: relaxed rule; anything else: strict rule
  double aspectLimit;        // strict rule: upper limit of aspectRatio
  double fillLimit;          // strict rule: upper limit of both fill ratios
  uint8_t edgeCompensation;  // nonzero: find and compensate dark bands at the four edges
};
static_assert(sizeof(PogParams) == 72);
static_assert(offsetof(PogParams, minArea) == 16);
static_assert(offsetof(PogParams, contrastThreshold) == 24);
static_assert(offsetof(PogParams, absolute) == 40);
static_assert(offsetof(PogParams, relaxed) == 41);
static_assert(offsetof(PogParams, aspectLimit) == 48);
static_assert(offsetof(PogParams, fillLimit) == 56);
static_assert(offsetof(PogParams, edgeCompensation) == 64);

// One particle found by GetPOG (56 bytes). Positions and area are in image pixels
// (down-sampled values times the block size); the ratios are taken on the
// down-sampled image.
struct PogBlob {
  int32_t x;
  int32_t y;
  int32_t area;
  float level;
  int32_t box[4];             // smallest row, largest row, smallest column, largest column;
                              // GetPOG leaves these four unwritten
  double aspectRatio;         // |dx - dy| / max(dx, dy); not a number for a one-pixel blob
  double fillRatioCentroid;   // quadrant fill ratio of the box split at the centroid
  double fillRatioBoxCentre;  // quadrant fill ratio of the box split at its centre
};
static_assert(sizeof(PogBlob) == 56);
static_assert(offsetof(PogBlob, box) == 16);
static_assert(offsetof(PogBlob, aspectRatio) == 32);
static_assert(offsetof(PogBlob, fillRatioBoxCentre) == 48);

extern "C" {

// Particles on a dark, evenly lit 8-bit image (width x height bytes, rows back to
// back). Writes up to 51 records to `blobs` and their number to `*count`.
// Result 0; -1 (count 0) when `blobs` or `count` is null, the size is not positive
// or above 65535 in either direction, or work memory runs out. A null image or
// `enable` 0 gives count 0 and result 0.
ZQFUNC_API int32_t GetPOD(PodBlob* blobs, int32_t* count, PodParams params, const uint8_t* image,
                          int32_t width, int32_t height, RegionOffsets regions, int32_t devId);

// Particles on a grey, evenly lit 8-bit image; results and refusals as GetPOD.
ZQFUNC_API int32_t GetPOG(PogBlob* blobs, int32_t* count, PogParams params, const uint8_t* image,
                          int32_t width, int32_t height, RegionOffsets regions, int32_t devId);

// Contrast (0 .. 1) of the window rows rowStart .. rowEnd - 1, columns
// colStart .. colEnd - 1 of an 8-bit image with `stride` bytes per row, after a
// two-class split of its histogram; 0.0 for a degenerate window (also for
// negative bounds).
ZQFUNC_API double GetMTF_Y(const uint8_t* image, int32_t stride, int32_t reserved, int32_t rowStart,
                           int32_t rowEnd, int32_t colStart, int32_t colEnd, int32_t devId);

// Focus code at which a smooth curve through the (codes[k], values[k]) samples
// peaks. 0 for null arrays or a count below 1.
ZQFUNC_API int32_t Cal_BestCode(const int32_t* codes, const double* values, int32_t count,
                                int32_t devId);

// Centroid of the brightest `percent` of the image into centre[0] (x) and
// centre[1] (y). Result 0. A null or empty image gives (0, 0).
ZQFUNC_API int32_t GetOpticalCenter(int32_t* centre, const uint8_t* image, int32_t width,
                                    int32_t height, int32_t percent, int32_t devId);

// Splits a 16-bit RGB-IR mosaic (width x height samples) into a B,G,R colour image
// and a grey infrared image, width x height x 3 bytes each, both shifted right by
// bitDepth - 8. Result 1 when done; 0 with nothing written when a pointer is null,
// the size is not positive, or bitDepth is outside 8 .. 16.
ZQFUNC_API uint8_t SeparateRGB_IR(const uint16_t* raw, uint8_t* rgb24, uint8_t* ir24, int32_t width,
                                  int32_t height, int32_t reserved, int32_t bitDepth, int32_t devId);

// One channel of an open/short test run in step with a second caller (another
// process, usually driving another board) through the device SDK. `name` is the
// events' base name followed by the channel digit 0-3 ("Os0", "Os1"); the two callers
// of a pair use the same base name and channels 0 and 1 (channels 2 and 3 take part
// in the events only and measure nothing). Limits: 45 doubles each, in the caller's
// unit (micro-units on the SDK side); `current` x 1000 goes to the SDK. `polarity` 0
// or 1 picks the command and the side judged. `results`: 45 doubles, entry j set to
// pin j's reading where the pin has one. `pinFlags`: 45 bytes that receive the SDK's
// pin verdicts (entries 5-8 cleared for a pin at or below its short limit).
// Result 1 after a completed run; -2004 when this channel of this base name is in use
// (an event of it is held by a live run in any process); -2000 when an event cannot
// be made; -4 for a bad argument (no name, a channel other than 0-3, a polarity other
// than 0 or 1, a null buffer, a limit or level that does not fit); a refused
// measurement command's own result; a failed reading's result (-1 when it had none),
// with `results` unchanged. A process that dies mid-run leaves nothing held.
ZQFUNC_API int32_t ZqTestOS(int32_t current, const double* openLimits, const double* shortLimits,
                            uint32_t maskLow, uint32_t maskHigh, int32_t polarity, const char* name,
                            double* results, uint8_t* pinFlags, int32_t devId);

}  // extern "C"
