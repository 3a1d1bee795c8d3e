// The pin definition dialog: presets, the user pin file's round trip and its name rule,
// OK storing the map in vgset.ini and Cancel storing nothing, and Save/Load choosers that
// are cancelled touching no file.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include "app/config/settings_file.h"
#include "app/dialogs/pin_def.h"
#include "app/dialogs/pin_map_file.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"

namespace {

class PinDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    ResetProfilePath();
    for (int i = 0; i < kSoftPinFunctionCount; ++i) state_.m_strFuncName[i] = SoftPinFunctionNames[i];
  }
  void TearDown() override { ResetProfilePath(); }

  testfiles::TempDir dir_{"ostrevo_pins"};
  testfiles::ScopedProgramFolder folder_{dir_.path()};
  PinDialogState state_;
};

// The dialog with its file choosers answering from a list.
class ScriptedPinDef : public CPinDef {
 public:
  using CPinDef::CPinDef;
  std::string savePath, openPath;
  int chooserRuns = 0;

 protected:
  std::string ChooseSaveFile() override { return ++chooserRuns, savePath; }
  std::string ChooseOpenFile() override { return ++chooserRuns, openPath; }

 public:
  std::vector<std::string> failures;

 protected:
  void ShowWriteFailure(const std::string& text) override { failures.push_back(text); }
};

std::vector<int> Selections(const CPinDef& dlg) {
  std::vector<int> out;
  for (int pin = 0; pin < kSoftPinCount; ++pin) out.push_back(dlg.PinList(pin)->currentIndex());
  return out;
}

TEST_F(PinDialogTest, PresetButtonsSetTheFamilyAndTheIndexes) {
  ScriptedPinDef dlg(state_);
  const struct {
    int button;
    int family;
    std::vector<int> codes;
  } cases[] = {
      {CPinDef::IDC_MIPI_STD, 0, {20, 0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 20, 10, 11, 12, 20, 20, 13, 15, 14, 19, 18, 21, 16, 20, 20}},
      {CPinDef::IDC_PARALLEL_STD, 1, {16, 0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 20, 10, 11, 12, 20, 20, 20, 20, 20, 13, 20, 14, 15, 18, 19}},
      {CPinDef::IDC_LVDS_STD, 2, {20, 0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 20, 10, 11, 12, 20, 20, 13, 15, 14, 28, 31, 29, 16, 22, 23}},
      {CPinDef::IDC_NEW_PARALLEL_STD, 3, {20, 20, 10, 11, 12, 5, 6, 7, 8, 9, 26, 27, 40, 41, 42, 43, 4, 20, 15, 14, 19, 18, 1, 0, 2, 3}},
  };
  for (const auto& c : cases) {
    dlg.findChild<QPushButton*>(QString::number(c.button))->click();
    EXPECT_EQ(dlg.CheckedFamily(), c.family);
    EXPECT_EQ(Selections(dlg), c.codes) << c.button;
  }
}

TEST_F(PinDialogTest, FreshSettingsShowNcAndOkStoresEveryIndexWhileCancelStoresNothing) {
  ReadPinMap(state_.m_byPinCode);
  state_.m_nPinChannel = 1;
  {
    ScriptedPinDef dlg(state_);
    EXPECT_EQ(Selections(dlg), std::vector<int>(kSoftPinCount, 20));
    dlg.PinList(4)->setCurrentIndex(45);  // PIN_PWM3_OUT: stored as it is
    dlg.findChild<QPushButton*>(QString::number(CPinDef::IDC_LVDS_STD + 0))->click();
    dlg.PinList(0)->setCurrentIndex(45);
    dlg.findChild<QPushButton*>("2")->click();  // Cancel
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "vgset.ini"));
  EXPECT_EQ(state_.m_nPinChannel, 1);

  ScriptedPinDef dlg(state_);
  dlg.findChild<QPushButton*>(QString::number(CPinDef::IDC_MIPI_STD))->click();
  dlg.PinList(0)->setCurrentIndex(45);
  dlg.PinList(1)->setCurrentIndex(-1);  // no selection: not connected
  dlg.findChild<QPushButton*>("1")->click();  // OK
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(state_.m_nPinChannel, 0);
  EXPECT_EQ(state_.m_byPinCode[0], 45);
  EXPECT_EQ(state_.m_byPinCode[1], 20);
  EXPECT_EQ(GetProfileInt("PIN", "PIN00", -1), 45);
  EXPECT_EQ(GetProfileInt("PIN", "PIN01", -1), 20);
  EXPECT_EQ(GetProfileInt("PIN", "PIN02", -1), 2);
  EXPECT_EQ(GetProfileInt("PIN", "PIN25", -1), 20);
  // Read back at start-up: an index the table holds comes back as it was stored.
  uint8_t codes[kSoftPinCount];
  ReadPinMap(codes);
  EXPECT_EQ(codes[0], 45);
}

