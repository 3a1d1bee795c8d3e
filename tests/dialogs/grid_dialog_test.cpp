// The grid-layout dialog: the grid kept inside the frame and centred, what "Update", OK
// and Cancel hand to the main window, and its picture of the nine windows (a PNG of the
// dialog in build/<preset>/screenshots, in this build's language).
#include <gtest/gtest.h>

#include <QDir>
#include <QFrame>
#include <QPushButton>
#include <QSpinBox>
#include <tuple>
#include <vector>

#include "app/dialogs/grid_dialog.h"
#include "tests/main/dialog_test_support.h"

namespace {

#ifdef OSTREVO_CHS
// The picture name carries "-chs" in the Chinese build.
constexpr const char* kShot = "grid_dialog-chs.png";
#else
constexpr const char* kShot = "grid_dialog.png";
#endif

GridSettings Grid(int x0, int y0, int hw, int vw, int hb, int vb) {
  GridSettings g;
  g.x0 = x0, g.y0 = y0, g.hw = hw, g.vw = vw, g.hb = hb, g.vb = vb;
  return g;
}

// Packs the six fields so one EXPECT_EQ compares a whole grid. It is marked maybe_unused because
// the Chinese build compiles out the tests that use it.
[[maybe_unused]] std::tuple<int, int, int, int, int, int> Tie(const GridSettings& g) { return {g.x0, g.y0, g.hw, g.vw, g.hb, g.vb}; }

#ifndef OSTREVO_CHS
// Worked case one: 3×1000 + 2×100 = 3200 does not fit 2592, so the gap becomes 40 and the width
// 2592/4 = 648. That totals 2024, giving x0 = (2592 − 2024)/2 = 284. Vertically, 1840 fits 1944,
// so y0 = 52. An odd spare rounds up: 3 spare pixels give x0 = 2.
TEST(ClampGridLayout, KeepsTheGridInsideTheFrameAndCentresIt) {
  struct Case {
    const char* name;
    int width, height;
    GridSettings in, expected;
  } cases[] = {
      {"too wide: gap 40, then a quarter of the frame", 2592, 1944, Grid(9, 9, 1000, 600, 100, 20),
       Grid(284, 52, 648, 600, 40, 20)},
      {"fits: only the origin moves", 2592, 1944, Grid(0, 0, 400, 300, 100, 75), Grid(596, 447, 400, 300, 100, 75)},
      {"too high: gap 30 is enough", 2592, 1944, Grid(0, 0, 400, 620, 100, 100), Grid(596, 12, 400, 620, 100, 30)},
      {"exactly the frame's width does not fit", 1200, 900, Grid(0, 0, 400, 300, 0, 0),
       Grid(110, 83, 300, 225, 40, 30)},
      {"three pixels to spare: kept", 2592, 1944, Grid(0, 0, 863, 100, 0, 0),
       Grid(2, 822, 863, 100, 0, 0)},
      // Below about 320 pixels a quarter of the frame and the gap 40 are still too wide.
      {"narrow frame: the gap shrinks", 300, 200, Grid(0, 0, 400, 300, 100, 75), Grid(1, 1, 75, 50, 37, 24)},
      {"tiny frame: windows of 1 pixel", 4, 3, Grid(0, 0, 10, 10, 5, 5), Grid(1, 0, 1, 1, 0, 0)},
      {"spans of 0 become 1, negative gaps 0", 2592, 1944, Grid(0, 0, 0, -5, -3, -1), Grid(1295, 971, 1, 1, 0, 0)},
      {"huge values do not overflow", 2592, 1944, Grid(0, 0, 2000000000, 2000000000, 2000000000, 2000000000),
       Grid(284, 213, 648, 486, 40, 30)},
      {"no frame: origin 0", 0, -1, Grid(5, 5, 400, 300, 100, 75), Grid(0, 0, 400, 300, 100, 75)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridSettings g = c.in;
    ClampGridLayout(&g, c.width, c.height);
    EXPECT_EQ(Tie(g), Tie(c.expected));
    // For frames of at least 6 pixels, three windows and two gaps must stay strictly narrower than
    // the frame. 64-bit math keeps the huge-value case from overflowing.
    if (c.width >= 6) {
      EXPECT_LT(3LL * g.hw + 2LL * g.hb, c.width);
    }
    if (c.height >= 6) {
      EXPECT_LT(3LL * g.vw + 2LL * g.vb, c.height);
    }
  }
}
#endif

struct Posted {
  int n;
  intptr_t wParam, lParam;
};

class GridDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { TestApplication(); }
  // Records every post. The frame size is set before the values and both before OnInitDialog,
  // which clamps the values on opening.
  std::unique_ptr<CTroi> Open(const GridSettings& g, int w, int h) {
    auto d = std::make_unique<CTroi>(nullptr, [this](int n, intptr_t wp, intptr_t lp) { posted.push_back({n, wp, lp}); });
    d->SetFrameSize(w, h);
    d->SetValues(g);
    d->OnInitDialog();
    d->show();
    QCoreApplication::processEvents();
    return d;
  }
  // Buttons are found by their controlId property, so OK is id 1.
  static QPushButton* Button(CTroi& d, int id) {
    for (auto* b : d.findChildren<QPushButton*>())
      if (b->property("controlId").toInt() == id) return b;
    return nullptr;
  }
  std::vector<Posted> posted;
};

#ifndef OSTREVO_CHS
TEST_F(GridDialogTest, OpensClampedWithTheSpinsInTheFramesRange) {
  auto d = Open(Grid(0, 0, 1000, 600, 100, 20), 2592, 1944);
  EXPECT_EQ(Tie(d->Values()), Tie(Grid(284, 52, 648, 600, 40, 20)));
  EXPECT_EQ(d->Spin(CTroi::IDC_GRID_HW)->value(), 648);
  EXPECT_EQ(d->Spin(CTroi::IDC_GRID_X0)->value(), 284);
  EXPECT_FALSE(d->Spin(CTroi::IDC_GRID_X0)->isEnabled());
  EXPECT_FALSE(d->Spin(CTroi::IDC_GRID_Y0)->isEnabled());
  // Each gap spin's maximum is the frame size minus 1: 2591 and 1943.
  EXPECT_EQ(d->Spin(CTroi::IDC_GRID_HB)->maximum(), 2591);
  EXPECT_EQ(d->Spin(CTroi::IDC_GRID_VB)->maximum(), 1943);
  EXPECT_TRUE(posted.empty());
  // A frame size of 0 takes 2592 x 1944.
  auto zero = Open(Grid(0, 0, 400, 300, 100, 75), 0, 0);
  EXPECT_EQ(zero->FrameWidth(), 2592);
  EXPECT_EQ(zero->FrameHeight(), 1944);
}

TEST_F(GridDialogTest, UpdateOkAndCancelHandTheirValuesOver) {
  auto d = Open(Grid(0, 0, 400, 300, 100, 75), 2592, 1944);
  // A value typed beyond the spin's range is not taken.
  d->Spin(CTroi::IDC_GRID_HW)->setValue(1000);
  d->Spin(CTroi::IDC_GRID_HB)->setValue(100);
  // Update posts 0x47 with wParam 1. 3×1000 + 2×100 is too wide, so the width becomes 648 with gap
  // 40 and x0 284. Vertically 300/75 fit, so y0 stays 447.
  Button(*d, CTroi::IDC_GRID_UPDATE)->click();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].n, 0x47);
  EXPECT_EQ(posted[0].wParam, 1);
  EXPECT_EQ(Tie(d->Values()), Tie(Grid(284, 447, 648, 300, 40, 75)));
  EXPECT_EQ(d->Spin(CTroi::IDC_GRID_HW)->value(), 648) << "the spins show the clamped values";

  // OK clamps too: a grid wider than the frame never reaches the sensor.
  d->Spin(CTroi::IDC_GRID_HW)->setValue(2000);
  // OK posts 0x48 with wParam 1, after clamping the width of 2000, and hides the dialog.
  Button(*d, 1)->click();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1].n, 0x48);
  EXPECT_EQ(posted[1].wParam, 1);
  EXPECT_LT(3 * d->Values().hw + 2 * d->Values().hb, 2592);
  EXPECT_FALSE(d->isVisible());
  d->reject();  // closing again posts nothing more
  EXPECT_EQ(posted.size(), 2u);

  auto c = Open(Grid(0, 0, 400, 300, 100, 75), 2592, 1944);
  c->Spin(CTroi::IDC_GRID_HW)->setValue(500);
  c->close();  // the window's close button is Cancel
  ASSERT_EQ(posted.size(), 3u);
  // Cancel posts the same 0x48 as OK but with wParam 0.
  EXPECT_EQ(posted[2].n, 0x48);
  EXPECT_EQ(posted[2].wParam, 0);
}
#endif

