/*
 * Composes the test-information pane's result panel on a QImage. Each entry point first checks for
 * a panel, results and parameters, then fills the image white, sets the panel pen and font, and
 * draws lines chosen by test item or chart class. A test whose bit is set in the results' not-run
 * mask gets a note in place of its values. In single-test mode, items 1 to 10 end with a large
 * verdict. The colour and AE/AWB graphs close the painter to set pixels directly and reopen it
 * afterwards, so the caller's painter is active again when they return.
 */
#include "app/imagetest/overlay/result_panels.h"

#include <algorithm>
#include <string>

#include "app/imagetest/overlay/overlay_ink.h"
#include "app/session/app_text.h"

using overlay::TextOutString;
using overlay::WinColour;

namespace {

const QColor kBlack(0, 0, 0);

// The panel's pen and font, on a painter (re)opened on it.
void Style(QPainter& p) {
  QPen pen(WinColour(overlay::kPanelPen));
  pen.setWidth(1);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.setBackgroundMode(Qt::TransparentMode);
  p.setFont(overlay::TextFont());
}

void Prepare(QPainter& p, QImage& panel) {
  // The white fill comes first because a newly constructed Format_RGB32 QImage holds uninitialised
  // pixels.
  p.fillRect(panel.rect(), Qt::white);
  Style(p);
}

void Text(QPainter& p, int x, int y, const std::string& s) { TextOutString(p, x, y, s, kBlack); }

void Circle(QPainter& p, int cx, int cy, int r) { p.drawEllipse(cx - r, cy - r, 2 * r, 2 * r); }

// A panel coordinate made from settings, which may lie far outside their ranges (a refused
// file value stays in the record): held to a band well beyond the panel, so that the
// drawing arithmetic cannot overflow.
int Held(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -4096, 4096)); }

void PutPixel(QImage& img, int x, int y, const QColor& c) {
  // Points outside the image are skipped, so patch squares and scatter dots near an edge are
  // clipped and never written out of bounds.
  if (x >= 0 && y >= 0 && x < img.width() && y < img.height()) img.setPixelColor(x, y, c);
}

// Strings first.. of a list, at most `count`, stopping at the first empty one.
void StringList(QPainter& p, const TestResults& r, int first, int count, int x, int y0, int step) {
  // Stops at `count`, at kResultStrings, or at the first empty string. For example, first 0, count
  // 3 and str[1] empty draws only str[0].
  for (int n = 0; n < count && first + n < kResultStrings; ++n) {
    if (r.str[first + n].empty()) break;
    Text(p, x, y0 + step * n, r.str[first + n]);
  }
}

// The single panels' titles by item (none for colour, grey scale and AE/AWB).
void Title(QPainter& p, int item) {
  // Indexed directly by item number; entries with empty text belong to items that get no title
  // here.
  static const struct {
    int x, y;
    const char* text;
  } kTitle[11] = {{0, 0, ""},           {5, 5, "MTF Data:"},     {0, 0, ""},           {0, 0, ""},
                  {20, 20, "SNR Deviation:"}, {5, 15, "Shading Data:"}, {0, 0, ""},     {5, 15, "Blemish Data:"},
                  {20, 20, "Dead Test:"}, {5, 5, "POG Data:"},     {5, 5, "POD Data:"}};
  if (item >= 1 && item <= 10) Text(p, kTitle[item].x, kTitle[item].y, kTitle[item].text);
}

// Bit `item` of the mask. Item 7 is not run when bit 7 (0x80) is set; items outside 1..10 never
// count as not run.
bool NotRun(const TestResults& r, int item) { return item >= 1 && item <= 10 && (r.notRun >> item & 1u) != 0; }

// A quick verdict line; a test that was not run says so.
void PassNg(QPainter& p, int x, int y, const char* name, uint8_t verdict, const char* pass, bool notRun) {
  // Not run forces the NG colour whatever the slot verdict holds. The word is then the not-run
  // text, otherwise "NG", otherwise the given pass word.
  const bool ng = verdict == kVerdictNg || notRun;
  const std::string word = notRun ? Tx(TextId::kQuickNotRun) : ng ? "NG" : pass;
  TextOutString(p, x, y, std::string(name) + word, WinColour(ng ? overlay::kPanelNg : overlay::kPanelPass));
}

