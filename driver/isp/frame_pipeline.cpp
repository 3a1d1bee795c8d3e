#include "driver/isp/frame_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "driver/isp/byte_convert.h"
#include "driver/isp/color_ops.h"
#include "driver/isp/colour_rows.h"
#include "driver/isp/dead_pixel.h"
#include "driver/isp/imgp_sse.h"
#include "driver/isp/kit_binding.h"

namespace {

constexpr int kBandRows = 16;

bool UnitGains(const IspParams& p) { return p.gainR == 1.0f && p.gainG == 1.0f && p.gainB == 1.0f; }

// Highlight-clip offset of one gain: trunc(255 - 255 / gain), within 0..127.
int ClipOffset(float gain) {
  const float t = 255.0f - 255.0f / gain;
  if (!(t > 0.0f)) return 0;  // also NaN and gains of 0 or below
  if (t >= 127.0f) return 127;
  return static_cast<int>(t);
}

// One channel times its gain, truncated toward zero, within 0..255 (NaN gives 0).
inline uint8_t GainByte(int v, float gain) {
  const float f = static_cast<float>(v) * gain;
  if (!(f > 0.0f)) return 0;
  if (f >= 255.0f) return 255;
  return static_cast<uint8_t>(static_cast<int>(f));
}

// The gain step on B, G, R, x pixels: each byte times its gain; the fourth byte 0.
void GainsRgb32(uint8_t* data, size_t pixels, float gainR, float gainG, float gainB) {
  for (size_t i = 0; i < pixels; ++i) {
    uint8_t* p = data + 4 * i;
    p[0] = GainByte(p[0], gainB);
    p[1] = GainByte(p[1], gainG);
    p[2] = GainByte(p[2], gainR);
    p[3] = 0;
  }
}

// The same four pixels at a time: the float products are the scalar ones, and
// max(x, 0) turns NaN into 0 as the scalar test does.
void GainsRgb32Fast(uint8_t* data, size_t pixels, float gainR, float gainG, float gainB) {
  const __m128 gains = _mm_setr_ps(gainB, gainG, gainR, 0.0f);
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
  const __m128i zeroi = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    uint8_t* p = data + 4 * i;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = _mm_unpacklo_epi8(v, zeroi), hi = _mm_unpackhi_epi8(v, zeroi);
    __m128i px[4] = {_mm_unpacklo_epi16(lo, zeroi), _mm_unpackhi_epi16(lo, zeroi),
                     _mm_unpacklo_epi16(hi, zeroi), _mm_unpackhi_epi16(hi, zeroi)};
    for (auto& q : px) {
      __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(q), gains);
      f = _mm_min_ps(_mm_max_ps(f, zero), top);
      q = _mm_cvttps_epi32(f);
    }
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(px[0], px[1]), _mm_packs_epi32(px[2], px[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), packed);
  }
  GainsRgb32(data + 4 * i, pixels - i, gainR, gainG, gainB);
}

// Highlight clip in one pass: every sample becomes min(sample, limit of its colour),
// which is what adding the offset with saturation and subtracting it again gives.
void ClipRows(int order, const uint8_t* src, uint8_t* dst, int width, int y0, int y1,
              const uint8_t limit[3]) {
  const size_t w = static_cast<size_t>(width);
  for (int y = y0; y < y1; ++y) {
    const uint8_t even = limit[BayerSiteColor(order, 0, y)];
    const uint8_t odd = limit[BayerSiteColor(order, 1, y)];
    const uint8_t* s = src + w * y;
    uint8_t* d = dst + w * y;
    const __m128i pattern = _mm_set1_epi16(static_cast<short>((odd << 8) | even));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_min_epu8(v, pattern));
    }
    for (; x < width; ++x) d[x] = std::min(s[x], (x & 1) ? odd : even);
  }
}

}  // namespace

struct FramePipeline::Plan {
  bool matrix = false;  // apply m (8.8 fixed point on B, G, R, x)
  float m[9] = {};
  bool gains = false;  // multiply by the gains instead
  float gainR = 1, gainG = 1, gainB = 1;
  bool grey = false;
  const uint8_t* lut = nullptr;  // tone table, or null
  int ring = 1;                  // border rows and columns repaired
  ColourRowPlan rows;            // matrix and table of the fused colour row
};

