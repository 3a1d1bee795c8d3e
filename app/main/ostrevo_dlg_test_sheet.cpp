// The main dialog's side of the test-settings sheet: SETUP's sheet is built over a copy of
// the session's test record, shown modeless, and deleted when its closing message is
// handled; its messages reach the session as posted user messages.
#include "ZqlpCon.h"
#include "app/dialogs/test_sheet/property.h"
#include "app/main/ostrevo_dlg.h"

CProperty* COstrevoDlg::TestSheet() const { return m_pTestSheet.data(); }

bool COstrevoDlg::HasTestSheet() const { return !m_pTestSheet.isNull(); }

bool COstrevoDlg::OpenTestSheet(const std::string& title, int sensorFlag) {
  if (m_pTestSheet) return false;
  auto* sheet = new CProperty(this, [this](int n, intptr_t wParam, intptr_t lParam) { PostUserMessage(n, wParam, lParam); });
  sheet->m_TestParams = m_pSession->m_TestSettings;
  sheet->m_bAllTabs = sensorFlag;
  sheet->m_nTestSelection = m_pSession->m_Settings.normal.Test_Selection;
  sheet->m_bLightPanelOnline = CheckZQLPOnLine() == 1;
  sheet->OnInitDialog();
  sheet->setWindowTitle(QString::fromStdString(title));
  m_pTestSheet = sheet;
  sheet->show();
  return true;
}

void COstrevoDlg::DestroyTestSheet() { delete m_pTestSheet.data(); }

bool COstrevoDlg::TestSheetParams(CcmTestParams* out) const {
  if (!m_pTestSheet) return false;
  *out = m_pTestSheet->m_TestParams;
  return true;
}