// In place of a test's values: that it was not run, and why (the engine's words, broken
// into lines at blanks to fit the panel's width).
void NotRunNote(QPainter& p, int width, const std::string& why) {
  // The font is saved and restored so that the reason text and later lines use the panel font
  // rather than the bold 24-pixel one.
  const QFont keep = p.font();
  QFont bold = keep;
  bold.setBold(true);
  bold.setPixelSize(24);
  p.setFont(bold);
  TextOutString(p, 5, 45, Tx(TextId::kPanelNotRun), WinColour(overlay::kRed));
  p.setFont(keep);
  const QString text = QString::fromStdString(why);
  // The width is at least 1, so a panel narrower than 10 pixels still gives a valid rectangle for
  // the wrapped text.
  const QRect area(5, 80, std::max(1, width - 10), 160);
  const QPen pen = p.pen();
  p.setPen(WinColour(overlay::kPanelNg));
  p.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
  p.setPen(pen);
}

// The large verdict's top edge: below the graphs of the colour (to y 320), grey-scale (to
// y 315 with its scale) and AE/AWB panels (to y 331 with the mean lines under the vector
// graph), so that it never covers them; elsewhere where the other panels leave room.
int LargeVerdictTop(int item) { return item == 6 ? 335 : item == 2 || item == 3 ? 325 : 250; }

void LargeVerdict(QPainter& p, uint8_t verdict, int top) {
  const char* text = nullptr;
  uint32_t colour = 0;
  switch (verdict) {
    case kVerdictNg: text = " NG ", colour = overlay::kRed; break;
    case kVerdictPass: text = "PASS", colour = overlay::kPanelPass; break;
    case kVerdictOk1: text = "OK1", colour = overlay::kPanelPass; break;
    case kVerdictOk2: text = "OK2", colour = overlay::kYellow; break;
    // Any verdict value other than these four draws nothing.
    default: return;
  }
  const QFont keep = p.font();
  QFont big(QStringLiteral("Arial"));
  big.setPixelSize(50);
  p.setFont(big);
  TextOutString(p, 20, top, text, WinColour(colour));
  p.setFont(keep);
}

}  // namespace

int64_t ResultPanels::HistogramDivisor(int W, int H) {
  // The product is taken in 64 bits, so large frames cannot overflow int. Example: 640 x 480 gives
  // 40, 80 x 96 gives 1, and anything smaller would give 0 and is raised to 1.
  return std::max<int64_t>(1, static_cast<int64_t>(W) * H * 40 / 307200);
}

int ResultPanels::DrawSingleTestPanel(QImage& panel, int item, const OverlayFrame& f) {
  // Returns before a painter is opened, so the panel is untouched and DrawPanel keeps the previous
  // one.
  if (panel.isNull() || !f.results || !f.params) return 0;
  const TestResults& r = *f.results;
  const CcmTestParams& prm = *f.params;
  QPainter p(&panel);
  Prepare(p, panel);
  if (NotRun(r, item)) {
    // The title of the test, no values (the lines are another test's or none), and why.
    Title(p, item);
    // NotRun has already confirmed item is in 1..10, so the index is inside notRunWhy. An empty
    // reason falls back to the run's general message.
    const std::string& why = r.notRunWhy[static_cast<size_t>(item)];
    NotRunNote(p, panel.width(), why.empty() ? r.message : why);
    // A not-run item always ends with NG at the default top of 250.
    LargeVerdict(p, kVerdictNg, LargeVerdictTop(0));
    return 1;
  }
  switch (item) {
    case 1:
      Title(p, item);
      for (int n = 0; n < 20; ++n) {
        if (!prm.mtf[n].enable) continue;
        // Rows are keyed by block index, so a disabled block leaves a 20-pixel gap instead of
        // closing up.
        const int y = 20 + 20 * n;
        Text(p, 2, y, "B" + std::to_string(n));
        Text(p, 28, y, r.str[n]);
        // The bar is 1.5 pixels per unit. Example: a value of 80 draws a bar 120 pixels wide from
        // x 60.
        p.fillRect(60, y + 3, r.mtfBytes[n] * 150 / 100, 10, WinColour(overlay::kPanelBar));
      }
      break;
    case 2:
      for (int n = 0; n < 6; ++n) Text(p, 40, 10 + 20 * n, r.str[n]);
      DrawColorGraph(p, panel, f);
      break;
    case 3:
      for (int n = 0; n < 6; ++n) Text(p, 60, 10 + 20 * n, r.str[n]);
      DrawGrayGraph(p, f);
      break;
    case 4:
      Title(p, item);
      Text(p, 30, 50, r.str[0]);
      break;
    case 5:
      Title(p, item);
      Text(p, 25, 45, "Y/Color Shading");
      // A rounded box around the five shading values: centre value in the middle and the four
      // corner values at its corners.
      p.drawRoundedRect(QRect(QPoint(5, 75), QPoint(199, 229)), 15, 15);
      Text(p, 20, 90, r.str[1]);
      Text(p, 120, 90, r.str[4]);
      Text(p, 70, 140, r.str[0]);
      Text(p, 20, 190, r.str[2]);
      Text(p, 120, 190, r.str[3]);
      break;
    case 6:
      DrawAeAwbGraphs(p, panel, f);
      break;
    case 7:
      Title(p, item);
      // With spots, at most the first 10 result lines are listed, even when spotCount is larger.
      if (r.spotCount == 0)
        Text(p, 15, 45, "No Blemish.");
      else
        StringList(p, r, 0, std::min(r.spotCount, 10), 5, 45, 20);
      break;
    case 8:
      Title(p, item);
      for (int k = 0; k < 4; ++k) Text(p, 20, 50 + 20 * k, r.str[k]);
      break;
    case 9:
    case 10:
      Title(p, item);
      Text(p, 20, 50, r.str[0]);
      break;
    default:
      break;
  }
  // Items outside 1..10 get only the white panel with no verdict.
  if (item >= 1 && item <= 10) LargeVerdict(p, r.verdict, LargeVerdictTop(item));
  return 1;
}

