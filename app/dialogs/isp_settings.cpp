/*
 * Runs the modal ISP settings dialog. The constructor fills the controls from the settings file
 * and the SDK while m_bFilling is set, so no setup value reaches the SDK. After that, each control
 * handler sends its value to the SDK at once, and EnableControls keeps each slider's enabled state
 * in step with Skip ISP and the stage enables. The five adjustable stages work from the kStages
 * table, and SendStage sends a stage's neutral value when that stage is off. Controls are found
 * again by their numeric object name, and done() stops any white-balance wait before it saves
 * once.
 */
#include "app/dialogs/isp_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/config/settings_file.h"

// The index in this list is the value passed to SetRaw2RgbAlgorithm and stored under "Algrithm",
// so the constructor clamps the stored value to 0..4 to keep it inside the list.
const char* const CZqISPSet::kAlgorithmNames[5] = {"NORMAL", "SMOOTH", "SHARP", "SHARP_ENHANCE",
                                                   "RAW2RGB_SHARP_ENHANCE2"};

// Each row ties a stage's enable check, slider and value label to its [RAW] keys and to its
// neutral value. The neutrals are gamma and contrast 100, sharpness and noise 0, and saturation
// 128, the same values OnSkipIsp sends.
const CZqISPSet::Stage CZqISPSet::kStages[5] = {
    {IDC_GAMMA_EN, IDC_GAMMA, IDC_GAMMA_TEXT, 100, "GammaEnable", "Gamma"},
    {IDC_CONTRAST_EN, IDC_CONTRAST, IDC_CONTRAST_TEXT, 100, "ContrastEnable", "Contrast"},
    {IDC_SHARPNESS_EN, IDC_SHARPNESS, IDC_SHARPNESS_TEXT, 0, "SharpnessEnable", "Sharpness"},
    {IDC_NOISE_EN, IDC_NOISE, IDC_NOISE_TEXT, 0, "NoiseEnable", "NoiseLevel"},
    {IDC_SATURATION_EN, IDC_SATURATION, IDC_SATURATION_TEXT, 128, "SaturationEnable", "Saturation"},
};

namespace {
// The time between starting a white-balance pass and reading back the gains it set.
constexpr int kAwbWaitMs = 1000;
QString Q(const char* s) { return QString::fromUtf8(s); }
}  // namespace

CZqISPSet::CZqISPSet(QWidget* parent, ZqSdk& sdk, int deviceId) : QDialog(parent), m_Sdk(sdk), m_nDeviceId(deviceId) {
  setWindowTitle(QStringLiteral("ISP Settings"));
  // Slider setValue calls below emit valueChanged, and OnSlider returns at once while m_bFilling
  // is set, so opening the dialog sends nothing to the SDK.
  m_bFilling = true;
  BuildControls();
  Check(IDC_SKIP_ISP)->setChecked(GetProfileInt("NORMAL", "Skip ISP", 0) != 0);
  m_pAlgorithm->setCurrentIndex(std::clamp(GetProfileInt("RAW", "Algrithm", 0), 0, 4));
  for (const Stage& s : kStages) Check(s.checkId)->setChecked(GetProfileInt("RAW", s.enableKey, 0) != 0);
  Check(IDC_MATRIX_EN)->setChecked(GetProfileInt("RAW", "MatrixEnable", 0) != 0);
  int on = 0, hot = 0, dead = 0;
  // Dead-pixel cleaning and its two thresholds come from the SDK, not the file. A getter that does
  // not return 1 leaves its control at the built default, unchecked or 0.
  if (m_Sdk.GetDeadPixelsClean(&on, m_nDeviceId) == 1) Check(IDC_DEAD_CLEAN)->setChecked(on != 0);
  if (m_Sdk.GetHotCpth(&hot, m_nDeviceId) == 1) Slider(IDC_HOT_CPTH)->setValue(hot);
  if (m_Sdk.GetDeadCpth(&dead, m_nDeviceId) == 1) Slider(IDC_DEAD_CPTH)->setValue(dead);
  for (const Stage& s : kStages) Slider(s.sliderId)->setValue(GetProfileInt("RAW", s.valueKey, 0));
  const char* const gainKeys[3] = {"R_DigitalGain", "G_DigitalGain", "B_DigitalGain"};
  const int gainIds[3] = {IDC_R_GAIN, IDC_G_GAIN, IDC_B_GAIN};
  // Gains are stored in hundredths and the sliders work in 64ths. A stored 150 becomes 150*64/100
  // = 96, which SetDigitalGain later reads as 1.5. The default 100 gives 64, a gain of 1.0, and
  // values outside 16..256 are clamped by the slider range.
  for (int i = 0; i < 3; ++i) Slider(gainIds[i])->setValue(GetProfileInt("RAW", gainKeys[i], 100) * 64 / 100);
  // Value labels.
  const int labelled[][2] = {{IDC_HOT_CPTH, IDC_HOT_TEXT}, {IDC_DEAD_CPTH, IDC_DEAD_TEXT}, {IDC_R_GAIN, IDC_R_TEXT},
                             {IDC_G_GAIN, IDC_G_TEXT},     {IDC_B_GAIN, IDC_B_TEXT}};
  // The labels are read back from the sliders after range clamping, so each one shows the slider's
  // value rather than the raw stored number.
  for (const auto& l : labelled) Label(l[1])->setText(QString::number(Slider(l[0])->value()));
  for (const Stage& s : kStages) Label(s.textId)->setText(QString::number(Slider(s.sliderId)->value()));
  EnableControls();
  Check(IDC_GPU)->hide();
  m_bFilling = false;
}

