/*
 * Converts camera image buffers described by KitImage descriptors: Bayer mosaics to BGR, green or
 * gray, packed MIPI rows to 8- or 16-bit samples, 16-bit samples to 8 bits and back, and YUV 4:2:2
 * to BGR. It also sums frames into a 32-bit accumulator and divides them back down. Each exported
 * function first checks its descriptors with MakeView, which builds a View holding the region of
 * interest and the row stride. It then walks the overlap of the source and destination regions,
 * either through ForRegion or its own loops, and writes the destination pixel by pixel. Every
 * exported function runs inside Guarded, so 0 means success and -1 means bad input or a thrown
 * exception. Averaging N frames is N imageSum calls followed by one imageDiv with count N.
 */
#include "ZqccmKit.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Returns 0 for an unknown code, and MakeView rejects a descriptor on that 0.
int BytesOfSample(int32_t code) {
  switch (code) {
    case KIT_SAMPLE_8: return 1;
    case KIT_SAMPLE_16: return 2;
    case KIT_SAMPLE_32: return 4;
    default: return 0;
  }
}

// A checked view of one descriptor in pixel units.
struct View {
  // Points at the whole image, not at the region; Row takes absolute row numbers.
  uint8_t* base = nullptr;
  int sampleBytes = 0;
  int channels = 0;
  int width = 0, height = 0;  // in pixels (or bytes for a packed source)
  // Region of interest in pixels. MakeView has already checked that it lies inside width and
  // height, and it may be empty.
  int x = 0, y = 0, w = 0, h = 0;
  size_t stride = 0;  // bytes a row

  uint8_t* Row(int row) const { return base + stride * static_cast<size_t>(row); }
};

bool MakeView(const KitImage& d, int channels, View& v) {
  const int sb = BytesOfSample(d.sampleCode);
  if (!d.data || sb == 0 || d.channels != channels || d.width <= 0 || d.height <= 0) return false;
  if (d.roiX < 0 || d.roiY < 0 || d.roiWidth < 0 || d.roiHeight < 0) return false;
  if (d.roiX > d.width || d.roiY > d.height) return false;
  if (d.roiWidth > d.width - d.roiX || d.roiHeight > d.height - d.roiY) return false;
  v.base = static_cast<uint8_t*>(d.data);
  v.sampleBytes = sb;
  v.channels = channels;
  v.width = d.width;
  v.height = d.height;
  v.x = d.roiX;
  v.y = d.roiY;
  v.w = d.roiWidth;
  v.h = d.roiHeight;
  // Rows are taken as tightly packed with no padding. For example, a 640-pixel, 3-channel, 8-bit
  // image has a stride of 1920 bytes.
  v.stride = static_cast<size_t>(d.width) * channels * sb;
  return true;
}

int OrderFromKitCode(int code) {
  // Returns the site layout as an index into kSites below: RGGB 0, GRBG 1, GBRG 2, BGGR 3.
  switch (code) {
    case KIT_BAYER_BGGR: return 3;
    case KIT_BAYER_GBRG: return 2;
    case KIT_BAYER_RGGB: return 0;
    case KIT_BAYER_GRBG: return 1;
    default: return -1;
  }
}

