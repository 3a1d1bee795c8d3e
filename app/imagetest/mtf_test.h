// The MTF test: the contrast of up to 20 blocks of an MTF chart, smoothed with the last
// run's raw values and judged against two limits per block. BlockMTF also serves the
// chart detection.
#pragma once
#include <cstdint>

#include "app/imagetest/test_params.h"
#include "app/imagetest/test_results.h"
#include "app/imagetest/yuv_frame.h"

// The 3 x 3 composite frame of the grid play mode: windows of aw x ah cut from the sensor
// window at (ox, oy) with gaps gx, gy, put side by side without gaps. sw x sh is the sensor
// window the block positions are given on; sw 0 (or the frame's width) means no composite.
struct CompositeLayout {
  int sw = 0, sh = 0, ox = 0, oy = 0, aw = 0, ah = 0, gx = 0, gy = 0;
};

// MTF of the block centred at (cx, cy) in percent, 0.0 when it cannot be measured: a mean
// luma outside 16..235, no bright or no dark values, a block that does not fit. A noiseless
// two-level block has no value strictly inside either class and reads 0.0 too.
float BlockMTF(const YuvFrame& f, int cx, int cy, int w, int h);

// 4 NG when an enabled block is below its limit2, else 3 OK2 when one is below its
// limit, else 2 OK1 (also with no block enabled).
uint8_t JudgeMTF(const float values[20], const MtfBlockParams blocks[20]);

// A point on the sensor window to the composite frame (per axis: origin, window, gap,
// block size).
int MapAxisToLayout(int v, int origin, int window, int gap, int block);
void MapBlockToLayout(const CompositeLayout& l, int* x, int* y, int blockW, int blockH);

// Runs of the MTF test on one engine: the 20 histories (newest raw value first) live here.
class MtfTest {
 public:
  // Fills result strings 0..19 and 20..39, the MTF values and bytes; returns the verdict.
  // A block that does not fit the frame is not measured: it has no value (its lines have
  // dashes for numbers), its bit in mtfNotRun is set and its history is forgotten, so that
  // it is never smoothed with a raw value from before. When an enabled block is among
  // them the verdict cannot be made: `*refused` (when given) is set, with the reason.
  uint8_t Run(const YuvFrame& f, const CcmTestParams& p, const CompositeLayout& layout, int offX, int offY,
              TestResults& r, bool* refused = nullptr);
  // Every block's history is forgotten (a run in which the test measured nothing).
  void Forget();
  const float* History(int block) const { return m_History[block]; }

 private:
  float m_History[20][5] = {};
};