CZqISPSet::~CZqISPSet() = default;

// Every lookup finds a child whose object name is the decimal control id set in BuildControls. The
// typed helpers give null when no widget of that type has the id.
QWidget* CZqISPSet::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }
QCheckBox* CZqISPSet::Check(int id) const { return findChild<QCheckBox*>(QString::number(id)); }
QSlider* CZqISPSet::Slider(int id) const { return findChild<QSlider*>(QString::number(id)); }
QLabel* CZqISPSet::Label(int id) const { return findChild<QLabel*>(QString::number(id)); }
// True only between OnAwb starting the wait and OnAwbDone or done() stopping it.
bool CZqISPSet::AwbPending() const { return m_pAwbTimer->isActive(); }

void CZqISPSet::BuildControls() {
  auto named = [](QWidget* w, int id) { w->setObjectName(QString::number(id)); };
  auto check = [&](int id, const char* text) {
    auto* c = new QCheckBox(Q(text), this);
    named(c, id);
    return c;
  };
  auto slider = [&](int id, int lo, int hi) {
    auto* s = new QSlider(Qt::Horizontal, this);
    named(s, id);
    s->setRange(lo, hi);
    s->setMinimumWidth(180);
    // Each slider calls OnSlider with its own id, which selects the SDK call there.
    connect(s, &QSlider::valueChanged, this, [this, id](int v) { OnSlider(id, v); });
    return s;
  };
  auto label = [&](int id) {
    auto* l = new QLabel(QStringLiteral("0"), this);
    named(l, id);
    l->setMinimumWidth(32);
    return l;
  };

  auto* skip = check(IDC_SKIP_ISP, "Skip ISP");
  connect(skip, &QCheckBox::clicked, this, [this] { OnSkipIsp(); });

  auto* dead = new QGroupBox(QStringLiteral("Dead Pixel"), this);
  auto* dg = new QGridLayout(dead);
  auto* deadClean = check(IDC_DEAD_CLEAN, "Dead Clean");
  connect(deadClean, &QCheckBox::clicked, this, [this] { OnDeadClean(); });
  dg->addWidget(deadClean, 0, 0, 1, 3);
  dg->addWidget(new QLabel(QStringLiteral("HotCpth"), this), 1, 0);
  dg->addWidget(slider(IDC_HOT_CPTH, 0, 255), 1, 1);
  dg->addWidget(label(IDC_HOT_TEXT), 1, 2);
  dg->addWidget(new QLabel(QStringLiteral("DeadCpth"), this), 2, 0);
  dg->addWidget(slider(IDC_DEAD_CPTH, 0, 255), 2, 1);
  dg->addWidget(label(IDC_DEAD_TEXT), 2, 2);

  auto* raw = new QGroupBox(QStringLiteral("RAW To RGB"), this);
  auto* rl = new QHBoxLayout(raw);
  m_pAlgorithm = new QComboBox(this);
  named(m_pAlgorithm, IDC_ALGORITHM);
  for (const char* n : kAlgorithmNames) m_pAlgorithm->addItem(Q(n));
  // activated fires only on a user choice, not on setCurrentIndex, so the constructor's selection
  // sends nothing.
  connect(m_pAlgorithm, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnAlgorithm(i); });
  rl->addWidget(m_pAlgorithm);

  auto* stages = new QGroupBox(QStringLiteral("ISP"), this);
  auto* sg = new QGridLayout(stages);
  const char* const names[5] = {"Gamma", "Contrast", "Sharpness", "Noise Reduction", "Saturation"};
  // Slider maxima in kStages order; every stage slider starts its range at 0.
  const int ranges[5] = {200, 200, 100, 99, 200};
  for (int i = 0; i < 5; ++i) {
    const Stage& s = kStages[i];
    auto* c = check(s.checkId, names[i]);
    connect(c, &QCheckBox::clicked, this, [this, id = s.checkId] { OnEnable(id); });
    sg->addWidget(c, i, 0);
    sg->addWidget(slider(s.sliderId, 0, ranges[i]), i, 1);
    sg->addWidget(label(s.textId), i, 2);
  }
  auto* matrix = check(IDC_MATRIX_EN, "Matrix Enable");
  connect(matrix, &QCheckBox::clicked, this, [this] { OnMatrix(); });
  sg->addWidget(matrix, 5, 0, 1, 3);

  auto* gains = new QGroupBox(QStringLiteral("Digital Gain"), this);
  auto* gg = new QGridLayout(gains);
  const char* const gainNames[3] = {"R Gain", "G Gain", "B Gain"};
  const int gainIds[3][2] = {{IDC_R_GAIN, IDC_R_TEXT}, {IDC_G_GAIN, IDC_G_TEXT}, {IDC_B_GAIN, IDC_B_TEXT}};
  for (int i = 0; i < 3; ++i) {
    gg->addWidget(new QLabel(Q(gainNames[i]), this), i, 0);
    // Gain sliders count in 64ths, so 16..256 spans 0.25x to 4x.
    gg->addWidget(slider(gainIds[i][0], 16, 256), i, 1);
    gg->addWidget(label(gainIds[i][1]), i, 2);
  }
  m_pAwb = new QPushButton(QStringLiteral("AWB"), this);
  named(m_pAwb, IDC_AWB);
  connect(m_pAwb, &QPushButton::clicked, this, [this] { OnAwb(); });
  gg->addWidget(m_pAwb, 3, 1);

  check(IDC_GPU, "GPU process");
  m_pAwbTimer = new QTimer(this);
  // The timer fires once per white-balance pass; OnAwb restarts it each time.
  m_pAwbTimer->setSingleShot(true);
  connect(m_pAwbTimer, &QTimer::timeout, this, [this] { OnAwbDone(); });

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  // The object name 1 lets Control(1) find the OK button like any other control.
  named(ok, 1);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });

  auto* left = new QVBoxLayout;
  left->addWidget(skip);
  left->addWidget(dead);
  left->addWidget(raw);
  left->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addWidget(stages);
  right->addWidget(gains);
  auto* okRow = new QHBoxLayout;
  okRow->addStretch(1);
  okRow->addWidget(ok);
  right->addLayout(okRow);
  auto* top = new QHBoxLayout(this);
  top->addLayout(left);
  top->addLayout(right);
}

