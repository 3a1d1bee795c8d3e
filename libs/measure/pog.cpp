// Particle search on grey, evenly lit images, on a block-averaged copy.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ZqFunc.h"
#include "blob/zqblob.h"
#include "region.h"

namespace zqfunc {
namespace {

constexpr size_t kKeepLimit = 50;  // the filter stops once more than this are kept

struct PogWork {
  std::vector<uint8_t> plane;
  std::vector<float> mo, mt, scratch, map;
  std::vector<PogBlob> all;
  zqblob::BlobTracer tracer;
};

// A dark shading band near one edge: pixels strictly inside the rectangle get
// the band's own contrast added to the map threshold.
struct ShadingBand {
  bool found = false;
  double threshold = 0.0;
  int left = 0, right = 0, top = 0, bottom = 0;

  bool Holds(int col, int row) const {
    return found && top < row && row < bottom && left < col && col < right;
  }
};

struct BandSearch {
  bool found = false;
  int position = 0;       // index of the darkest strip, from the first searched line
  double contrast = 0.0;  // percent
};

// Darkest bw-wide strip among the lines first .. first + span - 1, given the sum
// of each line (column or row) and the length of a line.
BandSearch FindShadingBand(const std::vector<uint64_t>& lineSums, int lineLength, int first,
                           int span, int bw, double contrastThreshold) {
  BandSearch s;
  const int positions = span - bw;
  if (bw < 1 || positions < 1 || lineLength < 1) return s;
  uint64_t regionSum = 0;
  for (int i = first; i < first + span; ++i) regionSum += lineSums[i];
  const double regionMean =
      static_cast<double>(regionSum) / (static_cast<double>(span) * lineLength);
  const double stripCells = static_cast<double>(bw) * lineLength;
  double smallest = 1024.0;
  uint64_t strip = 0;
  for (int i = first; i < first + bw; ++i) strip += lineSums[i];
  for (int i = 0; i < positions; ++i) {
    if (i > 0) strip = strip + lineSums[first + i + bw - 1] - lineSums[first + i - 1];
    const double mean = static_cast<double>(strip) / stripCells;
    if (mean < smallest) {
      smallest = mean;
      s.position = i;
    }
  }
  s.contrast = (1.0 - smallest / regionMean) * 100.0;
  s.found = s.contrast > contrastThreshold;
  return s;
}

// The four bands, in the order left, right, top, bottom.
void FindShadingBands(const std::vector<uint8_t>& plane, int w, int h, int bw,
                      double contrastThreshold, ShadingBand bands[4]) {
  std::vector<uint64_t> colSums(static_cast<size_t>(w), 0), rowSums(static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = plane.data() + static_cast<size_t>(y) * w;
    uint64_t s = 0;
    for (int x = 0; x < w; ++x) {
      colSums[x] += row[x];
      s += row[x];
    }
    rowSums[y] = s;
  }
  const int leftSpan = static_cast<int>(0.2 * w);
  const int rightFirst = static_cast<int>(0.8 * w);
  const int topSpan = static_cast<int>(0.2 * h);
  const int bottomFirst = static_cast<int>(0.8 * h);

  auto columnBand = [&](int first, int span, int before, int after, ShadingBand& band) {
    const BandSearch s = FindShadingBand(colSums, h, first, span, bw, contrastThreshold);
    if (!s.found) return;
    const int l = s.position + bw / 2 + first;
    band.found = true;
    band.threshold = s.contrast + contrastThreshold;
    band.left = std::clamp(l - before * bw, 0, w);
    band.right = std::clamp(l + after * bw, 0, w);
    band.top = 0;
    band.bottom = h;
  };
  auto rowBand = [&](int first, int span, ShadingBand& band) {
    const BandSearch s = FindShadingBand(rowSums, w, first, span, bw, contrastThreshold);
    if (!s.found) return;
    const int c = first + s.position + bw / 2;
    band.found = true;
    band.threshold = s.contrast + contrastThreshold;
    band.left = 0;
    band.right = w;
    band.top = std::max(0, c - 4 * bw);
    band.bottom = std::min(h, c + 4 * bw);
  };
  columnBand(0, leftSpan, 4, 3, bands[0]);
  columnBand(rightFirst, w - rightFirst, 3, 4, bands[1]);
  rowBand(0, topSpan, bands[2]);
  rowBand(bottomFirst, h - bottomFirst, bands[3]);
}

// Contrast map of the work plane, with the shading bands' thresholds when asked.
void PogContrastMap(const PogParams& p, int small, int large, int w, int h, PogWork& work) {
  zqblob::BoxMeanFilter(work.plane.data(), w, h, small, work.mo, work.scratch);
  zqblob::BoxMeanFilter(work.plane.data(), w, h, large, work.mt, work.scratch);
  ShadingBand bands[4];
  if (p.edgeCompensation) FindShadingBands(work.plane, w, h, small / 2, p.contrastThreshold, bands);
  work.map.resize(static_cast<size_t>(w) * h);
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      const size_t k = static_cast<size_t>(i) * w + j;
      double threshold = p.contrastThreshold;
      for (const ShadingBand& band : bands) {
        if (band.Holds(j, i)) {
          threshold = band.threshold;
          break;
        }
      }
      const double f = zqblob::RingContrast(work.mo[k], work.mt[k], small, large, p.absolute != 0);
      work.map[k] = zqblob::MapValue(f, threshold);
    }
  }
}

