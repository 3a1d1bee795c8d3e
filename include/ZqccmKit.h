// The kit image library: raw unpacking, Bayer conversion over a region, frame sums.
// Every operation takes two image descriptors by value, source first, then
// destination, and works inside their regions only: the region of the source is
// mapped onto the region of the destination, over the smaller of the two sizes.
// Results: 0 done, -1 a descriptor or argument that cannot be served (nothing is
// written then).
#pragma once
#include <cstdint>

#if defined(__GNUC__)
#define ZQCCMKIT_API extern "C" __attribute__((visibility("default")))
#else
#define ZQCCMKIT_API extern "C"
#endif

// Sample-size codes.
enum : int32_t { KIT_SAMPLE_8 = 0, KIT_SAMPLE_16 = 2, KIT_SAMPLE_32 = 4 };

// Kit Bayer codes (top-left 2x2 cell) and YUV422 byte orders.
enum : int32_t { KIT_BAYER_BGGR = 0, KIT_BAYER_GBRG = 1, KIT_BAYER_RGGB = 2, KIT_BAYER_GRBG = 3 };
enum : int32_t { KIT_YUV_CBYCRY = 0, KIT_YUV_CRYCBY = 1, KIT_YUV_YCBYCR = 2, KIT_YUV_YCRYCB = 3 };

struct KitImage {
  int32_t sampleCode;  // 0 8-bit, 2 16-bit, 4 32-bit accumulator
  int32_t channels;    // bytes a pixel at 8 bits: 1 raw/green/grey, 2 YUV422, 3 RGB24, 4 RGB32
  int32_t width;       // of a MIPI-packed source in bytes
  int32_t height;
  void* data;
  int32_t roiX;  // region; x and width in bytes for a packed source
  int32_t roiY;
  int32_t roiWidth;
  int32_t roiHeight;
};

// Bilinear demosaic to B, G, R (3 channels) or B, G, R, 0 (4 channels).
ZQCCMKIT_API int bayer2rgbRoi(KitImage src, KitImage dst, int bayerCode);
// Edge-directed demosaic: green interpolated along the smaller gradient with a
// second-order correction, red and blue from colour differences to green.
ZQCCMKIT_API int bayer2rgbSharpRoi(KitImage src, KitImage dst, int bayerCode);
// Green plane (8- or 16-bit, like the source): own sample at green sites, rounded mean
// of the four axial neighbours elsewhere.
ZQCCMKIT_API int bayer2greenRoi(KitImage src, KitImage dst, int bayerCode);
// Grey image from the bilinear colours, (77 R + 150 G + 29 B + 128) >> 8.
ZQCCMKIT_API int bayer2grayRoi(KitImage src, KitImage dst, int bayerCode);
// MIPI-packed raw (byte geometry) to one sample a pixel: high eight bits into an
// 8-bit destination, the full sample into a 16-bit one.
ZQCCMKIT_API int mipi10ToRawRoi(KitImage src, KitImage dst);
ZQCCMKIT_API int mipi12ToRawRoi(KitImage src, KitImage dst);
ZQCCMKIT_API int mipi14ToRawRoi(KitImage src, KitImage dst);
// 16-bit samples of 10 or 12 bits cut to their high eight bits.
ZQCCMKIT_API int p10ToRaw8Roi(KitImage src, KitImage dst);
ZQCCMKIT_API int p12ToRaw8Roi(KitImage src, KitImage dst);
// 8-bit samples widened to 16 bits, shifted left by `shift` (0..8).
ZQCCMKIT_API int raw8ToP16Roi(KitImage src, KitImage dst, int shift);
// YUV422 (full-range coefficients) to B, G, R.
ZQCCMKIT_API int yuv4222rgbRoi(KitImage src, KitImage dst, int yuvCode);
// accumulator (32-bit) += frame (8- or 16-bit, one channel).
ZQCCMKIT_API int imageSum(KitImage frame, KitImage accumulator);
// frame = accumulator / count, truncating, capped at the frame's sample range.
ZQCCMKIT_API int imageDiv(KitImage accumulator, KitImage frame, int count);
