// The test-information pane in the main window, offscreen, in this build's language: its
// item lists, keys and buttons, the test-parameter files through the chooser, the
// settings sheet's APPLY into a fresh vgset.ini, the test data through the session, and a
// PNG of the main window with the pane beside it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <cstring>

#include "app/imagetest/image_test.h"
#include "app/imagetest/overlay/result_panels.h"
#include "app/imagetest/test_results.h"
#include "app/session/app_text.h"
#include "app/main/ini_file_dialog.h"
#include "app/main/test_info_pane.h"
#include "platform/ini.h"
#include "tests/common/panel_hook.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"

namespace {

using testfiles::ReadAll;

const std::string kGolden = std::string(OSTREVO_TEST_DATA) + "/imagetest/default_test_params.ini";

// Engine results as a stand-in engine leaves them.
struct ResultHooks : LiveFrameHooks {
  bool engine = true;
  TestResults results;
  std::shared_ptr<const CcmTestParams> params;
  bool EngineResults(TestResults* out) override {
    if (engine) *out = results;
    return engine;
  }
  void SetTestParams(std::shared_ptr<const CcmTestParams> p) override { params = std::move(p); }
};

// The main dialog with its choosers answered by the test.
class PaneDialog : public QuietDialog {
 public:
  using QuietDialog::QuietDialog;
  std::string chooserAnswer;
  bool chooserOk = true;
  std::vector<std::string> captions;
  std::string chooserStart;
  QString dataAnswer;
  QString dataProposed;
  bool sheet = false;
  CcmTestParams sheetParams;

  bool HasTestSheet() const override { return sheet; }
  bool TestSheetParams(CcmTestParams* out) const override {
    if (sheet) *out = sheetParams;
    return sheet;
  }

 protected:
  int RunIniChooser(CIniFile& chooser) override {
    captions.push_back(chooser.windowTitle().toStdString());
    chooserStart = chooser.Edit()->text().toStdString();
    if (!chooserOk) return QDialog::Rejected;
    chooser.Edit()->setText(QString::fromStdString(chooserAnswer));
    chooser.accept();
    return QDialog::Accepted;
  }
  QString RunTestDataDialog(const QString& proposed) override {
    dataProposed = proposed;
    return dataAnswer;
  }
};

class PaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    // No light panel on line: the test files hold the test sections only (the panel's
    // levels are the startup tests' concern).
    testhook::FreshLightPanel().SetPresent(false);
    dlgPtr_ = std::make_unique<PaneDialog>();
    dlg().Session().SetFrameHooks(&hooks_);
    dlg().OnInitDialog();
    dlg().show();  // the pane shows with its main window
    // All tests, chosen in the main window: the pane is built and shown.
    qobject_cast<QComboBox*>(dlg().Control(IDC_TEST_SEL))->setCurrentIndex(2);
    ASSERT_EQ(dlg().Session().m_Settings.normal.Test_Selection, 2);
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    dlg().Session().SetFrameHooks(nullptr);
    dlg().OnBnClickedExit();
  }
  PaneDialog& dlg() { return *dlgPtr_; }
  CTestInfo* Pane() { return dlg().TestInfo(); }
  void SetSensor(const char* name) {
    std::snprintf(dlg().Session().m_pSensorConfig->SensorName, sizeof(dlg().Session().m_pSensorConfig->SensorName), "%s",
                  name);
  }

  testfiles::TempDir dir_{"ostrevo_pane"};
  std::string home_ = dir_.path() + "/";
  testfiles::ScopedProgramFolder folder_{home_};
  ResultHooks hooks_;
  std::unique_ptr<PaneDialog> dlgPtr_;
};

void Key(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(target, &press);
}

