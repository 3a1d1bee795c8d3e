/*
 * Builds and drives the modeless option dialog. The constructor keeps two copies of the values,
 * m_Values to edit and m_Opened untouched; BuildControls creates every control with its numeric id
 * as object name, and ShowValues then fills them from m_Values, after which Control(id) finds any
 * control by that id. Handlers call TakeControls to copy the controls back into m_Values before
 * acting on them, so m_Values follows the controls only at those points. Camera names live in
 * m_Values.cameraNames as four fixed-size fields that OnSetCamera and OnAdvancedSearch write and
 * ShowSlots displays. Report posts to the owner once, whether OK or reject closes the dialog.
 */
#include "app/dialogs/option_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <utility>

#include "app/config/sensor_library.h"
#include "app/config/settings_file.h"
#include "app/dialogs/chipfind_loader.h"
#include "app/dialogs/dialog_text.h"

// The three rail arrays are parallel and in kRailLabels order: entry i of each is the edit, ON
// check and range list of the same row.
const int Option::kRailEditIds[kRailPositions] = {2185, 2195, 2196, 2197, 2198, 2204, 2202};
const int Option::kRailOnIds[kRailPositions] = {2186, 2188, 2190, 2192, 2194, 2205, 2203};
const int Option::kRailRangeIds[kRailPositions] = {1402, 1403, 1404, 1405, 1406, 1407, 1408};
// Pin arrays are parallel: entry k names the name edit here and, in kPinCheckIds, the checkbox of
// the same pin k + 1.
const int Option::kPinNameIds[kOptionPinCount] = {
    1035, 1037, 1039, 1041, 1043, 1045, 1047, 1049, 1051, 1053, 1056, 1057, 1058, 1092, 1094,
    1095, 1096, 1097, 1098, 1099, 1100, 1101, 1104, 1114, 1133, 1134, 1137, 1139, 1141, 1143,
    1145, 1151, 1159, 1160, 1161, 1162, 1163, 1164, 1165, 1166, 1167, 1168, 1169, 1170, 1171};
const int Option::kPinCheckIds[kOptionPinCount] = {
    1033, 1059, 1060, 1061, 1062, 1063, 1065, 1067, 1069, 1070, 1072, 1074, 1076, 1078, 1080,
    1082, 1085, 1088, 1091, 1014, 1093, 1016, 1023, 1019, 1124, 1029, 1127, 1129, 1025, 1131,
    3026, 1027, 1028, 1030, 1031, 1032, 1034, 1036, 1038, 1040, 1042, 1044, 1046, 1048, 1050};
// The order is the AF type list's order, so afType is an index into this array.
const char* const Option::kAfDriverNames[20] = {
    "Auto",    "5820/9710_9714/3927B_3937/5510", "AD5823",  "FP5512", "DW9718",        "BU64241", "LV8498",
    "BU64291", "A1457",                          "DW9761/AD5816", "AK7345", "DW9800/FP5516", "ZC533",  "BU64295",
    "DW9719",  "FP5518",                         "AK7374",  "LC898219", "DW9839",      "DW9768"};

namespace {

constexpr const char* kCaption = "Option(If you use Specified sensor, select Vendor and IC and then click #1 or #2)";
constexpr const char* kRailLabels[kRailPositions] = {"AVDD", "DOVDD", "DVDD", "AFVCC", "VPP/VPP2", "AUX1/OISV", "AVDD2"};

// The std::string overload goes through fromStdString, the char pointer one through fromUtf8; both
// read the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(const char* s) { return QString::fromUtf8(s); }

// Stops at the first zero or after kCameraNameSize - 1 bytes, so a field without a terminator
// still yields at most 63 bytes.
std::string FieldText(const char* field) { return std::string(field, strnlen(field, kCameraNameSize - 1)); }

// A 64-byte name field: at most 63 bytes of `text`, the rest zero.
void PutName(char* field, const std::string& text) {
  // Zeroing first means every byte after the copied text is zero; since at most 63 bytes are
  // copied, a 70-byte text becomes 63 bytes plus a terminating zero.
  std::memset(field, 0, kCameraNameSize);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), kCameraNameSize - 1));
}

