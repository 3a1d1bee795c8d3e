#include "app/imagetest/defects/pog_test.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace imagetest {

void PogTest::ReduceBlocks(const uint8_t* plane, int width, int height, int block, std::vector<uint8_t>& out,
                           int& outWidth, int& outHeight) {
  outWidth = width / block;
  outHeight = height / block;
  out.resize(static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight));
  if (outWidth <= 0 || outHeight <= 0) return;
  // Column sums of each band of `block` rows, then each block's sum from its columns. The
  // mean of a block is its sum divided by the cell count, truncated: the integer quotient
  // (the same as the double quotient truncated, for any block a frame can hold).
  std::vector<uint32_t>& cols = reduceColumns_;
  cols.resize(static_cast<size_t>(outWidth) * static_cast<size_t>(block));
  const uint32_t cells = static_cast<uint32_t>(block) * static_cast<uint32_t>(block);
  const size_t used = cols.size();
  for (int by = 0; by < outHeight; ++by) {
    const uint8_t* band = plane + static_cast<size_t>(by) * block * static_cast<size_t>(width);
    std::fill(cols.begin(), cols.end(), 0u);
    for (int r = 0; r < block; ++r) {
      const uint8_t* row = band + static_cast<size_t>(r) * static_cast<size_t>(width);
      for (size_t x = 0; x < used; ++x) cols[x] += row[x];
    }
    uint8_t* o = out.data() + static_cast<size_t>(by) * outWidth;
    for (int bx = 0; bx < outWidth; ++bx) {
      const uint32_t* c = cols.data() + static_cast<size_t>(bx) * block;
      uint32_t sum = 0;
      for (int k = 0; k < block; ++k) sum += c[k];
      o[bx] = static_cast<uint8_t>(sum / cells);
    }
  }
}

const char* PogTest::CheckClass(const PogClassParams& p, int width, int height) {
  if (p.POG_iZoomRate < 1) return "POG: POG_iZoomRate must be 1 or more";
  const int z = p.POG_iZoomRate;
  if (width / z < 1 || height / z < 1) return "POG: POG_iZoomRate leaves no reduced plane";
  const int a = p.POG_iSizeA / z, b = p.POG_iSizeB / z;
  if (p.POG_iSizeA < 0 || a < 0 || b <= a)
    return "POG: windows must satisfy 0 <= POG_iSizeA / z < POG_iSizeB / z";
  if (!std::isfinite(p.POG_Thres) || !std::isfinite(p.POG_ThresFilter)) return "POG: thresholds must be numbers";
  return nullptr;
}

int PogTest::RunClass(const uint8_t* plane, int width, int height, const PogClassParams& p) {
  const int z = p.POG_iZoomRate;
  int w = width, h = height;
  const uint8_t* work = plane;
  if (z >= 2) {
    // Classes of one zoom share the reduced plane.
    if (reducedZoom_ != z) {
      ReduceBlocks(plane, width, height, z, reduced_, reducedWidth_, reducedHeight_);
      reducedZoom_ = z;
    }
    w = reducedWidth_;
    h = reducedHeight_;
    work = reduced_.data();
  }
  const int a = p.POG_iSizeA / z, b = p.POG_iSizeB / z;
  contrast_.Make(work, w, h, a, b, true, p.POG_Thres);
  const int64_t zz = static_cast<int64_t>(z) * z;
  tracer_.Begin(contrast_);
  int64_t traced = 0;
  int kept = 0;
  while (tracer_.Next(traced)) {
    // The area in frame pixels decides first: a blob below POG_iNum is never kept.
    const int32_t area = static_cast<int32_t>(std::min<int64_t>(traced * zz, INT32_MAX));
    if (area < p.POG_iNum) continue;
    const ::PogBlob r = tracer_.PogRecord();
    PogBlob o;
    o.x = r.x * z;
    o.y = r.y * z;
    o.area = area;
    o.level = r.level;
    // The tracer's box: smallest row, largest row, smallest column, largest column.
    o.minY = r.box[0] * z;
    o.maxY = r.box[1] * z;
    o.minX = r.box[2] * z;
    o.maxX = r.box[3] * z;
    o.shapeDifference = r.aspectRatio;
    o.fillRatioCentroid = r.fillRatioCentroid;
    o.fillRatioBoxCentre = r.fillRatioBoxCentre;
    // A ratio that is not a number is not above the limit.
    const bool shapeOk = !(o.shapeDifference > kRatioLimit) && !(o.fillRatioCentroid > kRatioLimit) &&
                         !(o.fillRatioBoxCentre > kRatioLimit);
    if (o.level >= p.POG_ThresFilter && shapeOk) {
      kept_.push_back(o);
      ++kept;
    }
    if (static_cast<size_t>(kept) > kKeepLimit) break;
  }
  return kept;
}

bool PogTest::RunOnPlane(const uint8_t* plane, int width, int height, const PogParams& params,
                         std::array<int, 3>& classKept, const char** error) {
  kept_.clear();
  classKept.fill(0);
  if (plane == nullptr || width <= 0 || height <= 0 || width > kMaxPlaneSide || height > kMaxPlaneSide) {
    if (error) *error = "POG: plane missing or larger than 32767 a side";
    return false;
  }
  const PogClassParams* classes[3] = {&params.SIR_POG, &params.MIR_POG, &params.BIR_POG};
  // Every enabled class is checked before any is searched, so a bad setting never leaves
  // a partial total that reads as a pass.
  for (const PogClassParams* c : classes) {
    if (!c->POG_bTestEn) continue;
    if (const char* why = CheckClass(*c, width, height)) {
      if (error) *error = why;
      return false;
    }
  }
  reducedZoom_ = 0;
  for (int k = 0; k < 3; ++k)
    if (classes[k]->POG_bTestEn) classKept[k] = RunClass(plane, width, height, *classes[k]);
  return true;
}

PogResult PogTest::Run(const YuvFrame& frame, const PogParams& params) {
  PogResult r;
  bool ok = false;
  if (!frame.Valid()) {
    kept_.clear();
    r.error = "POG: no frame or frame larger than 32767 a side";
  } else {
    plane_.resize(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
    ExtractBytePlane(frame.data, plane_.data(), frame.width, frame.height, LumaPlaneMode(frame.order));
    ok = RunOnPlane(plane_.data(), frame.width, frame.height, params, r.classKept, &r.error);
  }
  r.total = r.classKept[0] + r.classKept[1] + r.classKept[2];
  r.verdict = (!ok || r.total != 0) ? kNg : kPass;
  r.lines.Add(0, "total=%d", r.total);
  return r;
}

}  // namespace imagetest