// 0 red, 1 green, 2 blue.
inline int SiteColor(int order, int x, int y) {
  // Rows are indexed by order, and columns by 2 × (y parity) + (x parity). With RGGB (0), x=1, y=0
  // gives index 1, which is green, and x=1, y=1 gives index 3, which is blue.
  static const uint8_t kSites[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
  return kSites[order][((y & 1) << 1) | (x & 1)];
}

// Reflects a coordinate into 0..n-1 about the edge sample, which keeps the Bayer phase.
inline int Reflect(int c, int n) {
  // Without this case n=1 would loop forever: c=1 becomes -1, then 1 again. The loop handles
  // points far outside the range. With n=5, -2 maps to 2 and 6 maps to 2. With n=2, -3 maps to 3,
  // then to -1, then to 1. The parity is kept each time.
  if (n == 1) return 0;
  while (c < 0 || c >= n) {
    if (c < 0) c = -c;
    if (c >= n) c = 2 * (n - 1) - c;
  }
  return c;
}

// Reads a one-channel raw image of 8 or 16 bits with reflection at the edges.
template <int Bytes>
struct RawOf {
  const View& v;
  // The unsigned casts turn negative coordinates into huge values, so one comparison per axis
  // catches both sides. Only out-of-range points are reflected. The view's sample size must match
  // Bytes.
  inline int At(int x, int y) const {
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(v.width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(v.height)) {
      x = Reflect(x, v.width);
      y = Reflect(y, v.height);
    }
    const uint8_t* row = v.base + v.stride * static_cast<size_t>(y);
    if constexpr (Bytes == 2) {
      uint16_t s;
      // memcpy reads a possibly unaligned 16-bit sample in host byte order.
      std::memcpy(&s, row + 2 * static_cast<size_t>(x), 2);
      return s;
    } else {
      return row[x];
    }
  }
};
using Raw = RawOf<1>;
using Raw16 = RawOf<2>;

inline int Clamp(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// Bilinear colours at one site: rgb[0] red, [1] green, [2] blue.
void BilinearAt(const Raw& raw, int order, int x, int y, int rgb[3]) {
  // At a green site, the colour of the horizontal neighbours gets their rounded mean, and likewise
  // for the vertical neighbours (left 10 and right 13 give (23+1)>>1 = 12). At a red or blue site,
  // green is the mean of the four edge neighbours. The other colour (2 - site swaps red and blue)
  // comes from the four diagonals.
  const int c = raw.At(x, y);
  const int site = SiteColor(order, x, y);
  if (site == 1) {
    rgb[1] = c;
    rgb[SiteColor(order, x + 1, y)] = (raw.At(x - 1, y) + raw.At(x + 1, y) + 1) >> 1;
    rgb[SiteColor(order, x, y + 1)] = (raw.At(x, y - 1) + raw.At(x, y + 1) + 1) >> 1;
  } else {
    rgb[site] = c;
    rgb[1] = (raw.At(x - 1, y) + raw.At(x + 1, y) + raw.At(x, y - 1) + raw.At(x, y + 1) + 2) >> 2;
    rgb[2 - site] = (raw.At(x - 1, y - 1) + raw.At(x + 1, y - 1) + raw.At(x - 1, y + 1) +
                     raw.At(x + 1, y + 1) + 2) >> 2;
  }
}

void PutBgr(const View& d, int x, int y, const int rgb[3]) {
  // Bytes are written blue, green, red, each clamped to 0..255, with a zero fourth byte for
  // 4-channel output.
  uint8_t* p = d.Row(y) + static_cast<size_t>(x) * d.channels;
  p[0] = static_cast<uint8_t>(Clamp(rgb[2], 255));
  p[1] = static_cast<uint8_t>(Clamp(rgb[1], 255));
  p[2] = static_cast<uint8_t>(Clamp(rgb[0], 255));
  if (d.channels == 4) p[3] = 0;
}

bool RgbDestination(const KitImage& dst, View& d) {
  // The destination must be 8-bit. A descriptor with a channel count other than 3 or 4 asks
  // MakeView for 3 channels, and its channel check then fails.
  if (dst.sampleCode != KIT_SAMPLE_8) return false;
  return MakeView(dst, dst.channels == 4 ? 4 : 3, d);
}

// Green by the smaller of the two gradients, with a second-order correction from the
// centre colour; the average of both directions when they are equal.
int DirectedGreen(const Raw& raw, int order, int x, int y) {
  // Green sites keep their own value.
  if (SiteColor(order, x, y) == 1) return raw.At(x, y);
  int c, l, r, u, d, l2, r2, u2, d2;
  // When all neighbours within two pixels are inside the image, this path reads them straight from
  // 8-bit rows through a signed stride offset. Edge pixels go through At and its reflection
  // instead.
  if (x >= 2 && y >= 2 && x <= raw.v.width - 3 && y <= raw.v.height - 3) {
    const std::ptrdiff_t st = static_cast<std::ptrdiff_t>(raw.v.stride);
    const uint8_t* p = raw.v.Row(y) + x;
    c = p[0], l = p[-1], r = p[1], u = p[-st], d = p[st];
    l2 = p[-2], r2 = p[2], u2 = p[-2 * st], d2 = p[2 * st];
  } else {
    c = raw.At(x, y);
    l = raw.At(x - 1, y), r = raw.At(x + 1, y), u = raw.At(x, y - 1), d = raw.At(x, y + 1);
    l2 = raw.At(x - 2, y), r2 = raw.At(x + 2, y), u2 = raw.At(x, y - 2), d2 = raw.At(x, y + 2);
  }
  // Each gradient adds a first-order difference to a second-order term. The direction with the
  // smaller gradient is used for interpolation.
  const int gh = std::abs(l - r) + std::abs(2 * c - l2 - r2);
  const int gv = std::abs(u - d) + std::abs(2 * c - u2 - d2);
  // Example: l=r=100, c=120 and l2=r2=110 give eh=420, and then g=(420+2)>>2=105.
  const int eh = 2 * (l + r) + 2 * c - l2 - r2;  // four times the horizontal estimate
  const int ev = 2 * (u + d) + 2 * c - u2 - d2;
  int g;
  if (gh < gv) {
    g = (eh + 2) >> 2;
  } else if (gv < gh) {
    g = (ev + 2) >> 2;
  } else {
    g = (eh + ev + 4) >> 3;
  }
  // The correction term can push the estimate below 0 or above 255.
  return Clamp(g, 255);
}

template <typename Fn>
int ForRegion(const View& s, const View& d, Fn fn) {
  // Uses the smaller width and height of the two regions and passes absolute coordinates to fn. It
  // returns 0 so that callers can hand it straight back as success.
  const int w = std::min(s.w, d.w), h = std::min(s.h, d.h);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) fn(s.x + i, s.y + j, d.x + i, d.y + j);
  }
  return 0;
}

