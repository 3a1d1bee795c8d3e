/*
 * Draws the engine's overlays onto the shown picture with a QPainter, using an OverlayFrame's test
 * record and results. DrawPreview picks the item, then chooses between the quick-mode drawing of a
 * chart class and the single-test drawing of one item. Positions come as percentages of the frame
 * or as frame pixels and are scaled to the view with Scale. Pen and text colours follow the
 * verdicts. The centre ring is set pixel by pixel after the painter has ended, so it is always
 * drawn last.
 */
#include "app/imagetest/overlay/preview_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/imagetest/overlay/overlay_ink.h"

using overlay::WinColour;

namespace {

// v * view / frame, in 64 bits (a frame point on the view).
int Scale(int64_t v, int view, int frame) { return frame > 0 ? static_cast<int>(v * view / frame) : 0; }

// For example, 25 percent of 640 is 160.
int Percent(int size, int p) { return static_cast<int>(static_cast<int64_t>(size) * p / 100); }

QPen Pen(uint32_t colour, int width) {
  QPen pen(WinColour(colour));
  pen.setWidth(width);
  return pen;
}

// The pen and the text colour in use.
struct Ink {
  QPen pen;
  QColor text;
};

Ink InkOf(uint32_t pen, int width, uint32_t text) { return {Pen(pen, width), WinColour(text)}; }

// Green (width 2) for every verdict but NG, red for NG.
Ink InkBySlot(uint8_t verdict) {
  return verdict == kVerdictNg ? InkOf(overlay::kRed, 1, overlay::kRed) : InkOf(overlay::kGreen, 2, overlay::kGreen);
}

// The MTF verdict's ink: OK1 green boxes with blue labels, OK2 yellow, anything else red.
Ink InkByMtf(uint8_t verdict) {
  if (verdict == kVerdictOk1) return InkOf(overlay::kGreen, 2, overlay::kBlue);
  if (verdict == kVerdictOk2) return InkOf(overlay::kYellow, 1, overlay::kYellow);
  return InkOf(overlay::kRed, 1, overlay::kRed);
}

std::string Label(char letter, int n) { return std::string(1, letter) + std::to_string(n); }

// Whether the view is full-screen: as wide as the layout lets it be (the screen less 3).
bool FullScreen(const OverlayFrame& f, int cw) {
  // Example: fullScreenWidth 1000, with a picture 800 wide in a control 1000 wide, counts as full
  // screen.
  return f.fullScreenWidth > 0 && std::max(cw, f.viewWidth) >= f.fullScreenWidth;
}

struct View {
  // cw x ch is the view in pixels and W x H is the frame; full selects result strings as labels.
  int cw, ch, W, H;
  bool full;
};

// The search area's rectangle in `areaPen` and the chart-offset cross in green.
void DrawSearchArea(QPainter& p, const OverlayFrame& f, const View& v, const QPen& areaPen) {
  const CcmTestParams& prm = *f.params;
  // Position_Width is a percentage of the view width, and this is half of it. For example, 50 on
  // an 800-wide view gives 200, a 400-pixel rectangle centred at Position_X percent.
  const int hw = static_cast<int>(static_cast<int64_t>(prm.Position_Width) * v.cw / 200);
  const int hh = static_cast<int>(static_cast<int64_t>(prm.Position_Height) * v.ch / 200);
  const int sx = Percent(v.cw, prm.Position_X), sy = Percent(v.ch, prm.Position_Y);
  p.setPen(areaPen);
  p.drawRect(sx - hw, sy - hh, 2 * hw, 2 * hh);
  p.setPen(Pen(overlay::kGreen, 2));
  // The cross marks the chart offset, converted from frame pixels to view pixels, with 15-pixel
  // arms.
  const int ox = sx + Scale(f.results->offX, v.cw, v.W), oy = sy + Scale(f.results->offY, v.ch, v.H);
  p.drawLine(ox - 15, oy, ox + 15, oy);
  p.drawLine(ox, oy - 15, ox, oy + 15);
}

void Boxes(QPainter& p, const Ink& ink, const View& v, const PointPercent* pts, int count, int w, int h, int offX,
           int offY, char letter, const std::string* labels = nullptr) {
  p.setPen(ink.pen);
  for (int n = 0; n < count; ++n) {
    // Labels passed in replace the letter and index, which would otherwise give C0..C5.
    const std::string label = labels ? labels[n] : Label(letter, n);
    PreviewOverlay::DrawBlockBox(p, ink.text, Percent(v.W, pts[n].x) + offX, Percent(v.H, pts[n].y) + offY, w, h,
                                 v.W, v.H, v.cw, v.ch, label);
  }
}

void ResultLines(QPainter& p, const QColor& colour, const TestResults& r, int first, int count, int x, int y0) {
  // Lines are 20 pixels apart, so six lines take 120 pixels; empty strings draw nothing.
  for (int n = 0; n < count; ++n) overlay::TextOutString(p, x, y0 + 20 * n, r.str[first + n], colour);
}

void DefectCircles(QPainter& p, const Ink& ink, const View& v, const DefectPoint* pts, int count) {
  p.setPen(ink.pen);
  // Draws hollow 16-pixel circles centred on each defect, converted from frame pixels to the view.
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < count; ++i) {
    const int vx = Scale(pts[i].x, v.cw, v.W), vy = Scale(pts[i].y, v.ch, v.H);
    p.drawEllipse(vx - 8, vy - 8, 16, 16);
  }
}

