// Conversion, ISP settings and display: the device's image pipeline reached through its
// image codes; the ISP settings are stored by the device, which takes a snapshot of them
// for every frame it processes.
#include <cstring>
#include <vector>

#include "driver/device/image_limits.h"
#include "platform/byte_order.h"
#include "sdk/sdk_loader.h"
#include "zq_ctrl_blocks.h"

namespace {



int SetIsp(int code, uint32_t value, int devId) {
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[36] = {};
    platform::PutLe32(b, value);
    return zqccm2::Result(zqccm2::Ctrl(dev, 0, code, 0, b, sizeof(b)));
  })
}

int GetIsp(int code, uint32_t* value, int devId) {
  if (!value) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[36] = {};
    const int ret = zqccm2::Result(zqccm2::Ctrl(dev, 1, code, 0, b, sizeof(b)));
    if (ret != 1) return ret;
    *value = platform::GetLe32(b);
    return 1;
  })
}

int GetIspInt(int code, int* value, int devId) {
  if (!value) return ZQ_ERROR_PARAMETER;
  uint32_t v = 0;
  const int ret = GetIsp(code, &v, devId);
  if (ret == 1) *value = static_cast<int>(v);
  return ret;
}

bool SizeOk(int width, int height) { return width > 0 && height > 0 && image_limits::Fits(width, height); }

// The conversion block of a whole frame into the caller's RGB24 buffer.
CtrlImageConvertBlock ConvertBlock(const uint8_t* src, uint8_t* rgb, int width, int height) {
  CtrlImageConvertBlock b{};
  b.source = src;
  b.rgb24 = rgb;
  b.width = static_cast<uint16_t>(width);
  b.height = static_cast<uint16_t>(height);
  return b;
}

}  // namespace

ZQCCM2_API int ImageProcess(const uint8_t* src, uint8_t* rgb, int width, int height, const ZqFrameInfo* info,
                            int devId) {
  (void)info;
  if (!src || !rgb || !SizeOk(width, height)) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    // The pipeline has its own lock; the device's command lock is not taken for a frame.
    CtrlImageConvertBlock b = ConvertBlock(src, rgb, width, height);
    return zqccm2::Result(dev.obj->Ctrl(0, 839, 0, &b, sizeof(b)));
  })
}

ZQCCM2_API int DataToRGB24(const uint8_t* src, uint8_t* rgb, int width, int height, uint8_t type, int devId) {
  if (!src || !rgb || !SizeOk(width, height)) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    CtrlImageConvertBlock b = ConvertBlock(src, rgb, width, height);
    b.format = type;
    return zqccm2::Result(dev.obj->Ctrl(0, 837, 0, &b, sizeof(b)));
  })
}

ZQCCM2_API int ProcessRGB24(uint8_t* rgb, int width, int height, int devId) {
  if (!rgb || !SizeOk(width, height)) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    CtrlImageConvertBlock b = ConvertBlock(rgb, rgb, width, height);
    return zqccm2::Result(dev.obj->Ctrl(0, 840, 0, &b, sizeof(b)));
  })
}

ZQCCM2_API int DisplayRGB24(const uint8_t* rgb, const ZqFrameInfo* info, int devId) {
  if (!rgb || !info || info->width == 0 || info->height == 0) return ZQ_ERROR_PARAMETER;
  if (!image_limits::Fits(info->width, info->height)) return ZQ_ERROR_RANGE;
  ZQCCM2_WITH_DEVICE(devId, {
    // The display mirrors, flips and marks the image in place: it works on the device's
    // own copy so that the caller's frame (which it may still save or record) is left as
    // it was. The copy only grows, so steady play allocates nothing.
    std::lock_guard<std::mutex> g(dev.displayLock);
    const size_t bytes = static_cast<size_t>(info->width) * info->height * 3;
    if (dev.displayCopy.size() < bytes) dev.displayCopy.resize(bytes);
    memcpy(dev.displayCopy.data(), rgb, bytes);
    CtrlImageShowBlock b{};
    b.data = dev.displayCopy.data();
    b.options.width = info->width;
    b.options.height = info->height;
    return zqccm2::Result(dev.obj->Ctrl(0, 835, 0, &b, sizeof(b)));
  })
}

// Full-range BT.601, the exact inverse of the image saver's YUV 4:2:2 to RGB24 (whose
// chroma gains are 443/256 for blue and 351/256 for red): Y from B, G, R with weights
// 0.29926, 0.58682, 0.11392; Cb = 128 + (B - Y) * 256 / 443; Cr = 128 + (R - Y) * 256 /
// 351. Pixels are B, G, R; each pair shares the mean of its two chroma values; output
// Y0 Cb Y1 Cr. An odd width is refused.
ZQCCM2_API int RGB24ToYUV422(const uint8_t* rgb, uint8_t* yuv, int width, int height, int devId) {
  if (!rgb || !yuv || !SizeOk(width, height) || width % 2) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    (void)dev;
    constexpr int64_t kR = 19612, kG = 38458, kB = 7466;  // Q16, summing to 65536
    constexpr int64_t kCb = 37872, kCr = 47798;            // 256/443 and 256/351 in Q16
    auto clamp = [](int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < pixels; i += 2) {
      const uint8_t* p = rgb + 3 * i;
      int64_t cb = 0, cr = 0;
      for (int k = 0; k < 2; ++k) {
        const int64_t b = p[3 * k], g = p[3 * k + 1], r = p[3 * k + 2];
        const int64_t y16 = kR * r + kG * g + kB * b;  // Y in Q16
        yuv[2 * (i + k)] = clamp((y16 + 32768) >> 16);
        cb += ((b << 16) - y16) * kCb;  // Q32
        cr += ((r << 16) - y16) * kCr;
      }
      // The pair's mean, rounded: Q33 sums.
      yuv[2 * i + 1] = clamp(128 + ((cb + (int64_t{1} << 32)) >> 33));
      yuv[2 * i + 3] = clamp(128 + ((cr + (int64_t{1} << 32)) >> 33));
    }
    return 1;
  })
}

