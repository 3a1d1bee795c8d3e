/*
 * Computes, without any widget state, where the main window and its picture go. PreviewAreaFor
 * turns screen metrics into the picture's area. LayoutPreview then sizes the picture for a display
 * mode and frame, centred in the width left of the pane's P pixels. LayoutMainWindowRect places
 * the window itself. Every result is clamped to be non-negative.
 */
#include "app/main/preview_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

PreviewArea PreviewAreaFor(const ScreenMetrics& screen, int displayModeSetting, bool paneShown) {
  PreviewArea a;
  // In 64 bits and double, held to 0..INT_MAX: a screen of any reported size gives an
  // area, never a wrapped one.
  int64_t w = static_cast<int64_t>(screen.width) - 3;
  // Example: a 1920 x 1080 screen with a 30-pixel caption gives W 1917 and H trunc(1036.8 - 30 -
  // 35) = 971, or 958 x 485 when halved.
  const double h = std::trunc(static_cast<double>(screen.height) * 0.96 - screen.caption - 35);
  int64_t hh = static_cast<int64_t>(std::clamp(h, 0.0, static_cast<double>(INT_MAX)));
  if (displayModeSetting == kDisplayHalf) {
    w >>= 1;
    hh >>= 1;
  }
  a.W = static_cast<int>(std::clamp<int64_t>(w, 0, INT_MAX));
  a.H = static_cast<int>(std::clamp<int64_t>(hh, 0, INT_MAX));
  a.P = paneShown ? kTestInfoPaneWidth : 0;
  a.top = kButtonRowHeight;
  return a;
}

namespace {

// `size` x `num` / `den`, at most `limit`, never below 0.
int Scaled(int64_t size, int num, int den, int limit) {
  return static_cast<int>(std::clamp<int64_t>(size * num / den, 0, std::max(limit, 0)));
}

}  // namespace

PreviewRect LayoutPreview(int mode, const PreviewArea& area, int frameW, int frameH) {
  const int W = std::max(area.W, 0), H = std::max(area.H, 0);
  const int D = std::max(W - std::max(area.P, 0), 0);
  const int64_t fw = std::max(frameW, 0), fh = std::max(frameH, 0);
  PreviewRect r;
  switch (mode) {
    case kDisplayHalf:
    case kDisplayFit:
      if (fw == 0 || fh == 0) {
        r.w = std::min(D, 640);
        r.h = std::min(H, 480);
      } else if (fw * H > fh * D) {
        r.w = D;
        r.h = static_cast<int>(fh * D / fw);
      } else {
        r.w = static_cast<int>(fw * H / fh);
        r.h = H;
      }
      r.w = std::min(D, r.w);
      r.h = std::min(H, r.h);
      r.x = (D - r.w) / 2;
      break;
    case kDisplay75:
    case kDisplay100:
    case kDisplay150:
    case kDisplay2x:
    case kDisplay3x: {
      // Indexed by mode: 1 is 3/4, 2 is 1/1, 5 is 3/2, 6 is 2 and 7 is 3. Entries 0, 3 and 4 are
      // never read here.
      static constexpr int kNum[] = {0, 3, 1, 0, 0, 3, 2, 3}, kDen[] = {1, 4, 1, 1, 1, 2, 1, 1};
      r.w = Scaled(fw, kNum[mode], kDen[mode], W);
      r.h = Scaled(fh, kNum[mode], kDen[mode], H);
      r.x = r.w < D ? (D - r.w) / 2 : 0;
      break;
    }
    case kDisplayOneToOne:
      r.w = Scaled(fw, 1, 1, D);
      r.h = Scaled(fh, 1, 1, H);
      r.x = r.w < D ? (D - r.w) / 2 : 0;
      break;
    case kDisplayFull:
      return {0, area.top, W, H};
    default:
      return {0, area.top, 640, 480};
  }
  // Centres vertically in H, then moves below the button row.
  r.y = ((H - r.h) >> 1) + area.top;
  return r;
}

PreviewRect LayoutMainWindowRect(const ScreenMetrics& screen, int displayMode, int boardIndex) {
  const int sw = std::max(screen.width, 0);
  const int sh = static_cast<int>(std::clamp(static_cast<double>(screen.height) * 0.96, 0.0, double{INT_MAX}));
  if (displayMode != kDisplayHalf) return {0, 0, sw, sh};
  const int board = std::max(boardIndex, 0);
  // Board 3 sets both bits, so its window takes the lower-right quarter at (sw/2, sh/2).
  return {(board & 1) ? sw >> 1 : 0, (board & 2) ? sh >> 1 : 0, sw >> 1, sh >> 1};
}
