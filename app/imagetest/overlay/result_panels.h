// ResultPanels: the result panel of the test-information pane, composed off-screen after
// each test run: the test's data lines, the colour, grey-scale and AE/AWB graphs and the
// verdict (single-test mode), or the lines and verdicts of every enabled test of the
// chart class (quick-test mode). White background, black text, pen 0xC86464. Display
// thread; keeps nothing between calls.
#pragma once
#include <QImage>
#include <QPainter>

#include "app/imagetest/overlay/overlay_frame.h"

class ResultPanels {
 public:
  // The panel of single-test item `item` (0..10) on `panel`, which it fills. Returns 1 when
  // drawn, 0 without a panel (a null image) or results.
  static int DrawSingleTestPanel(QImage& panel, int item, const OverlayFrame& f);
  // The quick panel of chart class `chart` (0 none, 1 MTF, 2 white, 3 black chart).
  static int DrawQuickTestPanel(QImage& panel, int chart, const OverlayFrame& f);

  // The AE/AWB histogram's divisor: W x H x 40 / 307200 in 64 bits, at least 1 (frames of
  // fewer than 7,680 pixels would divide by 0).
  static int64_t HistogramDivisor(int W, int H);
  // The grey-scale graph's row of grey level v.
  static int GrayRow(int v) { return 300 - 5 * v / 8; }
  // Where the AE/AWB panel writes the histogram's label and the mean Y, Cb and Cr lines
  // (top-left corners): under the histogram's axis, where no bar reaches, and under the
  // vector graph, clear of its circles.
  struct AeAwbPlaces {
    QPoint label;
    QPoint means[3];
  };
  static AeAwbPlaces AeAwbTextPlaces() { return {{130, 102}, {{5, 283}, {5, 299}, {5, 315}}}; }

 private:
  static void DrawColorGraph(QPainter& p, QImage& panel, const OverlayFrame& f);
  static void DrawGrayGraph(QPainter& p, const OverlayFrame& f);
  static void DrawAeAwbGraphs(QPainter& p, QImage& panel, const OverlayFrame& f);
};