// The source is a one-channel 8-bit image whose widths are in bytes. The destination holds 8- or
// 16-bit samples.
int UnpackMipi(const KitImage& src, const KitImage& dst, int groupBytes, int groupPixels) {
  // Source geometry is in bytes; the region must start on a pixel group.
  View s, d;
  if (src.sampleCode != KIT_SAMPLE_8 || !MakeView(src, 1, s)) return -1;
  if (dst.sampleCode != KIT_SAMPLE_8 && dst.sampleCode != KIT_SAMPLE_16) return -1;
  if (!MakeView(dst, 1, d)) return -1;
  // With 5-byte groups, roiX 10 is accepted and roiX 12 is rejected.
  if (s.x % groupBytes != 0) return -1;
  // Only whole groups count. With 13 bytes and 5-byte groups there are 2 groups, which give 8
  // pixels of 4 per group.
  const int rowPixels = s.w / groupBytes * groupPixels;
  const int w = std::min(rowPixels, d.w), h = std::min(s.h, d.h);
  for (int j = 0; j < h; ++j) {
    const uint8_t* g = s.Row(s.y + j) + s.x;
    uint8_t* out = d.Row(d.y + j) + static_cast<size_t>(d.x) * d.sampleBytes;
    // Group by group: the high bytes come first in a group, the low bits after them.
    for (int i = 0; i < w; i += groupPixels, g += groupBytes) {
      // The last group is cut short when the destination region is narrower than the unpacked row.
      const int count = std::min(groupPixels, w - i);
      for (int k = 0; k < count; ++k) {
        // An 8-bit destination keeps only the high byte, which holds the sample's top 8 bits.
        if (d.sampleBytes == 1) {
          out[i + k] = g[k];
          continue;
        }
        int value;
        if (groupPixels == 4 && groupBytes == 5) {
          // 10-bit: sample k takes its two low bits from byte 4 at bit 2k. For example, g[0]=200
          // with low bits 3 gives 803.
          value = (g[k] << 2) | ((g[4] >> (2 * k)) & 3);
        } else if (groupPixels == 2) {
          // 12-bit: two samples in three bytes, with sample k's low nibble at bit 4k of byte 2.
          value = (g[k] << 4) | ((g[2] >> (4 * k)) & 15);
        } else {
          // Four 14-bit samples: high bytes first, then 24 low bits, six per sample.
          const uint32_t low = g[4] | (g[5] << 8) | (static_cast<uint32_t>(g[6]) << 16);
          value = (g[k] << 6) | ((low >> (6 * k)) & 63);
        }
        const uint16_t v16 = static_cast<uint16_t>(value);
        std::memcpy(out + 2 * static_cast<size_t>(i + k), &v16, 2);
      }
    }
  }
  return 0;
}

