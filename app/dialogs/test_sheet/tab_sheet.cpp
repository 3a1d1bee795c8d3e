/*
 * Holds the sheet's pages in a list and turns them into tabs only when Show is called.
 */
#include "app/dialogs/test_sheet/tab_sheet.h"

#include "app/dialogs/test_sheet/set_page.h"

CTabSheet::CTabSheet(QWidget* parent) : QTabWidget(parent) {
  setObjectName(QStringLiteral("1148"));
  setUsesScrollButtons(true);
}

int CTabSheet::AddPage(const char* name, CSetPage* page, int resourceId) {
  // A 17th page is refused and returns 0.
  if (PageCount() >= kMaxPages) return 0;
  m_Pages.push_back({name, page, resourceId});
  return 1;
}

void CTabSheet::Show() {
  // A page added after Show gets no tab.
  for (const Entry& e : m_Pages) addTab(e.page, QString::fromUtf8(e.name.c_str()));
  setCurrentIndex(0);
}

std::vector<std::string> CTabSheet::Names() const {
  std::vector<std::string> out;
  // Reads the tab texts, so the result is empty before Show.
  for (int i = 0; i < count(); ++i) out.push_back(tabText(i).toStdString());
  return out;
}
