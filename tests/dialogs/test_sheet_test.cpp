// The test-settings sheet: its tabs per (all-tabs flag, test selection), the fields'
// ranges and the pair checks of the particle pages, the byte fields' copy-back, and the
// sheet opened by SETUP in the main window, whose APPLY, OK, CANCEL and close go through
// the session into the live record and vgset.ini.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include "app/dialogs/test_sheet/property.h"
#include "app/dialogs/test_sheet/set_color.h"
#include "app/dialogs/test_sheet/set_gray_scale.h"
#include "app/dialogs/test_sheet/set_mtf.h"
#include "app/dialogs/test_sheet/set_normal.h"
#include "app/dialogs/test_sheet/tab_sheet.h"
#include "app/dialogs/zqlp100.h"
#include "app/imagetest/test_param_file.h"
#include "platform/ini.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"

namespace {

struct Posted {
  int n;
  intptr_t wParam;
  bool operator==(const Posted&) const = default;
};

// The sheet with its messages and refusals recorded.
class RecordingSheet : public CProperty {
 public:
  explicit RecordingSheet(int allTabs = 1, int selection = 2, CcmTestParams params = {})
      : CProperty(nullptr, [this](int n, intptr_t w, intptr_t) { posted.push_back({n, w}); }) {
    m_TestParams = params;
    m_bAllTabs = allTabs;
    m_nTestSelection = selection;
    OnInitDialog();
  }
  std::vector<Posted> posted;
  std::vector<std::string> refusals;
  QLineEdit* Edit(int page, int id) const { return PageById(page)->Edit(id); }

