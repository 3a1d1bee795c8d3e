// What the preview overlays and the result panels draw from: the engine's results and
// test record, the frame size and the view's settings, gathered by the engine's hooks on
// the display thread for one paint. No Qt here: the engine side builds it, the painter
// (preview_painter.h) draws it.
#pragma once
#include <cstdint>

#include "app/imagetest/mtf_test.h"
#include "app/imagetest/test_params.h"
#include "app/imagetest/test_results.h"

struct OverlayFrame {
  const CcmTestParams* params = nullptr;
  const TestResults* results = nullptr;
  int width = 0, height = 0;    // the frame's size W x H
  uint8_t item = 0;             // the current test item (0..10), or chart class in quick mode
  uint8_t noAuto = 0;           // 1: single-test mode draws the item passed in
  bool showSearchArea = false;  // the MTF chart's search area and offset cross
  CompositeLayout layout;       // sw 0 or W: no 3 x 3 composite frame
  bool centreCross = false;     // [NORMAL] Cross Show
  bool centreCircle = false;    // [NORMAL] Circle Show
  int circleRadius = 100;       // zqdev.ini [ISP] CircleRadius
  // A view at least this wide is the full-screen view (labels become result strings and
  // result lines are drawn); 0 or less: never. The view is the picture's control, which
  // can be wider than the picture (0: as wide as the picture).
  int fullScreenWidth = 0;
  int viewWidth = 0;
};

// The engine's view: the overlays on each shown picture and the result panel after each
// test run. Implemented by the painter; called on the display thread only.
class EngineView {
 public:
  virtual ~EngineView() = default;
  // `bgr`: the picture the window shows, cw x ch pixels of B, G, R bytes, rows packed and
  // top row first; drawn in place.
  virtual void DrawPreview(uint8_t* bgr, int cw, int ch, const OverlayFrame& frame) = 0;
  // After a test run: the single-test panel of `frame.item`, or the quick panel of the
  // chart class when the record's quick test is on.
  virtual void DrawPanel(const OverlayFrame& frame) = 0;
};