// Lowers every map value by the offset of the region its pixel lies in, floored
// at 0; pixels outside every region keep their value.
void SubtractRegionThreshold(std::vector<float>& map, int w, int h, const RegionOffsets& r) {
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      const Region region = RegionOf(j, i, w, h, r);
      if (region == Region::kNone) continue;
      float& v = map[static_cast<size_t>(i) * w + j];
      const double lowered = static_cast<double>(v) - RegionOffset(region, r);
      const float f = lowered > 0.0 ? static_cast<float>(lowered) : 0.0f;
      v = std::isfinite(f) ? f : 0.0f;
    }
  }
}

int32_t Scaled(int64_t v, int64_t factor) {
  const int64_t s = v * factor;
  return static_cast<int32_t>(std::clamp<int64_t>(s, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Down-sampling, contrast map, band compensation, region subtraction, trace and
// scaling back to image pixels; false when the tracer refuses the size.
bool PogPipeline(const uint8_t* image, int width, int height, const PogParams& p,
                 const RegionOffsets& r, PogWork& work) {
  const int block = std::max(1, p.blockSize);
  int w = 0, h = 0;
  zqblob::DownsampleBlocks(image, width, height, block, work.plane, w, h);
  work.all.clear();
  if (w <= 0 || h <= 0) return true;
  PogContrastMap(p, p.smallWindow / block, p.largeWindow / block, w, h, work);
  SubtractRegionThreshold(work.map, w, h, r);
  if (!work.tracer.CollectPogBlobs(work.map, w, h, work.all)) return false;
  const int64_t b = block;
  for (PogBlob& blob : work.all) {
    blob.area = Scaled(blob.area, b * b);
    blob.x = Scaled(blob.x, b);
    blob.y = Scaled(blob.y, b);
    for (int32_t& v : blob.box) v = Scaled(v, b);
  }
  return true;
}

bool KeepPogBlob(const PogBlob& b, const PogParams& p) {
  const int64_t minArea = p.minArea;
  const double level = p.levelThreshold;
  if (p.relaxed == 1) {
    if (b.area >= minArea && b.level >= level) return true;
    const float weight = static_cast<float>(b.area) * b.level;
    return weight > (static_cast<double>(minArea) + 2.0) * (level + 2.0) && b.level > level &&
           b.area > minArea - 3;
  }
  // A ratio that is not a number does not fail its limit.
  return b.area >= minArea && b.level >= level && !(b.aspectRatio > p.aspectLimit) &&
         !(b.fillRatioCentroid > p.fillLimit) && !(b.fillRatioBoxCentre > p.fillLimit);
}

void FilterPogBlobs(const std::vector<PogBlob>& all, const PogParams& p,
                    std::vector<PogBlob>& kept) {
  kept.clear();
  if (!p.enable) return;
  for (const PogBlob& b : all) {
    if (KeepPogBlob(b, p)) kept.push_back(b);
    if (kept.size() > kKeepLimit) break;
  }
}

}  // namespace
}  // namespace zqfunc

extern "C" ZQFUNC_API int32_t GetPOG(PogBlob* blobs, int32_t* count, PogParams params,
                                     const uint8_t* image, int32_t width, int32_t height,
                                     RegionOffsets regions, int32_t devId) {
  (void)devId;
  const int check = zqfunc::CheckBlobSearch(blobs, count, image, width, height, params.enable);
  if (check <= 0) return check;
  try {
    zqfunc::PogWork work;
    std::vector<PogBlob> kept;
    if (!zqfunc::PogPipeline(image, width, height, params, regions, work)) return -1;
    zqfunc::FilterPogBlobs(work.all, params, kept);
    for (size_t i = 0; i < kept.size(); ++i) {
      PogBlob& out = blobs[i];
      out.x = kept[i].x;
      out.y = kept[i].y;
      out.area = kept[i].area;
      out.level = kept[i].level;
      out.aspectRatio = kept[i].aspectRatio;
      out.fillRatioCentroid = kept[i].fillRatioCentroid;
      out.fillRatioBoxCentre = kept[i].fillRatioBoxCentre;
    }
    *count = static_cast<int32_t>(kept.size());
    return 0;
  } catch (...) {
    *count = 0;
    return -1;
  }
}