TEST_F(PaneTest, ListsFollowSelectionAndQuickFlag) {
  ASSERT_NE(Pane(), nullptr);
  EXPECT_TRUE(Pane()->isVisible());
  EXPECT_EQ(Pane()->Items().size(), 11);
  dlg().Session().m_TestSettings.QuickTest_EN = 1;
  dlg().FillTestInfoItems(1);
  EXPECT_EQ(Pane()->Items(), QStringList({"Nothing", "MTF/Color/Gray/SNR", "Particle/Shading/AEAWB", "Dead/Wound"}));
  // TEST steps through the four chart classes.
  std::vector<int> items;
  for (int i = 0; i < 4; ++i) {
    Pane()->Button("TEST(&T)")->click();
    items.push_back(dlg().Session().m_byTestItem.load());
  }
  EXPECT_EQ(items, (std::vector<int>{1, 2, 3, 0}));
  dlg().Session().OnCbnSelchangeTestSel(1);
  ASSERT_NE(Pane(), nullptr);
  EXPECT_EQ(Pane()->Items().size(), 3);
}

// "Nothing" tests nothing (without automatic change): the last item's panel, with its
// verdict and figures, goes; with automatic change the detected chart is still tested and
// its panel stays. Stepping with TEST onto "Nothing" takes it away too.
TEST_F(PaneTest, ChoosingNothingTakesTheLastResultPanelAway) {
  CTestInfo* pane = Pane();
  ASSERT_NE(pane, nullptr);
  auto* list = pane->findChild<QComboBox*>();
  QImage panel(100, 100, QImage::Format_RGB32);
  panel.fill(Qt::red);
  for (int autoChange : {0, 1}) {
    dlg().Session().m_TestSettings.AutoChange_EN = autoChange;
    emit list->activated(1);
    dlg().ShowResultPanel(panel);
    ASSERT_TRUE(pane->PanelShown());
    emit list->activated(0);
    EXPECT_EQ(dlg().Session().m_byTestItem.load(), 0);
    EXPECT_EQ(pane->PanelShown(), autoChange == 1) << "automatic change " << autoChange;
  }
  dlg().Session().m_TestSettings.AutoChange_EN = 0;
  dlg().Session().m_TestSettings.QuickTest_EN = 1;
  dlg().FillTestInfoItems(1);
  for (int i = 0; i < 3; ++i) Pane()->Button("TEST(&T)")->click();
  ASSERT_EQ(dlg().Session().m_byTestItem.load(), 3);
  dlg().ShowResultPanel(panel);
  ASSERT_TRUE(pane->PanelShown());
  Pane()->Button("TEST(&T)")->click();
  EXPECT_EQ(dlg().Session().m_byTestItem.load(), 0);
  EXPECT_FALSE(pane->PanelShown());
}