// Shifts right and then saturates at 255. With shift 2, 1023 becomes 255, and an out-of-range 1100
// (275 after the shift) also becomes 255.
int Cut16To8(const KitImage& src, const KitImage& dst, int shift) {
  View s, d;
  if (src.sampleCode != KIT_SAMPLE_16 || dst.sampleCode != KIT_SAMPLE_8) return -1;
  if (!MakeView(src, 1, s) || !MakeView(dst, 1, d)) return -1;
  return ForRegion(s, d, [&](int sx, int sy, int dx, int dy) {
    uint16_t v;
    std::memcpy(&v, s.Row(sy) + 2 * static_cast<size_t>(sx), 2);
    d.Row(dy)[dx] = static_cast<uint8_t>(std::min(v >> shift, 255));
  });
}

template <typename Fn>
int Guarded(Fn fn) {
  try {
    return fn();
  } catch (...) {
    return -1;
  }
}

// Views of an 8-bit Bayer source and an RGB destination; returns the source's colour
// order, or -1 when the code or either image cannot be used.
int BayerToRgbViews(const KitImage& src, const KitImage& dst, int bayerCode, View& s, View& d) {
  const int order = OrderFromKitCode(bayerCode);
  if (order < 0 || src.sampleCode != KIT_SAMPLE_8 || !MakeView(src, 1, s)) return -1;
  if (!RgbDestination(dst, d)) return -1;
  return order;
}

}  // namespace

ZQCCMKIT_API int bayer2rgbRoi(KitImage src, KitImage dst, int bayerCode) {
  return Guarded([&] {
    View s, d;
    const int order = BayerToRgbViews(src, dst, bayerCode, s, d);
    if (order < 0) return -1;
    const Raw raw{s};
    const int w = std::min(s.w, d.w), h = std::min(s.h, d.h);
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(s.stride);
    for (int j = 0; j < h; ++j) {
      const int y = s.y + j;
      // Only rows 1..height-2 have both vertical neighbours. Columns are checked per pixel, and
      // every other pixel goes through BilinearAt, which uses the same formulas with reflection.
      const bool innerRow = y >= 1 && y <= s.height - 2;
      for (int i = 0; i < w; ++i) {
        const int x = s.x + i;
        int rgb[3];
        if (innerRow && x >= 1 && x <= s.width - 2) {
          // Inside the image: neighbours read directly.
          const uint8_t* p = s.Row(y) + x;
          const int site = SiteColor(order, x, y);
          if (site == 1) {
            rgb[1] = p[0];
            rgb[SiteColor(order, x + 1, y)] = (p[-1] + p[1] + 1) >> 1;
            rgb[SiteColor(order, x, y + 1)] = (p[-stride] + p[stride] + 1) >> 1;
          } else {
            rgb[site] = p[0];
            rgb[1] = (p[-1] + p[1] + p[-stride] + p[stride] + 2) >> 2;
            rgb[2 - site] = (p[-stride - 1] + p[-stride + 1] + p[stride - 1] + p[stride + 1] + 2) >> 2;
          }
        } else {
          BilinearAt(raw, order, x, y, rgb);
        }
        PutBgr(d, d.x + i, d.y + j, rgb);
      }
    }
    return 0;
  });
}

