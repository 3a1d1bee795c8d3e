// BGR24 to I420 (planar Y, then U and V at half width and half height) in one pass over
// the source, for the recorder: the display thread converts a frame while it copies it
// into a queue slot, so the frame is read once and the slot holds a third less.
//
// The formula is BT.601 in limited range (Y 16..235, U and V 16..240), in integers:
//   Y = ((66 R + 129 G + 25 B + 128) >> 8) + 16                          each pixel
//   U = ((-38 Rs - 74 Gs + 112 Bs + 512) >> 10) + 128                     each 2 x 2 block
//   V = ((112 Rs - 94 Gs - 18 Bs + 512) >> 10) + 128
// where Rs, Gs, Bs are the sums of the block's four pixels (chroma sited at the block's
// centre, as MPEG-2 and H.264 decoders assume by default). Every kernel gives the same
// bytes as the scalar one.
#pragma once
#include <cstdint>

enum class BgrToI420Kernel {
  kScalar,  // plain C++, the reference
  kSse2,    // every x86-64 processor
  kAvx2,    // chosen at run time where the processor has it
};

struct I420Planes {
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;
  uint8_t* v = nullptr;
  int strideY = 0, strideU = 0, strideV = 0;  // bytes a row
};

class BgrToI420 {
 public:
  // The fastest kernel this processor runs.
  static BgrToI420Kernel Best();
  static const char* Name(BgrToI420Kernel kernel);

  // Converts the top-left width x height pixels of `bgr` (rows `srcStride` bytes apart, B,
  // G, R bytes a pixel) into `dst`. A negative stride walks the rows upwards from `bgr`
  // (a bottom-up image read top row first: `bgr` points at its last row). Width and
  // height must be even and positive (false, nothing written, otherwise); a caller with
  // an odd frame passes the even part.
  static bool Convert(const uint8_t* bgr, int srcStride, int width, int height, const I420Planes& dst,
                      BgrToI420Kernel kernel = Best());
};
