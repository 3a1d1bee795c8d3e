// Frame conversion and display of the device object: the software pipeline from the
// board's image formats to B, G, R bytes (driver/isp/frame_pipeline.h does the work),
// the conversion without colour processing, the RGB24 colour and tone tail, display
// through the registered sink, pixel and byte counts, and the raw sample conversions.
//
// Every operation holds m_csImage while it uses the work buffers, so calls on one
// device never overlap and InitIsp never frees a buffer in use. The ISP settings are
// read once at entry as one consistent snapshot.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "driver/device/pixel_bytes.h"
#include "driver/device/zq_dev_base.h"
#include "driver/isp/byte_convert.h"
#include "driver/isp/color_ops.h"
#include "driver/isp/frame_pipeline.h"
#include "driver/isp/imgp_sse.h"
#include "driver/isp/kit_binding.h"
#include "platform/byte_order.h"
#include "zq_display_sink.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

bool IsYuv(uint8_t format) { return FramePipeline::IsYuvFormat(format); }

// Width and height of a call: the arguments when both are non-zero, else the ISP size.
void ResolveSize(int& width, int& height, uint16_t ispWidth, uint16_t ispHeight) {
  if (width == 0 || height == 0) {
    width = ispWidth;
    height = ispHeight;
  }
}

IspParams ParamsOf(const IspSnapshot& s, const DeviceConfigValues& c, uint8_t bayerOrder) {
  IspParams p;
  p.gamma = s.gamma;
  p.contrast = s.contrast;
  p.saturation = s.saturation;
  p.sharpness = s.sharpness;
  p.noiseReduction = s.noiseReduction;
  p.deadPixelClean = s.deadPixelClean != 0;
  p.autoDeadClean = c.autoDeadClean != 0;
  p.hotCpth = s.hotCpth;
  p.deadCpth = s.deadCpth;
  p.raw2RgbAlgorithm = s.raw2RgbAlgorithm;
  p.gainR = s.gains[0];
  p.gainG = s.gains[1];
  p.gainB = s.gains[2];
  p.awbOnce = s.awbOnce != 0;
  std::memcpy(p.colorMatrix, s.colorMatrix, sizeof p.colorMatrix);
  p.matrixEnable = s.matrixEnable != 0;
  p.monoMode = s.mono != 0;
  p.yuvIspEn = c.yuvIspEn != 0;
  p.bayerOrder = bayerOrder;
  std::memcpy(p.displayLut, s.displayLut, sizeof p.displayLut);
  return p;
}

