// The debug dialog and the ISP settings dialog rendered offscreen to PNGs in the build
// folder (screenshots/), in this build's language, every control inside the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>

#include <filesystem>

#include "app/config/settings_file.h"
#include "app/dialogs/dialog_text.h"
#include "app/dialogs/i2c_debug.h"
#include "app/dialogs/isp_settings.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"

namespace {

#ifdef OSTREVO_CHS
// The Chinese-language build writes its pictures with a "-chs" suffix, so both languages can share
// one folder.
constexpr const char* kSuffix = "-chs";
#else
constexpr const char* kSuffix = "";
#endif

// Shows the widget and grows it to its size hint, never shrinking it. It processes events so
// layouts settle, checks that each visible child lies inside the window, then saves a PNG.
void RenderPng(QWidget& w, const char* name) {
  w.show();
  w.resize(w.size().expandedTo(w.sizeHint()));
  QCoreApplication::processEvents();
  for (QWidget* child : w.findChildren<QWidget*>()) {
    if (!child->isVisible() || child->isWindow()) continue;
    // The child's rectangle is mapped into the top window's coordinates so it can be compared with
    // w.rect().
    const QRect r(child->mapTo(&w, QPoint(0, 0)), child->size());
    EXPECT_TRUE(w.rect().contains(r)) << name << ": " << child->objectName().toStdString() << " outside the window";
  }
  QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
  const QString path = QString(OSTREVO_SCREENSHOT_DIR) + "/" + name + kSuffix + ".png";
  EXPECT_TRUE(w.grab().save(path, "PNG")) << path.toStdString();
}

// No board: the dialogs only show what they were opened with.
class IdleHost : public I2cDebugHost {
 public:
  ZqSdk& Sdk() override { return sdk; }
  // Device -1 means no board is in use; every setter ignores its input.
  int DeviceId() const override { return -1; }
  int RunState() const override { return 0; }
  uint32_t AckWait() const override { return 0; }
  void SetAckWait(uint32_t) override {}
  bool HasActiveSensor() const override { return true; }
  bool HasInitList() const override { return true; }
  bool HasQuickList() const override { return false; }
  bool SceneLock() const override { return false; }
  void SetSceneLock(bool) override {}
  int CurrentScene() const override { return 0; }
  void SetCurrentScene(int) override {}
  ExpGainTable& ExpGain() override { return table; }
  void ApplyIsp(int) override {}
  void SaveExpGainEntry(int) override {}
  void WriteFocusPosition(int) override {}
  void UartWrite(uint8_t, uint16_t, uint8_t) override {}
  void PostUserMessage(int, intptr_t, intptr_t) override {}
  void RunIspDialog() override {}
  ZqSdk sdk;
  ExpGainTable table;
};

TEST(DebugIspRender, BothDialogsToPng) {
  TestApplication();
  testfiles::TempDir dir{"debug_render"};
  testfiles::ScopedProgramFolder folder{dir.path()};
  ResetProfilePath();
  std::filesystem::create_directories(dir / "SendConfig");
  // This file appears as slot 1's entry, "init.ini".
  testfiles::WriteAll(dir / "SendConfig/init.ini", "[ParaList]\n1,0x6c,0x0100,1,3\n");
  // Preset multi-I2C fields are loaded from vgset.ini's DEBUG_I2C section into the picture.
  testfiles::WriteAll(dir / "vgset.ini", "[DEBUG_I2C]\nm_Multi_I2CAddr=6c\nm_Multi_I2CReg=2\nm_Multi_I2CSize=10\n");
  IdleHost host;
  host.table.exp_reg_count = 2;
  host.table.exp_range[0] = 0, host.table.exp_range[1] = 0x400;
  host.table.func[0][0] = 0x200;
  I2cDebugSetup setup{.mode = 3, .pinSwitch = {1, 1, 1}, .gpio = {}, .outformat = 0, .slaveText = "6c",
                      .regText = "16", .valueText = "0042"};
  I2CDebug debug(nullptr, host, setup);
  EXPECT_EQ(qobject_cast<QComboBox*>(debug.Control(I2CDebug::IDC_SLOT1))->currentText().toStdString(), "init.ini");
  // Entry 2 is the only scene name taken from the text table; the list below spells out all seven.
  EXPECT_EQ(qobject_cast<QComboBox*>(debug.Control(I2CDebug::IDC_SCENE))->itemText(2).toStdString(),
            Dx(DlgText::kSceneQuickNone));
  // The scene list in this build's language, as written out (not through the text table).
#ifdef OSTREVO_CHS
  const char* const kScenes[] = {"场景0: 通用", "场景1: 中心/九宫", "XXXXX: 不支持", "场景3: 全幅",
                                 "场景4: 自动对焦", "场景5: 远焦", "场景6: 近焦"};
#else
  const char* const kScenes[] = {"Scene0: Normal", "Scene1: Center/9 Grids", "XXXXXX: Not Supported", "Scene3: Full",
                                 "Scene4: AF", "Scene5: FAR", "Scene6: NEAR"};
#endif
  auto* scenes = qobject_cast<QComboBox*>(debug.Control(I2CDebug::IDC_SCENE));
  ASSERT_EQ(scenes->count(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(scenes->itemText(i).toStdString(), kScenes[i]);
  RenderPng(debug, "debug");
  // The ISP dialog is opened on the same SDK with device -1.
  CZqISPSet isp(nullptr, host.sdk, -1);
  RenderPng(isp, "isp_settings");
  isp.reject();
  debug.reject();
  ResetProfilePath();
}

}  // namespace
