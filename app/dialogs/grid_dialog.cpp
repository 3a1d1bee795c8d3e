/*
 * Edits a three-by-three grid of windows over the sensor frame: the spans (HW, VW) and gaps (HB,
 * VB) are typed in spin boxes, while the origin (X0, Y0) is always derived. ClampGridLayout
 * shrinks gaps, then spans, until three spans and two gaps fit inside each axis, and centres the
 * grid; LayoutGridPreview scales the result onto a 352 x 264 black picture holding nine grey
 * frames. SetFrameSize must come before OnInitDialog, which sets the spin ranges from the frame
 * size. Update and OK both reread, clamp and redisplay the grid before posting 0x47 or 0x48 to the
 * owner; Cancel posts 0x48 with 0.
 */
#include "app/dialogs/grid_dialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The picture of the frame: 176 x 132 dialog units.
constexpr int kPictureW = 352, kPictureH = 264;
// The frame size used when SetFrameSize gets zero or a negative value.
constexpr int kDefaultWidth = 2592, kDefaultHeight = 1944;

// One axis of the grid: three spans and two gaps inside `extent` (strictly less).
void ClampAxis(int* span, int* gap, int extent, int fallbackGap) {
  *span = std::max(*span, 1);
  *gap = std::max(*gap, 0);
  // An extent of zero or less leaves span and gap at just these minimums.
  if (extent <= 0) return;
  // The sums are taken in 64 bits, so large typed values cannot overflow the test; a total equal
  // to the extent does not fit.
  auto fits = [&] { return 3 * static_cast<int64_t>(*span) + 2 * static_cast<int64_t>(*gap) < extent; };
  // Extent 2592, span 1000, gap 100: 3200 does not fit, gap 40 gives 3080 and still fails, so span
  // becomes 648 and 1944 + 80 = 2024 fits.
  if (!fits()) *gap = fallbackGap;
  if (!fits()) *span = std::max(extent / 4, 1);
  // A quarter of the frame and the fallback gap are too much below about 320 pixels.
  if (!fits()) *gap = std::max((extent - 1 - 3 * *span) / 2, 0);
  // This step runs only when three spans alone fill the extent, which happens for extents below 4,
  // where span stays 1 and the axis cannot fit.
  if (!fits()) *span = std::max((extent - 1) / 3, 1);
}

int Origin(int extent, int span, int gap) {
  if (extent <= 0) return 0;
  // Width 2592, span 648, gap 40 gives 1296 - 972 - 40 = 284, so the middle span starts at 972 and
  // is centred; a negative result is clamped to 0.
  const int64_t o = extent / 2 - (3 * static_cast<int64_t>(span)) / 2 - gap;
  return static_cast<int>(std::max<int64_t>(o, 0));
}

}  // namespace

// x0 and y0 are always recomputed from the spans and gaps, so the disabled X0 and Y0 spins only
// show the result; the fallback gap is 40 across and 30 down.
void ClampGridLayout(GridSettings* g, int width, int height) {
  ClampAxis(&g->hw, &g->hb, width, 40);
  ClampAxis(&g->vw, &g->vb, height, 30);
  g->x0 = Origin(width, g->hw, g->hb);
  g->y0 = Origin(height, g->vw, g->vb);
}

