/*
 * Builds the About box from the program's text table: the application icon at the top left, the
 * about text beside it taking the spare width, and a default OK button at the bottom right that
 * accepts the dialog. The title is the About menu entry's words with its "..." removed.
 */
#include "app/main/about_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/session/app_text.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(Tx(TextId::kAboutMenu)).remove(QStringLiteral("...")));
  auto* icon = new QLabel(this);
  QIcon appIcon = QApplication::windowIcon();
  // Falls back to the style's computer icon when the application has set no window icon, so the
  // icon label is never left blank.
  if (appIcon.isNull()) appIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
  icon->setPixmap(appIcon.pixmap(32, 32));
  auto* text = new QLabel(QString::fromUtf8(Tx(TextId::kAboutText)), this);
  text->setObjectName(QStringLiteral("aboutText"));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addSpacing(12);
  top->addWidget(text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  auto* root = new QVBoxLayout(this);
  root->addLayout(top);
  root->addLayout(buttons);
}
