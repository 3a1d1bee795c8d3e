// PictureScaler: shrinks a B, G, R frame to the size of the picture that shows it, on the
// display thread, so that the window only blits a picture-sized image. Each output pixel
// is the mean of up to 4 x 4 samples spread evenly over the source block it covers (a
// box filter that reads a fixed number of pixels however large the frame). The output is
// always upright and rows packed. The tables and the output buffer are kept between
// frames and rebuilt only when a size changes; no allocation happens per frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class PictureScaler {
 public:
  // The size a `srcW` x `srcH` frame is shown at in a `boxW` x `boxH` picture: scaled down
  // to fit with its aspect ratio kept, never enlarged (the window enlarges a small frame
  // itself). Returns false when the frame is shown as it is.
  static bool FitSize(int srcW, int srcH, int boxW, int boxH, int* outW, int* outH);
  // The size a `srcW` x `srcH` frame is stretched to in a `boxW` x `boxH` picture that the
  // window laid out for the display size: the picture's size, each side at most the
  // frame's (the window enlarges what is smaller). False when the frame is shown as it is.
  static bool StretchSize(int srcW, int srcH, int boxW, int boxH, int* outW, int* outH);

  // Scales `src` (rows packed; the last row first when bottomUp) to `outW` x `outH`.
  // Returns the upright output, valid until the next call.
  const uint8_t* Scale(const uint8_t* src, int srcW, int srcH, bool bottomUp, int outW, int outH);

 private:
  void Rebuild(int srcW, int srcH, int outW, int outH);

  static constexpr int kMaxTaps = 4;
  int m_nSrcW = 0, m_nSrcH = 0, m_nOutW = 0, m_nOutH = 0;
  int m_nTapsX = 1, m_nTapsY = 1;
  uint32_t m_nScale = 0;                // 65536 / (taps x * taps y), fixed point
  std::vector<uint32_t> m_ColOffsets;   // per output column: byte offsets of its taps
  std::vector<int> m_RowIndex;          // per output row: source rows of its taps
  std::vector<uint8_t> m_Out;
};