CTroi::CTroi(QWidget* parent, PostFn post) : QDialog(parent), m_Post(std::move(post)) {
  setWindowTitle(QStringLiteral("Dialog"));
  setModal(false);

  m_pFrame = new QFrame(this);
  m_pFrame->setProperty("controlId", IDC_GRID_FRAME);
  m_pFrame->setFixedSize(kPictureW, kPictureH);
  m_pFrame->setAutoFillBackground(true);
  QPalette black = m_pFrame->palette();
  black.setColor(QPalette::Window, Qt::black);
  m_pFrame->setPalette(black);
  // Window i sits in column i % 3 and row i / 3 of the preview.
  for (int i = 0; i < 9; ++i) {
    auto* w = new QFrame(m_pFrame);
    w->setProperty("controlId", IDC_GRID_RECT1 + i);
    w->setAutoFillBackground(true);
    QPalette grey = w->palette();
    grey.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    w->setPalette(grey);
    m_Windows[i] = w;
  }

  auto makeSpin = [this](int id, bool editable) {
    auto* spin = new QSpinBox(this);
    spin->setProperty("controlId", id);
    spin->setEnabled(editable);
    spin->setMinimumWidth(spin->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 40);
    return spin;
  };
  // X0 and Y0 are read-only because ClampGridLayout overwrites them.
  m_pX0 = makeSpin(IDC_GRID_X0, false);
  m_pY0 = makeSpin(IDC_GRID_Y0, false);
  m_pHw = makeSpin(IDC_GRID_HW, true);
  m_pVw = makeSpin(IDC_GRID_VW, true);
  m_pHb = makeSpin(IDC_GRID_HB, true);
  m_pVb = makeSpin(IDC_GRID_VB, true);

  auto* fields = new QGridLayout;
  fields->addWidget(m_pX0, 0, 0);
  fields->addWidget(m_pY0, 1, 0);
  fields->setColumnStretch(1, 1);
  fields->addWidget(new QLabel(QStringLiteral("HW"), this), 0, 2);
  fields->addWidget(m_pHw, 0, 3);
  fields->addWidget(new QLabel(QStringLiteral("VW"), this), 1, 2);
  fields->addWidget(m_pVw, 1, 3);
  fields->setColumnStretch(4, 1);
  fields->addWidget(new QLabel(QStringLiteral("HB"), this), 0, 5);
  fields->addWidget(m_pHb, 0, 6);
  fields->addWidget(new QLabel(QStringLiteral("VB"), this), 1, 5);
  fields->addWidget(m_pVb, 1, 6);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setProperty("controlId", 1);
  ok->setDefault(true);
  auto* update = new QPushButton(QStringLiteral("Update"), this);
  update->setProperty("controlId", IDC_GRID_UPDATE);
  update->setAutoDefault(false);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setProperty("controlId", 2);
  cancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ok);
  buttons->addStretch(1);
  buttons->addWidget(update);
  buttons->addStretch(1);
  buttons->addWidget(cancel);

  auto* root = new QVBoxLayout(this);
  root->addWidget(m_pFrame, 0, Qt::AlignHCenter);
  root->addLayout(fields);
  root->addSpacing(8);
  root->addLayout(buttons);
  root->setSizeConstraint(QLayout::SetFixedSize);

  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(update, &QPushButton::clicked, this, [this] { OnBnClickedUpdate(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

// Sizes are capped at 65535; call this before OnInitDialog, which turns them into spin ranges.
void CTroi::SetFrameSize(int width, int height) {
  m_nFrameWidth = width > 0 ? std::min(width, 65535) : kDefaultWidth;
  m_nFrameHeight = height > 0 ? std::min(height, 65535) : kDefaultHeight;
}

bool CTroi::OnInitDialog() {
  // The ranges must be set before ShowGridInSpins, or the values would be clipped to the spin
  // box's default range of 0 to 99.
  for (QSpinBox* s : {m_pX0, m_pHw, m_pHb}) s->setRange(0, m_nFrameWidth - 1);
  for (QSpinBox* s : {m_pY0, m_pVw, m_pVb}) s->setRange(0, m_nFrameHeight - 1);
  ClampGridLayout(&m_Grid, m_nFrameWidth, m_nFrameHeight);
  ShowGridInSpins();
  LayoutGridPreview();
  return true;
}

QSpinBox* CTroi::Spin(int id) const {
  switch (id) {
    case IDC_GRID_X0: return m_pX0;
    case IDC_GRID_Y0: return m_pY0;
    case IDC_GRID_HW: return m_pHw;
    case IDC_GRID_VW: return m_pVw;
    case IDC_GRID_HB: return m_pHb;
    case IDC_GRID_VB: return m_pVb;
    default: return nullptr;
  }
}

void CTroi::ReadGridFromSpins() {
  // A value being typed counts as it stands, within the spin's range.
  for (QSpinBox* s : {m_pX0, m_pY0, m_pHw, m_pVw, m_pHb, m_pVb}) s->interpretText();
  m_Grid.x0 = m_pX0->value();
  m_Grid.y0 = m_pY0->value();
  m_Grid.hw = m_pHw->value();
  m_Grid.vw = m_pVw->value();
  m_Grid.hb = m_pHb->value();
  m_Grid.vb = m_pVb->value();
}

void CTroi::ShowGridInSpins() {
  m_pX0->setValue(m_Grid.x0);
  m_pY0->setValue(m_Grid.y0);
  m_pHw->setValue(m_Grid.hw);
  m_pVw->setValue(m_Grid.vw);
  m_pHb->setValue(m_Grid.hb);
  m_pVb->setValue(m_Grid.vb);
}

void CTroi::LayoutGridPreview() {
  const int64_t W = m_nFrameWidth, H = m_nFrameHeight;
  const int64_t fw = m_pFrame->width(), fh = m_pFrame->height();
  const GridSettings& g = m_Grid;
  // Frame coordinates scale onto the picture in 64 bits: with W 2592, fw 352 and hw 648, cw is 88;
  // x0 284 maps to 38, the middle column to 132 and the right one to 225.
  const int cw = static_cast<int>(g.hw * fw / W), ch = static_cast<int>(g.vw * fh / H);
  // Only the first column and row use the origin; the middle and last ones are placed from the
  // frame centre, the way Origin assumes.
  const int cols[3] = {static_cast<int>(g.x0 * fw / W), static_cast<int>((W / 2 - g.hw / 2) * fw / W),
                       static_cast<int>((W / 2 + g.hb + g.hw / 2) * fw / W)};
  const int rows[3] = {static_cast<int>(g.y0 * fh / H), static_cast<int>((H / 2 - g.vw / 2) * fh / H),
                       static_cast<int>((H / 2 + g.vb + g.vw / 2) * fh / H)};
  for (int i = 0; i < 9; ++i) {
    // Each window is at least 1 x 1, so a tiny span still shows.
    m_Windows[i]->setGeometry(cols[i % 3], rows[i / 3], std::max(cw, 1), std::max(ch, 1));
    m_Windows[i]->show();
  }
}

// An index outside 0 to 8 gives an empty QRect.
QRect CTroi::PreviewWindow(int i) const { return i >= 0 && i < 9 ? m_Windows[i]->geometry() : QRect(); }

void CTroi::OnBnClickedUpdate() {
  ReadGridFromSpins();
  ClampGridLayout(&m_Grid, m_nFrameWidth, m_nFrameHeight);
  ShowGridInSpins();
  LayoutGridPreview();
  // Update keeps the dialog open and posts 0x47 with 1; the preview is laid out before the owner
  // hears of the change.
  if (m_Post) m_Post(0x47, 1, 0);
}

void CTroi::OnOK() {
  // m_bClosing makes OK and Cancel act once, so a second click or OK followed by Cancel posts no
  // second 0x48.
  if (m_bClosing) return;
  m_bClosing = true;
  // The grid goes to the sensor as it is handed over: it must fit the frame.
  ReadGridFromSpins();
  ClampGridLayout(&m_Grid, m_nFrameWidth, m_nFrameHeight);
  ShowGridInSpins();
  if (m_Post) m_Post(0x48, 1, 0);
  QDialog::done(QDialog::Accepted);
}

void CTroi::OnCancel() {
  if (m_bClosing) return;
  m_bClosing = true;
  // Cancel posts 0x48 with 0 and leaves m_Grid as it was last clamped.
  if (m_Post) m_Post(0x48, 0, 0);
  QDialog::done(QDialog::Rejected);
}
