/*
 * Builds the configuration chooser as a combo box of the CameraConfig/ names plus export, Save and
 * Cancel buttons, and fills the list once, on construction. The sorted names stay in m_Names so
 * that a combo index maps back to a file name, and SetCurrentPath reselects within that same list
 * without rereading the folder. Save turns the current index into a full path, stores it in
 * m_strChosenPath and posts 0x23 before accepting; export only posts 0x24 and leaves the dialog
 * open.
 */
#include "app/dialogs/config_chooser.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "app/dialogs/config_list.h"

m_Config::m_Config(QWidget* parent, std::function<void(int)> post, std::string programFolder)
    : QDialog(parent), m_strProgramFolder(std::move(programFolder)), m_Post(std::move(post)) {
  setWindowTitle(QStringLiteral("Config"));
  // The dialog is not deleted when it closes, so the main window can still read ChosenPath after
  // Save has closed it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  m_pList = new QComboBox(this);
  // Object names carry the control ids, here and on the buttons, where "1" and "2" stand for Save
  // and Cancel.
  m_pList->setObjectName(QString::number(IDC_CONFIG_PATH));
  m_pList->setMinimumContentsLength(28);
  m_pList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto* save = new QPushButton(QStringLiteral("Save"), this);
  save->setObjectName(QStringLiteral("1"));
  save->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("2"));
  cancel->setAutoDefault(false);
  auto* exportButton = new QPushButton(QStringLiteral("export"), this);
  exportButton->setObjectName(QString::number(IDC_EXPORT));
  exportButton->setAutoDefault(false);

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("ConfigPath:"), this));
  row->addWidget(m_pList, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(exportButton);
  buttons->addStretch(1);
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  auto* root = new QVBoxLayout(this);
  root->addLayout(row);
  root->addLayout(buttons);

  connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(exportButton, &QPushButton::clicked, this, [this] { OnExport(); });
  Fill();
}

void m_Config::Fill() {
  m_Names = ListConfigFiles(m_strProgramFolder + "CameraConfig/");
  m_pList->clear();
  for (const std::string& name : m_Names) m_pList->addItem(QString::fromStdString(name));
  // An empty folder gives index -1, so nothing is selected and OnSave returns without closing.
  m_pList->setCurrentIndex(PreselectConfigFile(m_Names, m_strCurrentPath));
}

void m_Config::SetCurrentPath(const std::string& path) {
  m_strCurrentPath = path;
  m_pList->setCurrentIndex(PreselectConfigFile(m_Names, m_strCurrentPath));
}

void m_Config::OnSave() {
  const std::string chosen = ChosenConfigFile(m_strProgramFolder + "CameraConfig/", m_Names, m_pList->currentIndex());
  if (chosen.empty()) return;  // nothing selected (an empty list)
  m_strChosenPath = chosen;
  if (m_Post) m_Post(0x23);
  accept();
}

void m_Config::OnExport() {
  if (m_Post) m_Post(0x24);
}