 protected:
  void ShowMessage(const std::string& text) override { refusals.push_back(text); }
};

std::vector<std::string> Names(std::initializer_list<const char*> names) { return {names.begin(), names.end()}; }

TEST(TestSheet, TabsPerFlagAndSelection) {
  TestApplication();
  const std::vector<std::string> all = Names({"Normal", "MTF", "Color", "GrayScale", "SNR", "Shading", "AE/AWB",
                                              "Blemish", "Dead", "POG", "POD"});
  struct Case {
    int allTabs, selection;
    std::vector<std::string> tabs;
  };
  const Case cases[] = {
      {0, 2, Names({"Normal"})},
      {0, 1, Names({"Normal"})},
      {1, 0, Names({"Normal", "MTF", "Blemish"})},
      {1, 1, Names({"Normal", "MTF", "Blemish"})},
      {1, 2, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << c.allTabs << " selection " << c.selection);
    std::vector<std::string> names;
    for (const SheetTab& t : SheetTabs(c.allTabs, c.selection)) names.push_back(t.name);
    EXPECT_EQ(names, c.tabs);
    RecordingSheet sheet(c.allTabs, c.selection);
    EXPECT_EQ(sheet.TabSheet()->Names(), c.tabs);
    EXPECT_EQ(sheet.TabSheet()->currentIndex(), 0);
    // The nine test boxes only for all tests; the other two boxes always.
    for (int id : CSetNormal::kTestBoxes) EXPECT_EQ(sheet.NormalPage()->Control(id)->isEnabled(), c.selection == 2) << id;
    EXPECT_TRUE(sheet.NormalPage()->Control(1472)->isEnabled());
    EXPECT_TRUE(sheet.NormalPage()->Control(1471)->isEnabled());
  }
  CTabSheet tabs;
  CSetNormal page;
  for (int i = 0; i < CTabSheet::kMaxPages; ++i) EXPECT_EQ(tabs.AddPage("p", &page, 165), 1);
  EXPECT_EQ(tabs.AddPage("p", &page, 165), 0);
}

TEST(TestSheet, FieldsOutOfRangeBlockApplyAndOkAndNameTheField) {
  TestApplication();
  struct Case {
    int page, id;
    const char* text;
    const char* refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {174, 1213, "300", "GrayScale G0 Standard: Please enter an integer between 0 and 255."},
      {174, 1213, "255", nullptr},
      {174, 1201, "0", "GrayScale Offset: Please enter an integer between 1 and 255."},
      {172, 1198, "3", "Color Width: Please enter an integer between 4 and 100."},
      {172, 1199, "80", nullptr},
      {172, 1486, "-1", "Color C0 Cr: Please enter an integer between 0 and 255."},
      {140, 1077, "100.5", nullptr},  // the limits' integer part is checked
      {140, 1077, "101", "MTF B0 OK1: Please enter an integer between 0 and 100."},
      {140, 1166, "-1", "MTF B19 OK2: Please enter an integer between 0 and 100."},
      {140, 1126, "100", "MTF Searching Area width(%): Please enter an integer between 0 and 99."},
      {140, 1084, "-5", nullptr},  // block sizes are not limited here
      {140, 1078, "4x", "MTF B0 x(%): Please enter an integer."},
      {183, 1230, "0", "SNR SNR: Please enter an integer between 1 and 1000."},
      {139, 1508, "255", nullptr},
      {171, 1481, "101", "AE/AWB Offset: Please enter an integer between 0 and 100."},
      {141, 1519, "11", "Blemish Block A Size: Please enter an integer between 1 and 10."},
      {182, 1517, "0", nullptr},
      {182, 1535, "0", "Dead Dead Block B Offset: Please enter an integer between 1 and 250."},
      {165, 1243, "-1", "Normal AF Far Pos: Please enter a positive integer."},
      {165, 1245, "65536", "Normal AF Near Pos: Please enter an integer between 0 and 65535."},
      {194, 1342, "0", "POG Little_POG compress ratio: Please enter an integer between 1 and 2147483647."},
      {194, 1328, "-1", "POG Large_POG SizeA: Please enter an integer between 0 and 2147483647."},
      {194, 1328, "0", nullptr},  // a small window of 0 is a one-pixel mean
      {194, 1335, "nan", "POG Middle_POG Thres: Please enter a number."},
      {195, 1329, "0", "POD SizeB: Please enter an integer between 1 and 2147483647."},
      {195, 1329, "1", "POD: SizeB (1) must be greater than SizeA (1)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << "/" << c.id << " = " << c.text);
    for (int button : {CProperty::IDAPPLY, CProperty::IDOK}) {
      RecordingSheet sheet;
      ASSERT_NE(sheet.Edit(c.page, c.id), nullptr);
      sheet.Edit(c.page, c.id)->setText(c.text);
      sheet.Button(button)->click();
      if (!c.refusal) {
        EXPECT_TRUE(sheet.refusals.empty()) << sheet.refusals.front();
        EXPECT_EQ(sheet.posted, (std::vector<Posted>{{button == CProperty::IDOK ? 0x39 : 0x35, button == CProperty::IDOK ? 2 : 1}}));
        continue;
      }
      EXPECT_EQ(sheet.refusals, std::vector<std::string>{c.refusal});
      EXPECT_TRUE(sheet.posted.empty());
      EXPECT_EQ(sheet.m_TestParams, CcmTestParams{});  // nothing copied, not even the valid pages
      EXPECT_EQ(sheet.TabSheet()->currentWidget(), sheet.PageById(c.page));
      const bool pairCheck = std::string(c.refusal).find("must be greater") != std::string::npos;
      EXPECT_EQ(sheet.PageById(c.page)->RefusedControl(), pairCheck ? nullptr : sheet.Edit(c.page, c.id));
    }
  }
}

TEST(TestSheet, PogWindowsMustStayApartAfterTheCompressRatio) {
  TestApplication();
  struct Case {
    const char *sizeA, *sizeB, *zoom;
    bool accepted;
  };
  // Little_POG: SizeA 1327, SizeB 1330, ratio 1342.
  const Case cases[] = {{"5", "7", "4", false}, {"5", "8", "4", true}, {"7", "5", "1", false}, {"1", "2", "1", true},
                        {"0", "4", "4", true}, {"35", "175", "4", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sizeA << "," << c.sizeB << " / " << c.zoom);
    RecordingSheet sheet;
    sheet.Edit(194, 1327)->setText(c.sizeA);
    sheet.Edit(194, 1330)->setText(c.sizeB);
    sheet.Edit(194, 1342)->setText(c.zoom);
    sheet.OnApply();
    EXPECT_EQ(sheet.refusals.empty(), c.accepted);
    EXPECT_EQ(sheet.posted.size(), c.accepted ? 1u : 0u);
    if (c.accepted) {
      EXPECT_EQ(sheet.m_TestParams.pog[0].POG_iSizeB, std::atoi(c.sizeB));
    }
  }
}

TEST(TestSheet, ShownPagesOnlyAreCopiedBothWays) {
  TestApplication();
  CcmTestParams start;
  start.SNR_Limit = 33;
  start.mtf[3].limit = 25.5f;
  start.pog[1].POG_bTestEn = 5;
  start.AF_Near_Value = 700;
  // MTF and Blemish only: the SNR page is neither filled nor read, its field stays.
  RecordingSheet sheet(1, 1, start);
  EXPECT_EQ(sheet.Edit(140, CSetMTF::kBlockIds[3][5])->text().toStdString(), "25.5");
  EXPECT_EQ(sheet.Edit(165, 1245)->text().toStdString(), "700");
  EXPECT_TRUE(sheet.Edit(183, 1230)->text().isEmpty());
  sheet.Edit(183, 1230)->setText("0");  // out of range, but on a page not shown
  sheet.Edit(140, CSetMTF::kBlockIds[3][5])->setText("12.25");
  qobject_cast<QCheckBox*>(sheet.NormalPage()->Control(1476))->setChecked(false);
  sheet.OnApply();
  EXPECT_TRUE(sheet.refusals.empty());
  CcmTestParams want = start;
  want.mtf[3].limit = 12.25f;
  want.Color_EN = 0;
  EXPECT_EQ(sheet.m_TestParams, want);

  // The selection the sheet was built with holds for its life; with all tabs every
  // field goes round unchanged (the POG switch of 5 comes back as 1).
  sheet.m_nTestSelection = 2;
  sheet.OnApply();
  EXPECT_EQ(sheet.m_TestParams, want);
  RecordingSheet all(1, 2, start);
  all.OnOK();
  want = start;
  want.pog[1].POG_bTestEn = 1;
  EXPECT_EQ(all.m_TestParams, want);
  EXPECT_EQ(all.posted, (std::vector<Posted>{{0x39, 2}}));
}

// The pages with their members set past the range checks.
struct RawGrayPage : CSetGrayScale {
  void SetLux(int i, int v) { m_nLux[i] = v; }
};
struct RawColorPage : CSetColor {
  void SetCb(int i, int v) { m_nCb[i] = v; }
  void SetCr(int i, int v) { m_nCr[i] = v; }
};

TEST(TestSheet, ByteFieldsGoBackAsTheirLowByte) {
  TestApplication();
  CcmTestParams p;
  RawGrayPage gray;
  gray.FromParams(p);
  gray.SetLux(0, 300);
  gray.SetLux(5, -1);
  gray.ToParams(p);
  EXPECT_EQ(p.Glux[0], 44);
  EXPECT_EQ(p.Glux[5], 255);
  RawColorPage color;
  color.FromParams(p);
  color.SetCb(2, 256);
  color.SetCr(3, 511);
  color.ToParams(p);
  EXPECT_EQ(p.CbStd[2], 0);
  EXPECT_EQ(p.CrStd[3], 255);
  // Through the controls 300 is refused and the record keeps 220.
  RecordingSheet sheet;
  sheet.Edit(174, 1213)->setText("300");
  sheet.OnOK();
  EXPECT_EQ(sheet.refusals.size(), 1u);
  EXPECT_EQ(sheet.m_TestParams.Glux[0], 220);
}

TEST(TestSheet, CancelEscapeAndCloseReadNothing) {
  TestApplication();
  RecordingSheet sheet;
  sheet.show();
  sheet.Edit(183, 1230)->setText("0");  // would be refused
  sheet.Button(CProperty::IDCANCEL)->click();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&sheet, &escape);
  sheet.close();
  EXPECT_EQ(sheet.posted, (std::vector<Posted>{{0x39, 0}, {0x39, 0}, {0x39, 1}}));
  EXPECT_TRUE(sheet.isVisible());  // the main window deletes it
  EXPECT_TRUE(sheet.refusals.empty());
  EXPECT_EQ(sheet.m_TestParams, CcmTestParams{});
}

// The main window with the password taken as given.
class SetupDialog : public QuietDialog {
 public:
  using QuietDialog::QuietDialog;
  int RunLogin() override { return 1; }
};

class SheetSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    dlg_ = std::make_unique<SetupDialog>();
    ASSERT_TRUE(dlg_->OnInitDialog());
    qobject_cast<QComboBox*>(dlg_->Control(IDC_TEST_SEL))->setCurrentIndex(2);
    std::snprintf(Session().m_pSensorConfig->SensorName, sizeof(Session().m_pSensorConfig->SensorName), "SIM4208");
  }
  void TearDown() override { dlg_->OnBnClickedExit(); }
  CameraSession& Session() { return dlg_->Session(); }
  CProperty* Open() {
    qobject_cast<QPushButton*>(dlg_->Control(IDC_SETUP))->click();
    return dlg_->TestSheet();
  }
  void Pump() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  int StoredSnr() { return platform::ReadIniInt(home_ + "vgset.ini", "_SNR", "SNR.Limit", -1); }

  testfiles::TempDir dir_{"test_sheet"};
  std::string home_ = dir_.path() + "/";
  testfiles::ScopedProgramFolder folder_{home_};
  std::unique_ptr<SetupDialog> dlg_;
};

