/*
 * Builds the AE/AWB page: an AE box with low and high luma limits and an AWB box with the chroma
 * offset. Each field is bound to a member and checked against the range of the same field of the
 * default record. FromParams and ToParams copy the three values between the record and the members
 * unchanged.
 */
#include "app/dialogs/test_sheet/set_aeawb.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

CSetAEAWB::CSetAEAWB(QWidget* parent) : CSetPage(kResourceId, "AE/AWB", parent) {
  auto* ae = new QGroupBox(QStringLiteral("AE"), this);
  auto* aeGrid = new QGridLayout(ae);
  aeGrid->addWidget(Text("Low Limit"), 0, 0);
  // Each range is looked up by the address of the record field that ToParams writes back.
  aeGrid->addWidget(BindInt(1171, &m_nLow, "Low Limit", RangeOf(&Defaults().AE_Low_Limit)), 0, 1);
  aeGrid->addWidget(Text("High Limit"), 1, 0);
  aeGrid->addWidget(BindInt(1173, &m_nHigh, "High Limit", RangeOf(&Defaults().AE_High_Limit)), 1, 1);
  aeGrid->addWidget(Text("Low Limit<Average Luminance<High Limit, AE is OK"), 2, 0, 1, 3);
  aeGrid->setColumnStretch(2, 1);
  auto* awb = new QGroupBox(QStringLiteral("AWB"), this);
  auto* awbGrid = new QGridLayout(awb);
  awbGrid->addWidget(Text("Offset"), 0, 0);
  awbGrid->addWidget(BindInt(1481, &m_nAwb, "Offset", RangeOf(&Defaults().AWB_Limit)), 0, 1);
  awbGrid->addWidget(Text("sqrt((Cb-128)^2+(Cr-128)^2)< Offset ,AWB is OK"), 1, 0, 1, 3);
  awbGrid->setColumnStretch(2, 1);
  auto* column = new QVBoxLayout(this);
  column->addWidget(ae);
  column->addWidget(awb);
  column->addStretch(1);
}

void CSetAEAWB::FromParams(const CcmTestParams& p) {
  m_nLow = p.AE_Low_Limit;
  m_nHigh = p.AE_High_Limit;
  m_nAwb = p.AWB_Limit;
}

void CSetAEAWB::ToParams(CcmTestParams& p) const {
  p.AE_Low_Limit = m_nLow;
  p.AE_High_Limit = m_nHigh;
  p.AWB_Limit = m_nAwb;
}