ZQCCM2_API int SetGamma(int value, int devId) {
  if (value < 0) return ZQ_ERROR_PARAMETER;  // a gamma exponent (percent) is never negative
  return SetIsp(816, static_cast<uint32_t>(value), devId);
}
ZQCCM2_API int GetGamma(int* value, int devId) { return GetIspInt(816, value, devId); }
ZQCCM2_API int SetContrast(int value, int devId) { return SetIsp(817, static_cast<uint32_t>(value), devId); }
ZQCCM2_API int GetContrast(int* value, int devId) { return GetIspInt(817, value, devId); }
ZQCCM2_API int SetSaturation(int value, int devId) { return SetIsp(818, static_cast<uint32_t>(value), devId); }
ZQCCM2_API int GetSaturation(int* value, int devId) { return GetIspInt(818, value, devId); }
ZQCCM2_API int SetSharpness(int value, int devId) { return SetIsp(819, static_cast<uint32_t>(value), devId); }
ZQCCM2_API int GetSharpness(int* value, int devId) { return GetIspInt(819, value, devId); }
ZQCCM2_API int SetNoiseReduction(int value, int devId) { return SetIsp(820, static_cast<uint32_t>(value), devId); }
ZQCCM2_API int GetNoiseReduction(int* value, int devId) { return GetIspInt(820, value, devId); }
ZQCCM2_API int SetDeadPixelsClean(int on, int devId) { return SetIsp(821, on ? 1u : 0u, devId); }
ZQCCM2_API int GetDeadPixelsClean(int* on, int devId) { return GetIspInt(821, on, devId); }
ZQCCM2_API int SetHotCpth(int value, int devId) { return SetIsp(825, static_cast<uint32_t>(value), devId); }
ZQCCM2_API int GetHotCpth(int* value, int devId) { return GetIspInt(825, value, devId); }
ZQCCM2_API int SetDeadCpth(int value, int devId) { return SetIsp(826, static_cast<uint32_t>(value), devId); }
ZQCCM2_API int GetDeadCpth(int* value, int devId) { return GetIspInt(826, value, devId); }

ZQCCM2_API int SetRaw2RgbAlgorithm(uint8_t algorithm, int devId) {
  if (algorithm > 4) return ZQ_ERROR_PARAMETER;
  return SetIsp(822, algorithm, devId);
}

ZQCCM2_API int GetRaw2RgbAlgorithm(uint8_t* algorithm, int devId) {
  if (!algorithm) return ZQ_ERROR_PARAMETER;
  uint32_t v = 0;
  const int ret = GetIsp(822, &v, devId);
  if (ret == 1) *algorithm = static_cast<uint8_t>(v);
  return ret;
}

ZQCCM2_API int SetDigitalGain(float r, float g, float b, int devId) {
  const float gains[3] = {r, g, b};
  for (float v : gains)
    if (!(v >= 0.0f && v <= 64.0f)) return ZQ_ERROR_PARAMETER;  // also refuses NaN
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t block[36] = {};
    for (int i = 0; i < 3; ++i) {
      uint32_t bits;
      memcpy(&bits, &gains[i], 4);
      platform::PutLe32(block + 4 * i, bits);
    }
    return zqccm2::Result(zqccm2::Ctrl(dev, 0, 823, 0, block, sizeof(block)));
  })
}

ZQCCM2_API int GetDigitalGain(float* r, float* g, float* b, int devId) {
  if (!r || !g || !b) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t block[36] = {};
    const int ret = zqccm2::Result(zqccm2::Ctrl(dev, 1, 823, 0, block, sizeof(block)));
    if (ret != 1) return ret;
    float* out[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
      const uint32_t bits = platform::GetLe32(block + 4 * i);
      memcpy(out[i], &bits, 4);
    }
    return 1;
  })
}

ZQCCM2_API int SetAWB(int on, int devId) { return SetIsp(827, on ? 1u : 0u, devId); }
ZQCCM2_API int SetMatrixEnable(int on, int devId) { return SetIsp(824, on ? 1u : 0u, devId); }
ZQCCM2_API int SetMonoMode(int on, int devId) { return SetIsp(829, on ? 1u : 0u, devId); }
ZQCCM2_API int SetCrossOn(int on, int devId) { return SetIsp(832, on ? 1u : 0u, devId); }

ZQCCM2_API int SetYuvCoefficient(int index, float c0, float c1, float c2, float c3, float c4, int devId) {
  const float c[5] = {c0, c1, c2, c3, c4};
  for (float v : c)
    if (!(v > -16.0f && v < 16.0f)) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[24] = {};
    platform::PutLe32(b, static_cast<uint32_t>(index));
    for (int i = 0; i < 5; ++i) {
      uint32_t bits;
      memcpy(&bits, &c[i], 4);
      platform::PutLe32(b + 4 + 4 * i, bits);
    }
    return zqccm2::Result(zqccm2::Ctrl(dev, 0, 843, 0, b, sizeof(b)));
  })
}

ZQCCM2_API int SetRawFormat(uint8_t order, int devId) {
  if (order > 3) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[4] = {order};
    return zqccm2::Result(zqccm2::Ctrl(dev, 0, 841, 0, b, sizeof(b)));
  })
}

ZQCCM2_API int SetYUV422Format(uint8_t order, int devId) {
  if (order > 3) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[4] = {order};
    return zqccm2::Result(zqccm2::Ctrl(dev, 0, 842, 0, b, sizeof(b)));
  })
}
