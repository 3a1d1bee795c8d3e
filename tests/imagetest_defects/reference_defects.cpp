/*
 * Defect searches on packed YUV 4:2:2 frames: dark blemishes, dead and wound pixels, AE/AWB
 * statistics, and the POD and POG particle searches. The blemish search walks a grid, reads a 16 x
 * 16 luma block at each point, moves the point to the block's darkest pixel, and judges it first
 * by contrast against the block's middle band and then by depth against its median. TestDeadWound
 * takes its reference luma from BlockMeanYCbCr. Pod and Pog copy the luma plane, box-filter it
 * with two window sizes, build a ring contrast map with zqblob, trace blobs and filter them.
 */
#include "reference_defects.h"

#include <algorithm>
#include <cmath>

#include "libs/measure/blob/zqblob.h"

namespace reference {
namespace {

using namespace imagetest;

constexpr int kBlock = 16;

// The midpoint is the mean of the values in the middle third of the range; for min 60 and max 240
// that band is 120..180. With no value in the band the midpoint falls back to the maximum. Bright
// values are counted only among those that are not dark.
ByteStatsResult ByteStatsRef(const uint8_t (&v)[256]) {
  int a = 0, b = 255;
  for (int i = 0; i < 256; ++i) {
    a = v[i] > a ? v[i] : a;
    b = v[i] < b ? v[i] : b;
  }
  ByteStatsResult s;
  s.max = a;
  s.min = b;
  const int lo = (a + 2 * b) / 3, hi = (b + 2 * a) / 3;
  int sum = 0, n = 0;
  for (int i = 0; i < 256; ++i) {
    const int in = (lo <= v[i]) & (v[i] <= hi);
    sum += in * v[i];
    n += in;
  }
  s.mid = n ? sum / n : a;
  const int darkLimit = (s.mid + 2 * b) / 3, brightLimit = (2 * a + s.mid) / 3;
  int dark = 0, bright = 0;
  for (int i = 0; i < 256; ++i) {
    const int d = v[i] <= darkLimit;
    dark += d;
    bright += (1 - d) & (v[i] >= brightLimit);
  }
  s.dark = static_cast<uint8_t>(dark);
  s.bright = static_cast<uint8_t>(bright);
  return s;
}

// The median is the upper one, s[128]. Dark counts the leading sorted values at or below a third
// of the way from min to median; bright counts only the upper half.
SortedStatsResult SortedStatsRef(const uint8_t (&v)[256]) {
  uint8_t s[256];
  std::copy(v, v + 256, s);
  std::sort(s, s + 256);
  SortedStatsResult r;
  r.max = s[255];
  r.med = s[128];
  r.min = s[0];
  int dark = 0;
  while (dark < 256 && s[dark] <= (r.med + 2 * r.min) / 3) ++dark;
  int bright = 0;
  for (int i = 128; i < 256; ++i) bright += s[i] >= (r.med + 2 * r.max) / 3;
  r.dark = static_cast<uint8_t>(dark);
  r.bright = static_cast<uint8_t>(bright);
  return r;
}

// Frames under 20 pixels on a side are refused. The block's placement comes from ClampBlock.
// Values are stored row-major. Point moves to the darkest pixel, and the strict < keeps the first
// one in raster order on ties.
bool ReadSpotBlockRef(const YuvFrame& frame, Point& point, uint8_t (&values)[256]) {
  if (!frame.Valid() || frame.width < kBlock + 4 || frame.height < kBlock + 4) return false;
  const Point c = ClampBlock(point, kBlock, kBlock, frame.width, frame.height);
  int darkest = 255;
  for (int r = 0; r < kBlock; ++r)
    for (int j = 0; j < kBlock; ++j) {
      const uint8_t v = frame.Luma(c.x + j, c.y + r);
      values[r * kBlock + j] = v;
      if (v < darkest) {
        darkest = v;
        point = Point{c.x + j, c.y + r};
      }
    }
  return true;
}

// Contrast is a percentage of the midpoint, e.g. midpoint 200 and min 100 give 50. A midpoint
// under 50 or a refused block gives 0. Size receives the block's dark count.
int SpotContrastRef(const YuvFrame& frame, Point& point, int& size) {
  uint8_t v[256];
  if (!ReadSpotBlockRef(frame, point, v)) return 0;
  const ByteStatsResult s = ByteStatsRef(v);
  if (s.mid < 50) return 0;
  size = s.dark;
  return (s.mid - s.min) * 100 / s.mid;
}

// Called after SpotContrastRef has moved point to the darkest pixel, so this read places the block
// around that pixel. Example: median 200 and min 180 give depth 10.
int SpotDepthRef(const YuvFrame& frame, Point& point, int& size) {
  uint8_t v[256];
  if (!ReadSpotBlockRef(frame, point, v)) return 0;
  const SortedStatsResult s = SortedStatsRef(v);
  if (s.med < 50) return 0;
  size = s.dark;
  return (s.med - s.min) * 100 / s.med;
}

}  // namespace

// Works on whole pixel pairs: x0 is rounded up to even and the width trimmed to even, e.g. x 3 and
// width 6 give x0 4 and n 4. Cb and Cr are each sampled on half of the pixels, so twice their sum
// over the pixel count gives their means.
bool BlockMeanYCbCr(const YuvFrame& frame, Point centre, int w, int h, YCbCr* out) {
  if (h <= 0 || w < 2 || !frame.Valid()) return false;
  const Point p = ClampBlock(centre, w, h, frame.width, frame.height);
  int x0 = p.x, y0 = p.y;
  int64_t x1 = static_cast<int64_t>(p.x) + w, y1 = static_cast<int64_t>(p.y) + h;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min<int64_t>(x1, frame.width);
  y1 = std::min<int64_t>(y1, frame.height);
  if (x0 & 1) ++x0;
  int64_t n = x1 - x0;
  if (n & 1) --n;
  const int64_t rows = y1 - y0;
  if (n <= 0 || rows <= 0) return false;
  // In each 2-byte pixel the chroma byte sits beside the luma byte, so flipping the low bit of the
  // luma offset gives its offset.
  const int chromaOff = frame.LumaOffset() ^ 1;
  const int lumaOff = frame.LumaOffset();
  uint64_t sy = 0, scb = 0, scr = 0;
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* row = frame.data + (static_cast<size_t>(y) * static_cast<size_t>(frame.width) +
                                       static_cast<size_t>(x0)) * 2;
    for (int64_t j = 0; j < n; ++j) {
      const uint8_t* px = row + j * 2;
      sy += px[lumaOff];
      // The parity of the column plus the byte order decides whether this pixel's chroma byte is
      // Cb or Cr.
      if (((j ^ frame.order) & 1) == 0)
        scb += px[chromaOff];
      else
        scr += px[chromaOff];
    }
  }
  const uint64_t count = static_cast<uint64_t>(rows) * static_cast<uint64_t>(n);
  out->y = static_cast<uint8_t>(sy / count);
  out->cb = static_cast<uint8_t>(2 * scb / count);
  out->cr = static_cast<uint8_t>(2 * scr / count);
  return true;
}