TEST_F(SheetSessionTest, ApplyOkCancelAndCloseThroughTheSession) {
  CProperty* sheet = Open();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowTitle().toStdString(), "SIM4208:");
  EXPECT_EQ(sheet->TabSheet()->count(), 11);
  EXPECT_EQ(Open(), sheet);  // one sheet at a time
  auto snr = [&] { return dlg_->TestSheet()->PageById(183)->Edit(1230); };

  // APPLY: the live record and vgset.ini take the value, the sheet stays.
  snr()->setText("77");
  sheet->Button(CProperty::IDAPPLY)->click();
  Pump();
  EXPECT_EQ(Session().m_TestSettings.SNR_Limit, 77);
  EXPECT_EQ(StoredSnr(), 77);
  ASSERT_EQ(dlg_->TestSheet(), sheet);

  // CANCEL after APPLY: the applied value stays, the edit after it is dropped.
  snr()->setText("88");
  sheet->Button(CProperty::IDCANCEL)->click();
  Pump();
  EXPECT_EQ(dlg_->TestSheet(), nullptr);
  EXPECT_EQ(Session().m_TestSettings.SNR_Limit, 77);

  // A test file loaded while the sheet is open survives the sheet's closing.
  sheet = Open();
  ASSERT_NE(sheet, nullptr);
  testfiles::WriteAll(home_ + "chosen.ini", "[_SNR]\r\nSNR.Limit=55\r\n");
  ASSERT_TRUE(LoadTestParameters(home_ + "chosen.ini", Session().m_TestSettings).ok);
  sheet->close();
  Pump();
  EXPECT_EQ(dlg_->TestSheet(), nullptr);
  EXPECT_EQ(Session().m_TestSettings.SNR_Limit, 55);

  // OK refused while a field is out of range: nothing moves, the sheet stays open.
  sheet = Open();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(snr()->text().toStdString(), "55");
  snr()->setText("1001");
  QTimer::singleShot(0, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  sheet->Button(CProperty::IDOK)->click();
  Pump();
  EXPECT_EQ(dlg_->TestSheet(), sheet);
  EXPECT_EQ(Session().m_TestSettings.SNR_Limit, 55);

  // OK: taken, stored and read back from vgset.ini.
  snr()->setText("99");
  qobject_cast<QCheckBox*>(sheet->NormalPage()->Control(1176))->setChecked(true);
  sheet->Button(CProperty::IDOK)->click();
  Pump();
  EXPECT_EQ(dlg_->TestSheet(), nullptr);
  EXPECT_EQ(Session().m_TestSettings.SNR_Limit, 99);
  EXPECT_EQ(Session().m_TestSettings.QuickTest_EN, 1);  // all tests: the quick test stays on
  EXPECT_EQ(StoredSnr(), 99);
  CcmTestParams reloaded;
  ASSERT_TRUE(LoadTestParameters(std::string(), reloaded).ok);
  EXPECT_EQ(reloaded.SNR_Limit, 99);
  EXPECT_EQ(platform::ReadIniInt(home_ + "vgset.ini", "NORMAL", "QuickTest_EN", -1), 1);
  // Left open: the main window's exit takes it down with it.
  ASSERT_NE(Open(), nullptr);
}

TEST_F(SheetSessionTest, WithoutASensorOnlyTheNormalPageAndTheLightPanelOpens) {
  Session().m_pSensorConfig->SensorName[0] = '\0';
  Session().m_Settings.normal.ONLY_Grab = 1;
  CProperty* sheet = Open();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->windowTitle().toStdString(), "CCM Setup:Normal");
  EXPECT_EQ(sheet->TabSheet()->Names(), std::vector<std::string>{"Normal"});
  // The simulated light panel answers: the button opens its dialog.
  QPushButton* light = sheet->NormalPage()->LightSourceButton();
  ASSERT_TRUE(light->isEnabled());
  bool opened = false;
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    opened = qobject_cast<CZqlp100*>(w) != nullptr;
    if (w) w->close();
  });
  light->click();
  EXPECT_TRUE(opened);
  sheet->Button(CProperty::IDCANCEL)->click();
  Pump();
  EXPECT_EQ(dlg_->TestSheet(), nullptr);
}

}  // namespace