template <typename Fn>
void FramePipeline::ForRowRanges(int height, Fn fn) {
  const int tasks = std::max(1, std::min(pool_.Threads() * 4, height / 16));
  int step = (height + tasks - 1) / tasks;
  step += step & 1;  // keep every range on the Bayer phase of its first row
  const int count = (height + step - 1) / step;
  pool_.Run(count, [&](int task, int) {
    const int y0 = task * step;
    fn(y0, std::min(height, y0 + step));
  });
}

int FramePipeline::Unpack(IspVariant variant, ImgpSSE& e, const uint8_t* src, uint8_t format,
                          int w, int h, const IspBuffers& b, bool parallel,
                          const uint8_t*& current, bool& yuv) {
  yuv = false;
  current = src;
  if (variant == IspVariant::kRaw8) {
    if (IsYuvFormat(format)) return -1;
    return 1;
  }
  const size_t pixels = static_cast<size_t>(w) * h;
  // Splits `units` conversion units (groups of pixels) into ranges over the workers.
  auto split = [&](size_t units, auto convert) {
    if (!parallel || units < 4096) {
      convert(size_t{0}, units);
      return;
    }
    const int tasks = pool_.Threads() * 4;
    const size_t step = (units + tasks - 1) / tasks;
    pool_.Run(tasks, [&](int t, int) {
      const size_t u0 = std::min(units, step * t), u1 = std::min(units, u0 + step);
      if (u0 < u1) convert(u0, u1);
    });
  };
  switch (format) {
    case 0:
    case 6:
      split(pixels / 4, [&](size_t g0, size_t g1) {
        e.UnpackMipi10(b.rawB + 4 * g0, 4, src + 5 * g0, static_cast<int>(g1 - g0));
      });
      current = b.rawB;
      return 1;
    case 7:
      split(pixels / 2, [&](size_t g0, size_t g1) {
        e.UnpackMipi12(b.rawB + 2 * g0, 2, src + 3 * g0, static_cast<int>(g1 - g0));
      });
      current = b.rawB;
      return 1;
    case 3:
      split(pixels, [&](size_t p0, size_t p1) {
        Raw16ToRaw8(src + 2 * p0, b.rawB + p0, static_cast<int>(p1 - p0), 1);
      });
      current = b.rawB;
      return 1;
    case 11:
      split(pixels / 4, [&](size_t g0, size_t g1) {
        Raw14HighBytes(src + 7 * g0, b.rawB + 4 * g0, 4, static_cast<int>(g1 - g0));
      });
      current = b.rawB;
      return 1;
    case 13:
      if (variant == IspVariant::kDisplay) return -1;
      split(pixels, [&](size_t p0, size_t p1) {
        Raw24ToRaw8(src + 3 * p0, b.rawB + p0, static_cast<int>(p1 - p0), 1);
      });
      current = b.rawB;
      return 1;
    case 1:
    case 12:
      return 1;
    case 2:
    case 5:
    case 8:
      e.YuvToRgb32(src, b.rgb32, w, h);
      yuv = true;
      return 1;
    case 9:
    case 10:
      if (variant == IspVariant::kDisplay) return -1;
      if (format == 9) {
        e.UnpackMipi10(b.rawB, w * 2, src, h);
      } else {
        e.UnpackMipi12(b.rawB, w * 2, src, h);
      }
      e.YuvToRgb32(b.rawB, b.rgb32, w, h);
      yuv = true;
      return 1;
    default:
      return -1;
  }
}

void FramePipeline::DetailSteps(ImgpSSE& e, const IspParams& p, int w, int h, const IspBuffers& b,
                                const uint8_t*& cur, WorkerPool* pool) {
  auto next = [&]() { return cur == b.rawB ? b.rawA : b.rawB; };
  if (p.noiseReduction != 0) {
    uint8_t* out = next();
    if (pool) {
      e.DenoiseBayerOn(*pool, w, h, cur, out, b.rgb32, static_cast<uint8_t>(p.noiseReduction));
    } else {
      e.DenoiseBayer(w, h, cur, out, b.rgb32, static_cast<uint8_t>(p.noiseReduction));
    }
    cur = out;
  }
  if (p.sharpness != 0) {
    uint8_t* out = next();
    e.SharpenBayer(cur, out, w, h, static_cast<uint8_t>(p.sharpness));
    cur = out;
  }
}