void SpotCircles(QPainter& p, const Ink& ink, const View& v, const TestResults& r) {
  // The count is kept within 0..spots.size(), the points the vector holds.
  DefectCircles(p, ink, v, r.spots.data(), std::clamp(r.spotCount, 0, static_cast<int>(r.spots.size())));
}

// The MTF blocks: the labels (result strings in the full-screen view), the boxes of the
// enabled ones at their centres (3 x 3 composite mapped when `composite`).
void MtfBlocks(QPainter& p, const Ink& ink, const View& v, const OverlayFrame& f, int firstString, bool composite) {
  const CcmTestParams& prm = *f.params;
  const TestResults& r = *f.results;
  const CompositeLayout& l = f.layout;
  // Uses the same rule as MtfTest::Run: a layout with sw 0, or sw equal to the frame width, is no
  // composite. Quick mode passes composite false, so it never maps.
  const bool mapped = composite && l.sw != 0 && l.sw != v.W;
  p.setPen(ink.pen);
  for (int n = 0; n < 20; ++n) {
    const MtfBlockParams& b = prm.mtf[n];
    if (!b.enable) continue;
    int cx, cy;
    if (mapped) {
      cx = Percent(l.sw, b.x) + r.offX;
      cy = Percent(l.sh, b.y) + r.offY;
      MapBlockToLayout(l, &cx, &cy, b.width, b.height);
    } else {
      cx = Percent(v.W, b.x) + r.offX;
      cy = Percent(v.H, b.y) + r.offY;
    }
    // Disabled blocks are skipped, but the label index stays the block number, so labels stay
    // matched to their result strings.
    const std::string label = v.full ? r.str[firstString + n] : Label('B', n);
    PreviewOverlay::DrawBlockBox(p, ink.text, cx, cy, b.width, b.height, v.W, v.H, v.cw, v.ch, label);
  }
}

void ShadingBoxes(QPainter& p, const Ink& ink, const View& v, const OverlayFrame& f, int firstString) {
  const CcmTestParams& prm = *f.params;
  std::string labels[5];
  for (int n = 0; n < 5; ++n) labels[n] = v.full ? f.results->str[firstString + n] : Label('B', n);
  // Shading boxes sit at their percentage positions with no chart offset, unlike the other boxes.
  Boxes(p, ink, v, prm.shading, 5, prm.Shading_WOI_width, prm.Shading_WOI_height, 0, 0, 'B', labels);
}

}  // namespace

int PreviewOverlay::DrawPreview(QImage& view, const OverlayFrame& f) {
  // Returns 0 without drawing when there is no picture, no frame size or no data; otherwise
  // returns 1.
  if (view.isNull() || f.width <= 0 || f.height <= 0 || !f.params || !f.results) return 0;
  const CcmTestParams& prm = *f.params;
  uint8_t item = f.item;
  // noAuto keeps the item passed in; otherwise automatic change takes the detected item.
  if (!f.noAuto && prm.AutoChange_EN) item = f.results->detectedItem;
  QPainter p(&view);
  p.setFont(overlay::TextFont());
  p.setBackgroundMode(Qt::TransparentMode);
  if (prm.QuickTest_EN) {
    // Quick mode takes the detected chart whenever automatic change is on.
    const int chart = prm.AutoChange_EN ? f.results->detectedItem : f.item;
    DrawQuick(p, chart, f, view.width(), view.height());
    return 1;
  }
  DrawSingle(view, p, item, f);
  return 1;
}

