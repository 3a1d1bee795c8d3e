// Every tool dialog rendered offscreen to a PNG in the build folder (screenshots/), in
// this build's language, and checked for controls cut off by the window's edge.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>

#include "app/config/kit_pins.h"
#include "app/config/settings_file.h"
#include "app/dialogs/chipfind_loader.h"
#include "app/dialogs/config_chooser.h"
#include "app/dialogs/login.h"
#include "app/dialogs/option_dialog.h"
#include "app/dialogs/pin_def.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"

namespace {

#ifdef OSTREVO_CHS
// Matches the "-chs" suffix the other render tests use for the Chinese build.
constexpr const char* kSuffix = "-chs";
#else
constexpr const char* kSuffix = "";
#endif

// Saves the widget's picture and checks that every visible child lies inside it.
void Render(QWidget& w, const char* name) {
  w.show();
  w.resize(w.size().expandedTo(w.sizeHint()));
  QCoreApplication::processEvents();
  for (QWidget* child : w.findChildren<QWidget*>()) {
    if (!child->isVisible() || child->isWindow()) continue;
    const QRect r(child->mapTo(&w, QPoint(0, 0)), child->size());
    // The class name helps find a child that has no object name.
    EXPECT_TRUE(w.rect().contains(r)) << name << ": " << child->metaObject()->className() << " "
                                      << child->objectName().toStdString() << " outside the window";
  }
  QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
  const QString path = QString(OSTREVO_SCREENSHOT_DIR) + "/" + name + kSuffix + ".png";
  EXPECT_TRUE(w.grab().save(path, "PNG")) << path.toStdString();
}

// Builds three vendors with three records each. In each vendor, i == 0 names a record "SIM42080"
// and i = 1, 2 give "OV13B1", "OV13B2". Outside "Simulated" the first letter becomes the vendor's
// initial: MIPI gives "MIM42080" and "MV13B1", while Omni keeps "OV13B1".
std::unique_ptr<SensorLibraryData> DemoLibrary() {
  auto library = std::make_unique<SensorLibraryData>();
  const char* vendors[] = {"Simulated", "MIPI", "Omni"};
  for (const char* vendorName : vendors) {
    auto vendor = std::make_unique<VendorNode>();
    std::strcpy(vendor->name, vendorName);
    for (int i = 0; i < 3; ++i) {
      auto record = std::make_unique<SensorRecord>();
      // The record is zeroed first, so every field not set below is 0 and the names are
      // terminated.
      std::memset(record.get(), 0, sizeof(SensorRecord));
      std::snprintf(record->SensorName, sizeof(record->SensorName), "%s%d", i == 0 ? "SIM4208" : "OV13B", i);
      if (std::strcmp(vendorName, "Simulated") != 0) record->SensorName[0] = vendorName[0];
      record->width = 4208;
      record->height = 3120;
      record->SlaveID = 0x6C;
      record->mclk = 24000;
      vendor->records.push_back(std::move(record));
    }
    library->vendors.push_back(std::move(vendor));
  }
  // The recent list's first name is Simulated's first record.
  std::strcpy(library->recent.names[0], "SIM42080");
  return library;
}

TEST(DialogRender, EveryToolDialog) {
  TestApplication();
  const std::string bin = GetExeDir();  // where the sensor-search libraries are
  testfiles::TempDir dir{"dialog_render"};
  testfiles::ScopedProgramFolder folder{dir.path()};
  ResetProfilePath();
  {
    CLogin login;
    Render(login, "login");
    std::unique_ptr<QMessageBox> box = login.MessageBox("密码不正确!");
    // The wrong-password box is rendered as its own picture.
    Render(*box, "login-wrong-password");
  }
  {
    PinDialogState state;
    // The pin dialog is given every soft-pin function name before preset 0 is applied.
    for (int i = 0; i < kSoftPinFunctionCount; ++i) state.m_strFuncName[i] = SoftPinFunctionNames[i];
    state.m_nPinChannel = 0;
    CPinDef pins(state);
    pins.ApplyPreset(0);
    Render(pins, "pin-definition");
  }
  {
    std::filesystem::create_directories(dir / "CameraConfig");
    testfiles::WriteAll(dir / "CameraConfig/SIM4208.ini", "[Sensor]\n");
    testfiles::WriteAll(dir / "CameraConfig/ov13b10.ini", "[Sensor]\n");
    // The chooser lists the two .ini files in CameraConfig, and SIM4208.ini is selected.
    m_Config chooser(nullptr, [](int) {}, dir.path() + "/");
    chooser.SetCurrentPath("SIM4208.ini");
    Render(chooser, "config-chooser");
  }
  auto library = DemoLibrary();
  {
    MainSettings settings;
    KitPins pins;
    OptionValues values = OptionValuesFromSettings(settings, 7, pins);
    SetCameraName(values.cameraNames, "Simulated");
    // The second camera name starts 64 characters into cameraNames.
    SetCameraName(values.cameraNames + 64, "SIM42080");
    Option option(nullptr, values, OptionSensorInfo{true, 4208, 3120, 12}, library.get(), [](int) {});
    // The play modes in this build's language, as written out.
#ifdef OSTREVO_CHS
    const char* const kModes[] = {"中心", "九宫", "快速", "全幅"};
#else
    const char* const kModes[] = {"Center", "9 Grids", "Quick", "Full"};
#endif
    // Controls are named by their numeric id, so the play-mode combo is found by IDC_PLAY_MODE as
    // text.
    auto* modes = option.findChild<QComboBox*>(QString::number(Option::IDC_PLAY_MODE));
    ASSERT_NE(modes, nullptr);
    ASSERT_EQ(modes->count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(modes->itemText(i).toStdString(), kModes[i]);
    Render(option, "option");
  }
  {
    CameraSensorSlots record{};
    std::strcpy(record.entries[0].sensorName, "SIM42080");
    // RunChipFind shows its window modally. This zero-delay timer fires inside that loop, expands
    // tree "4001", renders the window and closes it, so the call can return kShown.
    QTimer::singleShot(0, [&] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        if (auto* tree = w->findChild<QTreeWidget*>("4001")) tree->expandAll();
        Render(*w, "sensor-search");
        w->close();
      }
    });
    EXPECT_EQ(RunChipFind(bin, ChipFindLibraryName(), library.get(), &record), ChipFindResult::kShown);
  }
}

}  // namespace
