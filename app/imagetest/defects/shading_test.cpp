#include "app/imagetest/defects/shading_test.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace imagetest {

uint8_t ShadingLuminanceVerdict(const std::array<float, 5>& R, int luminanceLimit, int differenceLimit) {
  // In double: a limit of INT_MIN must not wrap 100 - limit into a pass.
  const float lim = static_cast<float>(100.0 - static_cast<double>(luminanceLimit));
  for (int k = 1; k <= 4; ++k)
    if (R[k] < lim) return kNg;
  float lo = R[1], hi = R[1];
  for (int k = 2; k <= 4; ++k) {
    lo = std::min(lo, R[k]);
    hi = std::max(hi, R[k]);
  }
  if (hi < 1.0f) {
    hi = 1.0f;
    lo = 0.0f;
  }
  const float spread = (hi - lo) * 100.0f / hi;
  return spread > static_cast<float>(differenceLimit) ? kNg : kPass;
}

uint8_t ShadingColourVerdict(const std::array<float, 5>& D, int colourLimit) {
  for (int k = 1; k <= 4; ++k)
    if (D[k] > static_cast<float>(colourLimit)) return kNg;
  return kPass;
}

ShadingResult TestShading(const YuvFrame& frame, const ShadingParams& p) {
  ShadingResult r;
  if (!frame.Valid()) {
    r.error = "shading: no frame";
    return r;
  }
  const int64_t W = frame.width, H = frame.height;
  // A block the frame cannot hold would measure only its part inside, and the centre
  // and the corners would become one strip: refused, as MTF and the patches refuse theirs.
  if (p.WOI_width < 2 || p.WOI_height <= 0 || p.WOI_width > W - 4 || p.WOI_height > H - 4) {
    r.error = "shading: the block does not fit the frame";
    r.verdict = kNg;
    return r;
  }
  bool measured = true;
  for (int k = 0; k < 5; ++k) {
    // Percent positions; a negative setting counts as 0.
    const Point c{static_cast<int>(W * static_cast<int64_t>(std::max(0, p.B[k].x)) / 100),
                  static_cast<int>(H * static_cast<int64_t>(std::max(0, p.B[k].y)) / 100)};
    r.corner[k] = ClampBlock(c, p.WOI_width, p.WOI_height, frame.width, frame.height);
    if (!BlockMeanYCbCr(frame, c, p.WOI_width, p.WOI_height, &r.block[k])) measured = false;
  }
  if (!measured) {
    // A block without a whole pixel pair has no mean: the corners cannot be judged.
    r.error = "shading: block size leaves a block without pixels";
    r.verdict = kNg;
  } else {
    const YCbCr& c0 = r.block[0];
    if (c0.y >= 16) {
      r.R[0] = 100.0f;
      r.D[0] = 0.0f;
      for (int k = 1; k <= 4; ++k) {
        const YCbCr& ck = r.block[k];
        r.R[k] = static_cast<float>(ck.y * 100.0 / c0.y);
        const int dcb = ck.cb - c0.cb, dcr = ck.cr - c0.cr;
        r.D[k] = static_cast<float>(std::sqrt(static_cast<double>(static_cast<float>(dcb * dcb + dcr * dcr))));
      }
    }
    r.verdict = ShadingLuminanceVerdict(r.R, p.Luminance_Shading_Limit, p.Four_corner_Luminance_difference_limit);
    if (r.verdict == kPass) r.verdict = ShadingColourVerdict(r.D, p.Color_Shading_Limit);
  }
  for (int k = 0; k < 5; ++k) {
    char text[32];
    std::snprintf(text, sizeof text, "%04.1f%%/%03.0f", static_cast<double>(r.R[k]), static_cast<double>(r.D[k]));
    r.lines.Add(k, "%s", text);
    r.lines.Add(32 + k, "B%d,(Y,C):%s", k, text);
  }
  return r;
}

}  // namespace imagetest
