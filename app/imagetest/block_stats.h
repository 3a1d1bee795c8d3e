// Statistics of one measurement block of the engine's frame, shared by the colour,
// grey-scale, SNR, shading and dead/wound tests. A block is given by its centre and size
// and placed with ClampBlock, then aligned to whole pixel pairs.
#pragma once
#include <cstdint>

#include "app/imagetest/yuv_frame.h"

// Mean (Y, Cb, Cr) of the block; false when it cannot be measured (no placement, or no
// whole pixel pair left after the alignment).
bool BlockMeanYCbCr(const YuvFrame& f, int cx, int cy, int w, int h, uint8_t out[3]);
// Luma standard deviation of the block, truncated; -1 when it cannot be measured.
int BlockStdDev(const YuvFrame& f, int cx, int cy, int w, int h);
