/*
 * Builds a modal dialog with a path edit, a "..." button that fills the edit from the replaceable
 * browse callback, and OK and Cancel buttons. The kept path changes only through SetPath or on OK,
 * where accept stores the trimmed edit text. Cancel leaves the earlier path, even when the edit
 * shows another one.
 */
#include "app/main/ini_file_dialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CIniFile::CIniFile(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Ini File");
  auto* label = new QLabel("Sensor Ini File", this);
  m_pEdit = new QLineEdit(this);
  m_pEdit->setProperty("controlId", 1223);
  m_pEdit->setMinimumWidth(300);
  auto* browseButton = new QPushButton("...", this);
  browseButton->setProperty("controlId", 1224);
  // Not auto-default, so pressing Enter in the edit goes to OK rather than reopening the file
  // picker.
  browseButton->setAutoDefault(false);
  browseButton->setFixedWidth(28);
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setAutoDefault(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(label, 0, 1);
  grid->addWidget(browseButton, 1, 0);
  grid->addWidget(m_pEdit, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addSpacing(24);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  grid->addLayout(buttons, 2, 0, 1, 2);

  // The default picker lists only .ini files; a caller may replace it or clear it.
  browse = [](QWidget* owner) {
    return QFileDialog::getOpenFileName(owner, QString(), QString(), "Ini File(*.ini)");
  };
  connect(browseButton, &QPushButton::clicked, this, [this] { OnBnClickedBrowse(); });
  connect(ok, &QPushButton::clicked, this, &CIniFile::accept);
  connect(cancel, &QPushButton::clicked, this, &CIniFile::reject);
}

void CIniFile::SetPath(const std::string& path) {
  m_strPath = path;
  m_pEdit->setText(QString::fromStdString(path));
}

void CIniFile::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void CIniFile::OnBnClickedBrowse() {
  // A cleared browse callback acts as a cancelled pick.
  const QString chosen = browse ? browse(this) : QString();
  if (!chosen.isEmpty()) m_pEdit->setText(chosen);  // a cancelled pick leaves the edit as it was
}

void CIniFile::accept() {
  // Surrounding spaces are dropped: "  a.ini " is stored as "a.ini".
  m_strPath = m_pEdit->text().trimmed().toStdString();
  QDialog::accept();
}
