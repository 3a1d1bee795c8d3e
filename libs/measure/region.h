// Shared by the two particle searches: threshold offsets by image region and the
// checks both make before they look at the image.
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

// Clears *count where there is one, then: -1 for a missing result array or count or
// a size the tracer cannot take, 0 when there is nothing to search (no image, search
// disabled), 1 to go on with the search.
int CheckBlobSearch(const void* blobs, int32_t* count, const uint8_t* image, int32_t width,
                    int32_t height, uint8_t enable);

}  // namespace zqfunc
