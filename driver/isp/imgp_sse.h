// The image engine of a device object: Bayer and YUV byte orders, demosaic method,
// YUV-to-RGB tables, the processor's vector flags, and the kernels of the software
// pipeline. Kernels come in scalar forms and vector forms; callers pick the vector
// forms only when m_bSse3 is set. Work buffers are allocated with 4096 bytes of slack
// behind the frame; the kernels here read and write inside the frame only.
#pragma once
#include <cstddef>
#include <cstdint>

class WorkerPool;

class ImgpSSE {
 public:
  // Answers one CPUID leaf (eax, ebx, ecx, edx). Tests inject their own to force the
  // scalar or vector paths; by default the processor is asked.
  using CpuIdFn = void (*)(unsigned leaf, unsigned regs[4]);

  explicit ImgpSSE(CpuIdFn cpuid = nullptr);
  virtual ~ImgpSSE();
  ImgpSSE(const ImgpSSE&) = delete;
  ImgpSSE& operator=(const ImgpSSE&) = delete;

  int m_bSse3 = 0;
  int m_bSsse3 = 0;
  int m_nBayerOrder = 0;  // 0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR, 4 mono
  int m_nYuvOrder = 0;    // 0 YCbYCr, 1 YCrYCb, 2 CbYCrY, 3 CrYCbY
  int m_nYOffset = 0;
  float m_fYuvCoef[5] = {};  // luma gain, Cb->G, Cr->G, Cr->R, Cb->B
  int m_nCbBTab[256] = {};
  int m_nCrRTab[256] = {};
  int m_nYTab[256] = {};
  int m_nCbGTab[256] = {};
  int m_nCrGTab[256] = {};
  int m_nMethod = 0;  // demosaic method: 1 green averaging, 2 gradient-corrected, else bilinear

  void BuildYuvTables(int offset, float k0, float k1, float k2, float k3, float k4);

  // High eight bits of packed raw: first four bytes of every five (RAW10) for
  // width*height/4 groups, first two of every three (RAW12) for width*height/2 groups.
  void UnpackMipi10(uint8_t* dst, int width, const uint8_t* src, int height);
  void UnpackMipi12(uint8_t* dst, int width, const uint8_t* src, int height);

  // YUV422 by m_nYuvOrder to B, G, R (tables, studio or full range as built) ...
  void YuvToRgb24(const uint8_t* src, uint8_t* dst, int width, int height);
  // ... and to B, G, R, 0 from the coefficients in fixed point x 512, full range
  // whatever the tables hold (vector form).
  void YuvToRgb32(const uint8_t* src, uint8_t* dst, int width, int height);

  // Adds (all offsets >= 0) or subtracts (all <= 0) a per-colour offset with
  // saturation on a Bayer frame of m_nBayerOrder; mixed signs write nothing.
  void RawGainClip(int width, uint8_t* dst, const uint8_t* src, int height, int offR, int offG,
                   int offB);

  // Matrix in 8.8 fixed point on B, G, R, x pixels; the fourth byte becomes 0.
  void ApplyMatrixRgb32(const float* matrix, uint8_t* data, int width, int height);

  // Drops the fourth byte. With m_bSsse3 the first and last rows become 0.
  void Rgb32ToRgb24(uint8_t* dst, int height, const uint8_t* src, int width);

  // Border repair after a vector demosaic, by m_nMethod.
  void FixBorderRgb24(int width, uint8_t* data, int height);

  // Demosaic of an 8-bit Bayer (or mono) frame by m_nMethod and m_nBayerOrder.
  // Scalar: B, G, R pixels with its own border rule.
  void DemosaicRgb24(const uint8_t* src, uint8_t* dst, int width, int height);
  // Vector (needs SSE3): B, G, R, 0 pixels; the border is left for FixBorderRgb24.
  void DemosaicRgb32(const uint8_t* src, uint8_t* dst, int width, int height);
  // The same for output rows y0..y1-1 only: src is the whole frame, dst receives row y0
  // first. Rows computed this way equal the rows of a whole-frame call.
  void DemosaicRowsRgb32(const uint8_t* src, uint8_t* dst, int width, int height, int y0, int y1);

  // Noise reduction by level on Bayer or mono frames; source and destination are
  // different buffers, scratch a third one of at least a frame (without it, levels of 2
  // and more copy the frame).
  void DenoiseBayer(int width, int height, const uint8_t* src, uint8_t* dst, uint8_t* scratch,
                    uint8_t level);
  // The same bytes, with the smoothing split into row ranges over the pool and the
  // restore over two of its threads (one call when the pool has one thread or the frame
  // has no split form).
  void DenoiseBayerOn(WorkerPool& pool, int width, int height, const uint8_t* src, uint8_t* dst,
                      uint8_t* scratch, uint8_t level);
  // Level 1 on a Bayer frame in its two steps, for callers that run the first one a few
  // rows at a time: the green smoothing of rows y0..y1-1 of src into dst (each row reads
  // src alone, up to two rows away), then the restore over the whole smoothed frame
  // (over two of the pool's threads where the frame has the split form). Together they
  // give DenoiseBayer's bytes for level 1.
  void DenoiseLevel1SmoothRows(const uint8_t* src, uint8_t* dst, int width, int height, int y0, int y1);
  void DenoiseLevel1Restore(WorkerPool* pool, const uint8_t* src, uint8_t* smoothed, int width, int height);
  // Unsharp mask on same-colour neighbours with gain strength / 32; source and
  // destination are different buffers.
  void SharpenBayer(const uint8_t* src, uint8_t* dst, int width, int height, uint8_t strength);

 private:
  void FixBorderScalar(const uint8_t* src, uint8_t* dst, int width, int height);
};

// B, G, R, x pixels to B, G, R, every pixel (a byte shuffle where the processor has
// SSSE3); nothing is written past the last pixel.
void PackRgb32ToRgb24(const uint8_t* src, uint8_t* dst, size_t pixels);

// Colour of a site in a Bayer order: 0 red, 1 green, 2 blue. Order 0 RGGB, 1 GRBG,
// 2 GBRG, 3 BGGR; other values read as 0.
int BayerSiteColor(int order, int x, int y);
