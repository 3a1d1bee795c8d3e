/*
 * Builds the POG page: one grid row for each of three classes, each with an enable box and six
 * bound fields, and copies them to and from the record's pog array. CheckPage compares each
 * class's two sizes after dividing both by its compression ratio. It returns the message for the
 * first class that fails.
 */
#include "app/dialogs/test_sheet/set_pog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <climits>
#include <cstdio>

#include "app/dialogs/dialog_text.h"

namespace {

// These names serve as the enable-box labels and as prefixes of the field names in refusals.
const char* const kClassNames[3] = {"Little_POG", "Middle_POG", "Large_POG"};

}  // namespace

CSetPog::CSetPog(QWidget* parent) : CSetPage(kResourceId, "POG", parent) {
  auto* standard = new QGroupBox(QStringLiteral("POG_Standard "), this);
  auto* grid = new QGridLayout(standard);
  const char* const kColumns[] = {"SizeA", "SizeB", "Thres", "contrast", "NUM", "compress ratio"};
  // The labels start at column 1 because column 0 holds each class's enable box.
  for (int c = 0; c < 6; ++c) grid->addWidget(Text(kColumns[c]), 0, 1 + c, Qt::AlignHCenter);
  for (int k = 0; k < 3; ++k) {
    // Each class has seven ids, read in the order enable, SizeA, SizeB, Thres, contrast, NUM,
    // compress ratio.
    const int* id = kClassIds[k];
    const std::string name = kClassNames[k];
    const int row = 1 + k;
    grid->addWidget(BindCheck(id[0], &m_bEnable[k], kClassNames[k]), row, 0);
    grid->addWidget(BindInt(id[1], &m_nSizeA[k], name + " SizeA", RangeOf(&Defaults().pog[k].POG_iSizeA)), row, 1);
    grid->addWidget(BindInt(id[2], &m_nSizeB[k], name + " SizeB", RangeOf(&Defaults().pog[k].POG_iSizeB)), row, 2);
    grid->addWidget(BindDecimal(id[3], &m_fThres[k], name + " Thres", kNoRange, 15), row, 3);
    grid->addWidget(BindDecimal(id[4], &m_fFilter[k], name + " contrast", kNoRange, 15), row, 4);
    grid->addWidget(BindInt(id[5], &m_nNum[k], name + " NUM"), row, 5);
    grid->addWidget(BindInt(id[6], &m_nZoom[k], name + " compress ratio", RangeOf(&Defaults().pog[k].POG_iZoomRate)), row, 6);
  }
  grid->setColumnStretch(7, 1);
  auto* column = new QVBoxLayout(this);
  column->addWidget(standard);
  column->addStretch(1);
}

std::string CSetPog::CheckPage() const {
  for (int k = 0; k < 3; ++k) {
    // The division is integer. With SizeA 10 and ratio 4, SizeB 15 gives 3 > 2 and passes. SizeB
    // 11 gives 2 <= 2 and is refused even though 11 > 10.
    const int a = m_nSizeA[k] / m_nZoom[k], b = m_nSizeB[k] / m_nZoom[k];
    if (b <= a) {
      char line[512];
      // The message gets "POG " plus the class name, then the divided SizeB and SizeA.
      std::snprintf(line, sizeof(line), Dx(DlgText::kSheetPogSizes), (std::string("POG ") + kClassNames[k]).c_str(), b, a);
      return line;
    }
  }
  return {};
}

void CSetPog::FromParams(const CcmTestParams& p) {
  for (int k = 0; k < 3; ++k) {
    const PogTestParams& c = p.pog[k];
    m_bEnable[k] = c.POG_bTestEn;
    m_nSizeA[k] = c.POG_iSizeA;
    m_nSizeB[k] = c.POG_iSizeB;
    m_fThres[k] = c.POG_Thres;
    m_fFilter[k] = c.POG_ThresFilter;
    m_nNum[k] = c.POG_iNum;
    m_nZoom[k] = c.POG_iZoomRate;
  }
}

// Copies each class's seven members back into its entry in the record's pog array.
void CSetPog::ToParams(CcmTestParams& p) const {
  for (int k = 0; k < 3; ++k) {
    PogTestParams& c = p.pog[k];
    c.POG_bTestEn = m_bEnable[k];
    c.POG_iSizeA = m_nSizeA[k];
    c.POG_iSizeB = m_nSizeB[k];
    c.POG_Thres = m_fThres[k];
    c.POG_ThresFilter = m_fFilter[k];
    c.POG_iNum = m_nNum[k];
    c.POG_iZoomRate = m_nZoom[k];
  }
}
