// Each language build loads its own sensor-search library by name from the program
// folder and runs its dialog; a missing library is reported by name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>

#include "app/config/settings_file.h"
#include "app/dialogs/chipfind_loader.h"
#include "app/dialogs/dialog_text.h"
#include "tests/main/dialog_test_support.h"

namespace {

TEST(ChipFindLoad, ThisBuildLoadsItsOwnLibraryAndRunsItsDialog) {
  TestApplication();
#ifdef OSTREVO_CHS
  EXPECT_STREQ(ChipFindLibraryName(), "libCHS_ChipFind.so");
  const QString caption = QString::fromUtf8("搜索Sensor");
#else
  EXPECT_STREQ(ChipFindLibraryName(), "libENG_ChipFind.so");
  const QString caption = QStringLiteral("Search Sensor");
#endif
  SensorLibraryData library;
  CameraSensorSlots record;
  std::memset(&record, 0xA5, sizeof(record));
  const CameraSensorSlots before = record;
  QString seen;
  QTimer::singleShot(0, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      seen = w->windowTitle();
      w->close();
    }
  });
  EXPECT_EQ(RunChipFind(GetExeDir(), ChipFindLibraryName(), &library, &record), ChipFindResult::kShown);
  EXPECT_EQ(seen, caption);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0) << "closed without a choice: unchanged";
}

TEST(ChipFindLoad, MissingLibraryAndLibraryWithoutTheExport) {
  SensorLibraryData library;
  CameraSensorSlots record{};
  EXPECT_EQ(RunChipFind("/nonexistent/", ChipFindLibraryName(), &library, &record), ChipFindResult::kMissing);
  // The measurement library is a library without ShowDialog.
  EXPECT_EQ(RunChipFind(GetExeDir(), "libZqFunc.so", &library, &record), ChipFindResult::kNoExport);
  EXPECT_NE(std::string(Dx(DlgText::kChipFindMissing)).find(ChipFindLibraryName()), std::string::npos);
}

}  // namespace
