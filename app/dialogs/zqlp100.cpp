/*
 * Shows the light panel's two levels on sliders and sends each change through SetMainLS or
 * SetSubLS. The constructor builds the sliders and labels, and OnInitDialog reads the panel's
 * levels with GetLS. The signals are connected only after that, so showing the start values sends
 * nothing. Afterwards, valueChanged updates the number and sends, unless the thumb is held down;
 * in that case the release sends. Object names carry the control ids.
 */
#include "app/dialogs/zqlp100.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "ZqlpCon.h"
#include "app/dialogs/dialog_text.h"

namespace {

// The main slider runs 0..1023 and the sub slider 0..31; OnInitDialog checks against the same
// bounds.
constexpr int kMainMax = 1023;
constexpr int kSubMax = 31;

QSlider* MakeSlider(QWidget* parent, int id, int max) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setObjectName(QString::number(id));
  slider->setRange(0, max);
  // The page step is 64 for the main slider (max 1023) and 4 for the sub slider (max 31).
  slider->setPageStep(max >= 100 ? 64 : 4);
  slider->setTracking(true);
  slider->setMinimumWidth(260);
  return slider;
}

QLabel* MakeValue(QWidget* parent, int id) {
  auto* label = new QLabel(QStringLiteral("0"), parent);
  label->setObjectName(QString::number(id));
  // The label is sized for five digits, so its width does not jump as the value grows.
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("00000")));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

}  // namespace

CZqlp100::CZqlp100(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(QString::fromUtf8(Dx(DlgText::kLightPanelTitle)));
  m_sliderMain = MakeSlider(this, IDC_MAIN_SLIDER, kMainMax);
  m_sliderSub = MakeSlider(this, IDC_SUB_SLIDER, kSubMax);
  m_valueMain = MakeValue(this, IDC_MAIN_VALUE);
  m_valueSub = MakeValue(this, IDC_SUB_VALUE);

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QString::fromUtf8(Dx(DlgText::kLightMain)), this), 0, 0);
  grid->addWidget(m_sliderMain, 0, 1);
  grid->addWidget(m_valueMain, 0, 2);
  grid->addWidget(new QLabel(QString::fromUtf8(Dx(DlgText::kLightSub)), this), 1, 0);
  grid->addWidget(m_sliderSub, 1, 1);
  grid->addWidget(m_valueSub, 1, 2);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  grid->addWidget(buttons, 2, 0, 1, 3);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  OnInitDialog();

  // Connected after the start values, so that showing the panel's levels sends nothing.
  for (const auto& pair : {std::pair{m_sliderMain, m_valueMain}, std::pair{m_sliderSub, m_valueSub}}) {
    QSlider* slider = pair.first;
    QLabel* value = pair.second;
    // While the thumb is held, valueChanged only updates the number, because OnMoved checks
    // isSliderDown.
    connect(slider, &QSlider::valueChanged, this, [this, slider, value] { OnMoved(slider, value); });
    // On release the current value is shown and sent once, covering the moves OnMoved skipped
    // during the drag.
    connect(slider, &QSlider::sliderReleased, this, [this, slider, value] {
      value->setText(QString::number(slider->value()));
      Send(slider);
    });
  }
}

void CZqlp100::OnInitDialog() {
  int16_t mainLevel = 0, subLevel = 0;
  // The levels come back as int16_t and both start at 0.
  GetLS(&mainLevel, &subLevel);
  // Casting to uint16_t turns a negative level into a large number: for example, -1 becomes 65535,
  // which fails both range checks, so that slider stays at 0.
  const auto main16 = static_cast<uint16_t>(mainLevel), sub16 = static_cast<uint16_t>(subLevel);
  if (main16 < 1024) m_sliderMain->setValue(main16);
  if (sub16 < 32) m_sliderSub->setValue(sub16);
  // The labels are set from the sliders, not from the levels read, so they match what the slider
  // shows.
  m_valueMain->setText(QString::number(m_sliderMain->value()));
  m_valueSub->setText(QString::number(m_sliderSub->value()));
}

void CZqlp100::OnMoved(QSlider* slider, QLabel* value) {
  value->setText(QString::number(slider->value()));
  // While the thumb is dragged only the number follows; the release sends.
  if (!slider->isSliderDown()) Send(slider);
}

// The slider's identity picks the call: the main slider goes to SetMainLS, and any other slider
// goes to SetSubLS.
void CZqlp100::Send(QSlider* slider) {
  if (slider == m_sliderMain)
    SetMainLS(slider->value());
  else
    SetSubLS(slider->value());
}
