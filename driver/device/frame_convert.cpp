/*
 * Converts one frame image between sensor formats through the ISP kit, window by window.
 * ConvertFrameImage checks the geometry and every window, then OneWindow picks a branch by source
 * and target format. The branches unpack MIPI-packed data, take high bytes, repack 3-byte raw,
 * demosaic, or extract green or grey planes. Some sources need an 8-bit intermediate, held in a
 * Scratch buffer taken from and given back to the caller's pool through the options.
 * ConversionStepFormat tells a caller which intermediate format to reach first when one call
 * cannot reach the target.
 */
#include "driver/device/frame_convert.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "driver/device/mipi_packet_groups.h"
#include "driver/isp/byte_convert.h"
#include "driver/isp/kit_binding.h"
#include "zq_status.h"

namespace {

// Returned when no branch handles the format pair or a kit function is missing or reports failure.
constexpr int kConversionFailed = -29;

// The formats stored MIPI-packed are 0, 6, 7 and 11.
bool Packed(uint32_t f) { return f == 0 || f == 6 || f == 7 || f == 11; }

// Bytes:pixels of a packed format.
void PackedRatio(uint32_t f, int* e, int* d) {
  // Example: format 7 stores 2 pixels in 3 bytes, 11 stores 4 in 7, and 0 or 6 store 4 in 5. A
  // 1920-pixel line of format 6 is therefore 2400 bytes.
  switch (f) {
    case 7: *e = 3; *d = 2; return;
    case 11: *e = 7; *d = 4; return;
    default: *e = 5; *d = 4; return;
  }
}

// Builds a kit image over the full frame geometry, with the window as its region of interest.
KitImage Plain(int code, int channels, const ImageDescriptor& im, void* data, const ConvertWindow& w) {
  return KitImage{code,
                  channels,
                  static_cast<int32_t>(im.width),
                  static_cast<int32_t>(im.height),
                  data,
                  static_cast<int32_t>(w.x),
                  static_cast<int32_t>(w.y),
                  static_cast<int32_t>(w.width),
                  static_cast<int32_t>(w.height)};
}

// A MIPI-packed image in byte geometry.
KitImage PackedImage(const ImageDescriptor& im, const ConvertWindow& w) {
  int e = 5, d = 4;
  PackedRatio(im.format, &e, &d);
  // Pixel counts become byte counts by the ratio, rounded down; pixel x of 2 in format 7 becomes
  // byte 3.
  auto bytes = [&](uint32_t px) { return static_cast<int32_t>(static_cast<uint64_t>(px) * e / d); };
  return KitImage{KIT_SAMPLE_8, 1, bytes(im.width), static_cast<int32_t>(im.height), im.buffer,
                  bytes(w.x),  static_cast<int32_t>(w.y), bytes(w.width), static_cast<int32_t>(w.height)};
}

using Unpack = int (*)(KitImage, KitImage);

// Formats 0 and 6 share the 10-bit unpacker; any other format gets none.
Unpack UnpackFor(const KitFunctions& kit, uint32_t f) {
  switch (f) {
    case 0:
    case 6: return kit.mipi10ToRawRoi;
    case 7: return kit.mipi12ToRawRoi;
    case 11: return kit.mipi14ToRawRoi;
    default: return nullptr;
  }
}

// Scratch buffer for an 8-bit intermediate image, given back on scope exit.
struct Scratch {
  const ConvertOptions& o;
  uint8_t* p = nullptr;
  // When the pool has no take function, or its buffer is smaller than need, p stays null and the
  // caller reports no memory. A buffer that is too small is given straight back.
  explicit Scratch(const ConvertOptions& options, uint64_t need) : o(options) {
    if (!o.take) return;
    int capacity = 0;
    p = o.take(&capacity);
    if (p && static_cast<uint64_t>(capacity) < need) {
      if (o.give) o.give(p);
      p = nullptr;
    }
  }
  ~Scratch() {
    if (p && o.give) o.give(p);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

// Keeps the second byte of each 2-byte sample of a window.
void HighBytes(const ImageDescriptor& src, uint8_t* dst, const ConvertWindow& w) {
  for (uint32_t y = w.y; y < w.y + w.height; ++y) {
    // Source samples are 2 bytes on lines of width pixels, and output lines are width bytes, so
    // the window lands at the same position in the 8-bit image.
    const uint8_t* s = src.buffer + (static_cast<size_t>(y) * src.width + w.x) * 2;
    uint8_t* o = dst + static_cast<size_t>(y) * src.width + w.x;
    for (uint32_t x = 0; x < w.width; ++x) o[x] = s[2 * x + 1];
  }
}

// YUV422 in 5-byte groups (10-bit): the first four bytes of every group.
void YuvFirstFour(const ImageDescriptor& src, uint8_t* dst, const ConvertWindow& w) {
  // Example: width 1920 gives source lines of 4800 bytes and output lines of 3840. The window
  // starts at its even pixel pair, and an odd width takes one more pair.
  const size_t srcLine = static_cast<size_t>(src.width) * 5 / 2, dstLine = static_cast<size_t>(src.width) * 2;
  for (uint32_t y = w.y; y < w.y + w.height; ++y) {
    const uint8_t* s = src.buffer + y * srcLine + static_cast<size_t>(w.x / 2) * 5;
    uint8_t* o = dst + y * dstLine + static_cast<size_t>(w.x / 2) * 4;
    for (uint32_t k = 0; k < (w.width + 1) / 2; ++k)
      for (int b = 0; b < 4; ++b) o[4 * k + b] = s[5 * k + b];
  }
}

// 3-byte 12-bit raw (format 13) of a window to 8-bit raw (1), repacked 3-byte samples
// (64) or 16-bit words of the 12-bit value (36), line by line.
int FromRaw24(const ImageDescriptor& src, ImageDescriptor* dst, const ConvertWindow& w) {
  void (*line)(const uint8_t*, uint8_t*, int, int) = nullptr;
  size_t outBytes = 0;
  switch (dst->format) {
    case 1: line = Raw24ToRaw8, outBytes = 1; break;
    case 64: line = Raw24Repack, outBytes = 3; break;
    case 36: line = Raw24ToWord12, outBytes = 2; break;
    default: return kConversionFailed;
  }
  // A frame shorter than its geometry is refused rather than read past.
  if (src.size != 0 && src.size < static_cast<uint64_t>(src.width) * src.height * 3) return ZQ_ERROR_PARAMETER;
  for (uint32_t y = w.y; y < w.y + w.height; ++y) {
    const size_t at = static_cast<size_t>(y) * src.width + w.x;
    line(src.buffer + at * 3, dst->buffer + at * outBytes, static_cast<int>(w.width), 1);
  }
  // 1 is the success value throughout this file's conversions.
  return 1;
}

template <class T>
void Rearrange2x2(T* image, size_t stride, uint32_t width, uint32_t height) {
  // Only whole groups of four columns move, and only whole bands of four lines. A last band of
  // fewer than four lines stays as it is.
  const uint32_t cols = width & ~3u;
  for (uint32_t y = 0; y + 4 <= height; y += 4) {
    T* rows[4];
    for (int k = 0; k < 4; ++k) rows[k] = image + (y + k) * stride;
    // Within the whole groups of four columns, lines 1 and 2 change places (upper pair
    // to output lines 0 and 2, lower pair to 1 and 3), then the middle two samples of
    // each run of four in every line. Columns past the last whole group stay put.
    std::swap_ranges(rows[1], rows[1] + cols, rows[2]);
    for (T* r : rows)
      for (uint32_t x = 0; x < cols; x += 4) std::swap(r[x + 1], r[x + 2]);
  }
}

// The rearrangement groups the sensor's lines and columns in fours counted from the
// image's origin: the part of the image that holds every group a window touches (as far
// as the image reaches).
ConvertWindow RearrangementArea(const ConvertWindow& w, uint32_t width, uint32_t height) {
  // Example: window {5,6,10,3} in a 1920x1080 image spans x from 4 to 16 and y from 4 to 12,
  // giving the area {4,4,12,8}. Rounded-up ends are held to the image size.
  auto up = [](uint64_t v, uint32_t limit) { return static_cast<uint32_t>(std::min<uint64_t>((v + 3) & ~3ull, limit)); };
  const uint32_t x0 = w.x & ~3u, y0 = w.y & ~3u;
  const uint32_t x1 = up(static_cast<uint64_t>(w.x) + w.width, width);
  const uint32_t y1 = up(static_cast<uint64_t>(w.y) + w.height, height);
  return ConvertWindow{x0, y0, x1 - x0, y1 - y0};
}

int Demosaic(const KitFunctions& kit, bool sharp, KitImage raw, KitImage rgb, int order) {
  // Kit calls report success as 0, mapped here to 1.
  auto fn = sharp ? kit.bayer2rgbSharpRoi : kit.bayer2rgbRoi;
  if (!fn) return kConversionFailed;
  return fn(raw, rgb, KitBayerCode(order)) == 0 ? 1 : kConversionFailed;
}

// Converts one window of src into the same window of dst. Branches are tried in order and the
// first matching format pair handles it. Source 0 never takes the unpack branch, and an unmatched
// pair fails.
int OneWindow(const KitFunctions& kit, const ImageDescriptor& src, ImageDescriptor* dst, const ConvertWindow& w,
              const ConvertOptions& o) {
  const uint32_t sf = src.format, tf = dst->format;
  const int order = src.order;
  const uint64_t pixels = static_cast<uint64_t>(src.width) * src.height;
  auto ok = [](int r) { return r == 0 ? 1 : kConversionFailed; };

  if (Packed(sf) && sf != 0 && (tf == 1 || tf == 3 || tf == 36 || tf == 37 || tf == 38)) {
    // Format 11 cannot unpack to 37, and the other packed formats cannot unpack to 38.
    if ((sf == 11 && tf == 37) || (sf != 11 && tf == 38)) return kConversionFailed;
    Unpack u = UnpackFor(kit, sf);
    if (!u) return kConversionFailed;
    return ok(u(PackedImage(src, w), Plain(tf == 1 ? KIT_SAMPLE_8 : KIT_SAMPLE_16, 1, *dst, dst->buffer, w)));
  }
  if (sf == 3 && tf == 1) {
    HighBytes(src, dst->buffer, w);
    return 1;
  }
  if (sf == 13 && (tf == 1 || tf == 64 || tf == 36)) return FromRaw24(src, dst, w);
  if (tf == 32) {
    const KitImage rgb = Plain(KIT_SAMPLE_8, 3, *dst, dst->buffer, w);
    if (sf == 1) return Demosaic(kit, o.sharp, Plain(KIT_SAMPLE_8, 1, src, src.buffer, w), rgb, order);
    if (sf == 2) {
      if (!kit.yuv4222rgbRoi) return kConversionFailed;
      return ok(kit.yuv4222rgbRoi(Plain(KIT_SAMPLE_8, 2, src, src.buffer, w), rgb, KitYuvCode(order)));
    }
    // These sources go through an intermediate in a full-frame-sized scratch buffer, so the window
    // sits at its own offsets there. The intermediate is 8-bit raw, or for format 9 a
    // 2-byte-per-pixel YUV image.
    if (sf == 3 || Packed(sf) || sf == 36 || sf == 37 || sf == 9) {
      Scratch s(o, sf == 9 ? pixels * 2 : pixels);
      if (!s.p) return ZQ_ERROR_NO_MEMORY;
      ImageDescriptor mid = src;
      mid.buffer = s.p;
      if (sf == 9) {
        if (!kit.yuv4222rgbRoi) return kConversionFailed;
        YuvFirstFour(src, s.p, w);
        return ok(kit.yuv4222rgbRoi(Plain(KIT_SAMPLE_8, 2, mid, s.p, w), rgb, KitYuvCode(order)));
      }
      const KitImage raw8 = Plain(KIT_SAMPLE_8, 1, mid, s.p, w);
      if (sf == 3) {
        HighBytes(src, s.p, w);
      } else if (sf == 36 || sf == 37) {
        auto fn = sf == 36 ? kit.p10ToRaw8Roi : kit.p12ToRaw8Roi;
        if (!fn || fn(Plain(KIT_SAMPLE_16, 1, src, src.buffer, w), raw8) != 0) return kConversionFailed;
      } else {
        // A window is unpacked with the whole groups it touches, so that it is
        // rearranged exactly as the same samples are in the whole frame.
        const ConvertWindow area = o.rearrange2x2 ? RearrangementArea(w, src.width, src.height) : w;
        Unpack u = UnpackFor(kit, sf);
        if (!u || u(PackedImage(src, area), Plain(KIT_SAMPLE_8, 1, mid, s.p, area)) != 0) return kConversionFailed;
        // The rearrangement runs over the same area in the scratch image, whose stride is the
        // frame width.
        if (o.rearrange2x2)
          Rearrange2x2Samples8(s.p + static_cast<size_t>(area.y) * src.width + area.x, src.width, area.width,
                               area.height);
      }
      return Demosaic(kit, o.sharp, raw8, rgb, order);
    }
    return kConversionFailed;
  }
  // Target 40 takes only 8-bit raw; target 41 also takes the 16-bit format 3.
  if ((tf == 40 && sf == 1) || (tf == 41 && (sf == 1 || sf == 3))) {
    if (!kit.bayer2greenRoi) return kConversionFailed;
    const int code = sf == 1 ? KIT_SAMPLE_8 : KIT_SAMPLE_16;
    return ok(kit.bayer2greenRoi(Plain(code, 1, src, src.buffer, w), Plain(code, 1, *dst, dst->buffer, w),
                                 KitBayerCode(order)));
  }
  // Packed sources 6 and 7 are unpacked into scratch before the grey pass; other packed formats
  // are not handled here.
  if (tf == 42 && (sf == 1 || sf == 6 || sf == 7)) {
    if (!kit.bayer2grayRoi) return kConversionFailed;
    const KitImage grey = Plain(KIT_SAMPLE_8, 1, *dst, dst->buffer, w);
    if (sf == 1) return ok(kit.bayer2grayRoi(Plain(KIT_SAMPLE_8, 1, src, src.buffer, w), grey, KitBayerCode(order)));
    Scratch s(o, pixels);
    if (!s.p) return ZQ_ERROR_NO_MEMORY;
    ImageDescriptor mid = src;
    const KitImage raw8 = Plain(KIT_SAMPLE_8, 1, mid, s.p, w);
    Unpack u = UnpackFor(kit, sf);
    if (!u || u(PackedImage(src, w), raw8) != 0) return kConversionFailed;
    return ok(kit.bayer2grayRoi(raw8, grey, KitBayerCode(order)));
  }
  if (sf == 1 && tf == 36) {
    if (!kit.raw8ToP16Roi) return kConversionFailed;
    return ok(kit.raw8ToP16Roi(Plain(KIT_SAMPLE_8, 1, src, src.buffer, w), Plain(KIT_SAMPLE_16, 1, *dst, dst->buffer, w),
                               2));
  }
  return kConversionFailed;
}

}  // namespace

bool IsMipiPackedFormat(uint32_t format) { return Packed(format); }

// A null image is ignored.
void Rearrange2x2Samples8(uint8_t* image, size_t stride, uint32_t width, uint32_t height) {
  if (image) Rearrange2x2(image, stride, width, height);
}

void Rearrange2x2Samples16(uint16_t* image, size_t stride, uint32_t width, uint32_t height) {
  if (image) Rearrange2x2(image, stride, width, height);
}

// Names the format to convert to first on the way from source to target, or the target itself when
// one conversion suffices. Example: source 7 with target 0x29 steps to 3, and 3 then reaches 0x29
// through the 16-bit green branch. Sources not listed go straight to the target.
uint8_t ConversionStepFormat(uint8_t source, uint8_t target) {
  if (target == 0x20 && (source == 3 || source == 6 || source == 7 || source == 11 || source == 12 || source == 13))
    return 1;
  if ((target == 0x28 || target == 0x29) && (source == 3 || source == 6 || source == 7 || source == 11))
    return target == 0x28 ? 1 : 3;
  return target;
}

int ConvertFrameImage(const ImageDescriptor& src, ImageDescriptor* dst, const ConvertWindow* windows, int count,
                      const ConvertOptions& options) {
  if (!dst || !src.buffer || !dst->buffer) return ZQ_ERROR_PARAMETER;
  if (src.width != dst->width || src.height != dst->height || src.width == 0 || src.height == 0)
    return ZQ_ERROR_PARAMETER;
  // No window list, or a count of zero or less, means the whole image as one window.
  const ConvertWindow whole{0, 0, src.width, src.height};
  if (!windows || count <= 0) {
    windows = &whole;
    count = 1;
  }
  // Every window is checked before any is converted, so a bad window leaves dst unwritten.
  for (int k = 0; k < count; ++k) {
    const ConvertWindow& w = windows[k];
    if (w.width == 0 || w.height == 0 || static_cast<uint64_t>(w.x) + w.width > src.width ||
        static_cast<uint64_t>(w.y) + w.height > src.height)
      return ZQ_ERROR_PARAMETER;
  }
  const KitFunctions& kit = Kit();
  for (int k = 0; k < count; ++k) {
    // Stops at the first failing window; windows converted before it are already written to dst.
    const int r = OneWindow(kit, src, dst, windows[k], options);
    if (r != 1) return r;
  }
  // The reported size is that of the whole target image, even when only windows were written.
  dst->size = static_cast<uint32_t>(TargetImageBytes(dst->format, src.format, src.width, src.height));
  return 1;
}
