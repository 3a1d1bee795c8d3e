// CSetPOD: the sheet's "POD" page: the particle search's small and large windows (sizes
// of 1 or more, the large one larger), thresholds, area and its two switches.
#pragma once
#include "app/dialogs/test_sheet/set_page.h"

class CSetPOD : public CSetPage {
 public:
  static constexpr int kResourceId = 195;
  explicit CSetPOD(QWidget* parent = nullptr);
  void FromParams(const CcmTestParams& p) override;
  void ToParams(CcmTestParams& p) const override;
  std::string CheckPage() const override;

 private:
  int m_nSizeA = 0, m_nSizeB = 0, m_nNum = 0, m_bWhitePixel = 0, m_bWeight = 0;
  double m_fThres = 0, m_fFilter = 0;
};