int FramePipeline::RunReference(IspVariant variant, ImgpSSE& e, IspParams& p, const uint8_t* src,
                                uint8_t format, uint8_t* dst, int w, int h, const IspBuffers& b) {
  const uint8_t* cur = nullptr;
  bool yuv = false;
  if (Unpack(variant, e, src, format, w, h, b, false, cur, yuv) != 1) return -1;
  const size_t pixels = static_cast<size_t>(w) * h;
  // Ping-pong: each step reads the current buffer and writes the other one; the
  // caller's frame is never written.
  auto next = [&]() { return cur == b.rawB ? b.rawA : b.rawB; };
  if (!yuv) {
    if (p.deadPixelClean && variant != IspVariant::kDisplay) {
      uint8_t* out = next();
      std::memcpy(out, cur, pixels);
      if (variant == IspVariant::kRaw8) {
        DeadPixelCleanInPlace(p.deadCpth, out, w, h, p.hotCpth);
      } else {
        DeadPixelClean(out, w, h, p.hotCpth, p.deadCpth, p.autoDeadClean);
      }
      cur = out;
    }
    if (variant != IspVariant::kDisplay) DetailSteps(e, p, w, h, b, cur);
    e.m_nMethod = p.raw2RgbAlgorithm;
    if (!UnitGains(p)) {
      const int oR = ClipOffset(p.gainR), oG = ClipOffset(p.gainG), oB = ClipOffset(p.gainB);
      if (oR || oG || oB) {
        uint8_t* out = next();
        e.RawGainClip(w, out, cur, h, oR, oG, oB);
        cur = out;
        out = next();
        e.RawGainClip(w, out, cur, h, -oR, -oG, -oB);
        cur = out;
      }
    }
    if (variant == IspVariant::kFull && p.raw2RgbAlgorithm == 3) {
      const KitFunctions& kit = Kit();
      if (!kit.bayer2rgbSharpRoi) return -1;  // no kit library: nothing to show
      const KitImage ks{KIT_SAMPLE_8, 1, w, h, const_cast<uint8_t*>(cur), 0, 0, w, h};
      const KitImage kd{KIT_SAMPLE_8, 4, w, h, b.rgb32, 0, 0, w, h};
      kit.bayer2rgbSharpRoi(ks, kd, KitBayerCode(p.bayerOrder));
    } else {
      e.DemosaicRgb32(cur, b.rgb32, w, h);
    }
  }
  // Colour stage.
  const bool colour = variant == IspVariant::kRaw8 || !yuv || p.yuvIspEn;
  if (variant == IspVariant::kDisplay) {
    if (!yuv) {
      float gR = p.gainR, gG = p.gainG, gB = p.gainB;
      if (p.awbOnce) {
        p.awbOnce = false;
        EstimateAwbGains(b.rgb32, w, h, &gR, &gG, &gB, 1);
      }
      float m[9];
      BuildColorMatrix(m, p.colorMatrix, static_cast<float>(p.saturation) * 0.0078125f, gR, gG, gB);
      if (!IsIdentityMatrix(m)) e.ApplyMatrixRgb32(m, b.rgb32, w, h);
    }
  } else if (colour) {
    if (p.awbOnce) {
      p.awbOnce = false;
      EstimateAwbGains(b.rgb32, w, h, &p.gainR, &p.gainG, &p.gainB, 1);
    }
    if (p.matrixEnable) {
      float m[9];
      BuildColorMatrix(m, p.colorMatrix, static_cast<float>(p.saturation) * 0.0078125f, p.gainR,
                       p.gainG, p.gainB);
      if (!p.monoMode && !IsIdentityMatrix(m)) e.ApplyMatrixRgb32(m, b.rgb32, w, h);
    } else if (!UnitGains(p)) {
      GainsRgb32(b.rgb32, pixels, p.gainR, p.gainG, p.gainB);
    }
  }
  e.Rgb32ToRgb24(dst, h, b.rgb32, w);
  e.FixBorderRgb24(w, dst, h);
  if (p.monoMode && variant != IspVariant::kDisplay) GreyRgb24(h, dst, w);
  const bool tone = variant == IspVariant::kDisplay ? !yuv : colour;
  if (tone && (p.gamma != 100 || p.contrast != 100)) ApplyLut(dst, h, p.displayLut, w);
  return 1;
}