TEST_F(PaneTest, NumericPadKeysAndEscape) {
  // Test selection 1: numpad * shows entry 2 and selects item 7.
  dlg().Session().OnCbnSelchangeTestSel(1);
  CTestInfo* pane = Pane();
  ASSERT_NE(pane, nullptr);
  pane->show();
  Key(pane, Qt::Key_Asterisk, Qt::KeypadModifier);
  EXPECT_EQ(pane->Selection(), 2);
  EXPECT_EQ(dlg().Session().m_byTestItem.load(), 7);
  Key(pane, Qt::Key_Slash, Qt::KeypadModifier);
  EXPECT_EQ(pane->Selection(), 1);
  EXPECT_EQ(dlg().Session().m_byTestItem.load(), 1);
  Key(pane, Qt::Key_Plus, Qt::KeypadModifier);  // next item
  EXPECT_EQ(dlg().Session().m_byTestItem.load(), 7);
  EXPECT_EQ(pane->Selection(), 2);
  // Escape, also on a child control, leaves the pane open.
  Key(pane, Qt::Key_Escape);
  Key(pane->findChild<QComboBox*>(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(pane->isVisible());
  EXPECT_EQ(dlg().TestInfo(), pane);

  // The operator's list choice sends the index (0 for "Nothing").
  auto* list = pane->findChild<QComboBox*>();
  emit list->activated(0);
  EXPECT_EQ(dlg().Session().m_byTestItem.load(), 0);
}

TEST_F(PaneTest, LoadAndSaveThroughTheChooser) {
  const std::string file = home_ + "Line1.INI";
  testfiles::WriteAll(home_ + "Line1.ini", "[_SNR]\r\nSNR.Limit=31\r\n");
  dlg().chooserAnswer = file;
  Pane()->Button("LoadIni")->click();
  const std::string loaded = home_ + "Line1.ini";
  EXPECT_EQ(dlg().Session().m_TestSettings.SNR_Limit, 31);
  ASSERT_NE(hooks_.params, nullptr);
  EXPECT_EQ(hooks_.params->SNR_Limit, 31);  // the engine's snapshot follows
  EXPECT_EQ(dlg().Session().m_strTestIniName, "Line1.ini");
  EXPECT_EQ(Pane()->IniLabel().toStdString(), loaded);
  EXPECT_NE(Pane()->PlainText().toStdString().find("Load Test Settings from:" + loaded), std::string::npos);
  EXPECT_EQ(platform::ReadIniString(home_ + "vgset.ini", "NORMAL", "Last Opened Test Ini file", ""), loaded);

  // A missing file loads every default: said in red, the path remembered, and the file
  // line shows that the defaults are in force, not the file before; the last verdict,
  // judged with that file's parameters, goes (the pane's lines take its place).
  QImage verdict(100, 100, QImage::Format_RGB32);
  verdict.fill(Qt::red);
  dlg().ShowResultPanel(verdict);
  ASSERT_TRUE(Pane()->PanelShown());
  const std::string missing = home_ + "missing.ini";
  dlg().chooserAnswer = home_ + "missing";
  Pane()->Button("LoadIni")->click();
  EXPECT_EQ(dlg().chooserStart, loaded);
  EXPECT_EQ(dlg().Session().m_TestSettings.SNR_Limit, CcmTestParams{}.SNR_Limit);
  ASSERT_NE(hooks_.params, nullptr);
  EXPECT_EQ(hooks_.params->SNR_Limit, CcmTestParams{}.SNR_Limit);
  EXPECT_NE(Pane()->PlainText().toStdString().find(TxWith(TextId::kTestIniNotFound, missing)), std::string::npos);
  EXPECT_EQ(platform::ReadIniString(home_ + "vgset.ini", "NORMAL", "Last Opened Test Ini file", ""), missing);
  EXPECT_EQ(Pane()->IniLabel().toStdString(), TxWith(TextId::kTestIniNotFoundLabel, missing));
  EXPECT_EQ(dlg().Session().m_strTestIniName, "missing.ini");
  EXPECT_FALSE(Pane()->PanelShown());
  // The file there again: its name alone.
  testfiles::WriteAll(missing, "[_SNR]\r\nSNR.Limit=32\r\n");
  Pane()->Button("LoadIni")->click();
  EXPECT_EQ(dlg().Session().m_TestSettings.SNR_Limit, 32);
  EXPECT_EQ(Pane()->IniLabel().toStdString(), missing);

  // Saving without a sensor stores nothing and says so.
  const std::string saved = home_ + "saved.ini";
  dlg().chooserAnswer = home_ + "saved";
  Pane()->Button("SaveIni")->click();
  EXPECT_FALSE(std::filesystem::exists(saved));
  EXPECT_NE(Pane()->PlainText().toStdString().find("not saved"), std::string::npos);

  // With a sensor the defaults go into a new file as the golden has them.
  SetSensor("SIM4208");
  dlg().Session().m_TestSettings = CcmTestParams{};
  Pane()->Button("SaveIni")->click();
  EXPECT_EQ(ReadAll(saved), ReadAll(kGolden));
  EXPECT_EQ(platform::ReadIniString(home_ + "vgset.ini", "NORMAL", "Last Opened Test Ini file", ""), saved);
  EXPECT_EQ(Pane()->IniLabel().toStdString(), missing);  // saving does not change the file line
  EXPECT_EQ(dlg().captions,
            (std::vector<std::string>{"Open Test Parameter ini File", "Open Test Parameter ini File",
                                      "Open Test Parameter ini File", "Open Test Settings ini File",
                                      "Open Test Settings ini File"}));
  // Cancel changes nothing.
  dlg().chooserOk = false;
  Pane()->Button("LoadIni")->click();
  EXPECT_EQ(platform::ReadIniString(home_ + "vgset.ini", "NORMAL", "Last Opened Test Ini file", ""), saved);
}

TEST_F(PaneTest, ApplyWritesTheTestSectionsIntoAFreshVgset) {
  std::filesystem::remove(home_ + "vgset.ini");
  dlg().sheet = true;
  dlg().sheetParams = CcmTestParams{};
  dlg().sheetParams.SNR_Limit = 20;
  dlg().Session().m_byTestItem = 4;
  // Without a sensor the sheet's record is taken but not stored, and the pane says so.
  dlg().SendUserMessage(0x35, 0, 0);
  EXPECT_EQ(ReadAll(home_ + "vgset.ini").find("[_MTF]"), std::string::npos);
  EXPECT_NE(Pane()->PlainText().toStdString().find("not saved"), std::string::npos);
  SetSensor("SIM4208");
  dlg().SendUserMessage(0x35, 0, 0);
  const std::string text = ReadAll(home_ + "vgset.ini");
  const size_t at = text.find("[_MTF]\r\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.substr(at), ReadAll(kGolden));
  EXPECT_EQ(dlg().Session().m_byTestItem.load(), 4);  // the current item is kept
}

TEST_F(PaneTest, SaveDataAppendsTheRecordAndEchoesIt) {
  dlg().Session().m_byTestItem = 4;
  hooks_.results.testedItem = 4;  // an SNR run
  hooks_.results.str[0] = "StdDev=4";
  dlg().Session().m_RecordClock = [] {
    std::tm t{};
    t.tm_year = 126, t.tm_mon = 0, t.tm_mday = 2, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
    return t;
  };
  // Stopped: the operator is told to open the camera.
  Pane()->Button("SaveData")->click();
  EXPECT_NE(Pane()->PlainText().toStdString().find("Camera is closed!Please Open it."), std::string::npos);
  EXPECT_TRUE(dlg().dataProposed.isEmpty());

  dlg().Session().m_nRunState = kRunStatePause;  // a run on hold: nothing else runs here
  dlg().dataAnswer = QString::fromStdString(home_ + "day.TXT");
  Pane()->Button("SaveData")->click();
  EXPECT_EQ(dlg().dataProposed.toStdString(), home_ + "TestData/Test20260102.txt");
  EXPECT_EQ(ReadAll(home_ + "day.TXT"),
            "\r\n///////////////////////////////////////\r\nTime:09:05:07, _T(\r\n"
            "///////////////////////////////////////\r\nSNR test record:\r\nStdDev=4\r\n");
  const std::string shown = Pane()->PlainText().toStdString();
  EXPECT_NE(shown.find("SNR test record:\nStdDev=4\n>Save is finished..."), std::string::npos);

  // Another extension is refused with a message; nothing is written.
  dlg().dataAnswer = QString::fromStdString(home_ + "day.csv");
  Pane()->Button("SaveData")->click();
  EXPECT_FALSE(std::filesystem::exists(home_ + "day.csv"));
  // In automatic change the record follows the item the engine tested.
  dlg().Session().m_TestSettings.AutoChange_EN = 1;
  dlg().Session().m_byTestItem = 0;
  hooks_.results.testedItem = 1;
  hooks_.results.str[0] = "55.0";
  dlg().dataAnswer = QString::fromStdString(home_ + "auto.txt");
  Pane()->Button("SaveData")->click();
  EXPECT_NE(ReadAll(home_ + "auto.txt").find("MTF test record:\r\nBlock0:55.0\r\n"), std::string::npos);
  dlg().Session().m_nRunState = kRunStateStop;
}

// The lines of a record file (CR LF).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) out.push_back(text.substr(at, end - at));
  return out;
}

// What every record of a test writes whatever it measured: the empty line, the slashes,
// the time, the headings, the dashes. The rest are the test's own lines.
bool LayoutLine(const std::string& l) {
  auto ends = [&](const char* tail) {
    const std::string t = tail;
    return l.size() >= t.size() && l.compare(l.size() - t.size(), t.size(), t) == 0;
  };
  return l.empty() || l[0] == '/' || l[0] == '-' || l.rfind("Time:", 0) == 0 || ends("record:") ||
         ends("Test Result:");
}

// A grey picture (BGR), or bars of a 10-pixel period with a little fixed noise.
std::vector<uint8_t> Picture(int w, int h, bool bars) {
  static const int kNoise[7] = {-3, 2, -1, 3, 0, -2, 1};
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = bars ? (x % 10 < 5 ? 40 : 200) + kNoise[(x * 3 + y * 5) % 7] : 130;
      for (int c = 0; c < 3; ++c) bgr[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(v);
    }
  return bgr;
}

// One test run of a fresh engine on the picture: the results the session hands to SaveData.
TestResults EngineRun(int w, int h, bool bars, uint8_t item, const CcmTestParams& p) {
  CImageTest engine(EngineBinding{w, h, 0, 1, {}});
  const std::vector<uint8_t> bgr = Picture(w, h, bars);
  for (int i = 0; i < 4; ++i) engine.RunTestOnRgb(item, p, bgr.data(), false);
  return engine.Results();
}

// A test that could not be run (a setting refused, nothing it could measure in the frame)
// after the same test ran and passed on the same picture: the saved record and the pane
// say "NOT RUN" with the reason where the passing run had its lines, keep the record's
// layout, and carry none of the lines the passing run wrote.
TEST_F(PaneTest, ATestNotRunIsSavedAndShownAsNotRunWithWhy) {
  struct Case {
    const char* what;
    uint8_t item;  // single: the test item; quick: the chart class
    int quick;
    int test;      // the test refused
    int w, h;
    bool bars;
    std::function<void(CcmTestParams&)> refuse;
    const char* why;  // in the reason
  };
  const Case cases[] = {
      {"blemish", 7, 0, 7, 640, 480, false, [](CcmTestParams& p) { p.BlockA_BlemishDepth = 0; },
       "Block A Black Blemish Depth"},
      {"quick white chart, blemish", 2, 1, 7, 640, 480, false, [](CcmTestParams& p) { p.BlockA_BlemishDepth = 0; },
       "Block A Black Blemish Depth"},
      {"dead/wound", 8, 0, 8, 640, 480, false, [](CcmTestParams& p) { p.DeadA_Count = 0; }, "DeadA_Count"},
      {"shading", 5, 0, 5, 640, 480, false, [](CcmTestParams& p) { p.LuminanceShadingLimit = 101; },
       "Luminance Shading Limit"},
      {"SNR", 4, 0, 4, 96, 72, false, [](CcmTestParams& p) { p.GrayScale_Width = 100; }, "no grey patch"},
      {"colour", 2, 0, 2, 96, 72, false, [](CcmTestParams& p) { p.Color_Width = 100; }, "no colour patch"},
      {"MTF", 1, 0, 1, 640, 480, true, [](CcmTestParams& p) { p.mtf[0].width = 637; },
       "MTF block B0 (637x50) does not fit"},
      {"POD", 10, 0, 10, 640, 480, false, [](CcmTestParams& p) { p.pod.POD_iSizeB = 0; }, "POD_iSizeB"},
      {"POG", 9, 0, 9, 640, 480, false, [](CcmTestParams& p) { p.pog[1].POG_iZoomRate = 0; }, "POG_iZoomRate"},
      {"AE/AWB", 6, 0, 6, 640, 480, false, [](CcmTestParams& p) { p.AE_Low_Limit = 256; }, "AE Low Limit"},
  };
  dlg().Session().m_nRunState = kRunStatePause;  // a run on hold: nothing else runs here
  dlg().Session().m_RecordClock = [] {
    std::tm t{};
    t.tm_year = 126, t.tm_mon = 0, t.tm_mday = 2, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
    return t;
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CcmTestParams p;
    p.QuickTest_EN = c.quick;
    p.AutoChange_EN = 0;
    if (c.quick) p.Shading_EN = p.AEAWB_EN = 0;  // the blemish search alone
    dlg().Session().m_TestSettings = p;
    dlg().Session().m_byTestItem = c.item;

    // The test runs and passes; its record is saved.
    hooks_.results = EngineRun(c.w, c.h, c.bars, c.item, p);
    ASSERT_EQ(hooks_.results.notRun, 0) << hooks_.results.message;
    const uint8_t passed = c.quick ? hooks_.results.verdictSlots[0] : hooks_.results.verdict;
    ASSERT_NE(passed, kVerdictNg);
    const std::string passFile = home_ + "pass" + std::to_string(n) + ".txt";
    dlg().dataAnswer = QString::fromStdString(passFile);
    Pane()->Button("SaveData")->click();
    const std::vector<std::string> passLines = Lines(ReadAll(passFile));
    ASSERT_FALSE(passLines.empty());

    // The same test refused: saved again, the pane cleared first.
    c.refuse(p);
    hooks_.results = EngineRun(c.w, c.h, c.bars, c.item, p);
    ASSERT_EQ(hooks_.results.notRun, 1 << c.test) << hooks_.results.message;
    const std::string& why = hooks_.results.notRunWhy[static_cast<size_t>(c.test)];
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    Pane()->SetText("");
    const std::string file = home_ + "notrun" + std::to_string(n++) + ".txt";
    dlg().dataAnswer = QString::fromStdString(file);
    Pane()->Button("SaveData")->click();
    const std::vector<std::string> lines = Lines(ReadAll(file));
    const std::string notRun = TxWith(TextId::kRecordNotRun, why);
    EXPECT_NE(notRun.find("NOT RUN"), std::string::npos) << "the readers' mark, in both programs";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), notRun), 1) << ReadAll(file);
    const std::string shown = Pane()->PlainText().toStdString();
    EXPECT_NE(shown.find(notRun + "\n"), std::string::npos) << shown;

    // The record's layout is the passing record's; none of the passing run's lines stand.
    std::vector<std::string> layout, passLayout;
    for (const std::string& l : lines)
      if (LayoutLine(l)) layout.push_back(l);
    for (const std::string& l : passLines)
      if (LayoutLine(l)) passLayout.push_back(l);
    EXPECT_EQ(layout, passLayout);
    for (const std::string& l : passLines) {
      if (LayoutLine(l)) continue;
      EXPECT_EQ(std::count(lines.begin(), lines.end(), l), 0) << "a passing run's line: " << l;
      EXPECT_EQ(shown.find(l), std::string::npos) << "a passing run's line in the pane: " << l;
    }
  }
  dlg().Session().m_nRunState = kRunStateStop;
}