// Signed 32-bit result of n x mul / div, truncated toward zero, without overflow on the
// way.
int Scale(int n, int mul, int div) {
  const int64_t v = static_cast<int64_t>(n) * mul / div;
  return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

int ZqDevBase::PixelsToBytes(int count, uint8_t format) { return pixel_bytes::PixelsToBytes(count, format); }

int ZqDevBase::BytesToPixels(int count, uint8_t format) {
  switch (format) {
    case 0:
    case 6: return Scale(count, 4, 5);
    case 2:
    case 4:
    case 5:
    case 8: return count / 2;
    case 7: return Scale(count, 2, 3);
    case 9:
    case 12: return Scale(count, 2, 5);
    case 10:
    case 13:
    case 32:
    case 48: return count / 3;
    default: return count;  // 1, 3, 11 and every other code
  }
}

void ZqDevBase::SetImageThreads(int threads) {
  Lock lock(m_csImage);
  if (!m_pPipeline) m_pPipeline = new (std::nothrow) FramePipeline();
  if (m_pPipeline) m_pPipeline->SetThreads(threads);
}

int ZqDevBase::SetBayerOrder(uint8_t order) {
  Lock lock(m_csImage);
  m_byBayerOrder = order;
  if (m_pImgp) m_pImgp->m_nBayerOrder = order;
  return ZQ_OK;
}

int ZqDevBase::SetYuvOrder(uint8_t order) {
  Lock lock(m_csImage);
  m_byYuvOrder = order;
  if (m_pImgp) m_pImgp->m_nYuvOrder = order;
  return ZQ_OK;
}

int ZqDevBase::SetYuvCoefficient(int lumaOffset, const float* five) {
  if (!five) return ZQ_ERROR_PARAMETER;
  Lock lock(m_csImage);
  if (!m_pImgp) return ZQ_ERROR;
  m_pImgp->BuildYuvTables(lumaOffset, five[0], five[1], five[2], five[3], five[4]);
  return ZQ_OK;
}

int ZqDevBase::InitDisplay(void* window, uint16_t width, uint16_t value, uint8_t format, int, int) {
  Lock lock(m_csImage);
  m_byImgFormat = format;
  m_uLineBytes = static_cast<uint16_t>(PixelsToBytes(width, format));
  m_uDisplayArg = value;
  if (window) m_pDisplaySink = static_cast<ZqDisplaySink*>(window);
  return ZQ_OK;
}

void ZqDevBase::ApplyColorMatrix(uint8_t* rgb24, int width, int height) {
  if (!rgb24 || width <= 0 || height <= 0) return;
  IspSnapshot s;
  SnapshotIsp(&s);
  float m[9];
  BuildColorMatrix(m, s.colorMatrix, static_cast<float>(s.saturation) * 0.0078125f, s.gains[0], s.gains[1],
                   s.gains[2]);
  if (IsIdentityMatrix(m)) return;
  // Channels are limited first so that a gain cannot push a bright pixel round.
  auto limit = [](float gain) { return gain > 1.0f ? static_cast<int>(255.0f / gain) : 255; };
  ApplyMatrixRgb24(width, m, rgb24, height, limit(s.gains[0]), limit(s.gains[1]), limit(s.gains[2]));
}

int ZqDevBase::ApplyRgbTail(uint8_t* rgb24, int width, int height, uint8_t) {
  if (!rgb24 || width <= 0 || height <= 0) return ZQ_ERROR_PARAMETER;
  Lock lock(m_csImage);
  IspSnapshot s;
  SnapshotIsp(&s);
  const uint8_t format = m_byImgFormat;
  const bool stops = format == 2 || format == 4;
  if (s.mono) {
    GreyRgb24(height, rgb24, width);
    if (stops) return ZQ_OK;
  } else {
    if (stops) return ZQ_OK;
    if (s.awbOnce) {
      float g[3] = {s.gains[0], s.gains[1], s.gains[2]};
      EstimateAwbGains(rgb24, width, height, &g[0], &g[1], &g[2], 0);
      StoreAwbGains(g);
    }
    ApplyColorMatrix(rgb24, width, height);
  }
  if (s.gamma != 100 || s.contrast != 100) ApplyLut(rgb24, height, s.displayLut, width);
  return ZQ_OK;
}

void ZqDevBase::StoreAwbGains(const float gains[3]) {
  std::lock_guard<std::mutex> lock(m_csIsp);
  m_bAwbOnce = 0;
  m_fGainR = gains[0];
  m_fGainG = gains[1];
  m_fGainB = gains[2];
}

int ZqDevBase::RunPipeline(int variant, const uint8_t* source, uint8_t* rgb24, int width, int height) {
  const uint8_t format = m_byImgFormat;
  if (!source) return ZQ_ERROR_PARAMETER;
  if (!m_pImgp || !m_pRgb32Buf || !rgb24) return ZQ_ERROR;
  if (!IsYuv(format) && (!m_pRawBuf[0] || !m_pRawBuf[1])) return ZQ_ERROR;
  // The work buffers hold the size InitIsp allocated; a larger frame is refused.
  if (width <= 0 || height <= 0 || static_cast<size_t>(width) * height > m_uIspBufferPixels)
    return ZQ_ERROR_PARAMETER;
  if (!m_pPipeline) m_pPipeline = new (std::nothrow) FramePipeline();
  if (!m_pPipeline) return ZQ_ERROR_NO_MEMORY;
  IspSnapshot s;
  SnapshotIsp(&s);
  IspParams p = ParamsOf(s, m_Config, m_byBayerOrder);
  m_pImgp->m_nBayerOrder = m_byBayerOrder;
  m_pImgp->m_nYuvOrder = m_byYuvOrder;
  const IspVariant v = static_cast<IspVariant>(variant);
  // Buffer A is m_pRawBuf[0], B m_pRawBuf[1]: the first step that writes takes B.
  const int r = m_pPipeline->Run(v, *m_pImgp, p, source, format, rgb24, width, height,
                                 {m_pRawBuf[0], m_pRawBuf[1], m_pRgb32Buf});
  if (s.awbOnce && !p.awbOnce) {
    if (v == IspVariant::kDisplay) {
      ClearAwbRequest();  // the estimate served this frame only
    } else {
      const float g[3] = {p.gainR, p.gainG, p.gainB};
      StoreAwbGains(g);
    }
  }
  return r;
}

int ZqDevBase::ProcessRawIsp(const uint8_t* source, uint8_t* rgb24, int width, int height,
                             const ZqImageOptions* options) {
  return RunIsp(static_cast<int>(IspVariant::kFull), source, rgb24, width, height, options);
}

int ZqDevBase::ProcessRaw8Isp(const uint8_t* source, uint8_t* rgb24, int width, int height,
                              const ZqImageOptions* options) {
  return RunIsp(static_cast<int>(IspVariant::kRaw8), source, rgb24, width, height, options);
}

int ZqDevBase::RunIsp(int variant, const uint8_t* source, uint8_t* rgb24, int width, int height,
                      const ZqImageOptions* options) {
  Lock lock(m_csImage);
  ResolveSize(width, height, m_uIspWidth, m_uIspHeight);
  if (!m_pImgp || !m_pImgp->m_bSse3 || m_byImgFormat == 4) {
    // Without the vector engine: the plain conversion, then the colour and tone tail.
    const uint8_t byte = options ? options->flags : 0;
    const int r = ConvertToRgb24(source, rgb24, width, height, m_byImgFormat, byte);
    if (r != ZQ_OK) return r;
    ApplyRgbTail(rgb24, width, height, byte);
    return ZQ_OK;
  }
  return RunPipeline(variant, source, rgb24, width, height);
}

int ZqDevBase::ProcessRawAndDisplay(const uint8_t* source, const ZqImageOptions* options) {
  Lock lock(m_csImage);
  int width = m_uIspWidth, height = m_uIspHeight;
  if (options && options->width != 0 && options->height != 0) {
    width = options->width;
    height = options->height;
  }
  if (!source) return ZQ_ERROR_PARAMETER;
  if (!m_pDisplayBuf) return ZQ_ERROR;
  // The display buffer holds the ISP size: a larger image is refused, not written past it.
  if (width <= 0 || height <= 0 || static_cast<size_t>(width) * static_cast<size_t>(height) > m_uIspBufferPixels)
    return ZQ_ERROR_PARAMETER;
  const int r = RunPipeline(static_cast<int>(IspVariant::kDisplay), source, m_pDisplayBuf, width, height);
  if (r != ZQ_OK) return r;
  ZqImageOptions shown = options ? *options : ZqImageOptions{};
  shown.width = static_cast<uint16_t>(width);
  shown.height = static_cast<uint16_t>(height);
  return DisplayRgb24(m_pDisplayBuf, &shown);
}

int ZqDevBase::ProcessAndDisplay(const uint8_t* source, const ZqImageOptions* options) {
  Lock lock(m_csImage);
  if (!m_pDisplayBuf) return ZQ_ERROR_NO_LINK;
  // A frame that could not be processed is reported, not shown as the previous one.
  const int r = ProcessRawIsp(source, m_pDisplayBuf, m_uIspWidth, m_uIspHeight, options);
  if (r != ZQ_OK) return r;
  ZqImageOptions shown = options ? *options : ZqImageOptions{};
  shown.width = m_uIspWidth;
  shown.height = m_uIspHeight;
  return DisplayRgb24(m_pDisplayBuf, &shown);
}

int ZqDevBase::ConvertToRgb24(const uint8_t* source, uint8_t* rgb24, int width, int height, int format,
                              uint8_t) {
  Lock lock(m_csImage);
  if (!source) return ZQ_ERROR_PARAMETER;
  if (!m_pImgp || !rgb24) return ZQ_ERROR;
  ImgpSSE& e = *m_pImgp;
  e.m_nBayerOrder = m_byBayerOrder;
  e.m_nYuvOrder = m_byYuvOrder;
  ResolveSize(width, height, m_uIspWidth, m_uIspHeight);
  if (width <= 0 || height <= 0) return ZQ_ERROR_PARAMETER;
  // Work buffers hold the size InitIsp allocated; a larger frame that needs them is refused.
  const bool fits = static_cast<size_t>(width) * height <= m_uIspBufferPixels;
  IspSnapshot s;
  SnapshotIsp(&s);
  e.m_nMethod = s.raw2RgbAlgorithm;
  uint8_t* const rawA = m_pRawBuf[0];
  uint8_t* const rawB = m_pRawBuf[1];
  const uint8_t imageFormat = m_byImgFormat;
  if (e.m_bSse3 && format != 4) {
    if (!m_pRgb32Buf) return ZQ_ERROR;
    if (!IsYuv(imageFormat) && (!rawA || !rawB)) return ZQ_ERROR;
    if (!fits) return ZQ_ERROR_PARAMETER;
    const uint8_t* cur = rawB;
    switch (imageFormat) {
      case 0:
      case 6: e.UnpackMipi10(rawB, width, source, height); break;
      case 1: cur = source; break;
      case 3: Raw16HighByte(width, source, rawB, height); break;
      case 7: e.UnpackMipi12(rawB, width, source, height); break;
      case 11: Raw14HighBytes(source, rawB, width, height); break;
      case 13: Raw24ToRaw8(source, rawB, width, height); break;
      case 2:
      case 5:
      case 8:
      case 9:
      case 10: {
        const uint8_t* yuv = source;
        if (imageFormat == 9) {
          e.UnpackMipi10(rawB, width * 2, source, height);
          yuv = rawB;
        } else if (imageFormat == 10) {
          e.UnpackMipi12(rawB, width * 2, source, height);
          yuv = rawB;
        }
        e.YuvToRgb32(yuv, m_pRgb32Buf, width, height);
        e.Rgb32ToRgb24(rgb24, height, m_pRgb32Buf, width);
        return ZQ_OK;
      }
      default: return ZQ_ERROR;
    }
    if (s.raw2RgbAlgorithm == 3) {
      const KitFunctions& kit = Kit();
      if (!kit.bayer2rgbSharpRoi) return ZQ_ERROR;
      const KitImage ks{KIT_SAMPLE_8, 1, width, height, const_cast<uint8_t*>(cur), 0, 0, width, height};
      const KitImage kd{KIT_SAMPLE_8, 4, width, height, m_pRgb32Buf, 0, 0, width, height};
      kit.bayer2rgbSharpRoi(ks, kd, KitBayerCode(m_byBayerOrder));
    } else {
      e.DemosaicRgb32(cur, m_pRgb32Buf, width, height);
    }
    e.Rgb32ToRgb24(rgb24, height, m_pRgb32Buf, width);
    return ZQ_OK;
  }
  // Scalar forms, switched on the format argument.
  const bool needsRaw = format == 0 || format == 6 || format == 3 || format == 7 || format == 9 ||
                        format == 10 || format == 11 || format == 13;
  if (needsRaw && !rawA) return ZQ_ERROR;
  if (needsRaw && !fits) return ZQ_ERROR_PARAMETER;
  const uint8_t* cur = rawA;
  switch (format) {
    case 0:
    case 6: e.UnpackMipi10(rawA, width, source, height); break;
    case 1: cur = source; break;
    case 3: Raw16HighByte(width, source, rawA, height); break;
    case 4: Rgb565ToRgb24(rgb24, 2 * width, source, height); return ZQ_OK;
    case 7: e.UnpackMipi12(rawA, width, source, height); break;
    case 9:
    case 10:
      if (format == 9) {
        e.UnpackMipi10(rawA, width * 2, source, height);
      } else {
        e.UnpackMipi12(rawA, width * 2, source, height);
      }
      e.YuvToRgb24(rawA, rgb24, width, height);
      return ZQ_OK;
    case 11: Raw14HighBytes(source, rawA, width, height); break;
    case 13: Raw24ToRaw8(source, rawA, width, height); break;
    case 2:
    case 5:
    case 8: e.YuvToRgb24(source, rgb24, width, height); return ZQ_OK;
    default: return ZQ_ERROR;  // 12 and unknown codes: nothing to convert from
  }
  e.DemosaicRgb24(cur, rgb24, width, height);
  return ZQ_OK;
}

int ZqDevBase::DisplayRgb24(uint8_t* rgb24, const ZqImageOptions* options) {
  Lock lock(m_csImage);
  if (!m_pDisplaySink || !rgb24) return ZQ_ERROR_NO_LINK;
  // The image is the caller's, of the caller's size (the ISP size when none is given):
  // mirroring, flipping and the cross stay inside it.
  int width = m_uIspWidth, height = m_uIspHeight;
  if (options && options->width != 0 && options->height != 0) {
    width = options->width;
    height = options->height;
  }
  if (width <= 0 || height <= 0) return ZQ_ERROR_NO_LINK;
  IspSnapshot s;
  SnapshotIsp(&s);
  if (s.mirror) MirrorRgb24(width, height, rgb24);
  // The sink takes bottom-up bitmaps: an image shown upright has its rows reversed. A
  // sink that takes top-down rows is handed them as they are, with no pass to reverse
  // them; the cross then lands on the same rows of the picture.
  const bool topDown = !s.flip;
  const size_t rowBytes = static_cast<size_t>(3) * width;
  if (s.cross) {
    // Both bands are kept inside the image. Positions are those of the bottom-up bitmap:
    // the horizontal band starts half way through its bytes.
    const size_t total = rowBytes * height;
    const size_t hStart = total / 2;
    const size_t hLength = std::min(static_cast<size_t>(3) * m_Config.crossHorizontalWidth * width, total - hStart);
    for (size_t at = hStart; at < hStart + hLength;) {
      const size_t row = at / rowBytes, column = at % rowBytes;
      const size_t run = std::min(rowBytes - column, hStart + hLength - at);
      const size_t target = topDown ? static_cast<size_t>(height) - 1 - row : row;
      std::memset(rgb24 + target * rowBytes + column, 255, run);
      at += run;
    }
    const size_t vStart = rowBytes / 2;
    const size_t vLength = std::min(static_cast<size_t>(3) * m_Config.crossVerticalWidth, rowBytes - vStart);
    for (int y = 0; y < height; ++y) std::memset(rgb24 + rowBytes * y + vStart, 255, vLength);
  }
  if (topDown) {
    if (m_pDisplaySink->DrawTopDown(rgb24, width, height)) return ZQ_OK;
    FlipRgb24(height, width, rgb24);
  }
  return m_pDisplaySink->DrawBitmap(rgb24, width, height) ? ZQ_OK : 0;
}

int ZqDevBase::RawToRaw8(const uint8_t* source, uint8_t* destination, int width, int height, int format) {
  if (!source || !destination || width <= 0 || height <= 0) return ZQ_ERROR_PARAMETER;
  Lock lock(m_csImage);
  switch (format) {
    case 0:  // packed like format 6 (four pixels in five bytes)
    case 6:
      if (!m_pImgp) return ZQ_ERROR;
      m_pImgp->UnpackMipi10(destination, width, source, height);
      return ZQ_OK;
    case 1: return ZQ_OK;
    case 3: Raw16ToRaw8(source, destination, width, height); return ZQ_OK;
    case 7:
      if (!m_pImgp) return ZQ_ERROR;
      m_pImgp->UnpackMipi12(destination, width, source, height);
      return ZQ_OK;
    case 11: Raw14HighBytes(source, destination, width, height); return ZQ_OK;
    default: return ZQ_ERROR_NOT_SUPPORTED;
  }
}

int ZqDevBase::RawToRaw16(const uint8_t* source, uint16_t* destination, int width, int height, int format) {
  if (!source || !destination || width <= 0 || height <= 0) return ZQ_ERROR_PARAMETER;
  uint8_t* out = reinterpret_cast<uint8_t*>(destination);
  switch (format) {
    case 0:  // packed like format 6
    case 6: UnpackMipi10To16(source, out, width, height); return ZQ_OK;
    case 7: UnpackMipi12To16(source, out, width, height); return ZQ_OK;
    case 3: return ZQ_OK;
    case 1: {
      // 8-bit samples widened to the top of the word, like the packed formats.
      const size_t n = static_cast<size_t>(width) * height;
      for (size_t i = 0; i < n; ++i) platform::PutLe16(out + 2 * i, static_cast<uint16_t>(source[i] << 8));
      return ZQ_OK;
    }
    default: return ZQ_ERROR_NOT_SUPPORTED;
  }
}

int ZqDevBase::RgbToYuv422(const uint8_t* rgb, uint8_t* yuv, int width, int height) {
  if (!rgb || !yuv || width <= 0 || height <= 0) return ZQ_ERROR_PARAMETER;
  ::RgbToYuv422(height, rgb, yuv, width);
  return ZQ_OK;
}

int ZqDevBase::RgbToYuv444(const uint8_t* rgb, uint8_t* yuv, int width, int height) {
  if (!rgb || !yuv || width <= 0 || height <= 0) return ZQ_ERROR_PARAMETER;
  ::RgbToYuv444(height, rgb, yuv, width);
  return ZQ_OK;
}

int ZqDevBase::ImageCode(int code, void* block) {
  auto* bytes = static_cast<uint8_t*>(block);
  switch (code) {
    case 784: {
      auto* b = static_cast<CtrlImageShowBlock*>(block);
      return ProcessAndDisplay(b->data, &b->options);
    }
    case 800: return ConvertImage(block, bytes + 4104, nullptr, 0);
    case 833:
    case 834: {
      auto* b = static_cast<CtrlRgbToYuvBlock*>(block);
      const int w = static_cast<int>(b->width), h = static_cast<int>(b->height);
      return code == 833 ? RgbToYuv422(b->rgb, b->yuv, w, h) : RgbToYuv444(b->rgb, b->yuv, w, h);
    }
    case 835:
    case 836: {
      auto* b = static_cast<CtrlImageShowBlock*>(block);
      return DisplayRgb24(b->data, &b->options);
    }
    case 837: {
      auto* b = static_cast<CtrlImageConvertBlock*>(block);
      return ConvertToRgb24(b->source, b->rgb24, b->width, b->height, b->format, b->options.flags);
    }
    case 839: {
      auto* b = static_cast<CtrlImageConvertBlock*>(block);
      return ProcessRawIsp(b->source, b->rgb24, b->width, b->height, &b->options);
    }
    case 840: {
      auto* b = static_cast<CtrlImageConvertBlock*>(block);
      return ApplyRgbTail(b->rgb24, b->width, b->height, b->options.flags);
    }
    case 841: return SetBayerOrder(bytes[0]);
    case 842: return SetYuvOrder(bytes[0]);
    case 843: {
      float k[5];
      for (int i = 0; i < 5; ++i) {
        const uint32_t v = platform::GetLe32(bytes + 4 + 4 * i);
        std::memcpy(&k[i], &v, 4);
      }
      return SetYuvCoefficient(static_cast<int>(platform::GetLe32(bytes)), k);
    }
    case 848: {
      auto* b = static_cast<CtrlInitDisplayBlock*>(block);
      return InitDisplay(b->window, b->width, b->value, b->format, 0, 0);
    }
    default: return ZQ_ERROR_NOT_SUPPORTED;
  }
}