ZQCCMKIT_API int bayer2rgbSharpRoi(KitImage src, KitImage dst, int bayerCode) {
  return Guarded([&] {
    View s, d;
    const int order = BayerToRgbViews(src, dst, bayerCode, s, d);
    if (order < 0) return -1;
    const Raw raw{s};
    const int w = std::min(s.w, d.w), h = std::min(s.h, d.h);
    // An empty overlap returns 0, writes nothing and allocates no band buffer.
    if (w == 0 || h == 0) return 0;
    // Green is worked out a band of rows at a time, over the band and a one-pixel
    // margin (reflected at the image edges); the band's scratch is freed on return.
    constexpr int kBand = 32;
    // One extra column on each side holds the green of the left and right neighbours.
    const int gw = w + 2;
    // Sized for the first band; later bands are never taller.
    std::vector<uint8_t> greenBand(static_cast<size_t>(gw) * (std::min(h, kBand) + 2));
    for (int j0 = 0; j0 < h; j0 += kBand) {
      const int rows = std::min(kBand, h - j0);
      // Band rows start one row above the band and end one row below it. Margin points outside the
      // image are reflected, which keeps their Bayer colour.
      for (int j = 0; j < rows + 2; ++j) {
        for (int i = 0; i < gw; ++i) {
          int x = s.x + i - 1, y = s.y + j0 + j - 1;
          if (x < 0 || y < 0 || x >= s.width || y >= s.height) {
            x = Reflect(x, s.width);
            y = Reflect(y, s.height);
          }
          greenBand[static_cast<size_t>(j) * gw + i] = static_cast<uint8_t>(DirectedGreen(raw, order, x, y));
        }
      }
      // Maps region column i (-1..w) and absolute region row j (j0-1..j0+rows) into the band
      // buffer.
      auto g = [&](int i, int j) { return static_cast<int>(greenBand[static_cast<size_t>(j - j0 + 1) * gw + (i + 1)]); };
      for (int j = j0; j < j0 + rows; ++j) {
        for (int i = 0; i < w; ++i) {
          const int x = s.x + i, y = s.y + j;
          const int site = SiteColor(order, x, y);
          const int gc = g(i, j);
          int rgb[3];
          rgb[1] = gc;
          if (site == 1) {
            // Colour differences to green of the two horizontal and two vertical neighbours.
            const int ch = SiteColor(order, x + 1, y), cv = SiteColor(order, x, y + 1);
            // Each neighbour's raw value minus its green is averaged and added to the centre
            // green. For example, gc=100 with left 80/90 and right 70/90 gives 100 + (-30>>1) =
            // 85. PutBgr clamps the result.
            rgb[ch] = gc + ((raw.At(x - 1, y) - g(i - 1, j) + raw.At(x + 1, y) - g(i + 1, j)) >> 1);
            rgb[cv] = gc + ((raw.At(x, y - 1) - g(i, j - 1) + raw.At(x, y + 1) - g(i, j + 1)) >> 1);
          } else {
            rgb[site] = raw.At(x, y);
            const int diff = raw.At(x - 1, y - 1) - g(i - 1, j - 1) + raw.At(x + 1, y - 1) -
                             g(i + 1, j - 1) + raw.At(x - 1, y + 1) - g(i - 1, j + 1) +
                             raw.At(x + 1, y + 1) - g(i + 1, j + 1);
            rgb[2 - site] = gc + (diff >> 2);
          }
          PutBgr(d, d.x + i, d.y + j, rgb);
        }
      }
    }
    return 0;
  });
}

namespace {

template <typename Reader>
int GreenPlane(const View& s, const View& d, int order) {
  // Green sites are copied. Other sites get the rounded mean of their four neighbours, with
  // reflection at the edges. The value is written in the source's sample width, which the caller
  // requires to equal the destination's.
  const Reader raw{s};
  return ForRegion(s, d, [&](int sx, int sy, int dx, int dy) {
    int v = raw.At(sx, sy);
    if (SiteColor(order, sx, sy) != 1) {
      v = (raw.At(sx - 1, sy) + raw.At(sx + 1, sy) + raw.At(sx, sy - 1) + raw.At(sx, sy + 1) + 2) >> 2;
    }
    uint8_t* p = d.Row(dy) + static_cast<size_t>(dx) * d.sampleBytes;
    if (d.sampleBytes == 1) {
      *p = static_cast<uint8_t>(v);
    } else {
      const uint16_t v16 = static_cast<uint16_t>(v);
      std::memcpy(p, &v16, 2);
    }
  });
}

}  // namespace

