/*
 * Runs the password dialog: OK checks the current field against the PasswordStore and accepts on a
 * match, while Change is pressed twice, first unlocking the new and confirm fields and then asking
 * the store to replace the password. m_bChangeMode records which of the two presses comes next.
 * Every failure text goes through the virtual ShowMessage, which runs the box that MessageBox
 * builds, so a subclass can catch the texts instead of showing them.
 */
#include "app/dialogs/login.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace {

// The login's texts are the same in both language builds.
constexpr const char* kCaption = "Please input password";
constexpr const char* kWrongPassword = "密码不正确!";
// The settings file holds only the older program's scrambled password, which cannot be read.
constexpr const char* kOldPassword = "旧格式的密码无法读取,请输入主密码并设置新密码!";
constexpr const char* kWrongCurrent = "你输入的登录密码不正确!";
constexpr const char* kMismatch = "新密码和确认密码不相符,请重新输入";
constexpr const char* kEmptyNew = "新密码不能为空!";
constexpr const char* kSaveFailed = "密码保存失败!";
constexpr const char* kChanged = "密码修改成功,请按新密码登录!";
constexpr const char* kConfirmChange = "修改确认";
constexpr const char* kChangeAgain = "更换密码";

// The object name is the numeric control id, so findChild with that number finds the edit; the
// length limit comes from kMaxPasswordLength.
QLineEdit* PasswordEdit(QWidget* parent, int id) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  edit->setMaxLength(static_cast<int>(kMaxPasswordLength));
  edit->setObjectName(QString::number(id));
  edit->setMinimumWidth(160);
  return edit;
}

}  // namespace

CLogin::CLogin(QWidget* parent, PasswordStore store) : QDialog(parent), m_Store(std::move(store)) {
  setWindowTitle(QString::fromUtf8(kCaption));
  m_pCurrent = PasswordEdit(this, IDC_CURRENT);
  m_pNew = PasswordEdit(this, IDC_NEW);
  m_pConfirm = PasswordEdit(this, IDC_CONFIRM);
  // New and confirm stay disabled until the first Change press, so a plain login only reads the
  // current field.
  m_pNew->setEnabled(false);
  m_pConfirm->setEnabled(false);
  m_pChange = new QPushButton(QStringLiteral("Change"), this);
  m_pChange->setObjectName(QString::number(IDC_CHANGE));
  // Only OK is the default button, so Enter runs OnOK and never the Change or Cancel button.
  m_pChange->setAutoDefault(false);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  // OK and Cancel get the numeric object names 1 and 2, in the same scheme as the control ids.
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("CANCEL"), this);
  cancel->setObjectName(QStringLiteral("2"));
  cancel->setAutoDefault(false);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Current Pass:"), this), 0, 0);
  grid->addWidget(m_pCurrent, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("New Pass:"), this), 1, 0);
  grid->addWidget(m_pNew, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Confirm Pass:"), this), 2, 0);
  grid->addWidget(m_pConfirm, 2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_pChange);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* root = new QVBoxLayout(this);
  root->addLayout(grid);
  root->addLayout(buttons);

  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_pChange, &QPushButton::clicked, this, [this] { OnChange(); });
  m_pCurrent->setFocus();
}

std::unique_ptr<QMessageBox> CLogin::MessageBox(const std::string& text) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QString::fromUtf8(kCaption),
                                           QString::fromStdString(text), QMessageBox::Ok, this);
  // A box is as wide as its text: a short text would cut the title to a letter or two.
  // Room for the title, the window icon and the title bar's buttons.
  const int titleWidth = box->fontMetrics().horizontalAdvance(box->windowTitle()) + 120;
  // The spacer spans the whole bottom row, so the grid cannot be narrower than titleWidth; with a
  // title 200 pixels wide the box is at least 320 wide. A box whose layout is not a grid keeps the
  // size Qt gives it.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
    grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
  return box;
}

// exec is modal; the box is destroyed when the returned pointer goes out of scope after exec
// returns.
void CLogin::ShowMessage(const std::string& text) { MessageBox(text)->exec(); }

void CLogin::OnOK() {
  if (m_Store.Accepts(m_pCurrent->text().toStdString())) {
    accept();
    return;
  }
  // The store decides which text fits: an old-format password that cannot be compared gets
  // kOldPassword, any other miss kWrongPassword.
  ShowMessage(m_Store.NeedsMasterPassword() ? kOldPassword : kWrongPassword);
}

void CLogin::OnChange() {
  // First press only switches to change mode; no password is checked yet.
  if (!m_bChangeMode) {
    m_bChangeMode = true;
    m_pChange->setText(QString::fromUtf8(kConfirmChange));
    m_pNew->setEnabled(true);
    m_pConfirm->setEnabled(true);
    return;
  }
  using R = PasswordStore::ChangeResult;
  // Each failure shows its text and returns with change mode, the fields and their contents left
  // as they are, so the operator can correct them and press again.
  switch (m_Store.Change(m_pCurrent->text().toStdString(), m_pNew->text().toStdString(),
                         m_pConfirm->text().toStdString())) {
    case R::kWrongPassword: ShowMessage(kWrongCurrent); return;
    case R::kMismatch:
    // kTooLong shows the same text as kMismatch.
    case R::kTooLong: ShowMessage(kMismatch); return;
    case R::kEmpty: ShowMessage(kEmptyNew); return;
    case R::kFailed: ShowMessage(kSaveFailed); return;
    case R::kChanged: break;
  }
  // Only a successful change resets the dialog; clearing the current field makes the operator type
  // the new password to log in.
  m_bChangeMode = false;
  m_pChange->setText(QString::fromUtf8(kChangeAgain));
  m_pNew->clear();
  m_pConfirm->clear();
  m_pNew->setEnabled(false);
  m_pConfirm->setEnabled(false);
  m_pCurrent->clear();
  m_pCurrent->setFocus();
  ShowMessage(kChanged);
}
