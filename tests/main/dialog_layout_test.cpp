// The main window as the operator sees it, in this build's language: every control
// fits its text, none overlaps another, and a PNG of the window goes to the build folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include "app/main/about_dialog.h"
#include "app/session/app_text.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"

namespace {

#ifdef OSTREVO_CHS
// The screenshot names differ by build language, so both builds' pictures can sit in the same
// folder.
constexpr const char* kShotName = "ostrevo-chs.png";
constexpr const char* kAboutShotName = "about-chs.png";
#else
constexpr const char* kShotName = "ostrevo.png";
constexpr const char* kAboutShotName = "about.png";
#endif

// Gives a one-line label for traces and failure messages: the class name, the controlId property
// (0 when it is missing) and, for buttons, their text.
std::string Describe(QWidget* w) {
  return w->metaObject()->className() + std::string(" ") + std::to_string(w->property("controlId").toInt()) + " '" +
         (qobject_cast<QAbstractButton*>(w) ? qobject_cast<QAbstractButton*>(w)->text().toStdString() : "") + "'";
}

TEST(MainDialogLayout, ControlsFitTheirTextsAndDoNotOverlap) {
  TestApplication();
  testfiles::TempDir dir;
  // Points the program folder at the temporary one while the dialog exists.
  testfiles::ScopedProgramFolder folder(dir.path());
  {
    QuietDialog dlg;
    dlg.OnInitDialog();
    dlg.Session().SetStatus(Tx(TextId::kNoTestrigCheckPower));
    dlg.Session().SetCurrents("AVDD:  12.3mA  DOVDD:  4.5mA  DVDD:  30.1mA");
    dlg.SendUserMessage(0x32, 0, 0);  // shows the texts
    dlg.show();
    // Processing events lets show() and the new texts settle into the layout before any geometry
    // is read.
    QApplication::processEvents();

    // Every visible control with an id, and every label.
    std::vector<QWidget*> controls;
    for (QWidget* w : dlg.findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      // Controls are told apart by the controlId property; labels count even without one.
      if (w->property("controlId").isValid() || qobject_cast<QLabel*>(w)) controls.push_back(w);
    }
    // Guards against a search that found almost nothing, which would let the checks below pass
    // without testing anything.
    ASSERT_GE(controls.size(), 20u);
    const QRect inside = dlg.rect();
    for (QWidget* w : controls) {
      SCOPED_TRACE(Describe(w));
      // Geometry is mapped into the dialog's coordinates so that nested controls can be compared
      // with each other and with the window.
      const QRect r(w->mapTo(&dlg, QPoint(0, 0)), w->size());
      EXPECT_TRUE(inside.contains(r)) << "outside the window";
      if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)) {
        EXPECT_GE(w->width(), w->minimumSizeHint().width()) << "clipped";
        EXPECT_GE(w->height(), w->minimumSizeHint().height()) << "clipped";
      }
      if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
        // Requires the text's advance plus 8 pixels, leaving room for the button's own frame
        // around the text.
        EXPECT_GE(button->width(), textWidth + 8) << "text clipped";
      }
      if (auto* label = qobject_cast<QLabel*>(w); label && !label->property("controlId").isValid()) {
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << "text clipped";
      }
    }
    for (size_t i = 0; i < controls.size(); ++i) {
      for (size_t j = i + 1; j < controls.size(); ++j) {
        QWidget* a = controls[i];
        QWidget* b = controls[j];
        // A child lies inside its parent by design, so such pairs are not counted as overlaps.
        if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
        const QRect ra(a->mapTo(&dlg, QPoint(0, 0)), a->size());
        const QRect rb(b->mapTo(&dlg, QPoint(0, 0)), b->size());
        EXPECT_FALSE(ra.intersects(rb)) << Describe(a) << " overlaps " << Describe(b);
      }
    }

    // The texts of this build's language.
    auto* testSel = qobject_cast<QComboBox*>(dlg.Control(IDC_TEST_SEL));
    ASSERT_NE(testSel, nullptr);
    EXPECT_EQ(testSel->itemText(0).toStdString(), Tx(TextId::kTestSel0));

    QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
    const QString path = QString(OSTREVO_SCREENSHOT_DIR) + "/" + kShotName;
    ASSERT_TRUE(dlg.grab().save(path, "PNG")) << path.toStdString();
    // Closes the dialog through EXIT before it is destroyed at the end of the scope.
    dlg.OnBnClickedExit();
  }
}

// The About box of the window's context menu: the icon, this build's text and OK, its
// text not clipped; pictured beside the window.
TEST(MainDialogLayout, AboutBoxShowsTheProgramsTextAndOk) {
  TestApplication();
  CAboutDlg about;
  about.show();
  QApplication::processEvents();
  // Both controls are found by object name: aboutText for the label, "1" for the OK button.
  auto* text = about.findChild<QLabel*>("aboutText");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text().toStdString(), Tx(TextId::kAboutText));
  EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(text->text())) << "text clipped";
  auto* ok = about.findChild<QPushButton*>("1");
  ASSERT_NE(ok, nullptr);
  // OK must be the default button, so Enter accepts the box.
  EXPECT_TRUE(ok->isDefault());
  QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
  const QString path = QString(OSTREVO_SCREENSHOT_DIR) + "/" + kAboutShotName;
  ASSERT_TRUE(about.grab().save(path, "PNG")) << path.toStdString();
  // Clicking OK must close the box as accepted.
  ok->click();
  EXPECT_EQ(about.result(), QDialog::Accepted);
}

}  // namespace
