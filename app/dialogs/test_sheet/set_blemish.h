// CSetBlemish: the sheet's "Blemish" page: the size of region A and the smallest blemish
// size and depth that count in regions A and B.
#pragma once
#include "app/dialogs/test_sheet/set_page.h"

class CSetBlemish : public CSetPage {
 public:
  static constexpr int kResourceId = 141;
  explicit CSetBlemish(QWidget* parent = nullptr);
  void FromParams(const CcmTestParams& p) override;
  void ToParams(CcmTestParams& p) const override;

 private:
  int m_nWidthA = 0, m_nHeightA = 0, m_nSizeA = 0, m_nDepthA = 0, m_nSizeB = 0, m_nDepthB = 0;
};
