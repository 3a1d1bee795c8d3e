// CProperty: the test-settings sheet, a modeless dialog over its own copy of the test
// record. The opener copies the live record in, sets the all-tabs flag and the main
// window's test selection, and calls OnInitDialog, which fixes the tabs (and so the pages
// that are filled and read back) for the sheet's life. APPLY and OK read the shown pages
// back into the copy, refusing the first field out of its range with a message naming
// it; then APPLY posts 0x35 (1) and OK posts 0x39 (2). CANCEL posts 0x39 (0) and closing
// the window 0x39 (1), both without reading the pages. The sheet never closes itself:
// the main window takes the record and deletes the sheet on 0x39.
#pragma once
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/imagetest/test_params.h"

class QPushButton;
class CTabSheet;
class CSetPage;
class CSetNormal;
class CSetMTF;
class CSetColor;
class CSetGrayScale;
class CSetSNR;
class CSetShading;
class CSetAEAWB;
class CSetBlemish;
class CSetDeadPixel;
class CSetPog;
class CSetPOD;

// The tabs the sheet shows, as (name, dialog resource) in order: "Normal" always; with
// the all-tabs flag all eleven for test selection 2, else "MTF" and "Blemish".
struct SheetTab {
  const char* name;
  int resourceId;
  bool operator==(const SheetTab& o) const { return resourceId == o.resourceId; }
};
std::vector<SheetTab> SheetTabs(int allTabs, int testSelection);

class CProperty : public QDialog {
 public:
  static constexpr int kResourceId = 153;
  enum ControlId : int { IDOK = 1, IDCANCEL = 2, IDAPPLY = 3, IDC_TAB = 1148 };
  // Posts a user message (number, wParam, lParam) to the main window.
  using PostFn = std::function<void(int n, intptr_t wParam, intptr_t lParam)>;

  CProperty(QWidget* parent, PostFn post);
  ~CProperty() override;

  // Set by the opener before OnInitDialog.
  CcmTestParams m_TestParams;
  int m_bAllTabs = 0;
  int m_nTestSelection = 0;
  bool m_bLightPanelOnline = false;

  // The tabs, the pages filled from the record; returns true.
  bool OnInitDialog();
  // Record -> the shown pages -> their controls.
  void CopyParamsToPages();
  // The shown pages' controls -> members -> record; false (record untouched) with the
  // first refusal in `problem`, its page brought to the front.
  bool CopyPagesToParams(std::string* problem);

  void OnApply();
  void OnOK();
  void OnCancel();

  CTabSheet* TabSheet() const { return m_pTabSheet; }
  CSetNormal* NormalPage() const { return m_pNormal; }
  // The page with that dialog resource number.
  CSetPage* PageById(int resourceId) const;
  QPushButton* Button(int id) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape: CANCEL
  // The refusal's message box (tests replace it).
  virtual void ShowMessage(const std::string& text);

 private:
  PostFn m_Post;
  CTabSheet* m_pTabSheet = nullptr;
  CSetNormal* m_pNormal = nullptr;
  std::vector<CSetPage*> m_AllPages;  // the eleven, owned by the sheet
  std::vector<CSetPage*> m_Shown;     // fixed by OnInitDialog
  QPushButton* m_pOk = nullptr;
  QPushButton* m_pCancel = nullptr;
  QPushButton* m_pApply = nullptr;
};