void PreviewOverlay::DrawSingle(QImage& view, QPainter& p, uint8_t item, const OverlayFrame& f) {
  const CcmTestParams& prm = *f.params;
  const TestResults& r = *f.results;
  const View v{view.width(), view.height(), f.width, f.height, FullScreen(f, view.width())};
  // This one ink serves every item except MTF, which colours by its own OK1, OK2 and NG grades.
  const Ink byVerdict = InkBySlot(r.verdict);
  switch (item) {
    case 1:
      if (f.showSearchArea) DrawSearchArea(p, f, v, Pen(overlay::kYellow, 1));
      MtfBlocks(p, InkByMtf(r.verdict), v, f, 0, true);
      break;
    case 2:
      Boxes(p, byVerdict, v, prm.color, 6, prm.Color_Width, prm.Color_Height, r.offX, r.offY, 'C');
      if (v.full) ResultLines(p, byVerdict.text, r, 0, 6, v.cw / 2, v.ch / 2);
      break;
    case 3:
    case 4:
      // Only item 3 shows the six result lines; item 4 shows the same boxes without them.
      if (item == 3 && v.full) ResultLines(p, byVerdict.text, r, 0, 6, v.cw / 2, v.ch / 2);
      Boxes(p, byVerdict, v, prm.gray, 6, prm.GrayScale_Width, prm.GrayScale_Height, r.offX, r.offY, 'G');
      break;
    case 5:
      ShadingBoxes(p, byVerdict, v, f, 0);
      break;
    case 6:
      if (v.full) {
        for (int n = 0; n < 3; ++n) overlay::TextOutString(p, 40, 40 + 20 * n, r.str[n], byVerdict.text);
      }
      break;
    case 7:
    case 8:
      SpotCircles(p, byVerdict, v, r);
      break;
    case 9:
      DefectCircles(p, byVerdict, v, r.pogParticles.data(), static_cast<int>(r.pogParticles.size()));
      break;
    case 10:
      DefectCircles(p, byVerdict, v, r.podParticles.data(), static_cast<int>(r.podParticles.size()));
      break;
    default:
      break;
  }
  if (f.centreCross) DrawCentreCross(p, v.cw, v.ch);
  // The ring needs the painter ended first, so it must stay the last step.
  if (f.centreCircle) {
    p.end();  // the ring is set pixel by pixel
    DrawCircle(view, f.circleRadius, f.width, f.height);
  }
}

void PreviewOverlay::DrawQuick(QPainter& p, int chart, const OverlayFrame& f, int cw, int ch) {
  const CcmTestParams& prm = *f.params;
  const TestResults& r = *f.results;
  const View v{cw, ch, f.width, f.height, FullScreen(f, cw)};
  // verdictSlots differ per chart. For chart 1, slot 0 is MTF, slot 1 colour and slot 2 gray. For
  // chart 2 they are blemish spots, shading and AE/AWB. For chart 3 only slot 0 is used.
  const uint8_t* slot = r.verdictSlots;
  switch (chart) {
    case 1: {
      if (f.showSearchArea) DrawSearchArea(p, f, v, Pen(overlay::kBlue, 1));
      // All 20 blocks, labelled by their own quick lines in the full-screen view.
      MtfBlocks(p, InkByMtf(slot[0]), v, f, kQuickMtfFirst, false);
      if (prm.Color_EN) {
        const Ink ink = InkBySlot(slot[1]);
        if (v.full) ResultLines(p, ink.text, r, kQuickColorFirst, 6, 60, ch / 2);
        Boxes(p, ink, v, prm.color, 6, prm.Color_Width, prm.Color_Height, r.offX, r.offY, 'C');
      }
      if (prm.GrayScale_EN) {
        const Ink ink = InkBySlot(slot[2]);
        Boxes(p, ink, v, prm.gray, 6, prm.GrayScale_Width, prm.GrayScale_Height, r.offX, r.offY, 'G');
        // The gray lines start 120 pixels below the colour lines, under their six 20-pixel rows.
        if (v.full) ResultLines(p, ink.text, r, kQuickGrayFirst, 6, 60, ch / 2 + 120);
      }
      break;
    }
    case 2:
      if (prm.Blemish_EN) SpotCircles(p, InkBySlot(slot[0]), v, r);
      if (prm.Shading_EN) ShadingBoxes(p, InkBySlot(slot[1]), v, f, kQuickShadingFirst);
      if (prm.AEAWB_EN && v.full) {
        const QColor text = InkBySlot(slot[2]).text;
        for (int n = 0; n < 3; ++n) overlay::TextOutString(p, 40, 140 + 20 * n, r.str[kQuickAeAwbFirst + n], text);
      }
      break;
    case 3:
      if (prm.DEAD_EN) SpotCircles(p, InkBySlot(slot[0]), v, r);
      break;
    default:
      break;
  }
}