TEST_F(GridDialogTest, PictureShowsTheNineWindowsInsideTheFrame) {
  auto d = Open(Grid(0, 0, 1000, 600, 100, 20), 2592, 1944);
  // The preview's own rectangle, in its coordinates, is what the nine windows must lie within.
  const QRect frame(QPoint(0, 0), d->PreviewFrame()->size());
  // Row by row, left to right, none overlapping, all inside the picture.
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    const QRect r = d->PreviewWindow(i);
    EXPECT_TRUE(frame.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    // Each window is the clamped width 648 scaled by the preview's width over the frame's 2592.
    EXPECT_EQ(r.width(), 648 * frame.width() / 2592);
    // A window that is not first in its row must start right of its left neighbour; from row two
    // on it must lie below the window above.
    if (i % 3) {
      EXPECT_GT(r.left(), d->PreviewWindow(i - 1).right());
    }
    if (i >= 3) {
      EXPECT_GT(r.top(), d->PreviewWindow(i - 3).bottom());
    }
  }
  QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
  for (QWidget* child : d->findChildren<QWidget*>()) {
    if (!child->isVisible() || child->isWindow()) continue;
    const QRect r(child->mapTo(d.get(), QPoint(0, 0)), child->size());
    EXPECT_TRUE(d->rect().contains(r)) << child->metaObject()->className() << " outside the window";
  }
  const QString path = QString(OSTREVO_SCREENSHOT_DIR) + "/" + kShot;
  EXPECT_TRUE(d->grab().save(path, "PNG")) << path.toStdString();
}

}  // namespace
