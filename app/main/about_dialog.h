// CAboutDlg: the program's About box (the application icon, the program's name and
// purpose, and OK). The main window opens it from its context menu.
#pragma once
#include <QDialog>

class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};
