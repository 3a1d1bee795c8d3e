// The main dialog's message boxes: text, caption, buttons and icon from the flags of a
// Windows-style message box (buttons in the low four bits, the icon in the next four),
// and the Windows answer codes.
#pragma once
#include <QMessageBox>
#include <memory>
#include <string>

class QWidget;

// A box owned by `parent`. A box without a caption carries the program's title; a box is
// never narrower than its title needs beside the title bar's buttons, so the window
// manager shows the title whole.
std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                                             unsigned flags);
// The width a box needs for `title` in its title bar.
int MessageBoxTitleWidth(const QWidget& box, const QString& title);
// The answer of a box as a Windows message box gives it: 1 OK, 2 Cancel, 6 Yes, 7 No.
int MessageBoxAnswer(int button);
