// ImageTransform: a sensor frame into 8-bit grey (format 1), 16-bit values (format 38) or
// RGB24 (format 32, through the device's conversion as DataToRGB24 does it).
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "driver/device/image_limits.h"
#include "driver/device/pixel_bytes.h"
#include "sdk/sdk_loader.h"
#include "zq_ctrl_blocks.h"

namespace {

constexpr uint32_t kGrey8 = 1;
constexpr uint32_t kRgb24 = 32;
constexpr uint32_t kValues16 = 38;

// How a raw sensor type lays out its pixels: bits per pixel and the packing.
enum class Packing { kNone8, kLe16, kMipi10, kMipi12, kMipi14, kUnsupported };

Packing PackingOf(uint32_t type, int* bits) {
  switch (type) {
    case 1: case 5: case 8: *bits = 8; return Packing::kNone8;
    case 0: case 6: case 12: *bits = 10; return Packing::kMipi10;
    case 7: case 13: *bits = 12; return Packing::kMipi12;
    case 11: *bits = 14; return Packing::kMipi14;
    case 3: *bits = 16; return Packing::kLe16;
    default: *bits = 0; return Packing::kUnsupported;
  }
}

// Bytes of one source line of `width` pixels.
uint64_t LineBytes(Packing p, uint64_t width) {
  switch (p) {
    case Packing::kNone8: return width;
    case Packing::kLe16: return width * 2;
    case Packing::kMipi10: return (width + 3) / 4 * 5;
    case Packing::kMipi12: return (width + 1) / 2 * 3;
    case Packing::kMipi14: return (width + 3) / 4 * 7;
    default: return 0;
  }
}

// Pixel x of a packed line: the most significant bits in their own bytes, the least
// significant ones gathered behind each group.
uint32_t PixelAt(const uint8_t* line, Packing p, uint32_t x) {
  switch (p) {
    case Packing::kNone8: return line[x];
    case Packing::kLe16: return static_cast<uint32_t>(line[2 * x] | line[2 * x + 1] << 8);
    case Packing::kMipi10: {
      const uint8_t* g = line + x / 4 * 5;
      const uint32_t k = x % 4;
      return static_cast<uint32_t>(g[k]) << 2 | ((g[4] >> (2 * k)) & 0x3);
    }
    case Packing::kMipi12: {
      const uint8_t* g = line + x / 2 * 3;
      const uint32_t k = x % 2;
      return static_cast<uint32_t>(g[k]) << 4 | ((g[2] >> (4 * k)) & 0xF);
    }
    case Packing::kMipi14: {
      const uint8_t* g = line + x / 4 * 7;
      const uint32_t k = x % 4;
      const uint32_t low = static_cast<uint32_t>(g[4] | g[5] << 8 | g[6] << 16);
      return static_cast<uint32_t>(g[k]) << 6 | ((low >> (6 * k)) & 0x3F);
    }
    default: return 0;
  }
}

}  // namespace

ZQCCM2_API int ImageTransform(const ZqImageDesc* in, ZqImageDesc* out, const ZqRect* rect, int flag, int devId) {
  if (!in || !out || !in->data || !out->data || in->width == 0 || in->height == 0 || flag != 1)
    return ZQ_ERROR_PARAMETER;
  if (!image_limits::Fits(in->width, in->height)) return ZQ_ERROR_RANGE;
  const uint64_t w = in->width, h = in->height;
  // The rectangle (left and top inside, right and bottom outside) picks the part of the frame
  // that is converted; the output holds that part only. No rectangle is the whole frame.
  uint64_t left = 0, top = 0, rw = w, rh = h;
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
        static_cast<uint64_t>(rect->right) > w || static_cast<uint64_t>(rect->bottom) > h)
      return ZQ_ERROR_PARAMETER;
    left = static_cast<uint64_t>(rect->left);
    top = static_cast<uint64_t>(rect->top);
    rw = static_cast<uint64_t>(rect->right) - left;
    rh = static_cast<uint64_t>(rect->bottom) - top;
  }
  const bool whole = rw == w && rh == h;
  const uint32_t target = out->format;
  const uint64_t pixelBytes = target == kGrey8 ? 1 : target == kValues16 ? 2 : target == kRgb24 ? 3 : 0;
  if (pixelBytes == 0) return ZQ_ERROR_NOT_SUPPORTED;
  if (out->size < rw * rh * pixelBytes) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    if (target == kRgb24) {
      if (in->format > 0xFF) return ZQ_ERROR_PARAMETER;
      // The conversion reads whole source lines of the type: the input must hold them.
      int bits = 0;
      const Packing packing = PackingOf(in->format, &bits);
      const int typeBytes = pixel_bytes::PixelsToBytes(static_cast<int>(w), static_cast<uint8_t>(in->format));
      uint64_t line = static_cast<uint64_t>(typeBytes);
      if (packing != Packing::kUnsupported) line = std::max(line, LineBytes(packing, w));
      if (in->size < line * h) return ZQ_ERROR_PARAMETER;
      // The colour of a pixel depends on its neighbours and on the mosaic's phase: the whole
      // frame is converted and the rectangle cut out of it.
      std::vector<uint8_t> scratch;
      if (!whole) {
        try {
          scratch.resize(w * h * 3);
        } catch (const std::bad_alloc&) {
          return ZQ_ERROR_NO_MEMORY;
        }
      }
      CtrlImageConvertBlock b{};
      b.source = in->data;
      b.rgb24 = whole ? out->data : scratch.data();
      b.width = static_cast<uint16_t>(w);
      b.height = static_cast<uint16_t>(h);
      b.format = static_cast<uint8_t>(in->format);
      const int ret = zqccm2::Result(dev.obj->Ctrl(0, 837, 0, &b, sizeof(b)));
      if (ret == 1) {
        if (!whole)
          for (uint64_t y = 0; y < rh; ++y)
            std::memcpy(out->data + y * rw * 3, scratch.data() + ((top + y) * w + left) * 3, rw * 3);
        out->width = static_cast<uint32_t>(rw);
        out->height = static_cast<uint32_t>(rh);
      }
      return ret;
    }
    int bits = 0;
    const Packing packing = PackingOf(in->format, &bits);
    if (packing == Packing::kUnsupported) return ZQ_ERROR_NOT_SUPPORTED;
    const uint64_t line = LineBytes(packing, w);
    if (in->size < line * h) return ZQ_ERROR_PARAMETER;
    for (uint64_t y = 0; y < rh; ++y) {
      const uint8_t* src = in->data + (top + y) * line;
      if (target == kGrey8) {
        uint8_t* dst = out->data + y * rw;
        for (uint64_t x = 0; x < rw; ++x)
          dst[x] = static_cast<uint8_t>(PixelAt(src, packing, static_cast<uint32_t>(left + x)) >> (bits - 8));
      } else {
        uint8_t* dst = out->data + y * rw * 2;
        for (uint64_t x = 0; x < rw; ++x) {
          const uint32_t v = PixelAt(src, packing, static_cast<uint32_t>(left + x));
          dst[2 * x] = static_cast<uint8_t>(v);
          dst[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
      }
    }
    out->width = static_cast<uint32_t>(rw);
    out->height = static_cast<uint32_t>(rh);
    return 1;
  })
}
