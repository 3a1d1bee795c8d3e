/*
 * Builds the grey-scale page: a grid of six patches, each with a bound x, y and expected-luma
 * field, then the offset, width and height fields and a painted strip of six grey levels. Every
 * bound field takes its range from the matching field of Defaults(). FromParams and ToParams copy
 * the same twelve members in both directions. The one change on the way back is that each expected
 * luma is narrowed to its low byte.
 */
#include "app/dialogs/test_sheet/set_gray_scale.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The picture of the grey steps: six patches from light to dark.
class GreySteps : public QWidget {
 public:
  // The fixed 240-pixel width makes each of the six patches exactly 40 pixels wide.
  explicit GreySteps(QWidget* parent) : QWidget(parent) { setFixedSize(240, 28); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    static const int kLevels[6] = {220, 160, 120, 80, 50, 20};
    // This is integer division. The frame below is drawn over 6 * w, so it hugs the patches even
    // if the width were not a multiple of six.
    const int w = width() / 6;
    for (int i = 0; i < 6; ++i) painter.fillRect(i * w, 0, w, height(), QColor(kLevels[i], kLevels[i], kLevels[i]));
    painter.setPen(Qt::black);
    // The -1 keeps the one-pixel outline inside the widget: with 240 x 28 it spans pixels 0..239
    // and 0..27.
    painter.drawRect(0, 0, 6 * w - 1, height() - 1);
  }
};

}  // namespace

CSetGrayScale::CSetGrayScale(QWidget* parent) : CSetPage(kResourceId, "GrayScale", parent) {
  auto* setup = new QGroupBox(QStringLiteral("GrayScale Setup"), this);
  auto* grid = new QGridLayout(setup);
  const char* const kRows[] = {"x(%)", "y(%)", "Standard"};
  // The row labels sit in rows 1..3 of column 0. Row 0 of column 0 stays empty above them.
  for (int r = 0; r < 3; ++r) grid->addWidget(Text(kRows[r]), 1 + r, 0);
  // Patch g takes column 1 + g, with its name in header row 0. For example, G3 goes in column 4.
  for (int g = 0; g < 6; ++g) {
    const std::string patch = "G" + std::to_string(g);
    grid->addWidget(Text(patch.c_str()), 0, 1 + g, Qt::AlignHCenter);
    grid->addWidget(BindInt(kPatchIds[g][0], &m_nX[g], patch + " x(%)", RangeOf(&Defaults().gray[g].x)), 1, 1 + g);
    grid->addWidget(BindInt(kPatchIds[g][1], &m_nY[g], patch + " y(%)", RangeOf(&Defaults().gray[g].y)), 2, 1 + g);
    grid->addWidget(BindInt(kPatchIds[g][2], &m_nLux[g], patch + " Standard", RangeOf(&Defaults().Glux[g])), 3, 1 + g);
  }
  // Stretching the column past the last patch keeps the six patch columns packed to the left.
  grid->setColumnStretch(7, 1);
  auto* more = new QGridLayout;
  more->addWidget(Text("Offset"), 0, 0);
  more->addWidget(BindInt(1201, &m_nOffset, "Offset", RangeOf(&Defaults().GrayScale_Offset)), 0, 1);
  more->addWidget(Text("Width"), 1, 0);
  more->addWidget(BindInt(1219, &m_nWidth, "Width", RangeOf(&Defaults().GrayScale_Width)), 1, 1);
  more->addWidget(Text("Pixels"), 1, 2);
  more->addWidget(Text("Height"), 2, 0);
  more->addWidget(BindInt(1220, &m_nHeight, "Height", RangeOf(&Defaults().GrayScale_Height)), 2, 1);
  more->addWidget(Text("Pixels"), 2, 2);
  more->setColumnStretch(3, 1);

  auto* column = new QVBoxLayout(this);
  column->addWidget(setup);
  column->addWidget(new GreySteps(this));
  column->addWidget(Text("x:Block Center X/Image Width *100%"));
  column->addWidget(Text("y:Block Center Y/Image Height *100%"));
  column->addLayout(more);
  column->addStretch(1);
}

void CSetGrayScale::FromParams(const CcmTestParams& p) {
  for (int g = 0; g < 6; ++g) {
    m_nX[g] = p.gray[g].x;
    m_nY[g] = p.gray[g].y;
    m_nLux[g] = p.Glux[g];
  }
  m_nOffset = p.GrayScale_Offset;
  m_nWidth = p.GrayScale_Width;
  m_nHeight = p.GrayScale_Height;
}

void CSetGrayScale::ToParams(CcmTestParams& p) const {
  for (int g = 0; g < 6; ++g) {
    p.gray[g].x = m_nX[g];
    p.gray[g].y = m_nY[g];
    // LowByte keeps only bits 0..7, so a member holding 300 goes back as 44.
    p.Glux[g] = LowByte(m_nLux[g]);
  }
  p.GrayScale_Offset = m_nOffset;
  p.GrayScale_Width = m_nWidth;
  p.GrayScale_Height = m_nHeight;
}
