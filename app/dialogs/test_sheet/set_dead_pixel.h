// CSetDeadPixel: the sheet's "Dead" page: size, level above the mean ("Offset") and
// failing count of dead and wound pixels in regions A and B.
#pragma once
#include "app/dialogs/test_sheet/set_page.h"

class CSetDeadPixel : public CSetPage {
 public:
  static constexpr int kResourceId = 182;
  explicit CSetDeadPixel(QWidget* parent = nullptr);
  void FromParams(const CcmTestParams& p) override;
  void ToParams(CcmTestParams& p) const override;

 private:
  // Dead A, Dead B, Wound A, Wound B.
  int m_nSize[4] = {}, m_nStd[4] = {}, m_nCount[4] = {};
};
