#include "app/imagetest/defects/pod_test.h"

#include <cmath>

#include <emmintrin.h>

namespace imagetest {

int ExtractBytePlane(const uint8_t* source, uint8_t* destination, int width, int height, int mode) {
  if (source == nullptr || destination == nullptr || mode < 0 || mode > 2) return 0;
  if (width <= 0 || height <= 0) return 1;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  const uint8_t* s = source + (mode == 2 ? 1 : 0);
  // Sixteen pixels at a time: the wanted byte of each pair into the low half of a 16-bit
  // lane, then packed.
  const __m128i low = _mm_set1_epi16(0x00FF);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i* src = reinterpret_cast<const __m128i*>(source + 2 * i);
    __m128i a = _mm_loadu_si128(src), b = _mm_loadu_si128(src + 1);
    if (mode == 2) {
      a = _mm_srli_epi16(a, 8);
      b = _mm_srli_epi16(b, 8);
    } else {
      a = _mm_and_si128(a, low);
      b = _mm_and_si128(b, low);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(a, b));
  }
  for (; i < n; ++i) destination[i] = s[2 * i];
  return 1;
}

bool KeepPodBlob(const PodBlob& b, const PodParams& p) {
  const int64_t num = p.POD_iNum;
  const double thr = p.POD_ThresFilter;
  if (b.area >= num && b.level >= thr) return true;
  if (p.POD_bWeight_IC) return false;
  const float weight = static_cast<float>(b.area) * b.level;
  return weight > (static_cast<double>(num) + 2.0) * (thr + 2.0) && b.level > thr && b.area > num - 3;
}

const char* PodTest::CheckParams(const PodParams& p) {
  if (p.POD_iSizeA < 0 || p.POD_iSizeB <= p.POD_iSizeA)
    return "POD: windows must satisfy 0 <= POD_iSizeA < POD_iSizeB";
  if (!std::isfinite(p.POD_Thres) || !std::isfinite(p.POD_ThresFilter)) return "POD: thresholds must be numbers";
  return nullptr;
}

int PodTest::RunOnPlane(const uint8_t* plane, int width, int height, const PodParams& p, const char** error) {
  kept_.clear();
  const char* why = CheckParams(p);
  if (why == nullptr && (plane == nullptr || width <= 0 || height <= 0 || width > kMaxPlaneSide ||
                         height > kMaxPlaneSide))
    why = "POD: plane missing or larger than 32767 a side";
  if (why != nullptr) {
    if (error) *error = why;
    return -1;
  }
  contrast_.Make(plane, width, height, p.POD_iSizeA, p.POD_iSizeB, p.POD_bWhithPixel != 0, p.POD_Thres);
  // Blobs too small for either keep rule are passed over on their area alone: the rule
  // keeps nothing below POD_iNum - 2 pixels (POD_iNum when strict).
  const int64_t leastArea = static_cast<int64_t>(p.POD_iNum) - (p.POD_bWeight_IC ? 0 : 2);
  tracer_.Begin(contrast_);
  int64_t area = 0;
  while (tracer_.Next(area)) {
    if (area < leastArea) continue;
    const PodBlob b = tracer_.PodRecord();
    if (KeepPodBlob(b, p)) kept_.push_back(b);
    if (kept_.size() > kKeepLimit) break;
  }
  return static_cast<int>(kept_.size());
}

PodResult PodTest::Run(const YuvFrame& frame, const PodParams& p) {
  PodResult r;
  if (!frame.Valid()) {
    kept_.clear();
    r.error = "POD: no frame or frame larger than 32767 a side";
    r.lines.Add(0, "total=%d", 0);
    return r;
  }
  const size_t n = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
  plane_.resize(n);
  // The luma plane by the frame's byte order (the even byte holds chroma in orders 2 and 3).
  ExtractBytePlane(frame.data, plane_.data(), frame.width, frame.height, LumaPlaneMode(frame.order));
  const int kept = RunOnPlane(plane_.data(), frame.width, frame.height, p, &r.error);
  r.total = kept < 0 ? 0 : kept;
  r.verdict = (kept != 0) ? kNg : kPass;  // a refused search (-1) is NG
  r.lines.Add(0, "total=%d", r.total);
  return r;
}

}  // namespace imagetest