// Pictures of the pane after a test that was not run: the file line with the defaults in
// force (the chosen file was missing), the saved record echoed with its NOT RUN line, and
// the result panel of the same run.
TEST_F(PaneTest, PicturesOfThePaneAfterATestNotRun) {
  dlg().chooserAnswer = home_ + "line7";
  Pane()->Button("LoadIni")->click();
  dlg().Session().m_nRunState = kRunStatePause;
  CcmTestParams p = dlg().Session().m_TestSettings;
  dlg().Session().m_byTestItem = 4;
  p.GrayScale_Width = 100;
  hooks_.results = EngineRun(96, 72, false, 4, p);
  ASSERT_EQ(hooks_.results.notRun, 1 << 4);
  dlg().dataAnswer = QString::fromStdString(home_ + "day.txt");
  Pane()->Button("SaveData")->click();
  dlg().Session().m_nRunState = kRunStateStop;
  QApplication::processEvents();
  QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
  const QString dir = QString(OSTREVO_SCREENSHOT_DIR) + "/";
  ASSERT_TRUE(Pane()->grab().save(dir + "test_info_not_run_record_" + OSTREVO_LANG + ".png", "PNG"));
  // The panel as the engine's painter draws it for that run.
  QImage panel(Pane()->PanelSize(), QImage::Format_RGB32);
  ASSERT_FALSE(panel.isNull());
  OverlayFrame f;
  f.params = &p;
  f.results = &hooks_.results;
  f.width = 96;
  f.height = 72;
  f.item = 4;
  ASSERT_EQ(ResultPanels::DrawSingleTestPanel(panel, 4, f), 1);
  dlg().ShowResultPanel(panel);
  ASSERT_TRUE(Pane()->PanelShown());
  QApplication::processEvents();
  ASSERT_TRUE(Pane()->grab().save(dir + "test_info_not_run_panel_" + OSTREVO_LANG + ".png", "PNG"));
}

