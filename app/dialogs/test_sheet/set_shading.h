// CSetShading: the sheet's "Shading" page: the centre and four corner blocks, the block
// size and the luminance and colour shading limits.
#pragma once
#include "app/dialogs/test_sheet/set_page.h"

class CSetShading : public CSetPage {
 public:
  static constexpr int kResourceId = 139;
  // Control ids of the block centres B0 .. B4: x, y.
  static constexpr int kBlockIds[5][2] = {{1102, 1509}, {1104, 1511}, {1515, 1107}, {1518, 1109}, {1524, 1111}};

  explicit CSetShading(QWidget* parent = nullptr);
  void FromParams(const CcmTestParams& p) override;
  void ToParams(CcmTestParams& p) const override;

 private:
  int m_nX[5] = {}, m_nY[5] = {};
  int m_nWidth = 0, m_nHeight = 0, m_nDeltaY = 0, m_nDeltaC = 0, m_nYdif = 0;
};