void FramePipeline::RunBandsAhead(int h, const RowStep* steps, int count) {
  const int tasks = std::max(1, std::min(pool_.Threads() * 2, h / (4 * kBandRows)));
  int step = (h + tasks - 1) / tasks;
  step += step & 1;  // keep every chunk on the Bayer phase of its first row
  const int chunks = (h + step - 1) / step;
  // Rows of each step a chunk did itself: lo[c][s] .. hi[c][s] - 1.
  int lo[2 * WorkerPool::kMaxThreads][kMaxSteps], hi[2 * WorkerPool::kMaxThreads][kMaxSteps];
  pool_.Run(chunks, [&](int c, int worker) {
    const int y0 = c * step, y1 = std::min(h, y0 + step);
    int* l = lo[c];
    int* u = hi[c];
    int at[kMaxSteps];
    l[0] = y0, u[0] = y1, at[0] = y0;
    for (int k = 1; k < count; ++k) {
      l[k] = y0 == 0 ? 0 : l[k - 1] + steps[k].halo;
      u[k] = y1 == h ? h : u[k - 1] - steps[k].halo;
      u[k] = std::max(u[k], l[k]);
      at[k] = l[k];
    }
    for (int p = y0; p < y1;) {
      const int pe = std::min(y1, p + kBandRows);
      steps[0](p, pe, worker);
      at[0] = pe;
      for (int k = 1; k < count; ++k) {
        const int limit = at[k - 1] == u[k - 1] ? u[k] : std::min(u[k], at[k - 1] - steps[k].halo);
        if (limit > at[k]) {
          steps[k](at[k], limit, worker);
          at[k] = limit;
        }
      }
      p = pe;
    }
  });
  // The rows at the chunks' edges, one step at a time: every row of the step before is
  // done by now.
  for (int k = 1; k < count; ++k) {
    pool_.Run(chunks, [&](int c, int worker) {
      const int y0 = c * step, y1 = std::min(h, y0 + step);
      if (lo[c][k] > y0) steps[k](y0, std::min(lo[c][k], y1), worker);
      if (hi[c][k] < y1) steps[k](std::max(hi[c][k], lo[c][k] > y0 ? lo[c][k] : y0), y1, worker);
    });
  }
}

void FramePipeline::PrepareColourScratch(int w) {
  // A row of four-byte pixels from a 64-byte boundary, and slack behind it for the
  // blocks of eight pixels the matrix step works in.
  const size_t bytes = 4 * static_cast<size_t>(w) + 64 + kScratchAlign;
  const int workers = pool_.Threads();
  if (static_cast<int>(bandScratch_.size()) < workers) bandScratch_.resize(workers);
  for (auto& s : bandScratch_) {
    if (s.size() < bytes) s.resize(bytes);
  }
}

uint8_t* FramePipeline::ScratchRow(int worker) {
  uint8_t* p = bandScratch_[worker].data();
  return p + ((kScratchAlign - reinterpret_cast<uintptr_t>(p) % kScratchAlign) % kScratchAlign);
}

