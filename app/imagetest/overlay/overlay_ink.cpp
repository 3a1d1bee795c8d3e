/*
 * Gives the overlay text font and draws strings placed by their top-left corner.
 */
#include "app/imagetest/overlay/overlay_ink.h"

#include <QFontMetrics>

namespace overlay {

QFont TextFont() {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(13);
  return font;
}

void TextOutString(QPainter& p, int x, int y, const std::string& text, const QColor& colour) {
  if (text.empty()) return;
  const QPen keep = p.pen();
  p.setPen(colour);
  // drawText takes a baseline, so the ascent is added to put the text's top at y.
  p.drawText(x, y + p.fontMetrics().ascent(), QString::fromStdString(text));
  p.setPen(keep);
}

}  // namespace overlay
