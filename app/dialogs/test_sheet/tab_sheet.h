// CTabSheet: the sheet's tab control. It holds up to 16 pages, each with its name and
// dialog resource number; once the last page is added, Show() makes a tab per page and
// shows the first. Choosing another tab hides the page shown and shows its own.
#pragma once
#include <QTabWidget>
#include <string>
#include <vector>

class CSetPage;

class CTabSheet : public QTabWidget {
 public:
  static constexpr int kMaxPages = 16;

  explicit CTabSheet(QWidget* parent = nullptr);

  // 1, or 0 when 16 pages are held already.
  int AddPage(const char* name, CSetPage* page, int resourceId);
  // Makes the tabs in the order added, the first page shown.
  void Show();

  int PageCount() const { return static_cast<int>(m_Pages.size()); }
  CSetPage* Page(int index) const { return m_Pages[index].page; }
  int ResourceOf(int index) const { return m_Pages[index].resourceId; }
  std::vector<std::string> Names() const;

 private:
  struct Entry {
    std::string name;
    CSetPage* page;
    int resourceId;
  };
  std::vector<Entry> m_Pages;
};