void ResultPanels::DrawColorGraph(QPainter& p, QImage& panel, const OverlayFrame& f) {
  const TestResults& r = *f.results;
  const CcmTestParams& prm = *f.params;
  Circle(p, 100, 230, 20);
  Circle(p, 100, 230, 80);
  Text(p, 100, 197, "20");
  Text(p, 100, 177, "40");
  Text(p, 100, 157, "60");
  p.drawLine(10, 230, 190, 230);
  p.drawLine(100, 140, 100, 320);
  for (int n = 0; n < 6; ++n)
    Circle(p, Held(int64_t{prm.CbStd[n]} - 28), Held(358 - int64_t{prm.CrStd[n]}), Held(prm.Color_Offset / 2));
  Text(p, 180, 217, "Cb'");
  Text(p, 100, 137, "Cr'");
  p.end();  // the patches are set pixel by pixel
  static const uint32_t kPatch[6] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00};
  for (int n = 0; n < 6; ++n) {
    // Patches that failed to measure hold zeros in yuv, and their cleared bit keeps them from
    // being plotted.
    if (!(r.yuvMeasured >> n & 1u)) continue;  // a patch not measured has no place
    // Uses the same mapping as the limit circles. Example: Cb 138 and Cr 118 land at (110, 240).
    const int cx = r.yuv[n][1] - 28, cy = 358 - r.yuv[n][2];
    const QColor c = WinColour(kPatch[n]);
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) PutPixel(panel, cx + dx, cy + dy, c);
  }
  p.begin(&panel);  // on what is drawn: the graph and the patches stay
  Style(p);
}

void ResultPanels::DrawGrayGraph(QPainter& p, const OverlayFrame& f) {
  const TestResults& r = *f.results;
  const CcmTestParams& prm = *f.params;
  p.drawLine(8, 135, 10, 130);
  p.drawLine(10, 130, 12, 135);
  p.drawLine(10, 130, 10, 300);
  p.drawLine(10, 300, 181, 300);
  // Eleven ticks 16 pixels apart on both axes, from the origin at (10, 300).
  for (int k = 0; k <= 10; ++k) {
    p.drawLine(10 + 16 * k, 296, 10 + 16 * k, 300);
    p.drawLine(10, 300 - 16 * k, 14, 300 - 16 * k);
  }
  Text(p, 10, 300, "0");
  Text(p, 168, 300, "100%");
  Text(p, 13, 130, "250");
  Text(p, 168, 285, "in");
  Text(p, 13, 140, "out");
  // A patch not measured has no point, and no line joins it.
  auto measured = [&](int n) { return (r.yuvMeasured >> n & 1u) != 0; };
  for (int n = 0; n < 6; ++n) {
    if (!measured(n)) continue;
    // G0 sits at x 168 and each later patch 32 pixels further left, so G5 is at x 8. GrayRow(128)
    // is 300 - 80 = 220.
    const int x = 168 - 32 * n, row = GrayRow(r.yuv[n][0]);
    p.drawEllipse(x, row - 2, 4, 4);
    // The previous patch's circle centre is at x + 32 + 2, hence x + 34; the line ends at this
    // circle's centre x + 2.
    if (n >= 1 && measured(n - 1)) p.drawLine(x + 34, GrayRow(r.yuv[n - 1][0]), x + 2, row);
  }
  if (measured(0)) Text(p, 168, GrayRow(r.yuv[0][0]) - 2, "G0");
  if (measured(5)) Text(p, 8, GrayRow(r.yuv[5][0]) - 2, "G5");
  // The limit lines through the patches' lux values less and plus the offset, G5 first.
  for (int sign = -1; sign <= 1; sign += 2) {
    QPoint last;
    for (int k = 0; k < 6; ++k) {
      // k runs from G5 on the left (x 10) to G0 on the right (x 170), matching the patch points'
      // order. The limit is Glux plus or minus the offset, held before GrayRow.
      const QPoint pt(10 + 32 * k, GrayRow(Held(int64_t{prm.Glux[5 - k]} + int64_t{sign} * prm.GrayScale_Offset)));
      if (k) p.drawLine(last, pt);
      last = pt;
    }
    Text(p, last.x(), last.y(), sign < 0 ? "L1" : "L2");
  }
}

