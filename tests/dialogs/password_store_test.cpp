// The operator password: the default setting until a password is set, the change with
// its refusals, a hash in the settings file that is neither the password nor reversible,
// and the master password; the login dialog's OK and Change over it.
#include "app/dialogs/password_store.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/config/settings_file.h"
#include "app/dialogs/login.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"

namespace {

class PasswordStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProfilePath(); }
  void TearDown() override { ResetProfilePath(); }
  std::string Ini() const { return testfiles::ReadAll(ini_); }

  testfiles::TempDir dir_{"ostrevo_login"};
  testfiles::ScopedProgramFolder folder_{dir_.path()};
  std::string ini_ = dir_ / "vgset.ini";
  PasswordStore store_{"", PasswordStore::LowCost()};
};

TEST_F(PasswordStoreTest, WithoutAStoredPasswordTheDefaultSettingApplies) {
  struct Case {
    const char* ini;  // vgset.ini before (nullptr: no file)
    const char* entered;
    bool accepted;
  };
  const Case cases[] = {
      {nullptr, "7381", true},
      {nullptr, "7382", false},
      {nullptr, "", false},
      {nullptr, "7381 ", false},
      {"[PASS]\r\nDefault Password=bench\r\n", "bench", true},
      {"[PASS]\r\nDefault Password=bench\r\n", "7381", false},
      // The old scrambled key cannot be read, and a bench that had set a password does
      // not open with the well-known default.
      {"[PASS]\r\nCurrent Password=:<?8\r\n", "7381", false},
      {"[PASS]\r\nCurrent Password=:<?8\r\nDefault Password=bench\r\n", "bench", false},
      {"[PASS]\r\nCurrent Password=\r\n", "7381", true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(ini_);
    if (c.ini) testfiles::WriteAll(ini_, c.ini);
    EXPECT_EQ(store_.Accepts(c.entered), c.accepted) << (c.ini ? c.ini : "(no file)") << " / " << c.entered;
  }
}

TEST_F(PasswordStoreTest, AChangeStoresASaltedHashThatOnlyTheNewPasswordOpens) {
  using R = PasswordStore::ChangeResult;
  EXPECT_EQ(store_.Change("1111", "secret9", "secret9"), R::kWrongPassword);
  EXPECT_EQ(store_.Change("7381", "secret9", "secret8"), R::kMismatch);
  EXPECT_EQ(store_.Change("7381", "", ""), R::kEmpty);
  EXPECT_EQ(store_.Change("7381", std::string(17, 'a'), std::string(17, 'a')), R::kTooLong);
  EXPECT_EQ(Ini().find("Password Hash"), std::string::npos) << "a refused change writes nothing";

  ASSERT_EQ(store_.Change("7381", "secret9", "secret9"), R::kChanged);
  EXPECT_TRUE(store_.Accepts("secret9"));
  EXPECT_FALSE(store_.Accepts("7381"));
  EXPECT_FALSE(store_.Accepts("Secret9"));

  const std::string ini = Ini();
  const std::string hash = GetProfileString(kPasswordSection, kPasswordHashKey, "");
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  EXPECT_EQ(ini.find("secret9"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("Current Password"), std::string::npos) << "the scrambled key is not written";
  // Salted: the same password hashes differently every time.
  EXPECT_NE(store_.Hash("secret9"), store_.Hash("secret9"));
  EXPECT_NE(store_.Hash("secret9"), hash);
}

TEST_F(PasswordStoreTest, MasterPasswordAndStoredValuesWithBlanks) {
  ASSERT_EQ(store_.Change("7381", "op", "op"), PasswordStore::ChangeResult::kChanged);
  const std::string hash = GetProfileString(kPasswordSection, kPasswordHashKey, "");
  const std::string master = store_.Hash("master!");
  // Blanks around the stored values (an edited file) lock nobody out.
  testfiles::WriteAll(ini_, "[PASS]\r\nPassword Hash=   " + hash + "  \r\nMaster Password Hash= " + master + "\r\n");
  EXPECT_TRUE(store_.Accepts("op"));
  EXPECT_TRUE(store_.Accepts("master!"));
  EXPECT_FALSE(store_.Accepts("master"));
  // The master password also allows a change, and is not itself changed.
  EXPECT_EQ(store_.Change("master!", "op2", "op2"), PasswordStore::ChangeResult::kChanged);
  EXPECT_TRUE(store_.Accepts("op2"));
  EXPECT_FALSE(store_.Accepts("op"));
  EXPECT_TRUE(store_.Accepts("master!"));
  // A damaged hash refuses everything but the master password.
  testfiles::WriteAll(ini_, "[PASS]\r\nPassword Hash=$argon2id$garbage\r\nMaster Password Hash=" + master + "\r\n");
  EXPECT_FALSE(store_.Accepts("op2"));
  EXPECT_FALSE(store_.Accepts("7381"));
  EXPECT_TRUE(store_.Accepts("master!"));
}

TEST_F(PasswordStoreTest, OldScrambledPasswordOpensOnlyWithTheMasterPasswordUntilANewOneIsSet) {
  using R = PasswordStore::ChangeResult;
  const std::string master = store_.Hash("master!");
  testfiles::WriteAll(ini_, "[PASS]\r\nCurrent Password=:<?8\r\nMaster Password Hash=" + master + "\r\n");
  EXPECT_TRUE(store_.NeedsMasterPassword());
  EXPECT_FALSE(store_.Accepts("7381"));
  EXPECT_EQ(store_.Change("7381", "new1", "new1"), R::kWrongPassword);
  EXPECT_TRUE(store_.Accepts("master!"));
  ASSERT_EQ(store_.Change("master!", "new1", "new1"), R::kChanged);
  EXPECT_FALSE(store_.NeedsMasterPassword());
  EXPECT_TRUE(store_.Accepts("new1"));
  EXPECT_FALSE(store_.Accepts("7381"));
  // Without a master password nothing opens until the keys are removed (the README's reset).
  testfiles::WriteAll(ini_, "[PASS]\r\nCurrent Password=:<?8\r\n");
  EXPECT_FALSE(store_.Accepts("7381"));
  EXPECT_FALSE(store_.Accepts(""));
}

// The login dialog with its message boxes recorded.
class QuietLogin : public CLogin {
 public:
  QuietLogin() : CLogin(nullptr, PasswordStore("", PasswordStore::LowCost())) {}
  std::vector<std::string> messages;

 protected:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

TEST_F(PasswordStoreTest, LoginDialogAcceptsOnlyTheRightPasswordAndChangesIt) {
  TestApplication();
  QuietLogin login;
  login.CurrentEdit()->setText("0000");
  login.OnOK();
  EXPECT_EQ(login.result(), QDialog::Rejected);
  ASSERT_EQ(login.messages.size(), 1u);
  EXPECT_EQ(login.messages[0], "密码不正确!");

  EXPECT_FALSE(login.NewEdit()->isEnabled());
  login.OnChange();  // first press: change mode
  EXPECT_TRUE(login.NewEdit()->isEnabled());
  EXPECT_EQ(login.ChangeButton()->text().toStdString(), "修改确认");
  login.CurrentEdit()->setText("7381");
  login.NewEdit()->setText("abc");
  login.ConfirmEdit()->setText("abd");
  login.OnChange();
  EXPECT_EQ(login.messages.back(), "新密码和确认密码不相符,请重新输入");
  EXPECT_TRUE(login.ChangeMode());
  login.ConfirmEdit()->setText("abc");
  login.OnChange();
  EXPECT_EQ(login.messages.back(), "密码修改成功,请按新密码登录!");
  EXPECT_FALSE(login.ChangeMode());
  EXPECT_FALSE(login.NewEdit()->isEnabled());
  EXPECT_TRUE(login.CurrentEdit()->text().isEmpty());
  EXPECT_EQ(login.ChangeButton()->text().toStdString(), "更换密码");

  login.CurrentEdit()->setText("7381");
  login.OnOK();
  EXPECT_EQ(login.result(), QDialog::Rejected);
  login.CurrentEdit()->setText("abc");
  login.OnOK();
  EXPECT_EQ(login.result(), QDialog::Accepted);
}

TEST_F(PasswordStoreTest, LoginWithOnlyTheOldPasswordAsksForTheMasterPassword) {
  TestApplication();
  testfiles::WriteAll(ini_, "[PASS]\r\nCurrent Password=:<?8\r\nMaster Password Hash=" + store_.Hash("m") + "\r\n");
  QuietLogin login;
  login.CurrentEdit()->setText("7381");
  login.OnOK();
  EXPECT_EQ(login.result(), QDialog::Rejected);
  ASSERT_EQ(login.messages.size(), 1u);
  EXPECT_EQ(login.messages[0], "旧格式的密码无法读取,请输入主密码并设置新密码!");
  login.CurrentEdit()->setText("m");
  login.OnOK();
  EXPECT_EQ(login.result(), QDialog::Accepted);
}

}  // namespace

// The wrong-password box shows its whole title: a box as wide as its short text cut it.
TEST_F(PasswordStoreTest, LoginMessageBoxShowsItsWholeTitle) {
  TestApplication();
  CLogin login(nullptr, PasswordStore("", PasswordStore::LowCost()));
  for (const char* text : {"密码不正确!", "你输入的登录密码不正确!"}) {
    std::unique_ptr<QMessageBox> box = login.MessageBox(text);
    box->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(box->windowTitle().toStdString(), "Please input password");
    EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(box->windowTitle()) + 100) << text;
    EXPECT_EQ(box->text().toStdString(), text);
    box->close();
  }
}
