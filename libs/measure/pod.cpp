// Particle search on dark, evenly lit images.
#include <vector>

#include "ZqFunc.h"
#include "blob/zqblob.h"
#include "region.h"

namespace zqfunc {
namespace {

// The size test follows the push, so a filter can keep kKeepLimit + 1 blobs, and GetPOD writes all
// of them into `blobs`.
constexpr size_t kKeepLimit = 50;  // the filter stops once more than this are kept

// Buffers of one search: `mo` first holds the small-window means, then the contrast map, which is
// swapped into `map`.
struct PodWork {
  std::vector<float> mo, mt, scratch, map;
  std::vector<PodBlob> all;
  zqblob::BlobTracer tracer;
};

// Strict mode needs the area and the region-adjusted level `adj`. Otherwise a blob passes on the
// unadjusted level threshold, or as a near miss. A near miss needs area x level above (minArea +
// 2)(adj + 2), a level above adj and an area of at least minArea - 2. Example: minArea 10, adj 5,
// area 8, level 11 gives 88 > 84, so it is kept.
bool KeepPodBlob(const PodBlob& b, int width, int height, const PodParams& p,
                 const RegionOffsets& r) {
  const double adj = r.regionEnable
                         ? RegionThresholdOffset(b.x, b.y, width, height, p.levelThreshold, r)
                         : p.levelThreshold;
  const int64_t minArea = p.minArea;
  if (p.strict) return b.area >= minArea && b.level >= adj;
  if (b.area >= minArea && b.level >= p.levelThreshold) return true;
  const float weight = static_cast<float>(b.area) * b.level;
  return weight > (static_cast<double>(minArea) + 2.0) * (adj + 2.0) && b.level > adj &&
         b.area > minArea - 3;
}

// Blobs are tested in tracing order, so the first ones traced win the limited places.
void FilterPodBlobs(const std::vector<PodBlob>& all, int width, int height, const PodParams& p,
                    const RegionOffsets& r, std::vector<PodBlob>& kept) {
  kept.clear();
  if (!p.enable) return;
  for (const PodBlob& b : all) {
    if (KeepPodBlob(b, width, height, p, r)) kept.push_back(b);
    if (kept.size() > kKeepLimit) break;
  }
}

// Box means, contrast map, trace and filter; false when the tracer refuses the size.
bool PodPipeline(const uint8_t* image, int width, int height, const PodParams& p,
                 const RegionOffsets& r, PodWork& work, std::vector<PodBlob>& kept) {
  // Both calls share `work.scratch`, so the second reuses the first one's buffers.
  zqblob::BoxMeanFilter(image, width, height, p.smallWindow, work.mo, work.scratch);
  zqblob::BoxMeanFilter(image, width, height, p.largeWindow, work.mt, work.scratch);
  // The map takes the small-window means' place.
  zqblob::RingContrastMap(work.mo, work.mt, p.smallWindow, p.largeWindow, p.absolute != 0,
                          p.contrastThreshold, work.mo);
  work.map.swap(work.mo);
  std::vector<float>().swap(work.mt);  // not needed any more: keep the peak low
  std::vector<float>().swap(work.scratch);
  work.all.clear();
  // The tracer zeroes `work.map` as it traces.
  if (!work.tracer.CollectPodBlobs(work.map, width, height, work.all)) return false;
  FilterPodBlobs(work.all, width, height, p, r, kept);
  return true;
}

}  // namespace
}  // namespace zqfunc

extern "C" ZQFUNC_API int32_t GetPOD(PodBlob* blobs, int32_t* count, PodParams params,
                                     const uint8_t* image, int32_t width, int32_t height,
                                     RegionOffsets regions, int32_t devId) {
  (void)devId;
  const int check = zqfunc::CheckBlobSearch(blobs, count, image, width, height, params.enable);
  // A result at or below zero is returned as it stands; only a positive one goes on to the search.
  if (check <= 0) return check;
  try {
    zqfunc::PodWork work;
    std::vector<PodBlob> kept;
    // False comes from a map side above the tracer's limit.
    if (!zqfunc::PodPipeline(image, width, height, params, regions, work, kept)) return -1;
    for (size_t i = 0; i < kept.size(); ++i) {
      PodBlob& out = blobs[i];
      out.x = kept[i].x;
      out.y = kept[i].y;
      out.area = kept[i].area;
      out.level = kept[i].level;
      out.boundary = kept[i].boundary;
      out.aspect = kept[i].aspect;
    }
    *count = static_cast<int32_t>(kept.size());
    return 0;
  } catch (...) {
    *count = 0;
    return -1;
  }
}