// The grid runs in steps of 8 inside a 10-pixel margin. Only points with contrast above 6 are
// looked at further. The size used is the dark count from the depth pass, which overwrites the
// contrast pass's value. A spot closer than 16 pixels (squared distance below 256) to an earlier
// one is dropped. The search stops once the list is full.
int FindBlemishes(const YuvFrame& frame, const BlemishParams& p, SpotList& spots) {
  spots.count = 0;
  if (!frame.Valid()) return 0;
  const int W = frame.width, H = frame.height;
  for (int y = 10; y < H - 10; y += 8) {
    for (int x = 10; x < W - 10; x += 8) {
      if (spots.count >= SpotList::kCapacity) return spots.count;
      Point pt{x, y};
      int size = 0;
      if (SpotContrastRef(frame, pt, size) <= 6) continue;
      const int depth = SpotDepthRef(frame, pt, size);
      const bool inA = InRegionA(pt.x, pt.y, W, H, p.WOI_Block_A_width, p.WOI_Block_A_height);
      const int depthLimit = inA ? p.Block_A_Black_Blemish_Depth : p.Block_B_Black_Blemish_Depth;
      const int sizeLimit = inA ? p.Block_A_Black_Blemish_Size : p.Block_B_Black_Blemish_Size;
      if (depth < depthLimit || size < sizeLimit) continue;
      bool near = false;
      for (int k = 0; k < spots.count && !near; ++k) {
        const int64_t dx = spots.spots[k].x - pt.x, dy = spots.spots[k].y - pt.y;
        near = dx * dx + dy * dy < 256;
      }
      if (near) continue;
      spots.spots[spots.count++] = SpotRecord{pt.x, pt.y, depth, size, inA ? 1 : 0};
    }
  }
  return spots.count;
}