ZQCCMKIT_API int bayer2greenRoi(KitImage src, KitImage dst, int bayerCode) {
  return Guarded([&] {
    View s, d;
    const int order = OrderFromKitCode(bayerCode);
    if (order < 0 || !MakeView(src, 1, s) || !MakeView(dst, 1, d)) return -1;
    // Both images must share one sample width, and 32-bit samples are refused.
    if (s.sampleBytes != d.sampleBytes || s.sampleBytes == 4) return -1;
    return s.sampleBytes == 2 ? GreenPlane<Raw16>(s, d, order) : GreenPlane<Raw>(s, d, order);
  });
}

ZQCCMKIT_API int bayer2grayRoi(KitImage src, KitImage dst, int bayerCode) {
  return Guarded([&] {
    View s, d;
    const int order = OrderFromKitCode(bayerCode);
    if (order < 0 || src.sampleCode != KIT_SAMPLE_8 || dst.sampleCode != KIT_SAMPLE_8) return -1;
    if (!MakeView(src, 1, s) || !MakeView(dst, 1, d)) return -1;
    const Raw raw{s};
    return ForRegion(s, d, [&](int sx, int sy, int dx, int dy) {
      int rgb[3];
      BilinearAt(raw, order, sx, sy, rgb);
      // The weights add up to 256, so with +128 rounding an even grey of 200 stays 200.
      d.Row(dy)[dx] = static_cast<uint8_t>((77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2] + 128) >> 8);
    });
  });
}

// Groups are 4 pixels in 5 bytes for 10-bit, 2 in 3 for 12-bit, and 4 in 7 for 14-bit.
ZQCCMKIT_API int mipi10ToRawRoi(KitImage src, KitImage dst) {
  return Guarded([&] { return UnpackMipi(src, dst, 5, 4); });
}
ZQCCMKIT_API int mipi12ToRawRoi(KitImage src, KitImage dst) {
  return Guarded([&] { return UnpackMipi(src, dst, 3, 2); });
}
ZQCCMKIT_API int mipi14ToRawRoi(KitImage src, KitImage dst) {
  return Guarded([&] { return UnpackMipi(src, dst, 7, 4); });
}

// Shift 2 keeps the top 8 of 10 bits; shift 4 keeps the top 8 of 12.
ZQCCMKIT_API int p10ToRaw8Roi(KitImage src, KitImage dst) {
  return Guarded([&] { return Cut16To8(src, dst, 2); });
}
ZQCCMKIT_API int p12ToRaw8Roi(KitImage src, KitImage dst) {
  return Guarded([&] { return Cut16To8(src, dst, 4); });
}

ZQCCMKIT_API int raw8ToP16Roi(KitImage src, KitImage dst, int shift) {
  return Guarded([&] {
    View s, d;
    // The largest shift, 8, turns 255 into 65280, which still fits 16 bits.
    if (shift < 0 || shift > 8) return -1;
    if (src.sampleCode != KIT_SAMPLE_8 || dst.sampleCode != KIT_SAMPLE_16) return -1;
    if (!MakeView(src, 1, s) || !MakeView(dst, 1, d)) return -1;
    return ForRegion(s, d, [&](int sx, int sy, int dx, int dy) {
      const uint16_t v = static_cast<uint16_t>(s.Row(sy)[sx] << shift);
      std::memcpy(d.Row(dy) + 2 * static_cast<size_t>(dx), &v, 2);
    });
  });
}