// An id the group lacks leaves every button unchecked; checkedId is then -1 and TakeControls keeps
// the earlier value.
void SetChecked(QButtonGroup* group, int id) {
  if (QAbstractButton* b = group->button(id)) b->setChecked(true);
}

}  // namespace

Option::Option(QWidget* parent, const OptionValues& values, const OptionSensorInfo& sensor,
               const SensorLibraryData* library, std::function<void(int)> post)
    : QDialog(parent),
      m_Values(values),
      m_Opened(values),
      m_Sensor(sensor),
      m_pLibrary(library),
      m_Post(std::move(post)),
      m_strProgramFolder(GetExeDir()) {
  // ShowValues must follow BuildControls because it looks the controls up by id.
  setWindowTitle(Q(kCaption));
  BuildControls();
  ShowValues();
}

// Returns nullptr when no child has that name; callers cast and dereference at once, so every id
// passed must be one BuildControls created.
QWidget* Option::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

QCheckBox* Option::Check(int id, const char* text) {
  auto* box = new QCheckBox(Q(text), this);
  box->setObjectName(QString::number(id));
  return box;
}

QComboBox* Option::List(int id, std::initializer_list<const char*> items) {
  auto* list = new QComboBox(this);
  list->setObjectName(QString::number(id));
  for (const char* item : items) list->addItem(Q(item));
  return list;
}

QLineEdit* Option::Edit(int id, int width) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::number(id));
  edit->setFixedWidth(width);
  return edit;
}

