#include "app/imagetest/defects/dead_wound_test.h"

#include <algorithm>

#include <emmintrin.h>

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
  const int lumaOff = frame.LumaOffset();
  const int deadA = p.DeadA_Std & 0xFF, woundA = p.WoundA_Std & 0xFF;
  const int deadB = p.DeadB_Std & 0xFF, woundB = p.WoundB_Std & 0xFF;
  // Region A's column range once, rows per row.
  const int64_t hx = static_cast<int64_t>(W) * region.WOI_Block_A_width / 200;
  const int64_t hy = static_cast<int64_t>(H) * region.WOI_Block_A_height / 200;
  const int64_t ax0 = W / 2 - hx, ax1 = W / 2 + hx, ay0 = H / 2 - hy, ay1 = H / 2 + hy;
  auto counted = [&](int x, int y, int d, int& count, int limit) {
    if (r.spots.count < SpotList::kCapacity) r.spots.spots[r.spots.count++] = SpotRecord{x, y, d, 0, 0};
    ++count;
    // The scan ends once a category has twice its limit: the verdict cannot change.
    return static_cast<int64_t>(count) >= 2 * static_cast<int64_t>(limit);
  };
  // Only a pixel at least the smallest threshold above the mean can count: rows are
  // scanned eight pixels at a time for one, and only such groups are judged pixel by pixel,
  // in the same order.
  const int least = std::min(std::min(deadA, woundA), std::min(deadB, woundB));
  const int floor = r.meanLuma + least;  // luma that may count
  bool stop = false;
  auto judge = [&](const uint8_t* row, int x, int y, bool rowInA) {
    const int d = row[static_cast<size_t>(x) * 2] - r.meanLuma;
    const bool inA = rowInA && ax0 <= x && x <= ax1;
    const int dead = inA ? deadA : deadB, wound = inA ? woundA : woundB;
    if (d >= dead) return inA ? counted(x, y, d, r.deadA, p.DeadA_Count) : counted(x, y, d, r.deadB, p.DeadB_Count);
    if (d >= wound) return inA ? counted(x, y, d, r.woundA, p.WoundA_Count) : counted(x, y, d, r.woundB, p.WoundB_Count);
    return false;
  };
  const __m128i lumaMask = _mm_set1_epi16(0x00FF);
  const __m128i below = _mm_set1_epi8(static_cast<char>(std::clamp(floor - 1, 0, 255)));
  for (int y = 6; y < H - 6 && !stop && floor <= 255; ++y) {
    const uint8_t* row = frame.data + static_cast<size_t>(y) * static_cast<size_t>(W) * 2 + lumaOff;
    const uint8_t* pairs = frame.data + static_cast<size_t>(y) * static_cast<size_t>(W) * 2;
    const bool rowInA = ay0 <= y && y <= ay1;
    int x = 8;
    if (floor > 0) {
      for (; x + 8 <= W - 8 && !stop; x += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + static_cast<size_t>(x) * 2));
        if (lumaOff) v = _mm_srli_epi16(v, 8);
        // Lanes whose luma is above floor - 1, that is at least floor.
        const __m128i over = _mm_and_si128(_mm_subs_epu8(v, below), lumaMask);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) == 0xFFFF) continue;
        for (int k = 0; k < 8 && !stop; ++k) stop = judge(row, x + k, y, rowInA);
      }
    }
    for (; x < W - 8 && !stop; ++x) stop = judge(row, x, y, rowInA);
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
