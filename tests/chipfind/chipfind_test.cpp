// The sensor-search library: its searches and slot assignment, and ShowDialog through
// each built library: closing without a choice leaves the record as it was, "Set
// Camera2" writes bytes 128 to 255 only, a recent name no longer in the library is taken
// out of the library's own copy and never out of the caller's.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTableWidget>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "ChipFind.h"
#include "search_core.h"

namespace {

// Makes one QApplication on first use and keeps it for the whole run; argc and argv are static
// because QApplication keeps referring to them. The platform is set to offscreen only when the
// environment names none, so the dialogs open without a display.
QApplication* App() {
  static int argc = 1;
  static char name[] = "chipfind_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return app;
}

// Zeroes the whole record before filling it, so every field not set here reads as zero. Height is
// always 1080. The returned pointer is owned by the vendor's list.
SensorRecord* AddSensor(VendorNode& vendor, const char* name, int width, int port = 0) {
  auto record = std::make_unique<SensorRecord>();
  std::memset(record.get(), 0, sizeof(SensorRecord));
  std::strcpy(record->SensorName, name);
  record->width = width;
  record->height = 1080;
  record->port = port;
  vendor.records.push_back(std::move(record));
  return vendor.records.back().get();
}

// Sets up two vendors with OV5675 under both. Of the recent names, IMX219 is a library sensor and
// GONE123 is under no vendor; the missing-favorite tests depend on GONE123 sitting in recent slot
// 1.
std::unique_ptr<SensorLibraryData> Library() {
  auto library = std::make_unique<SensorLibraryData>();
  auto add = [&](const char* name) {
    library->vendors.push_back(std::make_unique<VendorNode>());
    std::strcpy(library->vendors.back()->name, name);
    return library->vendors.back().get();
  };
  VendorNode* omni = add("Omni");
  AddSensor(*omni, "OV13B10", 4208, 1);
  AddSensor(*omni, "OV5675", 1920);
  VendorNode* mipi = add("MIPI");
  AddSensor(*mipi, "IMX219", 19200);
  AddSensor(*mipi, "OV5675", 1920);  // listed under two vendors
  std::strcpy(library->recent.names[0], "IMX219");
  std::strcpy(library->recent.names[1], "GONE123");
  return library;
}

// Writes each hit as "vendor/sensor" in the order returned, so the expectations check the order as
// well as the set.
std::vector<std::string> Names(const std::vector<chipfind::Hit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(std::string(h.vendor->name) + "/" + h.record->SensorName);
  return out;
}

// Each row holds a mode, a key, fuzzy, MIPI-vendor-only and the hits expected in library order.
// For example, width "1920" exact finds the two OV5675 entries, while fuzzy also finds IMX219
// (width 19200). An empty name finds nothing exact but everything fuzzy. The vendor-only flag
// keeps "OV" to MIPI/OV5675.
TEST(ChipFindSearch, ExactAndFuzzySearchesByEveryMode) {
  auto library = Library();
  chipfind::LibraryView view;
  chipfind::CopyLibrary(*library, &view);
  using chipfind::SearchMode;
  const struct {
    SearchMode mode;
    const char* key;
    bool fuzzy, mipiVendorOnly;
    std::vector<std::string> hits;
  } cases[] = {
      {SearchMode::kName, "ov5675", true, false, {"Omni/OV5675", "MIPI/OV5675"}},
      {SearchMode::kName, "ov5675", false, false, {}},
      {SearchMode::kName, "OV5675", false, false, {"Omni/OV5675", "MIPI/OV5675"}},
      {SearchMode::kName, "", false, false, {}},
      {SearchMode::kName, "", true, false, {"Omni/OV13B10", "Omni/OV5675", "MIPI/IMX219", "MIPI/OV5675"}},
      {SearchMode::kWidth, "1920", false, false, {"Omni/OV5675", "MIPI/OV5675"}},
      {SearchMode::kWidth, "1920", true, false, {"Omni/OV5675", "MIPI/IMX219", "MIPI/OV5675"}},
      {SearchMode::kHeight, "1080", false, false, {"Omni/OV13B10", "Omni/OV5675", "MIPI/IMX219", "MIPI/OV5675"}},
      {SearchMode::kPort, "1", false, false, {"Omni/OV13B10"}},
      {SearchMode::kMipi, "OV", true, false, {"Omni/OV13B10", "Omni/OV5675", "MIPI/OV5675"}},
      {SearchMode::kMipi, "OV", true, true, {"MIPI/OV5675"}},
      {SearchMode::kOther, "", false, false, {"Omni/OV13B10", "Omni/OV5675", "MIPI/IMX219", "MIPI/OV5675"}},
  };
  // The streamed text names the failing row: its mode number, key and fuzzy flag.
  for (const auto& c : cases)
    EXPECT_EQ(Names(chipfind::FindMatchingSensors(view, c.mode, c.key, c.fuzzy, c.mipiVendorOnly)), c.hits)
        << static_cast<int>(c.mode) << " '" << c.key << "' fuzzy " << c.fuzzy;
  // Fuzzy matching upper-cases text beyond ASCII as well.
  EXPECT_TRUE(chipfind::MatchSearchKey("ÄRGER-CAM", "ärger", true));
  // The favorite index is the position in the recent names (GONE123 is second, so 1), and -1 for a
  // name that is not there.
  EXPECT_EQ(chipfind::FindFavoriteIndex(view, "GONE123"), 1);
  EXPECT_EQ(chipfind::FindFavoriteIndex(view, "OV5675"), -1);
  // OV5675 is listed under both vendors, and the first vendor in library order (Omni) is the one
  // returned. A name under no vendor gives a null vendor.
  EXPECT_EQ(std::string(chipfind::FindGroupOfSensor(view, "OV5675").vendor->name), "Omni");
  EXPECT_EQ(chipfind::FindGroupOfSensor(view, "GONE123").vendor, nullptr);
}

// Filling with 0x5A makes any stray write show. Slot 1 must change only bytes 128 to 255. An
// 80-character name comes back as 63 characters, cut to fit with its terminator, and slots 2 and
// -1 are refused.
TEST(ChipFindSearch, SlotAssignmentTouchesOnlyItsSlot) {
  CameraSensorSlots record;
  std::memset(&record, 0x5A, sizeof(record));
  const CameraSensorSlots before = record;
  ASSERT_TRUE(chipfind::SetCameraSlot(&record, 1, "Omni", std::string(80, 'X')));
  const auto* a = reinterpret_cast<const uint8_t*>(&record);
  const auto* b = reinterpret_cast<const uint8_t*>(&before);
  for (size_t i = 0; i < sizeof(record); ++i) {
    if (i < 128 || i >= 256) {
      ASSERT_EQ(a[i], b[i]) << i;
    }
  }
  EXPECT_STREQ(record.entries[1].vendorName, "Omni");
  EXPECT_EQ(std::string(record.entries[1].sensorName), std::string(63, 'X'));
  EXPECT_FALSE(chipfind::SetCameraSlot(&record, 2, "a", "b"));
  EXPECT_FALSE(chipfind::SetCameraSlot(&record, -1, "a", "b"));
  // Property rows: the vendor first when given, hexadecimal identification fields.
  SensorRecord r{};
  std::strcpy(r.SensorName, "S");
  r.SlaveID = 0x6C;
  r.tables[0].size = 12;
  const auto rows = chipfind::SensorProperties(r, "V");
  ASSERT_EQ(rows.size(), 34u);
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"VendorName", "V"}));
  EXPECT_EQ(rows[6], (std::pair<std::string, std::string>{"SlaveID", "0x6c"}));
  EXPECT_EQ(rows[22], (std::pair<std::string, std::string>{"ParaListSize", "12"}));
  EXPECT_EQ(chipfind::SensorProperties(r, "").size(), 33u);
}

