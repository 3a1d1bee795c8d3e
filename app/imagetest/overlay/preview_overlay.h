// PreviewOverlay: the image-test engine's marks on the live view, drawn into the picture
// the window shows (never on a widget): the boxes of the measured blocks with their labels,
// the chart search area and offset cross, circles around found defects, the result lines
// of the full-screen view and, in single-test mode, the centre cross and circle. The
// overlay of the current test item (single-test mode) or chart class (quick-test mode).
// Positions are integer arithmetic: a frame point (x, y) is (x * cw / W, y * ch / H) in
// the cw x ch view. Display thread; keeps nothing between paints.
#pragma once
#include <QColor>
#include <QImage>
#include <QPainter>
#include <string>

#include "app/imagetest/overlay/overlay_frame.h"

class PreviewOverlay {
 public:
  // The overlays of `f` on `view` (the picture, any size). Returns 1 when drawn, 0 when
  // there was nothing to draw on (a null image or no frame size).
  static int DrawPreview(QImage& view, const OverlayFrame& f);

  // One block's outline and label: (x, y) the block's centre and w x h its size in frame
  // pixels. The box stays 2 pixels inside the view; the label goes under it, moved so that
  // it ends inside the view and keeps 20 pixels above the bottom.
  static void DrawBlockBox(QPainter& p, const QColor& text, int x, int y, int w, int h, int W, int H, int cw,
                           int ch, const std::string& label);
  // The dash-dot red cross through the view's middle.
  static void DrawCentreCross(QPainter& p, int cw, int ch);
  // The centre mark (five red pixels) and the green ring of radius R frame pixels.
  static void DrawCircle(QImage& view, int R, int W, int H);

 private:
  static void DrawSingle(QImage& view, QPainter& p, uint8_t item, const OverlayFrame& f);
  static void DrawQuick(QPainter& p, int chart, const OverlayFrame& f, int cw, int ch);
};
