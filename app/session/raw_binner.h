// RawBinner: shrinks a raw Bayer frame to a smaller raw frame of the same format and the
// same colour order, for a live picture that is much smaller than the sensor's frame. The
// display thread then runs the image pipeline on the small frame only, instead of
// converting every full frame and scaling the result down. Each 2 x 2 colour cell of the
// output is the mean of up to kMaxTaps x kMaxTaps cells spread evenly over the block of
// source cells it covers, each colour from its own samples. Formats: 8-bit raw (1, 12),
// MIPI 10-bit (0, 6: four samples in five bytes) and MIPI 12-bit (7: two in three), rows
// packed. Tables and output are kept between frames; nothing is allocated per frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class RawBinner {
 public:
  // Whether frames of this sensor format and width can be binned.
  static bool Supports(int format, int width);
  // The binned size for a `w` x `h` frame shown as a `picW` x `picH` picture: the frame
  // divided by the largest whole factor that keeps it at least as large as the picture on
  // both axes, rounded down to the format's group and to whole colour cells. False when
  // that factor is below 2 (the frame is converted as it is).
  static bool BinnedSize(int format, int w, int h, int picW, int picH, int* bw, int* bh);
  // Bytes of a `w` x `h` frame of the format (0 when unsupported).
  static size_t FrameBytes(int format, int w, int h);

  // Bins `src` (`w` x `h`) into `bw` x `bh` of the same format; null on a size or format
  // it cannot bin. The output is valid until the next call.
  const uint8_t* Bin(const uint8_t* src, int format, int w, int h, int bw, int bh);

 private:
  void Rebuild(int format, int w, int h, int bw, int bh);

  static constexpr int kMaxTaps = 2;
  struct Tap {
    uint32_t high;   // byte holding the sample's high bits
    uint32_t low;    // byte holding its low bits
    uint8_t shift;   // position of the low bits in that byte
  };
  int m_nFormat = -1, m_nW = 0, m_nH = 0, m_nBw = 0, m_nBh = 0;
  int m_nTapsX = 1, m_nTapsY = 1;
  int m_nLowBits = 0;           // 0 (8-bit), 2 (10-bit) or 4 (12-bit)
  uint32_t m_nScale = 0;        // 65536 / (taps x * taps y), fixed point
  std::vector<Tap> m_Cols;      // per output column: its taps in a source row
  std::vector<int> m_Rows;      // per output row: the source rows of its taps
  std::vector<uint8_t> m_Out;
};
