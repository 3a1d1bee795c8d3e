// PreviewBinner: turns a raw Bayer frame straight into the B, G, R picture the live view
// shows, at the picture's own size, in one pass: each output pixel is the mean over its
// whole footprint of each colour plane, the plane read between its sites by linear
// interpolation (as a bilinear demosaic reads it). Every colour of a pixel is thereby
// centred on the same spot, so a neutral chart stays neutral however fine its bars, and
// the result is what a whole-frame conversion scaled down by area averaging shows,
// without converting the whole frame.
//
// The weights are separable: a vertical pass sums the weighted source rows of each row
// parity into two accumulator rows (vectorised, on the packed bytes as they come), a
// horizontal pass takes each colour's weighted sites from them. Formats: 8-bit raw (1, 12),
// MIPI 10-bit (0, 6) and MIPI 12-bit (7); the 8 high bits of each sample are used, as the
// image pipeline uses them. Tables, accumulators and output are kept between frames and
// rebuilt only when a size changes: nothing is allocated per frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class PreviewBinner {
 public:
  // Whether frames of this sensor format and width can be binned.
  static bool Supports(int format, int width);
  // Bytes of a `w` x `h` frame of the format (0 when unsupported).
  static size_t FrameBytes(int format, int w, int h);

  // Bins `src` (`w` x `h`, colour order `order`: 0 RG/GB, 1 GR/BG, 2 GB/RG, 3 BG/GR) into an
  // upright `outW` x `outH` B, G, R picture, rows packed. Null on a size or format it cannot
  // bin (the output must not be larger than the frame). The caller may change the picture
  // in place; it is valid until the next call.
  uint8_t* Bin(const uint8_t* src, int format, int order, int w, int h, int outW, int outH);

 private:
  // Taps of one output index on one axis and one site parity: `count` sites from `first`
  // (a sample index of that parity, stepping by 2) and their weights, summing to 256.
  static constexpr int kMaxTaps = 8;
  struct Taps {
    int first = 0, count = 0;
    uint16_t weight[kMaxTaps] = {};
  };
  static void BuildAxis(int src, int out, std::vector<Taps>* parity0, std::vector<Taps>* parity1);
  void Rebuild(int format, int w, int h, int outW, int outH);
  void VerticalPass(const uint8_t* src, const Taps& taps, size_t rowBytes, size_t stride, uint16_t* acc) const;

  int m_nFormat = -1, m_nW = 0, m_nH = 0, m_nOutW = 0, m_nOutH = 0;
  std::vector<Taps> m_Rows[2];          // per output row: the source rows of each parity
  std::vector<uint32_t> m_ColBytes[2];  // per output column: kMaxTaps byte offsets of each parity
  std::vector<uint16_t> m_ColWeights[2];
  int m_nColTaps = 0;                   // taps per column (the most any column has), both parities
  std::vector<uint16_t> m_Acc[2];       // accumulated packed rows of each row parity
  std::vector<uint8_t> m_Out;
};