void ResultPanels::DrawAeAwbGraphs(QPainter& p, QImage& panel, const OverlayFrame& f) {
  const TestResults& r = *f.results;
  const int cw = panel.width();
  const int64_t d = HistogramDivisor(f.width, f.height);
  // Column x shows bin x + 16, so bins 17 up to 255 are drawn, and never more columns than the
  // panel has.
  for (int x = 1; x <= std::min(cw - 1, 239); ++x) {
    // Bars are capped at 99 pixels so they stay between the axis at y 100 and the top. Example:
    // divisor 40 and a count of 2000 give 50 pixels.
    const int h = static_cast<int>(std::min<int64_t>(99, r.histogram[x + 16] / d));
    p.drawLine(x, 100, x, 100 - h);
  }
  p.drawLine(1, 1, 1, 100);
  p.drawLine(1, 100, cw - 1, 100);
  const AeAwbPlaces at = AeAwbTextPlaces();
  Text(p, at.label.x(), at.label.y(), "Histogram");
  Text(p, 0, 85, "16");
  Text(p, 180, 85, "220");
  p.drawLine(10, 200, 190, 200);
  p.drawLine(100, 110, 100, 290);
  for (int radius : {10, 20, 40, 60, 80}) Circle(p, 100, 200, radius);
  Text(p, 100, 167, "20");
  Text(p, 100, 147, "40");
  Text(p, 100, 127, "60");
  Text(p, 180, 187, "Cb'");
  Text(p, 100, 107, "Cr'");
  Text(p, 120, 280, "Vectorgraph");
  for (int n = 0; n < 3; ++n) Text(p, at.means[n].x(), at.means[n].y(), r.str[n]);
  // This early return leaves the painter open, so no end/begin pair is needed on this path.
  if (cw <= 28 || r.scatter.size() < 256 * 256) return;
  p.end();  // the scatter is set pixel by pixel
  const double y = r.histogram[0];
  auto clamp = [](double v) { return std::clamp(static_cast<int>(v), 0, 255); };
  for (int V = -100; V <= 98; ++V) {
    for (int U = -100; U + 128 < cw && U <= 127; ++U) {
      // The scatter is a 256 x 256 count grid indexed [V + 128][U + 128]. Only cells with more
      // than 10 counts are plotted, at (U + 100, 200 - V), so U = V = 0 falls on the vector
      // graph's centre (100, 200).
      if (r.scatter[static_cast<size_t>(V + 128) * 256 + (U + 128)] <= 10) continue;
      // Uses the JFIF YCbCr-to-RGB coefficients, with each channel clamped to 0..255.
      const QColor c(clamp(y + 1.402 * V), clamp(y - 0.34414 * U - 0.71414 * V), clamp(y + 1.772 * U));
      PutPixel(panel, U + 100, 200 - V, c);
    }
  }
  p.begin(&panel);
}