void PreviewOverlay::DrawBlockBox(QPainter& p, const QColor& text, int x, int y, int w, int h, int W, int H, int cw,
                                  int ch, const std::string& label) {
  // Signed: a block just off the left or top edge is pushed inside, never wrapped round.
  const int bw = std::max(0, Scale(w, cw, W)), bh = std::max(0, Scale(h, ch, H));
  int bx = Scale(x, cw, W) - bw / 2;
  int by = Scale(y, ch, H) - bh / 2;
  // Keeps a 2-pixel margin, and a box wider than cw - 4 starts at x = 2. Example: a 64-wide block
  // at x = 320 on a 640 frame in a 1280 view gives bw 128 and bx 576.
  bx = std::max(2, std::min(bx, cw - bw - 2));
  by = std::max(2, std::min(by, ch - bh - 2));
  // The corners use bw - 1 so the outline spans exactly bw pixels, and repeating the first point
  // closes it.
  const QPoint corners[5] = {{bx, by}, {bx + bw - 1, by}, {bx + bw - 1, by + bh - 1}, {bx, by + bh - 1}, {bx, by}};
  p.drawPolyline(corners, 5);
  if (label.empty()) return;
  const int len = static_cast<int>(label.size());
  // The label goes at the box's lower edge. It is moved left to fit about 8 pixels a character and
  // kept 20 pixels above the bottom.
  overlay::TextOutString(p, std::min(bx, cw - 8 * len), bh + std::min(by, ch - bh - 20), label, text);
}

void PreviewOverlay::DrawCentreCross(QPainter& p, int cw, int ch) {
  const QPen keep = p.pen();
  QPen pen(WinColour(overlay::kRed));
  pen.setWidth(2);
  pen.setStyle(Qt::DashDotLine);
  p.setPen(pen);
  // Draws dash-dot red lines of width 2 across the whole view through its centre; the caller's pen
  // is restored afterwards.
  p.drawLine(0, ch / 2, cw, ch / 2);
  p.drawLine(cw / 2, 0, cw / 2, ch);
  p.setPen(keep);
}

void PreviewOverlay::DrawCircle(QImage& view, int R, int W, int H) {
  const int cw = view.width(), ch = view.height();
  if (W <= 0 || H <= 0 || cw <= 0 || ch <= 0) return;
  const int cx = cw / 2, cy = ch / 2;
  // A view enlarging the frame skips a ring that would not fit (a shrinking view's whole
  // quotient is 0: always drawn).
  if (static_cast<int64_t>(cw / W) * R > cw / 2 || static_cast<int64_t>(ch / H) * R > ch / 2) return;
  auto put = [&](int x, int y, const QColor& c) {
    if (x >= 0 && y >= 0 && x < cw && y < ch) view.setPixelColor(x, y, c);
  };
  const QColor red = WinColour(overlay::kRed), green = WinColour(overlay::kGreen);
  // A five-pixel red plus marks the centre.
  put(cx, cy, red);
  put(cx - 1, cy, red);
  put(cx + 1, cy, red);
  put(cx, cy - 1, red);
  put(cx, cy + 1, red);
  // Scales by height when the view is wider than tall, otherwise by width.
  const float ratio = cw > ch ? static_cast<float>(ch) / static_cast<float>(H) : static_cast<float>(cw) / static_cast<float>(W);
  const float r = static_cast<float>(R) * ratio;
  constexpr double kTwoPi = 6.283185307179586;
  // Four rings at radii r - 4 to r - 1 thicken the circle.
  for (int k = 4; k >= 1; --k) {
    const double rho = static_cast<double>(r) - k;
    // Steps of 0.01 radian give 629 points per ring, running clockwise from the top; put drops
    // points that fall off the picture.
    for (int step = 0; step * 0.01 < kTwoPi; ++step) {
      const double t = step * 0.01;
      put(static_cast<int>(cx + std::sin(t) * rho), static_cast<int>(cy - std::cos(t) * rho), green);
    }
  }
}
