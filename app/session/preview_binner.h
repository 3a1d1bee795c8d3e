// PreviewBinner: turns a raw Bayer frame straight into the B, G, R picture the live view
// shows, at the picture's own size, in one pass: each output pixel is the mean over its
// whole footprint of each colour plane, the plane read between its sites by linear
// interpolation (as a bilinear demosaic reads it). Every colour of a pixel is thereby
// centred on the same spot, so a neutral chart stays neutral however fine its bars, and
// the result is what a whole-frame conversion scaled down by area averaging shows,
// without converting the whole frame.
//
// The weights are separable. Each source row a picture row needs is first split into its
// even and odd samples (8 high bits each, as the image pipeline uses them; kept for the
// next picture rows that need it); a vertical pass sums the weighted rows of each row
// parity into two accumulator rows; a horizontal pass takes each colour's consecutive
// sites from them with one multiply-add per colour. Formats: 8-bit raw (1, 12), MIPI
// 10-bit (0, 6) and MIPI 12-bit (7). Tables, rows and output are kept between frames and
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
  // (a sample index of that parity, stepping by 2) and their weights, summing to 128.
  static constexpr int kMaxTaps = 8;
  static constexpr int kRowSlots = 32;  // split source rows kept (more than a picture row spans)
  struct Taps {
    int first = 0, count = 0;
    int16_t weight[kMaxTaps] = {};
  };
  static void BuildAxis(int src, int out, std::vector<Taps>* parity0, std::vector<Taps>* parity1);
  void Rebuild(int format, int w, int h, int outW, int outH);
  // Source row `y` split into its even samples, then its odd ones (w bytes).
  const uint8_t* SplitRow(const uint8_t* src, int y);
  void VerticalPass(const uint8_t* src, const Taps& taps, uint16_t* acc);

  int m_nFormat = -1, m_nW = 0, m_nH = 0, m_nOutW = 0, m_nOutH = 0;
  size_t m_nRowBytes = 0;
  std::vector<Taps> m_Rows[2];          // per output row: the source rows of each parity
  std::vector<int32_t> m_ColFirst[2];   // per output column: its first site in the split row, each parity
  std::vector<int16_t> m_ColWeights[2];  // per output column: kMaxTaps weights, each parity
  std::vector<uint8_t> m_Split;         // kRowSlots split rows
  int m_SlotRow[kRowSlots] = {};        // the source row each slot holds (-1: none)
  std::vector<uint16_t> m_Acc[2];       // accumulated split rows of each row parity
  std::vector<uint8_t> m_Out;
};