void FramePipeline::ColourRows(const Plan& plan, ImgpSSE& e, const uint8_t* raw, uint8_t* dst, int w,
                               int y0, int y1, int worker, int h) {
  const size_t rowOut = 3 * static_cast<size_t>(w);
  const int ring = plan.ring;
  uint8_t* in = ScratchRow(worker);
  for (int y = y0; y < y1; ++y) {
    // One row at a time through the four-byte form, so that it never leaves the
    // first-level cache between demosaic and packing.
    e.DemosaicRowsRgb32(raw, in, w, h, y, y + 1);
    // Border columns take the nearest computed column: its four bytes are put in their
    // place before the colour steps, which work pixel by pixel, so the output is never
    // read back (a line just streamed out would have to come back from memory).
    for (int k = 0; k < ring; ++k) {
      std::memcpy(in + 4 * k, in + 4 * ring, 4);
      std::memcpy(in + 4 * (w - 1 - k), in + 4 * (w - 1 - ring), 4);
    }
    if (plan.matrix && plan.grey) {
      e.ApplyMatrixRgb32(plan.m, in, w, 1);
    } else if (!plan.matrix && plan.gains) {
      GainsRgb32Fast(in, static_cast<size_t>(w), plan.gainR, plan.gainG, plan.gainB);
    }
    uint8_t* out = dst + rowOut * y;
    if (plan.grey) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* q = in + 4 * x;
        int v0 = ((3176 * q[0] + 8432 * q[2] + 16425 * q[1]) >> 15) + 16;
        uint8_t v = static_cast<uint8_t>(std::min(v0, 255));
        if (plan.lut) v = plan.lut[v];
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
      }
    } else {
      // Matrix, tone table and packing in one pass over the row; one store fence for
      // the band.
      ColourRowToRgb24(plan.rows, in, out, static_cast<size_t>(w), false);
    }
  }
  FenceStreamedStores();
}

void FramePipeline::FillBorderRows(const Plan& plan, uint8_t* dst, int w, int h) {
  // Border rows take the nearest computed row.
  const size_t rowOut = 3 * static_cast<size_t>(w);
  const int ring = plan.ring;
  for (int k = 0; k < ring; ++k) {
    std::memcpy(dst + rowOut * k, dst + rowOut * ring, rowOut);
    std::memcpy(dst + rowOut * (h - 1 - k), dst + rowOut * (h - 1 - ring), rowOut);
  }
}

void FramePipeline::ColourBands(const Plan& plan, ImgpSSE& e, const uint8_t* raw, uint8_t* dst,
                                int w, int h) {
  PrepareColourScratch(w);
  const int bands = (h + kBandRows - 1) / kBandRows;
  pool_.Run(bands, [&](int band, int worker) {
    const int y0 = band * kBandRows;
    ColourRows(plan, e, raw, dst, w, y0, std::min(h, y0 + kBandRows), worker, h);
  });
  FillBorderRows(plan, dst, w, h);
}