int ResultPanels::DrawQuickTestPanel(QImage& panel, int chart, const OverlayFrame& f) {
  if (panel.isNull() || !f.results || !f.params) return 0;
  const TestResults& r = *f.results;
  const CcmTestParams& prm = *f.params;
  // Slot meanings depend on chart class. For chart 1 they are MTF, colour, grey scale and SNR; for
  // chart 2 particle, shading and AE/AWB; for chart 3 only the dead test.
  const uint8_t* slot = r.verdictSlots;
  auto notRun = [&](int item) { return NotRun(r, item); };
  QPainter p(&panel);
  Prepare(p, panel);
  switch (chart) {
    case 0:
      Text(p, 10, 20, "Quick Test:");
      Text(p, 10, 40, "Press F8 to AutoPos");
      break;
    case 1:
      if (prm.MTF_EN) {
        for (int n = 0; n < 20; ++n) {
          if (!prm.mtf[n].enable) continue;
          // Blocks 0..5 fill the left column. Later blocks restart at the top of the right column,
          // so block 8 goes to (100, 50).
          if (n < 6)
            Text(p, 5, 20 + 15 * n, r.str[kQuickMtfFirst + n]);
          else
            Text(p, 100, 20 + 15 * (n - 6), r.str[kQuickMtfFirst + n]);
        }
      }
      if (prm.Color_EN)
        for (int k = 0; k < 6; ++k) Text(p, 5, 245 + 15 * k, r.str[kQuickColorFirst + k]);
      if (prm.GrayScale_EN)
        for (int k = 0; k < 3; ++k)
          Text(p, 5, 350 + 15 * k, r.str[kQuickGrayFirst + 2 * k] + r.str[kQuickGrayFirst + 2 * k + 1]);
      if (prm.SNR_EN) Text(p, 6, 300, r.str[kQuickSnr]);
      // Not run takes precedence over the slot verdict. Slot values outside the four verdicts draw
      // no MTF line at all.
      if (prm.MTF_EN && notRun(1)) {
        TextOutString(p, 6, 5, std::string("MTF:") + Tx(TextId::kQuickNotRun), WinColour(overlay::kRed));
      } else if (prm.MTF_EN) {
        const char* text = nullptr;
        uint32_t colour = overlay::kGreen;
        switch (slot[0]) {
          case kVerdictPass: text = "MTF:PASS"; break;
          case kVerdictOk1: text = "MTF:OK1"; break;
          case kVerdictOk2: text = "MTF:OK2", colour = overlay::kYellow; break;
          case kVerdictNg: text = "MTF:NG", colour = overlay::kRed; break;
          default: break;
        }
        if (text) TextOutString(p, 6, 5, text, WinColour(colour));
      }
      if (prm.Color_EN) PassNg(p, 6, 110, "Color:", slot[1], "Pass", notRun(2));
      if (prm.GrayScale_EN) PassNg(p, 6, 215, "GrayScale:", slot[2], "Pass", notRun(3));
      if (prm.SNR_EN) PassNg(p, 6, 280, "SNR:", slot[3], "Pass", notRun(4));
      break;
    case 2:
      // The particle lines are hidden when the test was not run, but its not-run verdict line
      // below is still drawn.
      if (prm.Blemish_EN && !notRun(7)) {
        if (r.spotCount == 0)
          Text(p, 15, 45, "No Particle.");
        else
          StringList(p, r, kQuickSpotFirst, std::min(r.spotCount, 10), 15, 25, 20);
      }
      if (prm.Shading_EN)
        for (int k = 0; k < 5; ++k) Text(p, 15, 245 + 15 * k, r.str[kQuickShadingFirst + k]);
      if (prm.AEAWB_EN)
        for (int k = 0; k < 3; ++k) Text(p, 15, 290 + 15 * k, r.str[kQuickAeAwbFirst + k]);
      if (prm.Blemish_EN) PassNg(p, 6, 5, "Particle:", slot[0], "Pass", notRun(7));
      if (prm.Shading_EN) PassNg(p, 6, 225, "Shading:", slot[1], "Pass", notRun(5));
      if (prm.AEAWB_EN) PassNg(p, 6, 300, "AEAWB:", slot[2], "Pass", notRun(6));
      break;
    case 3:
      if (prm.DEAD_EN) {
        const bool ng = slot[0] == kVerdictNg || notRun(8);
        // Every dead-test line takes the verdict's colour, not just the heading.
        const QColor c = WinColour(ng ? overlay::kPanelNg : overlay::kPanelPass);
        const std::string word = notRun(8) ? Tx(TextId::kQuickNotRun) : ng ? "NG" : "Pass";
        TextOutString(p, 6, 30, "Dead/Wound:" + word, c);
        for (int k = 0; k < 5; ++k) TextOutString(p, 6, 50 + 20 * k, r.str[kQuickDeadFirst + k], c);
      }
      break;
    default:
      break;
  }
  return 1;
}
