// CSetMTF: the sheet's "MTF" page: the 20 MTF blocks (enable, centre, size and the OK1
// and OK2 limits), the allowed MTF difference and the chart search area.
#pragma once
#include "app/dialogs/test_sheet/set_page.h"

class CSetMTF : public CSetPage {
 public:
  static constexpr int kResourceId = 140;
  // Control ids per block: enable, x, y, width, height, limit ("OK1"), limit2 ("OK2").
  static const int kBlockIds[20][7];

  explicit CSetMTF(QWidget* parent = nullptr);

  void FromParams(const CcmTestParams& p) override;
  void ToParams(CcmTestParams& p) const override;

 private:
  int m_bEnable[20] = {}, m_nX[20] = {}, m_nY[20] = {}, m_nWidth[20] = {}, m_nHeight[20] = {};
  double m_fLimit[20] = {}, m_fLimit2[20] = {};
  int m_nDifference = 0, m_nPosX = 0, m_nPosY = 0, m_nPosWidth = 0, m_nPosHeight = 0;
};