int FramePipeline::Run(IspVariant variant, ImgpSSE& e, IspParams& p, const uint8_t* src,
                       uint8_t format, uint8_t* dst, int w, int h, const IspBuffers& b) {
  // Steps without a band form take the reference.
  const bool kitDemosaic = variant == IspVariant::kFull && p.raw2RgbAlgorithm == 3;
  if (w < 16 || h < 8 || p.awbOnce || kitDemosaic || IsYuvFormat(format) || format == 9 ||
      format == 10) {
    return RunReference(variant, e, p, src, format, dst, w, h, b);
  }
  const uint8_t* cur = nullptr;
  bool yuv = false;
  if (Unpack(variant, e, src, format, w, h, b, true, cur, yuv) != 1) return -1;
  const size_t pixels = static_cast<size_t>(w) * h;
  auto next = [&]() { return cur == b.rawB ? b.rawA : b.rawB; };
  e.m_nMethod = p.raw2RgbAlgorithm;
  const int order = e.m_nBayerOrder;
  uint8_t limit[3] = {255, 255, 255};
  if (!UnitGains(p)) {
    limit[0] = static_cast<uint8_t>(255 - ClipOffset(p.gainR));
    limit[1] = static_cast<uint8_t>(255 - ClipOffset(p.gainG));
    limit[2] = static_cast<uint8_t>(255 - ClipOffset(p.gainB));
  }
  const bool clip = limit[0] != 255 || limit[1] != 255 || limit[2] != 255;
  Plan plan;
  plan.ring = e.m_nMethod == 2 ? 2 : 1;
  if (variant == IspVariant::kDisplay) {
    BuildColorMatrix(plan.m, p.colorMatrix, static_cast<float>(p.saturation) * 0.0078125f, p.gainR,
                     p.gainG, p.gainB);
    plan.matrix = !IsIdentityMatrix(plan.m);
  } else {
    if (p.matrixEnable) {
      BuildColorMatrix(plan.m, p.colorMatrix, static_cast<float>(p.saturation) * 0.0078125f,
                       p.gainR, p.gainG, p.gainB);
      plan.matrix = !p.monoMode && !IsIdentityMatrix(plan.m);
    } else if (!UnitGains(p)) {
      plan.gains = true;
      plan.gainR = p.gainR, plan.gainG = p.gainG, plan.gainB = p.gainB;
    }
    plan.grey = p.monoMode;
  }
  if (p.gamma != 100 || p.contrast != 100) plan.lut = p.displayLut;
  plan.rows.matrix = plan.matrix;
  if (plan.matrix) MatrixToFixed(plan.m, plan.rows.coef);
  plan.rows.lut = plan.lut;
  PrepareColourScratch(w);
  auto colourFrom = [&](const uint8_t* raw) {
    return [this, &plan, &e, raw, dst, w, h](int y0, int y1, int worker) {
      ColourRows(plan, e, raw, dst, w, y0, y1, worker, h);
    };
  };

  const bool detail = variant != IspVariant::kDisplay && (p.noiseReduction != 0 || p.sharpness != 0);
  if (p.deadPixelClean && variant == IspVariant::kFull) {
    uint8_t* cleaned = next();
    const uint8_t* unpacked = cur;
    auto cleanRows = [&](int y0, int y1, int) {
      DeadPixelCleanInto(unpacked, cleaned, w, h, y0, y1, p.hotCpth, p.deadCpth, p.autoDeadClean);
    };
    if (!detail) {
      // Cleaning and the highlight clip a band ahead of demosaic and colour.
      auto cleanAndClip = [&](int y0, int y1, int worker) {
        cleanRows(y0, y1, worker);
        if (clip) ClipRows(order, cleaned, cleaned, w, y0, y1, limit);
      };
      auto colour = colourFrom(cleaned);
      const RowStep steps[2] = {{0, cleanAndClip}, {plan.ring, colour}};
      RunBandsAhead(h, steps, 2);
      FillBorderRows(plan, dst, w, h);
      return 1;
    }
    if (p.noiseReduction == 1 && order != 4) {
      // Cleaning a band ahead of the first step of the noise reduction. The unpacked
      // rows stay until every chunk's edge rows are cleaned, so the smoothing goes to a
      // third buffer when the other raw buffer holds them.
      uint8_t* smoothed = unpacked == b.rawB || unpacked == b.rawA ? b.rgb32 : next() == b.rawB ? b.rawA : b.rawB;
      auto smoothRows = [&](int y0, int y1, int) { e.DenoiseLevel1SmoothRows(cleaned, smoothed, w, h, y0, y1); };
      const RowStep steps[2] = {{0, cleanRows}, {2, smoothRows}};
      RunBandsAhead(h, steps, 2);
      e.DenoiseLevel1Restore(&pool_, cleaned, smoothed, w, h);
      cur = smoothed;
      if (p.sharpness != 0) {
        uint8_t* out = next();
        e.SharpenBayer(cur, out, w, h, static_cast<uint8_t>(p.sharpness));
        cur = out;
      }
    } else {
      ForRowRanges(h, [&](int y0, int y1) { cleanRows(y0, y1, 0); });
      cur = cleaned;
      DetailSteps(e, p, w, h, b, cur, &pool_);
    }
  } else {
    if (p.deadPixelClean && variant == IspVariant::kRaw8) {
      // Corrections feed later decisions: one pass, on a copy of the caller's frame.
      uint8_t* out = next();
      std::memcpy(out, cur, pixels);
      DeadPixelCleanInPlace(p.deadCpth, out, w, h, p.hotCpth);
      cur = out;
    }
    if (variant != IspVariant::kDisplay) DetailSteps(e, p, w, h, b, cur, &pool_);
  }
  if (clip) {
    // The highlight clip a band ahead of demosaic and colour.
    uint8_t* clipped = next();
    const uint8_t* from = cur;
    auto clipRows = [&](int y0, int y1, int) { ClipRows(order, from, clipped, w, y0, y1, limit); };
    auto colour = colourFrom(clipped);
    const RowStep steps[2] = {{0, clipRows}, {plan.ring, colour}};
    RunBandsAhead(h, steps, 2);
    FillBorderRows(plan, dst, w, h);
    return 1;
  }
  ColourBands(plan, e, cur, dst, w, h);
  return 1;
}
