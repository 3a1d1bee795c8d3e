/*
 * Builds the page with the test switches, the focus positions and the light-panel button, and
 * copies those members to and from the record. The constructor binds eleven check boxes and two
 * unsigned fields. It leaves the button disabled. OnInitDialog then decides which test boxes and
 * whether the button may be used. Clicking the button calls the virtual RunLightPanel, which runs
 * the light-panel dialog modally.
 */
#include "app/dialogs/test_sheet/set_normal.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialogs/zqlp100.h"

CSetNormal::CSetNormal(QWidget* parent) : CSetPage(kResourceId, "Normal", parent) {
  auto* items = new QGroupBox(QStringLiteral("Test Item"), this);
  auto* itemGrid = new QGridLayout(items);
  // Ties each check box's control id to its member and label, so one loop can bind them all.
  struct Box {
    int id;
    int* member;
    const char* text;
  };
  const Box boxes[] = {
      {1472, &m_bInfoOnVideo, "Show Info on Video"}, {1169, &m_bMtf, "MTF test"},
      {1476, &m_bColor, "Color Test"},               {1478, &m_bGrayScale, "GrayScale Test"},
      {1177, &m_bSnr, "SNR Test"},                   {1483, &m_bBlemish, "Blemish Test"},
      {1480, &m_bShading, "Shading Test"},           {1172, &m_bAeAwb, "AE/AWB Test"},
      {1487, &m_bDead, "Dead/Wound Test"},           {1176, &m_bQuickTest, "Quick Test Enable"},
      {1471, &m_bAutoChange, "Auto change item"},
  };
  int n = 0;
  for (const Box& b : boxes) {
    // n / 2 and n % 2 fill two columns row by row. Box 4 goes to row 2, column 0, and the eleventh
    // box sits alone in row 5.
    itemGrid->addWidget(BindCheck(b.id, b.member, b.text), n / 2, n % 2);
    ++n;
  }

  auto* af = new QGroupBox(QStringLiteral("AF Module"), this);
  auto* afGrid = new QGridLayout(af);
  // The positions are 16-bit: the main settings keep their low 16 bits.
  afGrid->addWidget(Text("AF Far Pos"), 0, 0);
  // BindUnsigned already refuses a leading minus and anything above INT_MAX. In(0, 65535) narrows
  // the field to 16 bits.
  afGrid->addWidget(BindUnsigned(1243, &m_nAfFar, "AF Far Pos", In(0, 65535)), 0, 1);
  afGrid->addWidget(Text("AF Near Pos"), 1, 0);
  afGrid->addWidget(BindUnsigned(1245, &m_nAfNear, "AF Near Pos", In(0, 65535)), 1, 1);
  afGrid->setColumnStretch(2, 1);

  m_pLightSource = new QPushButton(QStringLiteral("Light Source"), this);
  // The object name is the control id, like the bound controls have, so the button can be found
  // the same way.
  m_pLightSource->setObjectName(QString::number(IDC_LIGHT_SOURCE));
  // The button stays disabled until OnInitDialog reports that the light panel is online.
  m_pLightSource->setEnabled(false);
  // The call goes through the virtual so that an override replaces the dialog.
  connect(m_pLightSource, &QPushButton::clicked, this, [this] { RunLightPanel(); });

  auto* column = new QVBoxLayout(this);
  column->addWidget(items);
  column->addWidget(af);
  auto* row = new QHBoxLayout;
  row->addWidget(m_pLightSource);
  row->addStretch(1);
  column->addLayout(row);
  column->addStretch(1);
}

void CSetNormal::OnInitDialog(int testSelection, bool lightPanelOnline) {
  // Every id in kTestBoxes is bound in the constructor, so Control never returns null here. The
  // overlay box and the auto-change box are not in the list and keep their state.
  for (int id : kTestBoxes) Control(id)->setEnabled(testSelection == 2);
  m_pLightSource->setEnabled(lightPanelOnline);
}

void CSetNormal::RunLightPanel() {
  // The dialog is parented to the page, and exec blocks until it closes.
  CZqlp100 light(this);
  light.exec();
}

void CSetNormal::FromParams(const CcmTestParams& p) {
  m_bInfoOnVideo = p.InfoOnVideoEnable;
  m_bMtf = p.MTF_EN;
  m_bColor = p.Color_EN;
  m_bGrayScale = p.GrayScale_EN;
  m_bSnr = p.SNR_EN;
  m_bBlemish = p.Blemish_EN;
  m_bShading = p.Shading_EN;
  m_bAeAwb = p.AEAWB_EN;
  m_bDead = p.DEAD_EN;
  m_bQuickTest = p.QuickTest_EN;
  m_bAutoChange = p.AutoChange_EN;
  m_nAfFar = p.AF_Far_Value;
  m_nAfNear = p.AF_Near_Value;
}

void CSetNormal::ToParams(CcmTestParams& p) const {
  p.InfoOnVideoEnable = m_bInfoOnVideo;
  p.MTF_EN = m_bMtf;
  p.Color_EN = m_bColor;
  p.GrayScale_EN = m_bGrayScale;
  p.SNR_EN = m_bSnr;
  p.Blemish_EN = m_bBlemish;
  p.Shading_EN = m_bShading;
  p.AEAWB_EN = m_bAeAwb;
  p.DEAD_EN = m_bDead;
  p.QuickTest_EN = m_bQuickTest;
  p.AutoChange_EN = m_bAutoChange;
  p.AF_Far_Value = m_nAfFar;
  p.AF_Near_Value = m_nAfNear;
}