// Runs ShowDialog of `file` with `drive` acting on its dialog once it is up.
void RunShowDialog(const char* file, const SensorLibraryData& library, CameraSensorSlots* record,
                   const std::function<void(QWidget*)>& drive) {
  // The QApplication must exist before the library makes any widget.
  App();
  // By its full name in the program folder, as the program loads it.
  char exe[4096];
  // readlink does not add a terminator, so the string is built from the length it returns. The
  // library is opened from the test program's own folder.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(n, 0);
  std::string path(exe, static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/') + 1) + file;
  // RTLD_LOCAL and the dlclose after the call keep the two language builds from sharing symbols
  // between test instances.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto show = reinterpret_cast<ShowDialogFn>(dlsym(handle, "ShowDialog"));
  ASSERT_NE(show, nullptr);
  bool driven = false;
  // The zero-delay timer fires only once an event loop runs, that is, inside ShowDialog's modal
  // loop. If no modal widget is up at that point, driven stays false and the test fails. Closing
  // the dialog is what lets show return.
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    driven = true;
    drive(w);
    w->close();
  });
  // Blocks until the dialog is closed.
  show(&library, record);
  dlclose(handle);
  EXPECT_TRUE(driven);
}

class ShowDialogTest : public ::testing::TestWithParam<const char*> {};