TEST_F(PinDialogTest, UserPinFileRoundTripAndCancelledChoosers) {
  ScriptedPinDef dlg(state_);
  dlg.findChild<QPushButton*>(QString::number(CPinDef::IDC_MIPI_STD))->click();
  // Indexes above 44 are saved as "NC  " and come back as 20.
  dlg.PinList(0)->setCurrentIndex(45);
  dlg.PinList(1)->setCurrentIndex(54);
  dlg.PinList(2)->setCurrentIndex(44);
  dlg.PinList(3)->setCurrentIndex(43);
  std::vector<int> expected = Selections(dlg);
  expected[0] = expected[1] = expected[2] = 20;

  // A cancelled chooser writes nothing (an empty path would mean the main settings file).
  dlg.savePath.clear();
  dlg.findChild<QPushButton*>(QString::number(CPinDef::IDC_SAVE))->click();
  EXPECT_EQ(dlg.chooserRuns, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "vgset.ini"));

  dlg.savePath = dir_ / "pins.ini";
  dlg.findChild<QPushButton*>(QString::number(CPinDef::IDC_SAVE))->click();
  const std::string file = testfiles::ReadAll(dlg.savePath);
  EXPECT_NE(file.find("PIN01=NC  "), std::string::npos) << file;
  EXPECT_NE(file.find("PIN03=PIN_FRAME_REFRESH"), std::string::npos) << file;
  EXPECT_NE(file.find("PIN04=D15"), std::string::npos) << file;
  EXPECT_EQ(file.find("PIN00"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "vgset.ini"));

  dlg.findChild<QPushButton*>(QString::number(CPinDef::IDC_PARALLEL_STD))->click();
  dlg.openPath.clear();
  dlg.findChild<QPushButton*>(QString::number(CPinDef::IDC_LOAD))->click();
  EXPECT_EQ(Selections(dlg)[0], 16) << "a cancelled Load changes nothing";
  dlg.openPath = dlg.savePath;
  dlg.findChild<QPushButton*>(QString::number(CPinDef::IDC_LOAD))->click();
  EXPECT_EQ(Selections(dlg), expected);
}

// A write that fails part way (a full disk) leaves the user pin file and the stored pin map
// byte for byte as they were, never some pins new and some old, and the operator is told.
TEST_F(PinDialogTest, FailedWritesLeaveTheOldFilesWhole) {
  ScriptedPinDef dlg(state_);
  dlg.savePath = dir_ / "pins.ini";
  dlg.findChild<QPushButton*>(QString::number(CPinDef::IDC_NEW_PARALLEL_STD))->click();  // short names
  dlg.findChild<QPushButton*>(QString::number(CPinDef::IDC_SAVE))->click();
  dlg.findChild<QPushButton*>("1")->click();  // OK: vgset.ini holds this map
  const std::string oldPins = testfiles::ReadAll(dlg.savePath);
  const std::string oldMap = testfiles::ReadAll(dir_ / "vgset.ini");
  ASSERT_FALSE(oldPins.empty());
  ASSERT_FALSE(oldMap.empty());
  ASSERT_TRUE(dlg.failures.empty());

  // Longer names and larger indexes: every new file is larger than the room left.
  dlg.findChild<QPushButton*>(QString::number(CPinDef::IDC_LVDS_STD))->click();
  for (int pin = 0; pin < kSoftPinCount; ++pin) dlg.PinList(pin)->setCurrentIndex(pin % 2 ? 33 : 39);
  {
    testfiles::ScopedFileSizeLimit full(oldPins.size() + 20);
    ASSERT_TRUE(full.Set());
    dlg.findChild<QPushButton*>(QString::number(CPinDef::IDC_SAVE))->click();
  }
  {
    testfiles::ScopedFileSizeLimit full(oldMap.size() + 5);  // ten indexes grow by a digit
    ASSERT_TRUE(full.Set());
    dlg.findChild<QPushButton*>("1")->click();
  }
  EXPECT_EQ(testfiles::ReadAll(dlg.savePath), oldPins);
  EXPECT_EQ(testfiles::ReadAll(dir_ / "vgset.ini"), oldMap);
  ASSERT_EQ(dlg.failures.size(), 2u);
  EXPECT_NE(dlg.failures[0].find("pins.ini"), std::string::npos) << dlg.failures[0];
  EXPECT_NE(dlg.failures[1].find("vgset.ini"), std::string::npos) << dlg.failures[1];
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++files;
  EXPECT_EQ(files, 2u) << "no temporary file is left";
}

TEST_F(PinDialogTest, LoadedNamesFollowTheCutRule) {
  const struct {
    const char* value;
    int code;
  } cases[] = {
      {"MCLK", 13},  {"MCLK ;x", 13}, {"MCLK;x", 20},  {"  RESET  ", 14},         {"PIN_FRAME_REFRESH", 20},
      {";MCLK", 20}, {")", 20},       {"D0 //pin", 0}, {"PIN_PWM3_OUT", 45},      {"nothing", 20},
      {"", 20},      {"NC", 20},      {"SDA", 18},     {"PIN_TX, note", 20}, {"PIN_TX ,note", 52},
  };
  for (const auto& c : cases) EXPECT_EQ(PinCodeFromFileValue(c.value, state_.m_strFuncName), c.code) << c.value;
  // A missing file reads every pin as "NC".
  uint8_t codes[kSoftPinCount] = {};
  ASSERT_TRUE(LoadPinFile(dir_ / "missing.ini", codes, state_.m_strFuncName));
  for (uint8_t code : codes) EXPECT_EQ(code, 20);
  EXPECT_FALSE(LoadPinFile("", codes, state_.m_strFuncName));
  EXPECT_FALSE(SavePinFile("", codes, state_.m_strFuncName));
}

}  // namespace
