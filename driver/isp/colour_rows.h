// The colour back end of the band pipeline in one pass over a row: B, G, R, x pixels
// through the colour matrix (8.8 fixed point, each sum shifted right by 8 and limited
// to 0..255, exactly as ImgpSSE::ApplyMatrixRgb32), the tone table, and packed to
// B, G, R bytes. A vector form for each processor level, chosen at run time; every
// level gives the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>

enum class VectorLevel : int {
  kBaseline = 0,  // SSE2 and plain code: any x86-64 processor
  kAvx2 = 1,
  kAvx512 = 2,  // AVX-512 F, BW and VBMI
};

// What this processor runs, capped by CapVectorLevel.
VectorLevel ActiveVectorLevel();
// Caps the level used from now on (tests run every form on one machine); returns the
// previous cap. Levels above what the processor has are never used.
VectorLevel CapVectorLevel(VectorLevel cap);

struct ColourRowPlan {
  bool matrix = false;
  int16_t coef[9] = {};         // the matrix in 8.8 fixed point (MatrixToFixed)
  const uint8_t* lut = nullptr;  // tone table, or null
};

// Row-major float matrix to the fixed-point coefficients the matrix step uses.
void MatrixToFixed(const float* m, int16_t* coef);

// pixels B, G, R, x pixels of in to pixels B, G, R bytes of out. Some forms write out
// with streaming stores, which other threads are sure to see only after a store fence:
// the call ends with one unless `fence` is false, for a caller that colours many rows
// and calls FenceStreamedStores once after them, before its output is read or handed on
// (a fence waits for the streamed lines to leave, and the row after it would wait too).
void ColourRowToRgb24(const ColourRowPlan& plan, const uint8_t* in, uint8_t* out, size_t pixels, bool fence = true);
void FenceStreamedStores();