TEST(IniFileChooser, BrowseOkAndCancel) {
  TestApplication();
  CIniFile chooser;
  chooser.SetCaption("Open Test Parameter ini File");
  chooser.SetPath("/bench/old.ini");
  EXPECT_EQ(chooser.Edit()->text().toStdString(), "/bench/old.ini");
  EXPECT_EQ(chooser.windowTitle().toStdString(), "Open Test Parameter ini File");
  // A cancelled open-file dialog leaves the edit as it was; a pick replaces it.
  chooser.browse = [](QWidget*) { return QString(); };
  chooser.OnBnClickedBrowse();
  EXPECT_EQ(chooser.Edit()->text().toStdString(), "/bench/old.ini");
  chooser.browse = [](QWidget*) { return QString("/bench/Line2.INI"); };
  for (QPushButton* b : chooser.findChildren<QPushButton*>())
    if (b->text() == "...") b->click();
  EXPECT_EQ(chooser.Edit()->text().toStdString(), "/bench/Line2.INI");
  // The path is taken only on OK.
  EXPECT_EQ(chooser.Path(), "/bench/old.ini");
  chooser.accept();
  EXPECT_EQ(chooser.Path(), "/bench/Line2.INI");
  EXPECT_EQ(chooser.result(), QDialog::Accepted);
}