// Skip ISP disables the dead-clean check, both thresholds, the gains and every stage slider. The
// thresholds also need dead cleaning on, and each stage slider also needs its own enable. The
// enable checks themselves stay clickable.
void CZqISPSet::EnableControls() {
  const bool skip = Check(IDC_SKIP_ISP)->isChecked();
  const bool dead = Check(IDC_DEAD_CLEAN)->isChecked();
  Check(IDC_DEAD_CLEAN)->setEnabled(!skip);
  Slider(IDC_HOT_CPTH)->setEnabled(!skip && dead);
  Slider(IDC_DEAD_CPTH)->setEnabled(!skip && dead);
  for (int id : {IDC_R_GAIN, IDC_G_GAIN, IDC_B_GAIN}) Slider(id)->setEnabled(!skip);
  for (const Stage& s : kStages) Slider(s.sliderId)->setEnabled(!skip && Check(s.checkId)->isChecked());
}

void CZqISPSet::SendStage(const Stage& s, bool on, int value) {
  // A stage that is off gets its neutral value, while its slider keeps its position for when the
  // stage is enabled again.
  const int v = on ? value : s.neutral;
  // The switch dispatches on the enable id; the default branch handles saturation, the only
  // kStages row not named in a case.
  switch (s.checkId) {
    case IDC_GAMMA_EN: m_Sdk.SetGamma(v, m_nDeviceId); break;
    case IDC_CONTRAST_EN: m_Sdk.SetContrast(v, m_nDeviceId); break;
    case IDC_SHARPNESS_EN: m_Sdk.SetSharpness(v, m_nDeviceId); break;
    case IDC_NOISE_EN: m_Sdk.SetNoiseReduction(v, m_nDeviceId); break;
    default: m_Sdk.SetSaturation(v, m_nDeviceId); break;
  }
}

