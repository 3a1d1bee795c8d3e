// Drawing helpers shared by the preview overlays and the result panels: the settings'
// colour values (0x00BBGGRR) as Qt colours, the text font and strings drawn with their
// top-left corner at a point.
#pragma once
#include <QColor>
#include <QFont>
#include <QPainter>
#include <cstdint>
#include <string>

namespace overlay {

// A colour value of the settings (0x00BBGGRR: red in the low byte) as a QColor.
inline QColor WinColour(uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

enum : uint32_t {
  kGreen = 0x00FF00,
  kRed = 0x0000FF,
  kYellow = 0x00FFFF,
  kBlue = 0xFF0000,
  kPanelPass = 0x44C800,
  kPanelNg = 0x0000C8,
  kPanelPen = 0xC86464,
  kPanelBar = 0xC80000,
};

// The font of labels and result lines: about 8 pixels a character, 13 high.
QFont TextFont();

// `text` with its top-left corner at (x, y), in `colour`; an empty text draws nothing.
// The painter's pen is kept.
void TextOutString(QPainter& p, int x, int y, const std::string& text, const QColor& colour);

}  // namespace overlay
