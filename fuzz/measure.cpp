// The measurement library's entry points with any parameters and small images: no
// fault, counts within their arrays, results in their documented ranges.
#include <cmath>
#include <cstring>
#include <vector>

#include "ZqFunc.h"
#include "fuzz/fuzz_input.h"

namespace {

// One selector byte chooses the case: four of the eight values give NaN, infinity or ±1e300, and
// the rest read a signed 16.16 fixed-point number from the next four bytes, e.g. 0x00018000 gives
// 98304 / 65536 = 1.5.
double Real(fuzz::Input& in) {
  switch (in.Byte() % 8) {
    case 0: return NAN;
    case 1: return INFINITY;
    case 2: return -1e300;
    case 3: return 1e300;
    default: {
      const int32_t v = static_cast<int32_t>(in.U32());
      return v / 65536.0;
    }
  }
}

// One sixth of selectors give any 32-bit value, one sixth a value in [-100, 0], and the other four
// sixths a small value in [0, 80].
int32_t Int(fuzz::Input& in) {
  switch (in.Byte() % 6) {
    case 0: return static_cast<int32_t>(in.U32());
    case 1: return -static_cast<int32_t>(in.Range(0, 100));
    default: return static_cast<int32_t>(in.Range(0, 80));
  }
}

// Every region field comes from the input, the enable byte unmasked, so regions can be enabled
// with NaN or huge fractions and offsets.
RegionOffsets Regions(fuzz::Input& in) {
  RegionOffsets r{};
  r.regionEnable = in.Byte();
  r.cornerFracX = Real(in), r.cornerFracY = Real(in), r.cornerOffset = Real(in);
  r.edgeFracX = Real(in), r.edgeFracY = Real(in), r.edgeOffset = Real(in);
  r.centreFracX = Real(in), r.centreFracY = Real(in), r.centreOffset = Real(in);
  return r;
}

}  // namespace

// The first byte picks one of six entry points. Width and height are each in [1, 96], and the
// image is tiled from up to 512 input bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t which = in.Byte() % 6;
  const int32_t width = static_cast<int32_t>(in.Range(1, 96)), height = static_cast<int32_t>(in.Range(1, 96));
  std::vector<uint8_t> image(static_cast<size_t>(width) * height);
  const std::vector<uint8_t> pixels = in.Bytes(in.Range(0, 512));
  // The pixel bytes repeat across the image, e.g. three bytes on a 2x2 image give p0 p1 p2 p0;
  // with no bytes left every pixel is 128.
  for (size_t i = 0; i < image.size(); ++i) image[i] = pixels.empty() ? 128 : pixels[i % pixels.size()];
  switch (which) {
    case 0: {
      PodParams p{};
      p.enable = in.Byte();
      p.smallWindow = Int(in), p.largeWindow = Int(in), p.minArea = Int(in);
      p.contrastThreshold = Real(in), p.levelThreshold = Real(in);
      p.absolute = in.Byte(), p.strict = in.Byte();
      PodBlob blobs[ZQFUNC_MAX_BLOBS];
      // Count starts at -7, so a call that never writes it fails the range check below.
      int32_t count = -7;
      const int32_t ret = GetPOD(blobs, &count, p, image.data(), width, height, Regions(in), 0);
      FUZZ_CHECK(ret == 0 || ret == -1);
      FUZZ_CHECK(count >= 0 && count <= ZQFUNC_MAX_BLOBS);
      break;
    }
    case 1: {
      PogParams p{};
      p.enable = in.Byte();
      p.smallWindow = Int(in), p.largeWindow = Int(in), p.blockSize = Int(in), p.minArea = Int(in);
      p.contrastThreshold = Real(in), p.levelThreshold = Real(in);
      p.absolute = in.Byte(), p.relaxed = in.Byte();
      p.aspectLimit = Real(in), p.fillLimit = Real(in);
      p.edgeCompensation = in.Byte();
      PogBlob blobs[ZQFUNC_MAX_BLOBS];
      int32_t count = -7;
      const int32_t ret = GetPOG(blobs, &count, p, image.data(), width, height, Regions(in), 0);
      FUZZ_CHECK(ret == 0 || ret == -1);
      FUZZ_CHECK(count >= 0 && count <= ZQFUNC_MAX_BLOBS);
      break;
    }
    case 2: {
      // The window is the caller's to keep inside the image; any order, any emptiness.
      const int32_t r0 = static_cast<int32_t>(in.Range(0, height)) - (in.Byte() == 1 ? 5 : 0);
      const int32_t r1 = static_cast<int32_t>(in.Range(0, height));
      const int32_t c0 = static_cast<int32_t>(in.Range(0, width)) - (in.Byte() == 1 ? 5 : 0);
      const int32_t c1 = static_cast<int32_t>(in.Range(0, width));
      // NaN fails this check, because every comparison with NaN is false.
      const double c = GetMTF_Y(image.data(), width, 0, r0, r1, c0, c1, 0);
      FUZZ_CHECK(c >= 0.0 && c <= 1.0);
      break;
    }
    case 3: {
      const int32_t count = static_cast<int32_t>(in.Range(0, 40));
      std::vector<int32_t> codes(count);
      std::vector<double> values(count);
      for (int32_t i = 0; i < count; ++i) codes[i] = Int(in), values[i] = Real(in);
      // When the byte is 1, the count passed is 50 less than the arrays hold, e.g. 10 becomes -40;
      // only the absence of a fault is checked.
      Cal_BestCode(codes.data(), values.data(), count - (in.Byte() == 1 ? 50 : 0), 0);
      break;
    }
    case 4: {
      int32_t centre[2] = {-1, -1};
      // The centre starts at -1, so an entry point that returns 0 without writing it fails the
      // range check.
      FUZZ_CHECK(GetOpticalCenter(centre, image.data(), width, height, Int(in), 0) == 0);
      FUZZ_CHECK(centre[0] >= 0 && centre[0] < width && centre[1] >= 0 && centre[1] < height);
      break;
    }
    case 5: {
      std::vector<uint16_t> raw(image.size());
      // The sum wraps in 16 bits, e.g. pixel 255 at index 1 gives 65535 + 1 = 0, so raw values
      // cover the full range.
      for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint16_t>(image[i] * 257 + i);
      std::vector<uint8_t> rgb(image.size() * 3), ir(image.size() * 3);
      const int32_t depth = static_cast<int32_t>(in.Range(0, 20));
      const uint8_t ok = SeparateRGB_IR(raw.data(), rgb.data(), ir.data(), width, height, 0, depth, 0);
      // Depths 8 to 16 must be accepted, and 0 to 7 and 17 to 20 refused.
      FUZZ_CHECK(ok == (depth >= 8 && depth <= 16 ? 1 : 0));
      break;
    }
  }
  return 0;
}
