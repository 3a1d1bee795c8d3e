// CSetGrayScale: the sheet's "GrayScale" page: the six grey patches (centre and expected
// luma), the allowed difference and the patch size.
#pragma once
#include "app/dialogs/test_sheet/set_page.h"

class CSetGrayScale : public CSetPage {
 public:
  static constexpr int kResourceId = 174;
  // Control ids per patch: x, y, expected luma ("Standard").
  static constexpr int kPatchIds[6][3] = {{1202, 1208, 1213}, {1203, 1209, 1214}, {1204, 1210, 1215},
                                          {1205, 1211, 1216}, {1206, 1212, 1217}, {1207, 1221, 1218}};

  explicit CSetGrayScale(QWidget* parent = nullptr);

  void FromParams(const CcmTestParams& p) override;
  // The expected lumas go back as their low byte.
  void ToParams(CcmTestParams& p) const override;

 protected:  // the copy-back of the byte fields is tested with members set directly
  int m_nX[6] = {}, m_nY[6] = {}, m_nLux[6] = {};
  int m_nOffset = 0, m_nWidth = 0, m_nHeight = 0;
};