// Only the low byte of each threshold is used. A pixel counts as dead when it is at least the dead
// threshold above the mean, otherwise as wound when it is at least the wound threshold above. The
// scan ends as soon as a count reaches twice its limit, e.g. the sixth pixel for a limit of 3.
// Records beyond the list capacity are counted but not stored.
DeadWoundResult TestDeadWound(const YuvFrame& frame, const DeadParams& p, const BlemishParams& region) {
  DeadWoundResult r;
  if (!frame.Valid() || frame.width <= 40 || frame.height <= 40) return r;
  const int W = frame.width, H = frame.height;
  YCbCr mean;
  if (!reference::BlockMeanYCbCr(frame, Point{20, 20}, W - 40, H - 40, &mean)) return r;
  r.meanLuma = mean.y;
  const int deadA = p.DeadA_Std & 0xFF, woundA = p.WoundA_Std & 0xFF;
  const int deadB = p.DeadB_Std & 0xFF, woundB = p.WoundB_Std & 0xFF;
  auto counted = [&](int x, int y, int d, int& count, int limit) {
    if (r.spots.count < SpotList::kCapacity) r.spots.spots[r.spots.count++] = SpotRecord{x, y, d, 0, 0};
    ++count;
    return static_cast<int64_t>(count) >= 2 * static_cast<int64_t>(limit);
  };
  bool stop = false;
  for (int y = 6; y < H - 6 && !stop; ++y) {
    for (int x = 8; x < W - 8; ++x) {
      const int d = frame.Luma(x, y) - r.meanLuma;
      const bool inA = InRegionA(x, y, W, H, region.WOI_Block_A_width, region.WOI_Block_A_height);
      const int dead = inA ? deadA : deadB, wound = inA ? woundA : woundB;
      if (d >= dead) {
        stop = inA ? counted(x, y, d, r.deadA, p.DeadA_Count) : counted(x, y, d, r.deadB, p.DeadB_Count);
      } else if (d >= wound) {
        stop = inA ? counted(x, y, d, r.woundA, p.WoundA_Count) : counted(x, y, d, r.woundB, p.WoundB_Count);
      }
      if (stop) break;
    }
  }
  r.stoppedEarly = stop;
  r.verdict = (r.deadA < p.DeadA_Count && r.woundA < p.WoundA_Count && r.deadB < p.DeadB_Count &&
               r.woundB < p.WoundB_Count)
                  ? kPass
                  : kNg;
  return r;
}

AeAwb TestAeAwb(const YuvFrame& frame, const AeAwbParams& p) {
  AeAwb r;
  if (!frame.Valid() || frame.width <= 16 || frame.height <= 12) return r;
  // For each byte order, the row gives the byte positions of Y0, Cb, Y1 and Cr within a 4-byte
  // pair.
  static constexpr int kPos[4][4] = {{0, 1, 2, 3}, {0, 3, 2, 1}, {1, 0, 3, 2}, {1, 2, 3, 0}};
  const int* pos = kPos[frame.order];
  const int W = frame.width, H = frame.height;
  uint64_t sy = 0, scb = 0, scr = 0;
  for (int y = 6; y < H - 6; ++y) {
    const uint8_t* row = frame.data + static_cast<size_t>(y) * static_cast<size_t>(W) * 2;
    for (int x = 8; x < W - 8 && x + 1 < W; x += 2) {
      const uint8_t* px = row + static_cast<size_t>(x) * 2;
      const uint8_t y0 = px[pos[0]], cb = px[pos[1]], y1 = px[pos[2]], cr = px[pos[3]];
      sy += y0 + y1;
      scb += cb;
      scr += cr;
      ++r.histogram[y0];
      ++r.histogram[y1];
      uint8_t& s = r.scatter[static_cast<size_t>(cr) * 256 + cb];
      if (s < AeAwbTest::kScatterCap) ++s;
    }
  }
  // The divisor is the number of pixels between the 8-column and 6-row margins. Chroma is doubled
  // because each pair carries one Cb and one Cr.
  const uint64_t n = static_cast<uint64_t>(W - 16) * static_cast<uint64_t>(H - 12);
  r.yAvr = static_cast<int>(sy / n);
  r.cbAvr = static_cast<int>(2 * scb / n);
  r.crAvr = static_cast<int>(2 * scr / n);
  // Bin 0 of the histogram is replaced by the mean luma.
  r.histogram[0] = static_cast<uint32_t>(r.yAvr);
  const int lo = p.AE_Low_Limit & 0xFF, hi = p.AE_High_Limit & 0xFF, awb = p.AWB_Limit & 0xFF;
  const int dcr = r.crAvr - 128, dcb = r.cbAvr - 128;
  // The distance of the mean chroma from neutral 128 is truncated to an integer, e.g. Cb 131 and
  // Cr 132 give sqrt(25) = 5.
  const int dist = static_cast<int>(std::sqrt(static_cast<double>(dcr * dcr + dcb * dcb)));
  r.verdict = (lo <= r.yAvr && r.yAvr <= hi && dist <= awb) ? kPass : kNg;
  return r;
}

namespace {

// Copies the luma plane row-major so the zqblob filters can read it without the interleaved
// chroma.
std::vector<uint8_t> LumaPlane(const YuvFrame& frame) {
  std::vector<uint8_t> plane(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) plane[static_cast<size_t>(y) * frame.width + x] = frame.Luma(x, y);
  return plane;
}

}  // namespace

