#include "app/imagetest/defects/dead_wound_test.h"

namespace imagetest {

DeadWoundResult TestDeadWound(const YuvFrame& frame, const DeadParams& p, const BlemishParams& region) {
  DeadWoundResult r;
  if (!frame.Valid() || frame.width <= 40 || frame.height <= 40) {
    r.error = "dead/wound: frame too small";
    return r;
  }
  const int W = frame.width, H = frame.height;
  YCbCr mean;
  if (!BlockMeanYCbCr(frame, Point{20, 20}, W - 40, H - 40, &mean)) {
    r.error = "dead/wound: frame too small";
    return r;
  }
  r.meanLuma = mean.y;
  const int deadA = p.DeadA_Std & 0xFF, woundA = p.WoundA_Std & 0xFF;
  const int deadB = p.DeadB_Std & 0xFF, woundB = p.WoundB_Std & 0xFF;
  // Region A's column range once, rows per row.
  const int64_t hx = static_cast<int64_t>(W) * region.WOI_Block_A_width / 200;
  const int64_t hy = static_cast<int64_t>(H) * region.WOI_Block_A_height / 200;
  const int64_t ax0 = W / 2 - hx, ax1 = W / 2 + hx, ay0 = H / 2 - hy, ay1 = H / 2 + hy;
  const int lumaOff = frame.LumaOffset();
  auto counted = [&](int x, int y, int d, int& count, int limit) {
    if (r.spots.count < SpotList::kCapacity) r.spots.spots[r.spots.count++] = SpotRecord{x, y, d, 0, 0};
    ++count;
    // The scan ends once a category has twice its limit: the verdict cannot change.
    return static_cast<int64_t>(count) >= 2 * static_cast<int64_t>(limit);
  };
  bool stop = false;
  for (int y = 6; y < H - 6 && !stop; ++y) {
    const uint8_t* row = frame.data + static_cast<size_t>(y) * static_cast<size_t>(W) * 2 + lumaOff;
    const bool rowInA = ay0 <= y && y <= ay1;
    for (int x = 8; x < W - 8; ++x) {
      const int d = row[static_cast<size_t>(x) * 2] - r.meanLuma;
      const bool inA = rowInA && ax0 <= x && x <= ax1;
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
  for (int base : {0, 20}) {
    r.lines.Add(base, "Block A Dead:%d", r.deadA);
    r.lines.Add(base + 1, "Block A Wound:%d", r.woundA);
    r.lines.Add(base + 2, "Block B Dead:%d", r.deadB);
    r.lines.Add(base + 3, "Block B Wound:%d", r.woundB);
  }
  return r;
}

}  // namespace imagetest
