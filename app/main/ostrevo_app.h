// COstrevoApp: the operator program's application object. InitInstance runs the main
// dialog modally; the program ends when the dialog closes.
#pragma once
#include <QApplication>

class COstrevoApp : public QApplication {
 public:
  // The arguments are kept as given (before Qt takes its own out) for the crash path.
  COstrevoApp(int& argc, char** argv);

  // Builds the main dialog, runs it modally and destroys it; returns 0.
  int InitInstance();
  int ExitInstance();

 private:
  char** m_argv;
};
