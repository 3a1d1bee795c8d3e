// The configuration-file chooser: the folder's .ini files sorted without regard to case,
// the file in use selected, Save reporting the chosen path, export reporting and staying
// open, an empty folder choosing nothing.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <filesystem>

#include "app/dialogs/config_chooser.h"
#include "app/dialogs/config_list.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"

namespace {

// Each test gets its own temporary home with a CameraConfig folder, which the chooser lists.
class ConfigChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    std::filesystem::create_directories(folder_);
  }
  void Touch(const std::string& name) { testfiles::WriteAll(folder_ + name, "[Sensor]\r\n"); }

  testfiles::TempDir dir_{"ostrevo_chooser"};
  std::string home_ = dir_.path() + "/";
  std::string folder_ = home_ + "CameraConfig/";
};

TEST_F(ConfigChooserTest, ListsIniFilesSortedWithoutRegardToCaseAndSelectsTheFileInUse) {
  for (const char* name : {"zeta.ini", "Alpha.ini", "beta.INI", "alpha2.ini", "notes.txt", "ini"}) Touch(name);
  // notes.txt, a file named just "ini" and a folder named sub.ini all stay out of the list.
  std::filesystem::create_directories(folder_ + "sub.ini");
  const std::vector<std::string> names = ListConfigFiles(folder_);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha.ini", "alpha2.ini", "beta.INI", "zeta.ini"}));

  const struct {
    std::string current;
    int index;
  } cases[] = {
      {folder_ + "beta.INI", 2},
      {"/elsewhere/zeta.ini", 3},          // another folder, same file name
      {"C:\\old\\CameraConfig\\alpha2.ini", 1},
      {folder_ + "BETA.ini", 0},           // names compare with case
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PreselectConfigFile(names, c.current), c.index) << c.current;
  EXPECT_EQ(PreselectConfigFile({}, "x.ini"), -1);
  EXPECT_EQ(ChosenConfigFile(folder_, names, 3), folder_ + "zeta.ini");
  // An index past the end or a negative one yields an empty path.
  EXPECT_EQ(ChosenConfigFile(folder_, names, 4), "");
  EXPECT_EQ(ChosenConfigFile(folder_, names, -1), "");
}

TEST_F(ConfigChooserTest, SaveReportsTheSelectedFileExportStaysOpen) {
  Touch("b.ini");
  Touch("A.ini");
  std::vector<int> posted;
  m_Config dlg(nullptr, [&](int n) { posted.push_back(n); }, home_);
  // Only the name b.ini is matched, so it is selected although its folder differs.
  dlg.SetCurrentPath("/x/b.ini");
  dlg.show();
  EXPECT_EQ(dlg.List()->currentText().toStdString(), "b.ini");
  // Buttons are found by object names that hold their control identifiers as text.
  dlg.findChild<QPushButton*>(QString::number(m_Config::IDC_EXPORT))->click();
  EXPECT_EQ(posted, std::vector<int>{0x24});
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(dlg.ChosenPath().empty());

  // Index 0 is A.ini because the list sorts without regard to case.
  dlg.List()->setCurrentIndex(0);
  dlg.findChild<QPushButton*>("1")->click();
  EXPECT_EQ(posted, (std::vector<int>{0x24, 0x23}));
  EXPECT_EQ(dlg.ChosenPath(), folder_ + "A.ini");
  EXPECT_FALSE(dlg.isVisible());
}

TEST_F(ConfigChooserTest, AnEmptyFolderListsNothingAndSaveDoesNothing) {
  std::vector<int> posted;
  m_Config dlg(nullptr, [&](int n) { posted.push_back(n); }, home_);
  dlg.show();
  EXPECT_EQ(dlg.List()->count(), 0);
  // With nothing listed, Save posts nothing, keeps the dialog open and sets no path.
  dlg.findChild<QPushButton*>("1")->click();
  EXPECT_TRUE(posted.empty());
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(dlg.ChosenPath().empty());
  // No CameraConfig folder at all: the same.
  m_Config none(nullptr, [&](int n) { posted.push_back(n); }, dir_ / "nowhere/");
  EXPECT_EQ(none.List()->count(), 0);
}

}  // namespace