void CZqISPSet::OnSkipIsp() {
  const bool skip = Check(IDC_SKIP_ISP)->isChecked();
  WriteKey("NORMAL", "Skip ISP", skip ? 1 : 0);
  if (skip) {
    // setChecked emits no clicked signal, so OnEnable does not run for these checks, and the
    // neutral values are sent directly below. Clearing Skip ISP sends nothing, so the stages stay
    // neutral until they are enabled again.
    m_bFilling = true;
    for (const Stage& s : kStages) Check(s.checkId)->setChecked(false);
    Check(IDC_MATRIX_EN)->setChecked(false);
    m_bFilling = false;
    m_Sdk.SetGamma(100, m_nDeviceId);
    m_Sdk.SetContrast(100, m_nDeviceId);
    m_Sdk.SetNoiseReduction(0, m_nDeviceId);
    m_Sdk.SetSaturation(128, m_nDeviceId);
    m_Sdk.SetSharpness(0, m_nDeviceId);
  }
  EnableControls();
}

void CZqISPSet::OnEnable(int checkId) {
  // While ISP is skipped, an enable click changes only the check box; the slider stays disabled
  // and nothing is sent.
  if (Check(IDC_SKIP_ISP)->isChecked()) return;
  for (const Stage& s : kStages) {
    if (s.checkId != checkId) continue;
    const bool on = Check(s.checkId)->isChecked();
    Slider(s.sliderId)->setEnabled(on);
    SendStage(s, on, Slider(s.sliderId)->value());
  }
}

void CZqISPSet::OnMatrix() { m_Sdk.SetMatrixEnable(Check(IDC_MATRIX_EN)->isChecked() ? 1 : 0, m_nDeviceId); }

void CZqISPSet::OnDeadClean() {
  m_Sdk.SetDeadPixelsClean(Check(IDC_DEAD_CLEAN)->isChecked() ? 1 : 0, m_nDeviceId);
  EnableControls();
}

void CZqISPSet::OnAlgorithm(int index) {
  // An index outside the algorithm list is ignored, so neither the SDK nor the file changes.
  if (index < 0 || index > 4) return;
  m_Sdk.SetRaw2RgbAlgorithm(static_cast<uint8_t>(index), m_nDeviceId);
  WriteKey("RAW", "Algrithm", index);
}

void CZqISPSet::OnSlider(int sliderId, int value) {
  if (m_bFilling) return;
  switch (sliderId) {
    case IDC_HOT_CPTH:
      Label(IDC_HOT_TEXT)->setText(QString::number(value));
      m_Sdk.SetHotCpth(value, m_nDeviceId);
      return;
    case IDC_DEAD_CPTH:
      Label(IDC_DEAD_TEXT)->setText(QString::number(value));
      m_Sdk.SetDeadCpth(value, m_nDeviceId);
      return;
    case IDC_R_GAIN:
    case IDC_G_GAIN:
    case IDC_B_GAIN: {
      // Each gain's label id is one above its slider id: 1154 to 1155, 1156 to 1157, 1158 to 1159.
      Label(sliderId + 1)->setText(QString::number(value));
      // All three gains are sent together, each slider value divided by 64. For example, R 96, G
      // 64 and B 80 send 1.5, 1.0 and 1.25.
      m_Sdk.SetDigitalGain(static_cast<float>(Slider(IDC_R_GAIN)->value()) / 64.0f,
                           static_cast<float>(Slider(IDC_G_GAIN)->value()) / 64.0f,
                           static_cast<float>(Slider(IDC_B_GAIN)->value()) / 64.0f, m_nDeviceId);
      return;
    }
    default:
      break;
  }
  // Any other id is a stage slider. Its label always updates, but the SDK gets the value only when
  // ISP is not skipped and that stage is enabled.
  for (const Stage& s : kStages) {
    if (s.sliderId != sliderId) continue;
    Label(s.textId)->setText(QString::number(value));
    if (!Check(IDC_SKIP_ISP)->isChecked() && Check(s.checkId)->isChecked()) SendStage(s, true, value);
  }
}

void CZqISPSet::Beep() { QApplication::beep(); }

