/*
 * Lays out the "Shading" page and copies its values to and from CcmTestParams. The constructor
 * builds one group per block B0 to B4, an analysis-area group and a shading-standard group. Each
 * field is given to BindInt with its control id, its member, a name, and the range of the matching
 * Defaults() field. FromParams and ToParams copy the same fields in opposite directions, so a
 * field added to one must be added to the other.
 */
#include "app/dialogs/test_sheet/set_shading.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

CSetShading::CSetShading(QWidget* parent) : CSetPage(kResourceId, "Shading", parent) {
  auto* blocks = new QHBoxLayout;
  // Five blocks, one per row of kBlockIds; `b` indexes kBlockIds, the members and `shading[]`
  // alike.
  for (int b = 0; b < 5; ++b) {
    // The name given to BindInt carries the block, so the x field of the first block is named
    // "Block B0 100*x/W".
    const std::string block = "Block B" + std::to_string(b);
    auto* group = new QGroupBox(QString::fromStdString(block), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(Text("100*x/W"), 0, 0);
    grid->addWidget(BindInt(kBlockIds[b][0], &m_nX[b], block + " 100*x/W", RangeOf(&Defaults().shading[b].x)), 0, 1);
    grid->addWidget(Text("100*y/H"), 1, 0);
    grid->addWidget(BindInt(kBlockIds[b][1], &m_nY[b], block + " 100*y/H", RangeOf(&Defaults().shading[b].y)), 1, 1);
    blocks->addWidget(group);
  }
  auto* area = new QGroupBox(QStringLiteral("Analysis Area"), this);
  auto* areaGrid = new QGridLayout(area);
  areaGrid->addWidget(Text("Width"), 0, 0);
  areaGrid->addWidget(BindInt(1530, &m_nWidth, "Width", RangeOf(&Defaults().Shading_WOI_width)), 0, 1);
  areaGrid->addWidget(Text("Height"), 1, 0);
  areaGrid->addWidget(BindInt(1533, &m_nHeight, "Height", RangeOf(&Defaults().Shading_WOI_height)), 1, 1);
  auto* standard = new QGroupBox(QStringLiteral("Shading Standard"), this);
  auto* stdGrid = new QGridLayout(standard);
  stdGrid->addWidget(Text("DeltaY"), 0, 0);
  stdGrid->addWidget(BindInt(1505, &m_nDeltaY, "DeltaY", RangeOf(&Defaults().LuminanceShadingLimit)), 0, 1);
  // Plain label text showing the formula; nothing reads it back.
  stdGrid->addWidget(Text("DealtaY=|Y-Y0|/Y0(Y=Y1,2,3,4)"), 0, 2);
  stdGrid->addWidget(Text("DeltaC"), 1, 0);
  stdGrid->addWidget(BindInt(1506, &m_nDeltaC, "DeltaC", RangeOf(&Defaults().ColorShadingLimit)), 1, 1);
  stdGrid->addWidget(Text("DealtaC=sqrt((Cb-Cb0)**2+(Cr-Cr0)**2)"), 1, 2);
  stdGrid->addWidget(Text("Ydif"), 2, 0);
  stdGrid->addWidget(BindInt(1508, &m_nYdif, "Ydif", RangeOf(&Defaults().CornerDifferenceLimit)), 2, 1);
  stdGrid->addWidget(Text("Ydif=(Ymax-Ymin)/Ymax"), 2, 2);
  stdGrid->addWidget(Text("Ymax,min=Max,Min(Y1,2,3,4)"), 3, 2);
  // Column 3 is left empty and takes the spare width, so the formula labels stay next to their
  // fields.
  stdGrid->setColumnStretch(3, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(area);
  // The standard group gets the stretch, so the area group keeps its natural width.
  bottom->addWidget(standard, 1);
  auto* column = new QVBoxLayout(this);
  column->addLayout(blocks);
  column->addLayout(bottom);
  column->addStretch(1);
}

// Fills the members from `p`, including the five block centres.
void CSetShading::FromParams(const CcmTestParams& p) {
  for (int b = 0; b < 5; ++b) {
    m_nX[b] = p.shading[b].x;
    m_nY[b] = p.shading[b].y;
  }
  m_nWidth = p.Shading_WOI_width;
  m_nHeight = p.Shading_WOI_height;
  m_nDeltaY = p.LuminanceShadingLimit;
  m_nDeltaC = p.ColorShadingLimit;
  m_nYdif = p.CornerDifferenceLimit;
}

// Writes the members back into `p`; it touches only the fields that FromParams reads.
void CSetShading::ToParams(CcmTestParams& p) const {
  for (int b = 0; b < 5; ++b) {
    p.shading[b].x = m_nX[b];
    p.shading[b].y = m_nY[b];
  }
  p.Shading_WOI_width = m_nWidth;
  p.Shading_WOI_height = m_nHeight;
  p.LuminanceShadingLimit = m_nDeltaY;
  p.ColorShadingLimit = m_nDeltaC;
  p.CornerDifferenceLimit = m_nYdif;
}