void Option::BuildControls() {
  // Group ids are the 0-based position in `items`, not the control id, so checkedId is the stored
  // value: for VSYNC, auto is 0, "1" is 1 and "0" is 2.
  auto radios = [this](QButtonGroup*& group, std::initializer_list<std::pair<int, const char*>> items, QLayout* row) {
    group = new QButtonGroup(this);
    int index = 0;
    for (const auto& [id, text] : items) {
      auto* radio = new QRadioButton(Q(text), this);
      radio->setObjectName(QString::number(id));
      group->addButton(radio, index++);
      row->addWidget(radio);
    }
  };

  // Receiver Setting.
  auto* receiver = new QGroupBox(QStringLiteral("Receiver Setting"), this);
  auto* rg = new QGridLayout(receiver);
  auto* vsyncRow = new QHBoxLayout;
  radios(m_pVsync, {{IDC_VSYNC_AUTO, "auto"}, {IDC_VSYNC_1, "1"}, {IDC_VSYNC_0, "0"}}, vsyncRow);
  auto* hsyncRow = new QHBoxLayout;
  radios(m_pHsync, {{IDC_HSYNC_1, "1"}, {IDC_HSYNC_0, "0"}}, hsyncRow);
  auto* pclkRow = new QHBoxLayout;
  radios(m_pPclk, {{IDC_PCLK_1, "1"}, {IDC_PCLK_0, "0"}}, pclkRow);
  rg->addWidget(new QLabel(QStringLiteral("VSYNC"), this), 0, 0);
  rg->addLayout(vsyncRow, 0, 1);
  rg->addWidget(new QLabel(QStringLiteral("HSYNC Polarity"), this), 1, 0);
  rg->addLayout(hsyncRow, 1, 1);
  rg->addWidget(new QLabel(QStringLiteral("PCLK Polarity"), this), 2, 0);
  rg->addLayout(pclkRow, 2, 1);
  rg->addWidget(new QLabel(QStringLiteral("MIPI Phase"), this), 3, 0);
  rg->addWidget(List(IDC_MIPI_PHASE, {"0", "1/8", "2/8", "3/8", "4/8", "5/8", "6/8", "7/8"}), 3, 1);

  // C/D_PHY.
  auto* phy = new QGroupBox(QStringLiteral("C/D_PHY"), this);
  auto* pg = new QGridLayout(phy);
  pg->addWidget(new QLabel(QStringLiteral("MIPI Type"), this), 0, 0);
  pg->addWidget(List(IDC_MIPI_TYPE, {"D-PHY", "D-PHY deskew", "C-PHY"}), 0, 1);
  pg->addWidget(new QLabel(QStringLiteral("Lane Count"), this), 1, 0);
  pg->addWidget(List(IDC_LANE_COUNT, {"1-lane/trio", "2-lane/trio", "3-lane/trio", "4-lane"}), 1, 1);
  auto* flags = new QHBoxLayout;
  flags->addWidget(Check(IDC_EN_LP, "EN LP"));
  flags->addWidget(Check(IDC_LP_CHK, "LP_CHK"));
  flags->addWidget(Check(IDC_NON_CONT, "NON_CONT"));
  flags->addWidget(Check(IDC_LRTE, "LRTE"));
  pg->addLayout(flags, 2, 0, 1, 2);

  // Hot swap.
  auto* hot = new QGroupBox(QStringLiteral("Hot swap"), this);
  auto* hr = new QHBoxLayout(hot);
  hr->addWidget(Check(IDC_HOT_MAX, "Max"));
  hr->addWidget(Check(IDC_HOT_TI, "TI"));
  hr->addWidget(Check(IDC_HOT_AIM, "AIM"));

  // Sensor Power/MCLK.
  auto* power = new QGroupBox(QStringLiteral("Sensor Power/MCLK"), this);
  auto* wg = new QGridLayout(power);
  wg->setVerticalSpacing(2);
  auto* mclkRow = new QHBoxLayout;
  mclkRow->addWidget(new QLabel(QStringLiteral("MCLK"), this));
  mclkRow->addWidget(Edit(IDC_MCLK, 60));
  mclkRow->addWidget(Edit(IDC_MCLK2, 60));
  mclkRow->addWidget(new QLabel(QStringLiteral("MHZ"), this));
  mclkRow->addStretch(1);
  wg->addLayout(mclkRow, 0, 0, 1, 4);
  // One validator, owned by the dialog, serves every rail edit with the range kRailMinMv to
  // kRailMaxMv; it still lets partial input such as an empty field stand while editing, which is
  // why TakeControls checks toInt.
  auto* railValidator = new QIntValidator(kRailMinMv, kRailMaxMv, this);
  for (int i = 0; i < kRailPositions; ++i) {
    m_pRailEdit[i] = Edit(kRailEditIds[i], 60);
    m_pRailEdit[i]->setValidator(railValidator);
    m_pRailOn[i] = Check(kRailOnIds[i], "ON");
    m_pRailRange[i] = List(kRailRangeIds[i], {"mA", "uA", "nA"});
    wg->addWidget(new QLabel(Q(kRailLabels[i]), this), i + 1, 0);
    wg->addWidget(m_pRailEdit[i], i + 1, 1);
    wg->addWidget(m_pRailOn[i], i + 1, 2);
    wg->addWidget(m_pRailRange[i], i + 1, 3);
  }

  // Other.
  auto* other = new QGroupBox(QStringLiteral("Other"), this);
  auto* og = new QGridLayout(other);
  og->addWidget(new QLabel(QStringLiteral("Power/Mclk"), this), 0, 0);
  og->addWidget(Check(IDC_USE_DEFAULT, "Use Default"), 0, 1);
  og->addWidget(Check(IDC_SHOW_ERROR, "Show Error"), 1, 0);
  og->addWidget(Check(IDC_SHOW_CROSS, "Show Cross"), 1, 1);
  og->addWidget(Check(IDC_SHOW_MONO, "Show mono"), 2, 0);
  og->addWidget(Check(IDC_SHOW_CIRCLE, "Show Circle"), 2, 1);
  og->addWidget(Check(IDC_I2C_PUSH, "I2C Push"), 3, 0);
  auto* i2cRow = new QHBoxLayout;
  i2cRow->addWidget(new QLabel(QStringLiteral("I2C"), this));
  i2cRow->addWidget(List(IDC_I2C_RATE, {"100K", "400K", "1M"}));
  og->addLayout(i2cRow, 3, 1);

  // Camera Mode.
  auto* camera = new QGroupBox(QStringLiteral("Camera Mode"), this);
  auto* cg = new QGridLayout(camera);
  auto* modeRow = new QHBoxLayout;
  radios(m_pCameraMode, {{IDC_AUTO_SEARCH, "Auto Search"}, {IDC_SPECIFIED, "Specified"}}, modeRow);
  cg->addLayout(modeRow, 0, 0, 1, 3);
  // Vendor and IC start empty; ShowValues fills them from the library.
  m_pVendor = List(IDC_VENDOR, {});
  m_pIc = List(IDC_IC, {});
  m_pVendor->setMinimumContentsLength(16);
  m_pIc->setMinimumContentsLength(16);
  cg->addWidget(new QLabel(QStringLiteral("Vendor"), this), 1, 0);
  cg->addWidget(m_pVendor, 1, 1, 1, 2);
  cg->addWidget(new QLabel(QStringLiteral("IC"), this), 2, 0);
  cg->addWidget(m_pIc, 2, 1, 1, 2);
  auto* set1 = new QPushButton(QStringLiteral("#1"), this);
  set1->setObjectName(QString::number(IDC_SET_CAM1));
  auto* set2 = new QPushButton(QStringLiteral("#2"), this);
  set2->setObjectName(QString::number(IDC_SET_CAM2));
  auto* advanced = new QPushButton(QStringLiteral("Advanced Search"), this);
  advanced->setObjectName(QString::number(IDC_ADVANCED_SEARCH));
  cg->addWidget(set1, 3, 0);
  cg->addWidget(set2, 3, 1);
  cg->addWidget(advanced, 3, 2);
  m_pSlots = new QLabel(this);
  m_pSlots->setObjectName(QString::number(IDC_SLOTS_TEXT));
  m_pSlots->setWordWrap(true);
  m_pSlots->setMinimumHeight(32);
  cg->addWidget(m_pSlots, 4, 0, 1, 3);

  // Focus motor and play.
  auto* focus = new QGroupBox(this);
  auto* fg = new QGridLayout(focus);
  fg->addWidget(new QLabel(QStringLiteral("AF Addr"), this), 0, 0);
  fg->addWidget(Edit(IDC_AF_ADDR, 50), 0, 1);
  auto* afType = List(IDC_AF_TYPE, {});
  for (const char* name : kAfDriverNames) afType->addItem(Q(name));
  fg->addWidget(afType, 0, 2);
  fg->addWidget(new QLabel(QStringLiteral("Play Mode"), this), 1, 0);
  // Play mode items depend on the sensor, so ShowValues adds them.
  m_pPlayMode = List(IDC_PLAY_MODE, {});
  fg->addWidget(m_pPlayMode, 1, 1, 1, 2);
  fg->addWidget(Check(IDC_LOCK, "Lock"), 2, 0);
  auto* light = new QPushButton(QStringLiteral("Light"), this);
  light->setObjectName(QString::number(IDC_LIGHT));
  // Light stays disabled until SetLightPanel enables it.
  light->setEnabled(false);
  fg->addWidget(light, 2, 2);

  // Open/Short Standard and OS Pin.
  auto* os = new QGroupBox(QStringLiteral("Open/Short Standard"), this);
  auto* osg = new QGridLayout(os);
  osg->addWidget(Check(IDC_OPEN_SHORT, "Open/Short Test"), 0, 0, 1, 2);
  osg->addWidget(new QLabel(QStringLiteral("Open Std"), this), 1, 0);
  osg->addWidget(Edit(IDC_OPEN_STD, 60), 1, 1);
  osg->addWidget(new QLabel(QStringLiteral("V"), this), 1, 2);
  osg->addWidget(new QLabel(QStringLiteral("Short Std"), this), 2, 0);
  osg->addWidget(Edit(IDC_SHORT_STD, 60), 2, 1);
  osg->addWidget(new QLabel(QStringLiteral("V"), this), 2, 2);
  auto* pins = new QGroupBox(QStringLiteral("OS Pin"), this);
  auto* pg2 = new QGridLayout(pins);
  pg2->setVerticalSpacing(1);
  pg2->setHorizontalSpacing(4);
  // Fifteen pins per column pair: pin index 17 goes to row 2 with its checkbox in column 2 and its
  // name in column 3. Name edits are disabled and TakeControls never reads them back, so pin
  // labels only change through OptionValues.
  for (int k = 0; k < kOptionPinCount; ++k) {
    m_pPinCheck[k] = Check(kPinCheckIds[k], std::to_string(k + 1).c_str());
    m_pPinName[k] = Edit(kPinNameIds[k], 100);
    m_pPinName[k]->setEnabled(false);
    const int column = (k / 15) * 2, row = k % 15;
    pg2->addWidget(m_pPinCheck[k], row, column);
    pg2->addWidget(m_pPinName[k], row, column + 1);
  }

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);

  auto* left = new QVBoxLayout;
  left->addWidget(receiver);
  left->addWidget(phy);
  left->addWidget(hot);
  left->addWidget(other);
  left->addStretch(1);
  auto* middle = new QVBoxLayout;
  middle->addWidget(power);
  middle->addWidget(camera);
  middle->addWidget(focus);
  middle->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addWidget(os);
  right->addWidget(pins, 1);
  auto* okRow = new QHBoxLayout;
  okRow->addStretch(1);
  okRow->addWidget(ok);
  right->addLayout(okRow);
  auto* root = new QHBoxLayout(this);
  root->addLayout(left);
  root->addLayout(middle);
  root->addLayout(right);

  // Use Default and Lock have no member pointers, so their signals are connected through Control.
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pCameraMode, &QButtonGroup::idClicked, this, [this] { OnCameraMode(); });
  connect(m_pVendor, &QComboBox::activated, this, [this] { OnVendorChanged(); });
  connect(set1, &QPushButton::clicked, this, [this] { OnSetCamera(0); });
  connect(set2, &QPushButton::clicked, this, [this] { OnSetCamera(1); });
  connect(advanced, &QPushButton::clicked, this, [this] { OnAdvancedSearch(); });
  // activated fires only on a user choice, not on setCurrentIndex, so filling the list in
  // ShowValues shows no message.
  connect(m_pPlayMode, &QComboBox::activated, this, [this](int index) { OnPlayModeChanged(index); });
  connect(static_cast<QCheckBox*>(Control(IDC_USE_DEFAULT)), &QCheckBox::clicked, this, [this] { OnUseDefault(); });
  connect(static_cast<QCheckBox*>(Control(IDC_LOCK)), &QCheckBox::clicked, this, [this] { OnLock(); });
  connect(light, &QPushButton::clicked, this, [this] {
    if (m_RunLight) m_RunLight();
  });
}

