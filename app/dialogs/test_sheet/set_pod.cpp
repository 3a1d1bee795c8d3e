/*
 * Builds the POD page: five bound fields and two check boxes, with copies to and from the record's
 * pod group. CheckPage, run by StoreControls after the fields are stored, refuses unless SizeB is
 * larger than SizeA. Its message is filled with "POD", SizeB and SizeA.
 */
#include "app/dialogs/test_sheet/set_pod.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <climits>
#include <cstdio>

#include "app/dialogs/dialog_text.h"

CSetPOD::CSetPOD(QWidget* parent) : CSetPage(kResourceId, "POD", parent) {
  auto* standard = new QGroupBox(QStringLiteral("POD_Standard"), this);
  auto* grid = new QGridLayout(standard);
  const char* const kColumns[] = {"SizeA", "SizeB", "Thres", "Contrast", "NUM"};
  for (int c = 0; c < 5; ++c) grid->addWidget(Text(kColumns[c]), 0, c, Qt::AlignHCenter);
  grid->addWidget(BindInt(1328, &m_nSizeA, "SizeA", RangeOf(&Defaults().pod.POD_iSizeA)), 1, 0);
  grid->addWidget(BindInt(1329, &m_nSizeB, "SizeB", RangeOf(&Defaults().pod.POD_iSizeB)), 1, 1);
  // Thres and Contrast have no range and show 15 digits.
  grid->addWidget(BindDecimal(1332, &m_fThres, "Thres", kNoRange, 15), 1, 2);
  grid->addWidget(BindDecimal(1331, &m_fFilter, "Contrast", kNoRange, 15), 1, 3);
  // NUM has no range, so any integer that parses is accepted.
  grid->addWidget(BindInt(1330, &m_nNum, "NUM"), 1, 4);
  // Each switch spans the first three columns so its longer label fits.
  grid->addWidget(BindCheck(1333, &m_bWhitePixel, "Enable(white point)"), 2, 0, 1, 3);
  grid->addWidget(BindCheck(1334, &m_bWeight, "Enable(Size)"), 3, 0, 1, 3);
  grid->setColumnStretch(5, 1);
  auto* column = new QVBoxLayout(this);
  column->addWidget(standard);
  column->addStretch(1);
}

std::string CSetPOD::CheckPage() const {
  // Equal sizes are refused too: A = 5 with B = 5 produces the message.
  if (m_nSizeB > m_nSizeA) return {};
  char line[512];
  // The arguments go SizeB first, then SizeA.
  std::snprintf(line, sizeof(line), Dx(DlgText::kSheetPodSizes), "POD", m_nSizeB, m_nSizeA);
  return line;
}

void CSetPOD::FromParams(const CcmTestParams& p) {
  m_nSizeA = p.pod.POD_iSizeA;
  m_nSizeB = p.pod.POD_iSizeB;
  m_fThres = p.pod.POD_Thres;
  m_fFilter = p.pod.POD_ThresFilter;
  m_nNum = p.pod.POD_iNum;
  m_bWhitePixel = p.pod.POD_bWhithPixel;
  m_bWeight = p.pod.POD_bWeight_IC;
}

void CSetPOD::ToParams(CcmTestParams& p) const {
  p.pod.POD_iSizeA = m_nSizeA;
  p.pod.POD_iSizeB = m_nSizeB;
  p.pod.POD_Thres = m_fThres;
  p.pod.POD_ThresFilter = m_fFilter;
  p.pod.POD_iNum = m_nNum;
  p.pod.POD_bWhithPixel = m_bWhitePixel;
  p.pod.POD_bWeight_IC = m_bWeight;
}
