/*
 * Builds the Color page: a grid of six patches, C0 to C5, by four values (x and y in percent,
 * expected Cb and Cr), followed by the offset and the patch width and height. Each patch's control
 * ids come from its row of kPatchIds in the order x, y, Cb, Cr. Each field is range-checked
 * against the same field of the default record.
 */
#include "app/dialogs/test_sheet/set_color.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

CSetColor::CSetColor(QWidget* parent) : CSetPage(kResourceId, "Color", parent) {
  auto* grid = new QGridLayout;
  const char* const kRows[] = {"x(%)", "y(%)", "Cb", "Cr"};
  // Row 0 holds the patch names, so the four value rows are 1 to 4 and patch c sits in column 1 +
  // c.
  for (int r = 0; r < 4; ++r) grid->addWidget(Text(kRows[r]), 1 + r, 0);
  for (int c = 0; c < 6; ++c) {
    const std::string patch = "C" + std::to_string(c);
    grid->addWidget(Text(patch.c_str()), 0, 1 + c, Qt::AlignHCenter);
    // The message name joins the patch and the row, for example "C3 Cb" for patch 3's Cb field.
    grid->addWidget(BindInt(kPatchIds[c][0], &m_nX[c], patch + " x(%)", RangeOf(&Defaults().color[c].x)), 1, 1 + c);
    grid->addWidget(BindInt(kPatchIds[c][1], &m_nY[c], patch + " y(%)", RangeOf(&Defaults().color[c].y)), 2, 1 + c);
    grid->addWidget(BindInt(kPatchIds[c][2], &m_nCb[c], patch + " Cb", RangeOf(&Defaults().CbStd[c])), 3, 1 + c);
    grid->addWidget(BindInt(kPatchIds[c][3], &m_nCr[c], patch + " Cr", RangeOf(&Defaults().CrStd[c])), 4, 1 + c);
  }
  grid->setColumnStretch(7, 1);
  auto* more = new QGridLayout;
  more->addWidget(Text("Offset"), 0, 0);
  more->addWidget(BindInt(1200, &m_nOffset, "Offset", RangeOf(&Defaults().Color_Offset)), 0, 1);
  more->addWidget(Text("Width"), 1, 0);
  more->addWidget(BindInt(1198, &m_nWidth, "Width", RangeOf(&Defaults().Color_Width)), 1, 1);
  more->addWidget(Text("Height"), 2, 0);
  more->addWidget(BindInt(1199, &m_nHeight, "Height", RangeOf(&Defaults().Color_Height)), 2, 1);
  more->setColumnStretch(2, 1);

  auto* column = new QVBoxLayout(this);
  column->addLayout(grid);
  column->addSpacing(12);
  column->addLayout(more);
  column->addStretch(1);
}

void CSetColor::FromParams(const CcmTestParams& p) {
  for (int c = 0; c < 6; ++c) {
    m_nX[c] = p.color[c].x;
    m_nY[c] = p.color[c].y;
    m_nCb[c] = p.CbStd[c];
    m_nCr[c] = p.CrStd[c];
  }
  m_nOffset = p.Color_Offset;
  m_nWidth = p.Color_Width;
  m_nHeight = p.Color_Height;
}

void CSetColor::ToParams(CcmTestParams& p) const {
  for (int c = 0; c < 6; ++c) {
    p.color[c].x = m_nX[c];
    p.color[c].y = m_nY[c];
    // Only Cb and Cr are cut to their low byte: a member of 300 (0x12C) goes back as 44 (0x2C).
    p.CbStd[c] = LowByte(m_nCb[c]);
    p.CrStd[c] = LowByte(m_nCr[c]);
  }
  p.Color_Offset = m_nOffset;
  p.Color_Width = m_nWidth;
  p.Color_Height = m_nHeight;
}
