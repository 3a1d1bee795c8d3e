// CSetPog: the sheet's "POG" page: the three particle size classes (small, middle,
// large), each with its switch, window sizes, thresholds, area and compress ratio.
// Every class needs a compress ratio of 1 or more, window sizes of 1 or more, and a
// large window that stays larger than the small one once both are divided by the ratio
// (5 and 7 with a ratio of 4 would both become 1 and leave no ring between them).
#pragma once
#include "app/dialogs/test_sheet/set_page.h"

class CSetPog : public CSetPage {
 public:
  static constexpr int kResourceId = 194;
  // Control ids per class (SIR, MIR, BIR): enable, SizeA, SizeB, Thres, contrast, NUM, compress ratio.
  static constexpr int kClassIds[3][7] = {{1324, 1327, 1330, 1333, 1336, 1339, 1342},
                                          {1326, 1329, 1332, 1335, 1338, 1341, 1344},
                                          {1325, 1328, 1331, 1334, 1337, 1340, 1343}};

  explicit CSetPog(QWidget* parent = nullptr);
  void FromParams(const CcmTestParams& p) override;
  void ToParams(CcmTestParams& p) const override;
  std::string CheckPage() const override;

 private:
  int m_bEnable[3] = {}, m_nSizeA[3] = {}, m_nSizeB[3] = {}, m_nNum[3] = {}, m_nZoom[3] = {};
  double m_fThres[3] = {}, m_fFilter[3] = {};
};
