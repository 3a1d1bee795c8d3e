/*
 * Builds the Blemish page: a Dead Area box that sizes block A as percentages of the image's width
 * and height, and a standard box with the smallest blemish size in pixels and depth in percent for
 * blocks A and B. Six fields are bound to members, and each is checked against the range of its
 * field in the default record. FromParams and ToParams copy the six values straight across.
 */
#include "app/dialogs/test_sheet/set_blemish.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

CSetBlemish::CSetBlemish(QWidget* parent) : CSetPage(kResourceId, "Blemish", parent) {
  auto* dead = new QGroupBox(QStringLiteral("Dead Area"), this);
  auto* deadGrid = new QGridLayout(dead);
  deadGrid->addWidget(Text("Block A"), 0, 0);
  deadGrid->addWidget(Text("Width"), 0, 1);
  // Columns hold the row label, the field name, the bound field and its unit. Column 4 takes the
  // spare width, so the fields keep their size.
  deadGrid->addWidget(BindInt(1537, &m_nWidthA, "Block A Width", RangeOf(&Defaults().BlockA_width)), 0, 2);
  deadGrid->addWidget(Text("%*Image Width"), 0, 3);
  deadGrid->addWidget(Text("Height"), 1, 1);
  deadGrid->addWidget(BindInt(1513, &m_nHeightA, "Block A Height", RangeOf(&Defaults().BlockA_height)), 1, 2);
  deadGrid->addWidget(Text("%*Image Height"), 1, 3);
  // Block B has no size field of its own; the text states that it is the whole image minus block
  // A.
  deadGrid->addWidget(Text("Block B = Whole Image - Block A"), 2, 0, 1, 4);
  deadGrid->setColumnStretch(4, 1);

  auto* standard = new QGroupBox(QStringLiteral("Blemish Standard"), this);
  auto* grid = new QGridLayout(standard);
  grid->addWidget(Text("Size"), 0, 1);
  grid->addWidget(Text("Depth"), 0, 2);
  grid->addWidget(Text("Block A"), 1, 0);
  // Rows are blocks and columns are size and depth; the unit row below sits under the matching
  // columns.
  grid->addWidget(BindInt(1519, &m_nSizeA, "Block A Size", RangeOf(&Defaults().BlockA_BlemishSize)), 1, 1);
  grid->addWidget(BindInt(1521, &m_nDepthA, "Block A Depth", RangeOf(&Defaults().BlockA_BlemishDepth)), 1, 2);
  grid->addWidget(Text("Block B"), 2, 0);
  grid->addWidget(BindInt(1525, &m_nSizeB, "Block B Size", RangeOf(&Defaults().BlockB_BlemishSize)), 2, 1);
  grid->addWidget(BindInt(1527, &m_nDepthB, "Block B Depth", RangeOf(&Defaults().BlockB_BlemishDepth)), 2, 2);
  grid->addWidget(Text("pixels"), 3, 1);
  grid->addWidget(Text("%"), 3, 2);
  grid->setColumnStretch(3, 1);

  auto* column = new QVBoxLayout(this);
  column->addWidget(dead);
  column->addWidget(standard);
  column->addStretch(1);
}

void CSetBlemish::FromParams(const CcmTestParams& p) {
  m_nWidthA = p.BlockA_width;
  m_nHeightA = p.BlockA_height;
  m_nSizeA = p.BlockA_BlemishSize;
  m_nDepthA = p.BlockA_BlemishDepth;
  m_nSizeB = p.BlockB_BlemishSize;
  m_nDepthB = p.BlockB_BlemishDepth;
}

void CSetBlemish::ToParams(CcmTestParams& p) const {
  p.BlockA_width = m_nWidthA;
  p.BlockA_height = m_nHeightA;
  p.BlockA_BlemishSize = m_nSizeA;
  p.BlockA_BlemishDepth = m_nDepthA;
  p.BlockB_BlemishSize = m_nSizeB;
  p.BlockB_BlemishDepth = m_nDepthB;
}
