// CSetColor: the sheet's "Color" page: the six colour patches (centre and expected Cb
// and Cr), the allowed chroma distance and the patch size.
#pragma once
#include "app/dialogs/test_sheet/set_page.h"

class CSetColor : public CSetPage {
 public:
  static constexpr int kResourceId = 172;
  // Control ids per patch: x, y, Cb, Cr.
  static constexpr int kPatchIds[6][4] = {{1174, 1482, 1175, 1486}, {1488, 1179, 1180, 1181},
                                          {1182, 1183, 1184, 1185}, {1186, 1187, 1188, 1189},
                                          {1190, 1191, 1192, 1193}, {1194, 1195, 1196, 1197}};

  explicit CSetColor(QWidget* parent = nullptr);

  void FromParams(const CcmTestParams& p) override;
  // Cb and Cr go back as their low byte.
  void ToParams(CcmTestParams& p) const override;

 protected:  // the copy-back of the byte fields is tested with members set directly
  int m_nX[6] = {}, m_nY[6] = {}, m_nCb[6] = {}, m_nCr[6] = {};
  int m_nOffset = 0, m_nWidth = 0, m_nHeight = 0;
};
