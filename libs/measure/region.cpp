/*
 * Sorts a pixel into a corner, edge or centre band, where each band is set as a fraction of the
 * image size. It then turns that band into an offset added to a threshold, and checks the
 * arguments of a blob search before it runs. RegionThresholdOffset chains RegionOf and
 * RegionOffset, and CheckBlobSearch only returns a stop or go code.
 */
#include "region.h"

#include "blob/zqblob.h"

namespace zqfunc {

Region RegionOf(double x, double y, int width, int height, const RegionOffsets& r) {
  const double w = width;
  const double h = height;
  // A corner needs both coordinates in the outer bands: with width 100 and cornerFracX 0.1, x < 10
  // or x > 90 counts.
  const bool cornerX = x < w * r.cornerFracX || x > (1.0 - r.cornerFracX) * w;
  const bool cornerY = y < h * r.cornerFracY || y > (1.0 - r.cornerFracY) * h;
  if (cornerX && cornerY) return Region::kCorner;
  if (x < w * r.edgeFracX || x > (1.0 - r.edgeFracX) * w || y < h * r.edgeFracY ||
      y > (1.0 - r.edgeFracY) * h)
    return Region::kEdge;
  // The centre is an open band around the midpoint: with width 100 and centreFracX 0.2, it is 40 <
  // x < 60.
  if ((1.0 - r.centreFracX) * w * 0.5 < x && x < (1.0 + r.centreFracX) * w * 0.5 &&
      (1.0 - r.centreFracY) * h * 0.5 < y && y < (1.0 + r.centreFracY) * h * 0.5)
    return Region::kCentre;
  return Region::kNone;
}

double RegionOffset(Region region, const RegionOffsets& r) {
  switch (region) {
    case Region::kCorner: return r.cornerOffset;
    case Region::kEdge: return r.edgeOffset;
    case Region::kCentre: return r.centreOffset;
    case Region::kNone: break;
  }
  return 0.0;
}

double RegionThresholdOffset(int x, int y, int width, int height, double threshold,
                             const RegionOffsets& r) {
  // With all offsets zero, the region lookup is skipped.
  if (r.cornerOffset == 0.0 && r.edgeOffset == 0.0 && r.centreOffset == 0.0) return threshold;
  return threshold + RegionOffset(RegionOf(x, y, width, height, r), r);
}

int CheckBlobSearch(const void* blobs, int32_t* count, const uint8_t* image, int32_t width,
                    int32_t height, uint8_t enable) {
  // The count is cleared before any check, so every early return leaves it at 0.
  if (count) *count = 0;
  if (!blobs || !count) return -1;
  if (!image) return 0;
  if (width <= 0 || height <= 0 || width > zqblob::kMaxTraceSide ||
      height > zqblob::kMaxTraceSide)
    return -1;
  if (!enable) return 0;
  return 1;
}

}  // namespace zqfunc