TEST_F(PaneTest, PictureOfTheWindowWithThePane) {
  Pane()->SetIniLabel(home_ + "Line1.ini");
  Pane()->AppendText("Load Test Settings from:" + home_ + "Line1.ini\n");
  Pane()->AppendColouredLine("MTF test record:", 0, 160, 0);
  Pane()->AppendColouredLine("Block0:55.2", 0, 0, 0);
  Pane()->Select(1);
  dlg().show();
  Pane()->show();
  QApplication::processEvents();
  const QPixmap main = dlg().grab();
  const QPixmap pane = Pane()->grab();
  QPixmap both(main.width() + pane.width() + 8, std::max(main.height(), pane.height()));
  both.fill(Qt::darkGray);
  QPainter painter(&both);
  painter.drawPixmap(0, 0, main);
  painter.drawPixmap(main.width() + 8, 0, pane);
  painter.end();
  QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
  const QString path = QString(OSTREVO_SCREENSHOT_DIR) + "/test_info_" + OSTREVO_LANG + ".png";
  ASSERT_TRUE(both.save(path, "PNG")) << path.toStdString();
  const QPixmap paneOnly = Pane()->grab();
  EXPECT_TRUE(paneOnly.save(QString(OSTREVO_SCREENSHOT_DIR) + "/test_info_pane_" + OSTREVO_LANG + ".png", "PNG"));
}

}  // namespace
