// CSetSNR: the sheet's "SNR" page: the SNR test's limit.
#pragma once
#include "app/dialogs/test_sheet/set_page.h"

class CSetSNR : public CSetPage {
 public:
  static constexpr int kResourceId = 183;
  explicit CSetSNR(QWidget* parent = nullptr);
  void FromParams(const CcmTestParams& p) override { m_nLimit = p.SNR_Limit; }
  void ToParams(CcmTestParams& p) const override { p.SNR_Limit = m_nLimit; }

 private:
  int m_nLimit = 0;
};
