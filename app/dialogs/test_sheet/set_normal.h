// CSetNormal: the sheet's "Normal" page (always shown): the overlay switch, the quick-test
// enables, the automatic item change, the focus actuator's far and near positions, and
// the "Light Source" button that opens the light-panel dialog.
#pragma once
#include "app/dialogs/test_sheet/set_page.h"

class QPushButton;

class CSetNormal : public CSetPage {
 public:
  static constexpr int kResourceId = 165;
  static constexpr int IDC_LIGHT_SOURCE = 1305;
  // The nine test boxes that only an all-tests selection (2) leaves enabled.
  static constexpr int kTestBoxes[9] = {1169, 1476, 1478, 1483, 1480, 1172, 1177, 1487, 1176};

  explicit CSetNormal(QWidget* parent = nullptr);

  void FromParams(const CcmTestParams& p) override;
  void ToParams(CcmTestParams& p) const override;

  // The main window's test selection, and whether the light panel answers; given by the
  // sheet before it shows the page.
  void OnInitDialog(int testSelection, bool lightPanelOnline);
  QPushButton* LightSourceButton() const { return m_pLightSource; }

 protected:
  // The light-panel dialog, run modally (tests replace it).
  virtual void RunLightPanel();

 private:
  int m_bInfoOnVideo = 0, m_bMtf = 0, m_bColor = 0, m_bGrayScale = 0, m_bSnr = 0, m_bBlemish = 0, m_bShading = 0,
      m_bAeAwb = 0, m_bDead = 0, m_bQuickTest = 0, m_bAutoChange = 0;
  int m_nAfFar = 0, m_nAfNear = 0;
  QPushButton* m_pLightSource = nullptr;
};