ZQCCMKIT_API int yuv4222rgbRoi(KitImage src, KitImage dst, int yuvCode) {
  return Guarded([&] {
    View s, d;
    // Byte positions of Y0, Y1, Cb, Cr within a pixel pair.
    int y0, y1, cb, cr;
    switch (yuvCode) {
      case KIT_YUV_YCBYCR: y0 = 0, cb = 1, y1 = 2, cr = 3; break;
      case KIT_YUV_YCRYCB: y0 = 0, cr = 1, y1 = 2, cb = 3; break;
      case KIT_YUV_CBYCRY: cb = 0, y0 = 1, cr = 2, y1 = 3; break;
      case KIT_YUV_CRYCBY: cr = 0, y0 = 1, cb = 2, y1 = 3; break;
      default: return -1;
    }
    // Pixels come in pairs sharing their chroma: the width must be even.
    if (src.sampleCode != KIT_SAMPLE_8 || (src.width & 1) || !MakeView(src, 2, s)) return -1;
    if (!RgbDestination(dst, d)) return -1;
    return ForRegion(s, d, [&](int sx, int sy, int dx, int dy) {
      // sx & ~1 rounds down to the pair's even pixel, at 2 bytes per pixel. Pixel 5 reads bytes
      // 8..11 and takes Y1.
      const uint8_t* pair = s.Row(sy) + 2 * static_cast<size_t>(sx & ~1);
      const int yv = pair[(sx & 1) ? y1 : y0];
      // Chroma is centred on 128.
      const int u = pair[cb] - 128, v = pair[cr] - 128;
      // Full-range coefficients in 16.16 fixed point.
      const int rgb[3] = {yv + ((91881 * v + 32768) >> 16),
                          yv - ((22554 * u + 46802 * v + 32768) >> 16),
                          yv + ((116130 * u + 32768) >> 16)};
      // PutBgr clamps components that the conversion pushed outside 0..255.
      PutBgr(d, dx, dy, rgb);
    });
  });
}

// Adds into the accumulator without clearing it first, so it must be zeroed before the first
// frame. The sum wraps as unsigned 32-bit. 65537 frames of 65535 still fit exactly.
ZQCCMKIT_API int imageSum(KitImage frame, KitImage accumulator) {
  return Guarded([&] {
    View s, d;
    if (frame.sampleCode != KIT_SAMPLE_16 && frame.sampleCode != KIT_SAMPLE_8) return -1;
    if (accumulator.sampleCode != KIT_SAMPLE_32) return -1;
    if (!MakeView(frame, 1, s) || !MakeView(accumulator, 1, d)) return -1;
    return ForRegion(s, d, [&](int sx, int sy, int dx, int dy) {
      int v;
      if (s.sampleBytes == 2) {
        uint16_t v16;
        std::memcpy(&v16, s.Row(sy) + 2 * static_cast<size_t>(sx), 2);
        v = v16;
      } else {
        v = s.Row(sy)[sx];
      }
      uint8_t* p = d.Row(dy) + 4 * static_cast<size_t>(dx);
      uint32_t acc;
      std::memcpy(&acc, p, 4);
      acc += static_cast<uint32_t>(v);
      std::memcpy(p, &acc, 4);
    });
  });
}

ZQCCMKIT_API int imageDiv(KitImage accumulator, KitImage frame, int count) {
  return Guarded([&] {
    View s, d;
    if (count <= 0 || accumulator.sampleCode != KIT_SAMPLE_32) return -1;
    if (frame.sampleCode != KIT_SAMPLE_16 && frame.sampleCode != KIT_SAMPLE_8) return -1;
    if (!MakeView(accumulator, 1, s) || !MakeView(frame, 1, d)) return -1;
    // The result is truncated and then capped. An accumulator of 1000 with count 3 gives 333. Sums
    // beyond cap × count saturate at 255 or 65535.
    const uint32_t cap = d.sampleBytes == 2 ? 65535u : 255u;
    return ForRegion(s, d, [&](int sx, int sy, int dx, int dy) {
      uint32_t acc;
      std::memcpy(&acc, s.Row(sy) + 4 * static_cast<size_t>(sx), 4);
      const uint32_t v = std::min(acc / static_cast<uint32_t>(count), cap);
      uint8_t* p = d.Row(dy) + static_cast<size_t>(dx) * d.sampleBytes;
      if (d.sampleBytes == 2) {
        const uint16_t v16 = static_cast<uint16_t>(v);
        std::memcpy(p, &v16, 2);
      } else {
        *p = static_cast<uint8_t>(v);
      }
    });
  });
}