// The 0xC3 fill shows any byte the dialog writes when it is closed without a choice.
TEST_P(ShowDialogTest, ClosingWithoutAChoiceKeepsTheRecord) {
  auto library = Library();
  CameraSensorSlots record;
  std::memset(&record, 0xC3, sizeof(record));
  const CameraSensorSlots before = record;
  RunShowDialog(GetParam(), *library, &record, [](QWidget*) {});
  EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
}

TEST_P(ShowDialogTest, SetCamera2WritesOnlyTheSecondSlot) {
  auto library = Library();
  CameraSensorSlots record;
  std::memset(&record, 0xC3, sizeof(record));
  const CameraSensorSlots before = record;
  // Tree item 0 is Favorites, 1 is Omni and 2 is MIPI; button "4008" is the one that writes the
  // second slot.
  RunShowDialog(GetParam(), *library, &record, [](QWidget* w) {
    auto* tree = w->findChild<QTreeWidget*>("4001");
    ASSERT_NE(tree, nullptr);
    // The full tree: "Favorites", then the vendors; IMX219 is the first sensor of "MIPI".
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    tree->setCurrentItem(tree->topLevelItem(2)->child(0));
    w->findChild<QPushButton*>("4008")->click();
  });
  const auto* a = reinterpret_cast<const uint8_t*>(&record);
  const auto* b = reinterpret_cast<const uint8_t*>(&before);
  for (size_t i = 0; i < sizeof(record); ++i) {
    if (i < 128 || i >= 256) {
      ASSERT_EQ(a[i], b[i]) << i;
    }
  }
  EXPECT_STREQ(record.entries[1].vendorName, "MIPI");
  EXPECT_STREQ(record.entries[1].sensorName, "IMX219");
}

TEST_P(ShowDialogTest, AMissingFavoriteIsReportedAndLeavesTheCallersListAlone) {
  auto library = Library();
  CameraSensorSlots record{};
  // GONE123 is the second child of Favorites.
  RunShowDialog(GetParam(), *library, &record, [](QWidget* w) {
    auto* tree = w->findChild<QTreeWidget*>("4001");
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));  // GONE123
    QString tip;
    // Clicking "4007" blocks in the message box's own modal loop, so this nested timer reads the
    // box's text and accepts it to let the click return.
    QTimer::singleShot(0, [&tip] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        tip = box->text();
        box->accept();
      }
    });
    w->findChild<QPushButton*>("4007")->click();
    EXPECT_FALSE(tip.isEmpty());
    // Still listed until the next "Show All Sensor".
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
    // "4006" rebuilds the tree, and only then does the missing name leave the library's own
    // favorites.
    w->findChild<QPushButton*>("4006")->click();
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 1);
  });
  // Slot 0 stays empty, and the caller's recent list still holds GONE123.
  EXPECT_EQ(record.entries[0].sensorName[0], '\0');
  EXPECT_STREQ(library->recent.names[1], "GONE123");
}

// Properties stand beside a sensor only: a folder selected ("Favorites" at opening, a
// vendor) shows none, never the sensor shown before.
TEST_P(ShowDialogTest, FoldersShowNoSensorsProperties) {
  auto library = Library();
  CameraSensorSlots record{};
  RunShowDialog(GetParam(), *library, &record, [](QWidget* w) {
    auto* tree = w->findChild<QTreeWidget*>("4001");
    auto* list = w->findChild<QTableWidget*>("4002");
    ASSERT_TRUE(tree && list);
    ASSERT_EQ(tree->currentItem(), tree->topLevelItem(0)) << "Favorites is selected at opening";
    EXPECT_EQ(list->rowCount(), 0);
    tree->setCurrentItem(tree->topLevelItem(2)->child(0));  // IMX219
    EXPECT_GT(list->rowCount(), 10);
    EXPECT_EQ(list->item(0, 1)->text().toStdString(), "MIPI");
    // Going back to Favorites last checks that, after a sensor was shown, its rows are cleared
    // rather than kept.
    for (int folder : {2, 1, 0}) {
      tree->setCurrentItem(tree->topLevelItem(folder));
      EXPECT_EQ(list->rowCount(), 0) << "folder " << folder;
    }
  });
}

// Runs every ShowDialog test once against each language build, each opened by file name.
INSTANTIATE_TEST_SUITE_P(BothLanguages, ShowDialogTest, ::testing::Values("libENG_ChipFind.so", "libCHS_ChipFind.so"));

}  // namespace
