// CSetAEAWB: the sheet's "AE/AWB" page: the bounds of the mean luma and the allowed
// chroma distance of the mean from neutral.
#pragma once
#include "app/dialogs/test_sheet/set_page.h"

class CSetAEAWB : public CSetPage {
 public:
  static constexpr int kResourceId = 171;
  explicit CSetAEAWB(QWidget* parent = nullptr);
  void FromParams(const CcmTestParams& p) override;
  void ToParams(CcmTestParams& p) const override;

 private:
  int m_nLow = 0, m_nHigh = 0, m_nAwb = 0;
};
