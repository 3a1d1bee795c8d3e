// The test-settings sheet offscreen, one PNG per page in the build folder (screenshots/),
// in this build's language, each checked for controls cut off by the window's edge or by
// the tab control, and for edits too narrow for the numbers they show.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>

#include "app/dialogs/test_sheet/property.h"
#include "app/dialogs/test_sheet/set_page.h"
#include "app/dialogs/test_sheet/tab_sheet.h"
#include "tests/main/dialog_test_support.h"

namespace {

#ifdef OSTREVO_CHS
constexpr const char* kSuffix = "-chs";
#else
constexpr const char* kSuffix = "";
#endif

TEST(TestSheetRender, EveryPage) {
  TestApplication();
  CProperty sheet(nullptr, [](int, intptr_t, intptr_t) {});
  sheet.m_bAllTabs = 1;
  sheet.m_nTestSelection = 2;
  sheet.m_bLightPanelOnline = true;
  sheet.OnInitDialog();
  sheet.setWindowTitle("SIM4208:");
  sheet.show();
  sheet.resize(sheet.size().expandedTo(sheet.sizeHint()));
  QCoreApplication::processEvents();
  CTabSheet* tabs = sheet.TabSheet();
  ASSERT_EQ(tabs->count(), 11);
  QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    QCoreApplication::processEvents();
    CSetPage* page = tabs->Page(i);
    ASSERT_TRUE(page->isVisible());
    const QRect area(page->mapTo(&sheet, QPoint(0, 0)), page->size());
    for (QWidget* child : page->findChildren<QWidget*>()) {
      if (!child->isVisible()) continue;
      const QRect r(child->mapTo(&sheet, QPoint(0, 0)), child->size());
      EXPECT_TRUE(area.contains(r)) << page->Title() << ": " << child->objectName().toStdString() << " cut off";
      if (auto* edit = qobject_cast<QLineEdit*>(child)) {
        EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(edit->text())) << page->Title() << " "
                                                                                     << edit->objectName().toStdString();
      }
    }
    QString name = QString::fromUtf8(page->Title()).replace('/', '_');
    const QString path = QString(OSTREVO_SCREENSHOT_DIR) + "/test_sheet_" + name + kSuffix + ".png";
    EXPECT_TRUE(sheet.grab().save(path, "PNG")) << path.toStdString();
  }
}

}  // namespace