void CZqISPSet::OnAwb() {
  // A second press during the wait is ignored; the button is also disabled until the wait ends.
  if (m_pAwbTimer->isActive()) return;
  m_Sdk.SetAWB(1, m_nDeviceId);
  Beep();
  // The pass's gains are read a second later; the dialog stays live meanwhile.
  m_pAwb->setEnabled(false);
  m_pAwbTimer->start(kAwbWaitMs);
}

void CZqISPSet::OnAwbDone() {
  m_pAwbTimer->stop();
  m_pAwb->setEnabled(true);
  float g[3] = {};
  // If the gains cannot be read, the sliders and labels keep their values.
  if (m_Sdk.GetDigitalGain(&g[0], &g[1], &g[2], m_nDeviceId) != 1) return;
  const int ids[3][2] = {{IDC_R_GAIN, IDC_R_TEXT}, {IDC_G_GAIN, IDC_G_TEXT}, {IDC_B_GAIN, IDC_B_TEXT}};
  m_bFilling = true;
  for (int i = 0; i < 3; ++i) {
    // The gain is converted to 64ths and truncated, so 1.5 gives 96. m_bFilling keeps the setValue
    // from sending the gains straight back to the SDK, and a value of 0 or less updates only the
    // label.
    const int v = static_cast<int>(g[i] * 64.0f);
    if (v > 0) Slider(ids[i][0])->setValue(v);
    Label(ids[i][1])->setText(QString::number(v));
  }
  m_bFilling = false;
}

void CZqISPSet::WriteKey(const char* section, const char* key, int value) { WriteProfileInt(section, key, value); }

void CZqISPSet::Save() {
  WriteKey("NORMAL", "Skip ISP", Check(IDC_SKIP_ISP)->isChecked() ? 1 : 0);
  // The enable keys are written in this fixed order, independent of the order in kStages.
  for (int id : {IDC_GAMMA_EN, IDC_CONTRAST_EN, IDC_SATURATION_EN, IDC_NOISE_EN, IDC_SHARPNESS_EN})
    for (const Stage& s : kStages)
      if (s.checkId == id) WriteKey("RAW", s.enableKey, Check(id)->isChecked() ? 1 : 0);
  WriteKey("RAW", "MatrixEnable", Check(IDC_MATRIX_EN)->isChecked() ? 1 : 0);
  // The values the SDK holds now; a value the SDK does not give is left as stored.
  int v = 0;
  if (m_Sdk.GetDeadPixelsClean(&v, m_nDeviceId) == 1) WriteKey("RAW", "bDeadClear", v);
  if (m_Sdk.GetGamma(&v, m_nDeviceId) == 1) WriteKey("RAW", "Gamma", v);
  if (m_Sdk.GetContrast(&v, m_nDeviceId) == 1) WriteKey("RAW", "Contrast", v);
  uint8_t algorithm = 0;
  if (m_Sdk.GetRaw2RgbAlgorithm(&algorithm, m_nDeviceId) == 1) WriteKey("RAW", "Algrithm", algorithm);
  if (m_Sdk.GetNoiseReduction(&v, m_nDeviceId) == 1) WriteKey("RAW", "NoiseLevel", v);
  if (m_Sdk.GetSharpness(&v, m_nDeviceId) == 1) WriteKey("RAW", "Sharpness", v);
  if (m_Sdk.GetSaturation(&v, m_nDeviceId) == 1) WriteKey("RAW", "Saturation", v);
  float r = 0, g = 0, b = 0;
  // Gains are written in hundredths, and only when all three are positive; 1.5 is stored as 150,
  // the inverse of the constructor's *64/100.
  if (m_Sdk.GetDigitalGain(&r, &g, &b, m_nDeviceId) == 1 && r > 0 && g > 0 && b > 0) {
    WriteKey("RAW", "R_DigitalGain", static_cast<int>(r * 100.0f));
    WriteKey("RAW", "G_DigitalGain", static_cast<int>(g * 100.0f));
    WriteKey("RAW", "B_DigitalGain", static_cast<int>(b * 100.0f));
  }
}

void CZqISPSet::done(int result) {
  // Stopping the timer keeps OnAwbDone from running after close. m_bSaved makes Save run only once
  // even if done() is called again.
  m_pAwbTimer->stop();
  m_pAwb->setEnabled(true);
  if (!m_bSaved) {
    m_bSaved = true;
    Save();
  }
  QDialog::done(result);
}