// Returns -1 with kept empty on an invalid frame, on settings rejected by CheckParams, or when
// blob tracing fails. The break comes after the push, so up to one more than kKeepLimit blobs are
// kept.
int Pod(const YuvFrame& frame, const imagetest::PodParams& p, std::vector<PodBlob>& kept) {
  kept.clear();
  if (!frame.Valid() || PodTest::CheckParams(p) != nullptr) return -1;
  const std::vector<uint8_t> plane = LumaPlane(frame);
  std::vector<float> mo, mt, rows;
  zqblob::BoxMeanFilter(plane.data(), frame.width, frame.height, p.POD_iSizeA, mo, rows);
  zqblob::BoxMeanFilter(plane.data(), frame.width, frame.height, p.POD_iSizeB, mt, rows);
  std::vector<float> map;
  zqblob::RingContrastMap(mo, mt, p.POD_iSizeA, p.POD_iSizeB, p.POD_bWhithPixel != 0, p.POD_Thres, map);
  std::vector<PodBlob> raw;
  zqblob::BlobTracer tracer;
  if (!tracer.CollectPodBlobs(map, frame.width, frame.height, raw)) return -1;
  for (const PodBlob& b : raw) {
    if (KeepPodBlob(b, p)) kept.push_back(b);
    if (kept.size() > PodTest::kKeepLimit) break;
  }
  return static_cast<int>(kept.size());
}

// Every enabled class is checked before any work is done, so one bad class refuses the whole run
// with nothing kept. Disabled classes are skipped and add nothing.
bool Pog(const YuvFrame& frame, const imagetest::PogParams& params, std::vector<imagetest::PogBlob>& kept, std::array<int, 3>& classKept) {
  kept.clear();
  classKept.fill(0);
  if (!frame.Valid()) return false;
  const imagetest::PogClassParams* classes[3] = {&params.SIR_POG, &params.MIR_POG, &params.BIR_POG};
  for (const imagetest::PogClassParams* c : classes)
    if (c->POG_bTestEn && PogTest::CheckClass(*c, frame.width, frame.height) != nullptr) return false;
  const std::vector<uint8_t> plane = LumaPlane(frame);
  for (int k = 0; k < 3; ++k) {
    const imagetest::PogClassParams& p = *classes[k];
    if (!p.POG_bTestEn) continue;
    const int z = p.POG_iZoomRate;
    int w = frame.width, h = frame.height;
    std::vector<uint8_t> reduced;
    zqblob::DownsampleBlocks(plane.data(), frame.width, frame.height, z, reduced, w, h);
    // Windows shrink with the plane by integer division, e.g. 38 / 4 = 9.
    const int a = p.POG_iSizeA / z, b = p.POG_iSizeB / z;
    std::vector<float> mo, mt, rows, map;
    zqblob::BoxMeanFilter(reduced.data(), w, h, a, mo, rows);
    zqblob::BoxMeanFilter(reduced.data(), w, h, b, mt, rows);
    zqblob::RingContrastMap(mo, mt, a, b, true, p.POG_Thres, map);
    std::vector<::PogBlob> raw;
    zqblob::BlobTracer tracer;
    tracer.CollectPogBlobs(map, w, h, raw);
    int n = 0;
    for (const ::PogBlob& r : raw) {
      imagetest::PogBlob o;
      o.x = r.x * z;
      o.y = r.y * z;
      // Area is given back in frame pixels, z squared per reduced cell, and capped at INT32_MAX.
      o.area = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(r.area) * z * z, INT32_MAX));
      o.level = r.level;
      o.minY = r.box[0] * z;
      o.maxY = r.box[1] * z;
      o.minX = r.box[2] * z;
      o.maxX = r.box[3] * z;
      o.shapeDifference = r.aspectRatio;
      o.fillRatioCentroid = r.fillRatioCentroid;
      o.fillRatioBoxCentre = r.fillRatioBoxCentre;
      // The negated comparisons let NaN ratios through, so a single-cell blob with no defined
      // shape is judged by its area and level alone.
      const bool shapeOk = !(o.shapeDifference > PogTest::kRatioLimit) && !(o.fillRatioCentroid > PogTest::kRatioLimit) &&
                           !(o.fillRatioBoxCentre > PogTest::kRatioLimit);
      if (o.area >= p.POG_iNum && o.level >= p.POG_ThresFilter && shapeOk) {
        kept.push_back(o);
        ++n;
      }
      // The cap is counted per class, so each class can keep up to one more than kKeepLimit.
      if (static_cast<size_t>(n) > PogTest::kKeepLimit) break;
    }
    classKept[k] = n;
  }
  return true;
}

}  // namespace reference
