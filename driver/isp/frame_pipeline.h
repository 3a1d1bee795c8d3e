// The software image pipeline of a device object from a raw frame to B, G, R bytes:
// unpacking, dead-pixel cleaning, noise reduction, sharpening, highlight clip,
// demosaic, white balance, colour matrix or gains, border repair, grey and tone table.
//
// Two implementations give the same bytes. The reference runs each step over the
// whole frame, one after another, through the engine's kernels. The fast one keeps
// the raw steps whole-frame (split into row ranges over the worker threads where a
// step's rows are independent) and takes demosaic and the colour steps a band of rows
// at a time, so a band's four-byte pixels never leave the cache; bands run on every
// worker. The fast path falls back to the reference where it has no band form (kit
// demosaic, a white-balance estimate, YUV sources, frames under 16x8).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/isp/worker_pool.h"

class ImgpSSE;

// The settings one frame is processed with, read once at entry. The pipeline writes
// back only the white-balance request and the gains (when an estimate ran and the
// variant stores it).
struct IspParams {
  int gamma = 100, contrast = 100;  // percent
  int saturation = 128;             // 128 = 1.0
  int sharpness = 0, noiseReduction = 0;
  bool deadPixelClean = false, autoDeadClean = false;
  uint8_t hotCpth = 10, deadCpth = 10;
  uint8_t raw2RgbAlgorithm = 0;  // 0-2 the engine's methods, 3 the kit's sharpened demosaic
  float gainR = 1.0f, gainG = 1.0f, gainB = 1.0f;
  bool awbOnce = false;
  float colorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  bool matrixEnable = true;
  bool monoMode = false;
  bool yuvIspEn = false;
  uint8_t bayerOrder = 0;  // for the kit demosaic
  uint8_t displayLut[256] = {};
};

// Work buffers of the device object, each with 4096 bytes of slack behind it.
struct IspBuffers {
  uint8_t* rawA = nullptr;
  uint8_t* rawB = nullptr;
  uint8_t* rgb32 = nullptr;
};

enum class IspVariant {
  kFull,     // raw frame of any format, the whole pipeline
  kRaw8,     // 8-bit Bayer source: no unpacking, in-place cleaner, engine demosaic, colour always
  kDisplay,  // quick display path: no cleaning, noise, sharpening or mono; matrix always
};

class FramePipeline {
 public:
  FramePipeline() = default;
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // Worker threads of the fast path (0: the processors this process may run on).
  void SetThreads(int threads) { pool_.SetThreads(threads); }
  int Threads() const { return pool_.Threads(); }

  // From `src` in image format `format` to width x height B, G, R pixels in `dst`.
  // Returns 1, or -1 for a format the variant does not handle (nothing is written) or a
  // kit demosaic without the kit library.
  // Buffers are checked by the caller. The engine's method is set from the settings.
  int Run(IspVariant variant, ImgpSSE& engine, IspParams& params, const uint8_t* src,
          uint8_t format, uint8_t* dst, int width, int height, const IspBuffers& buffers);
  // The same, one whole-frame step after another.
  int RunReference(IspVariant variant, ImgpSSE& engine, IspParams& params, const uint8_t* src,
                   uint8_t format, uint8_t* dst, int width, int height, const IspBuffers& buffers);

  // True for formats whose data is YUV422 (no raw buffers needed).
  static bool IsYuvFormat(uint8_t format) { return format == 2 || format == 5 || format == 8; }

 private:
  struct Plan;
  int Unpack(IspVariant variant, ImgpSSE& engine, const uint8_t* src, uint8_t format, int width,
             int height, const IspBuffers& buffers, bool parallel, const uint8_t*& current,
             bool& yuv);
  // Noise reduction and sharpening, each into the other raw buffer when switched on;
  // noise reduction split over the pool when one is given.
  static void DetailSteps(ImgpSSE& engine, const IspParams& params, int width, int height,
                          const IspBuffers& buffers, const uint8_t*& current, WorkerPool* pool = nullptr);
  // A step over rows y0..y1-1 on a worker; a reference to the caller's callable, so that
  // a frame's steps cost no allocation.
  struct RowStep {
    template <typename Fn>
    RowStep(int haloRows, Fn& fn)
        : halo(haloRows), object(&fn), call([](void* o, int y0, int y1, int worker) {
            (*static_cast<Fn*>(o))(y0, y1, worker);
          }) {}
    int halo;  // rows of the step before that one row of this step reads, each side
    void* object;
    void (*call)(void*, int, int, int);
    void operator()(int y0, int y1, int worker) const { call(object, y0, y1, worker); }
  };
  static constexpr int kMaxSteps = 3;
  // Runs each step over every row, a band of rows behind the step before it: the frame
  // is cut into a chunk per task, and inside a chunk the first step works a band ahead,
  // so the rows the next step reads are still in cache. Rows whose reads reach into the
  // next chunk are done after all chunks, step by step.
  void RunBandsAhead(int height, const RowStep* steps, int count);
  // Sizes the per-worker colour scratch (a row of B, G, R, 0).
  void PrepareColourScratch(int width);
  // The worker's scratch row, from a 64-byte boundary.
  uint8_t* ScratchRow(int worker);
  static constexpr size_t kScratchAlign = 64;
  // Demosaic and colour of output rows y0..y1-1 on one worker, border columns filled;
  // border rows are filled by FillBorderRows once every row is done.
  void ColourRows(const Plan& plan, ImgpSSE& engine, const uint8_t* raw, uint8_t* dst, int width,
                  int y0, int y1, int worker, int height);
  static void FillBorderRows(const Plan& plan, uint8_t* dst, int width, int height);
  void ColourBands(const Plan& plan, ImgpSSE& engine, const uint8_t* raw, uint8_t* dst, int width,
                   int height);
  // Row ranges of a whole-frame step, two-row aligned, one task each.
  template <typename Fn>
  void ForRowRanges(int height, Fn fn);

  WorkerPool pool_;
  std::vector<std::vector<uint8_t>> bandScratch_;  // one per worker, a row of B,G,R,0
};