void Option::ShowValues() {
  const OptionValues& v = m_Values;
  SetChecked(m_pVsync, v.vsyncPolarity);
  SetChecked(m_pHsync, v.hsyncPolarity);
  SetChecked(m_pPclk, v.pclkPolarity);
  // Each lambda casts the control found by id to the type BuildControls made for that id.
  auto select = [this](int id, int index) { static_cast<QComboBox*>(Control(id))->setCurrentIndex(index); };
  auto check = [this](int id, int on) { static_cast<QCheckBox*>(Control(id))->setChecked(on != 0); };
  auto text = [this](int id, const QString& t) { static_cast<QLineEdit*>(Control(id))->setText(t); };
  select(IDC_MIPI_PHASE, v.mipiPhase);
  select(IDC_MIPI_TYPE, v.mipiType);
  select(IDC_LANE_COUNT, v.mipiLanes);
  check(IDC_EN_LP, v.mipiClkLp);
  check(IDC_LP_CHK, v.mipiLpChk);
  check(IDC_NON_CONT, v.mipiClkCont);
  check(IDC_LRTE, v.mipiLrte);
  check(IDC_HOT_MAX, v.resetPinCheck);
  check(IDC_HOT_TI, v.pwdnPinCheck);
  check(IDC_HOT_AIM, v.aimPinCheck);
  // Up to 8 significant digits, so 24 shows as 24 and 27.5 as 27.5.
  text(IDC_MCLK, QString::number(v.mclkMHz, 'g', 8));
  text(IDC_MCLK2, QString::number(v.mclk2MHz, 'g', 8));
  for (int i = 0; i < kRailPositions; ++i) {
    m_pRailEdit[i]->setText(QString::number(v.railMv[i]));
    m_pRailOn[i]->setChecked(v.railOn[i] != 0);
    m_pRailRange[i]->setCurrentIndex(v.railRange[i]);
  }
  check(IDC_USE_DEFAULT, v.powerUseDefault);
  check(IDC_SHOW_ERROR, v.showDis);
  check(IDC_SHOW_CROSS, v.showCross);
  check(IDC_SHOW_MONO, v.showMono);
  check(IDC_SHOW_CIRCLE, v.showCircle);
  check(IDC_I2C_PUSH, v.i2cSclMode);
  select(IDC_I2C_RATE, v.i2cRate);
  check(IDC_OPEN_SHORT, v.openShortEnable);
  text(IDC_OPEN_STD, Q(v.openStdText));
  text(IDC_SHORT_STD, Q(v.shortStdText));
  for (int k = 0; k < kOptionPinCount; ++k) {
    m_pPinCheck[k]->setChecked(v.pinCheck[k] != 0);
    m_pPinName[k]->setText(Q(v.pinLabels[k]));
  }
  text(IDC_AF_ADDR, Q(v.afAddressText));
  select(IDC_AF_TYPE, v.afType);
  check(IDC_LOCK, v.previewLock);

  // Play mode: only a sensor of at least 1600 x 1200 can choose; "Quick" only with a
  // quick register list.
  m_pPlayMode->addItem(Q(Dx(DlgText::kPlayCenter)));
  m_pPlayMode->addItem(Q(Dx(DlgText::kPlayGrids)));
  m_pPlayMode->addItem(m_Sensor.quickListCount > 0 ? Q(Dx(DlgText::kPlayQuick)) : QStringLiteral("XXXX"));
  m_pPlayMode->addItem(Q(Dx(DlgText::kPlayFull)));
  m_pPlayMode->setCurrentIndex(v.playModeIndex);
  const bool bigSensor = m_Sensor.width >= 1600 && m_Sensor.height >= 1200;
  m_pPlayMode->setEnabled(bigSensor && !v.previewLock);
  // OnLock reads this property back to decide the list's enabled state after the lock changes.
  m_pPlayMode->setProperty("sizeAllows", bigSensor);

  // Vendors of the library; slot 0's vendor and sensor selected.
  if (m_pLibrary)
    for (const auto& vendor : m_pLibrary->vendors)
      if (vendor) m_pVendor->addItem(Q(FieldText(vendor->name)));
  // The vendor list is matched by prefix against slot 0's vendor field; with no match the first
  // vendor is chosen, or none when the list is empty.
  const QString vendor0 = Q(FieldText(v.cameraNames));
  const int found = vendor0.isEmpty() ? -1 : m_pVendor->findText(vendor0, Qt::MatchStartsWith);
  m_pVendor->setCurrentIndex(found >= 0 ? found : (m_pVendor->count() > 0 ? 0 : -1));
  FillIcList(m_pVendor->currentText().toStdString());
  if (found >= 0) {
    // The IC is matched only when the vendor was found, as a whole case-insensitive string;
    // otherwise FillIcList's choice of the first IC stands.
    const int ic = m_pIc->findText(Q(FieldText(v.cameraNames + kCameraNameSize)), Qt::MatchFixedString);
    m_pIc->setCurrentIndex(ic >= 0 ? ic : (m_pIc->count() > 0 ? 0 : -1));
  }
  ShowSlots();
  SetChecked(m_pCameraMode, v.multiCamMode);
  // OnCameraMode runs TakeControls, so m_Values is read back from the controls just filled before
  // the vendor and IC controls are enabled or disabled.
  OnCameraMode();
  EnablePowerEdits();
}

