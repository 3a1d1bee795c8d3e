// CLogin: the password dialog before the SETUP and OPTION buttons' windows. exec()
// ends with Accepted only when the operator's password was accepted; "Change" turns
// the dialog into a change of the password (PasswordStore keeps it).
#pragma once
#include <QDialog>
#include <memory>
#include <string>

#include "app/dialogs/password_store.h"

class QLineEdit;
class QMessageBox;
class QPushButton;

class CLogin : public QDialog {
 public:
  enum ControlId : int { IDC_CURRENT = 1225, IDC_NEW = 1226, IDC_CONFIRM = 1227, IDC_CHANGE = 1228 };

  explicit CLogin(QWidget* parent = nullptr, PasswordStore store = PasswordStore());

  QLineEdit* CurrentEdit() const { return m_pCurrent; }
  QLineEdit* NewEdit() const { return m_pNew; }
  QLineEdit* ConfirmEdit() const { return m_pConfirm; }
  QPushButton* ChangeButton() const { return m_pChange; }
  bool ChangeMode() const { return m_bChangeMode; }

  void OnOK();
  void OnChange();

  // The box ShowMessage runs: the login's caption as its title, wide enough to show the
  // whole title beside the title bar's buttons.
  std::unique_ptr<QMessageBox> MessageBox(const std::string& text);

 protected:
  // The message box (tests replace it).
  virtual void ShowMessage(const std::string& text);

 private:
  PasswordStore m_Store;
  QLineEdit* m_pCurrent = nullptr;
  QLineEdit* m_pNew = nullptr;
  QLineEdit* m_pConfirm = nullptr;
  QPushButton* m_pChange = nullptr;
  bool m_bChangeMode = false;
};
