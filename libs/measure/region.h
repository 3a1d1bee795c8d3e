// Threshold offsets by image region, shared by the two particle searches.
#pragma once
#include "ZqFunc.h"

namespace zqfunc {

enum class Region { kNone, kCorner, kEdge, kCentre };

// The region the point (x, y) of a width x height image lies in, tested corner,
// edge, centre in that order.
Region RegionOf(double x, double y, int width, int height, const RegionOffsets& regions);

// The offset of a region (0 for none).
double RegionOffset(Region region, const RegionOffsets& regions);

// `threshold` raised by the offset of the region (x, y) lies in; unchanged when
// all three offsets are 0.
double RegionThresholdOffset(int x, int y, int width, int height, double threshold,
                             const RegionOffsets& regions);

}  // namespace zqfunc