void Option::FillIcList(const std::string& vendor) {
  m_pIc->clear();
  // No library or an unknown vendor leaves the IC list empty; sensor names are read up to the size
  // of their array.
  const VendorNode* node = m_pLibrary ? FindVendor(&m_pLibrary->vendors, vendor.c_str()) : nullptr;
  if (!node) return;
  for (const auto& record : node->records)
    if (record) m_pIc->addItem(Q(std::string(record->SensorName, strnlen(record->SensorName, sizeof(record->SensorName)))));
  if (m_pIc->count() > 0) m_pIc->setCurrentIndex(0);
}

void Option::ShowSlots() {
  // Shows the IC fields of slot 1 and slot 2, fields 1 and 3; with an empty second slot the text
  // is "#1:name;#2:".
  const std::string text = "#1:" + FieldText(m_Values.cameraNames + kCameraNameSize) + ";#2:" +
                           FieldText(m_Values.cameraNames + 3 * kCameraNameSize);
  m_pSlots->setText(Q(text));
}

void Option::EnablePowerEdits() {
  // Only the first three rails and both MCLK edits follow Use Default; the other rails stay
  // enabled either way.
  const bool own = m_Values.powerUseDefault == 0;
  for (int i : {0, 1, 2}) m_pRailEdit[i]->setEnabled(own);
  Control(IDC_MCLK)->setEnabled(own);
  Control(IDC_MCLK2)->setEnabled(own);
}

void Option::TakeControls() {
  OptionValues& v = m_Values;
  // currentIndex is -1 when nothing is selected; the previous value is kept then.
  auto selected = [this](int id, int keep) {
    const int i = static_cast<QComboBox*>(Control(id))->currentIndex();
    return i >= 0 ? i : keep;
  };
  auto checked = [this](int id) { return static_cast<QCheckBox*>(Control(id))->isChecked() ? 1 : 0; };
  auto text = [this](int id) { return static_cast<QLineEdit*>(Control(id))->text().toStdString(); };
  // A group with nothing checked reports -1 and leaves the stored value as it was.
  if (m_pVsync->checkedId() >= 0) v.vsyncPolarity = m_pVsync->checkedId();
  if (m_pHsync->checkedId() >= 0) v.hsyncPolarity = m_pHsync->checkedId();
  if (m_pPclk->checkedId() >= 0) v.pclkPolarity = m_pPclk->checkedId();
  v.mipiPhase = selected(IDC_MIPI_PHASE, v.mipiPhase);
  v.mipiType = selected(IDC_MIPI_TYPE, v.mipiType);
  v.mipiLanes = selected(IDC_LANE_COUNT, v.mipiLanes);
  v.mipiClkLp = checked(IDC_EN_LP);
  v.mipiLpChk = checked(IDC_LP_CHK);
  v.mipiClkCont = checked(IDC_NON_CONT);
  v.mipiLrte = checked(IDC_LRTE);
  v.resetPinCheck = checked(IDC_HOT_MAX);
  v.pwdnPinCheck = checked(IDC_HOT_TI);
  v.aimPinCheck = checked(IDC_HOT_AIM);
  // A number that does not read keeps the value before.
  bool ok = false;
  const double mclk = QString::fromStdString(text(IDC_MCLK)).toDouble(&ok);
  // The value must also lie strictly between 0 and 1000: "24" is taken, while "0", "1000" or "abc"
  // keep the earlier MHz value.
  if (ok && mclk > 0.0 && mclk < 1000.0) v.mclkMHz = mclk;
  const double mclk2 = QString::fromStdString(text(IDC_MCLK2)).toDouble(&ok);
  if (ok && mclk2 > 0.0 && mclk2 < 1000.0) v.mclk2MHz = mclk2;
  for (int i = 0; i < kRailPositions; ++i) {
    const int mv = m_pRailEdit[i]->text().toInt(&ok);
    // An empty or unreadable rail edit keeps the earlier millivolts.
    if (ok) v.railMv[i] = mv;
    v.railOn[i] = m_pRailOn[i]->isChecked() ? 1 : 0;
    v.railRange[i] = m_pRailRange[i]->currentIndex() >= 0 ? m_pRailRange[i]->currentIndex() : v.railRange[i];
  }
  v.powerUseDefault = checked(IDC_USE_DEFAULT);
  v.showDis = checked(IDC_SHOW_ERROR);
  v.showCross = checked(IDC_SHOW_CROSS);
  v.showMono = checked(IDC_SHOW_MONO);
  v.showCircle = checked(IDC_SHOW_CIRCLE);
  v.i2cSclMode = checked(IDC_I2C_PUSH);
  v.i2cRate = selected(IDC_I2C_RATE, v.i2cRate);
  if (m_pCameraMode->checkedId() >= 0) v.multiCamMode = m_pCameraMode->checkedId();
  v.openShortEnable = checked(IDC_OPEN_SHORT);
  v.openStdText = text(IDC_OPEN_STD);
  v.shortStdText = text(IDC_SHORT_STD);
  // Only the pin checks are read; pinLabels keep what the dialog opened with.
  for (int k = 0; k < kOptionPinCount; ++k) v.pinCheck[k] = m_pPinCheck[k]->isChecked() ? 1 : 0;
  v.afAddressText = text(IDC_AF_ADDR);
  v.afType = selected(IDC_AF_TYPE, v.afType);
  v.playModeIndex = selected(IDC_PLAY_MODE, v.playModeIndex);
  v.previewLock = checked(IDC_LOCK);
}

void Option::Report() {
  // The first of OnOK or reject posts; any later call posts nothing.
  if (m_bReported) return;
  m_bReported = true;
  if (m_Post) m_Post(0x34);
}

void Option::OnOK() {
  // TakeControls runs before Report so the owner, reading Values() after the post, gets the
  // controls' contents.
  TakeControls();
  Report();
  hide();
}

void Option::reject() {
  // No TakeControls here: the owner gets the values as the last handler took them.
  Report();
  QDialog::reject();
}

void Option::OnCameraMode() {
  TakeControls();
  // multiCamMode 1 is Specified, its position in the camera mode group.
  const bool specified = m_Values.multiCamMode == 1;
  for (int id : {IDC_VENDOR, IDC_IC, IDC_SET_CAM1, IDC_SET_CAM2}) Control(id)->setEnabled(specified);
}

void Option::OnVendorChanged() {
  // The IC list is cleared first, so an unknown vendor leaves it empty and m_Values untouched.
  m_pIc->clear();
  const std::string vendor = m_pVendor->currentText().toStdString();
  if (!m_pLibrary || !FindVendor(&m_pLibrary->vendors, vendor.c_str())) return;
  FillIcList(vendor);
  TakeControls();
}

void Option::OnSetCamera(int slot) {
  if (slot < 0 || slot > 1) return;
  // Slot 0 writes fields 0 and 1, slot 1 fields 2 and 3, each field kCameraNameSize bytes; only
  // m_Values changes, the dialog's other controls are not read.
  PutName(m_Values.cameraNames + 2 * slot * kCameraNameSize, m_pVendor->currentText().toStdString());
  PutName(m_Values.cameraNames + (2 * slot + 1) * kCameraNameSize, m_pIc->currentText().toStdString());
  ShowSlots();
}

void Option::OnAdvancedSearch() {
  CameraSensorSlots record;
  // The record is filled as the four name fields followed by m_Slot2 and read back at the same
  // offsets.
  std::memcpy(&record, m_Values.cameraNames, sizeof(m_Values.cameraNames));
  std::memcpy(reinterpret_cast<char*>(&record) + sizeof(m_Values.cameraNames), m_Slot2, sizeof(m_Slot2));
  const ChipFindResult result = RunChipFind(m_strProgramFolder, ChipFindLibraryName(), m_pLibrary, &record);
  if (result == ChipFindResult::kMissing) {
    ShowMessage(Dx(DlgText::kChipFindMissing));
    return;
  }
  // Any result other than kShown or kMissing leaves the names and m_Slot2 as they were.
  if (result != ChipFindResult::kShown) return;
  // Names come back cut to their fields: whatever the library left, each ends in a zero.
  for (int i = 0; i < 4; ++i) {
    const char* field = reinterpret_cast<const char*>(&record) + i * kCameraNameSize;
    PutName(m_Values.cameraNames + i * kCameraNameSize, FieldText(field));
  }
  // m_Slot2 is copied back byte for byte, without the zero ends the name fields get.
  std::memcpy(m_Slot2, reinterpret_cast<const char*>(&record) + sizeof(m_Values.cameraNames), sizeof(m_Slot2));
  ShowSlots();
}

void Option::OnPlayModeChanged(int index) {
  // Index 2 is Quick; the message shows when no sensor is present or it has no quick register
  // list, and the selection is left as chosen.
  if (index == 2 && (!m_Sensor.present || m_Sensor.quickListCount <= 0)) ShowMessage(Dx(DlgText::kQuickNotSupported));
}

void Option::OnUseDefault() {
  // TakeControls first, so powerUseDefault already holds the new check state.
  TakeControls();
  EnablePowerEdits();
}

void Option::OnLock() {
  // TakeControls first, so previewLock already holds the new check state.
  TakeControls();
  m_pPlayMode->setEnabled(m_pPlayMode->property("sizeAllows").toBool() && m_Values.previewLock == 0);
}

void Option::SetLightPanel(const std::function<bool()>& online, std::function<void()> run) {
  m_RunLight = std::move(run);
  // online is asked once here and not again; the button is enabled only when `run` is set,
  // `online` is set and it answers true.
  Control(IDC_LIGHT)->setEnabled(m_RunLight && online && online());
}

// An information box with an empty title, modal to the dialog.
void Option::ShowMessage(const std::string& text) { QMessageBox::information(this, QString(), Q(text)); }
