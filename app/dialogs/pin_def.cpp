/*
 * Builds the pin setup dialog on a shared PinDialogState: a four-way family radio group and 26
 * drop-down lists, one per soft pin, each filled with the state's function names so that a list's
 * index is the pin code. SelectCodes turns a code array into list selections and ReadCodes turns
 * selections back into codes; the constructor, presets and Load go through SelectCodes, while Save
 * and OK go through ReadCodes. File choosing and failure reporting are virtual and can be
 * overridden. Only OnOK writes into the state, so Cancel leaves it as it was.
 */
#include "app/dialogs/pin_def.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdio>

#include "app/dialogs/dialog_text.h"
#include "app/dialogs/pin_map_file.h"

namespace {

// A text of the table with the file's path in it.
std::string FileText(DlgText id, const std::string& path) {
  // The table text from Dx(id) is the printf format and the path its argument; a result longer
  // than 1023 characters is cut, and snprintf always ends it with a NUL.
  char text[1024];
  std::snprintf(text, sizeof(text), Dx(id), path.c_str());
  return text;
}
constexpr const char* kFilter = "INI FILE(*.ini)";
}

CPinDef::CPinDef(PinDialogState& state, QWidget* parent) : QDialog(parent), m_State(state) {
  setWindowTitle(QStringLiteral("Quorvatex Pin Setup"));

  // The pin family radio group.
  auto* familyBox = new QGroupBox(this);
  auto* familyRow = new QHBoxLayout(familyBox);
  // Button ids 0..3 in the group equal the family numbers, so checkedId() and button(family) map
  // directly to PinFamily values.
  m_pFamily = new QButtonGroup(this);
  static const char* const kFamilies[4] = {"MIPI/HISPI", "Parallel/MTK/SPI", "LVDS", "New Parallel"};
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(QString::fromUtf8(kFamilies[i]), familyBox);
    // The object name carries the control id, IDC_FAMILY_MIPI + i, that is 2182..2185.
    radio->setObjectName(QString::number(IDC_FAMILY_MIPI + i));
    m_pFamily->addButton(radio, i);
    familyRow->addWidget(radio);
  }
  // A stored family outside 0..3 has no button, so every radio starts unchecked and CheckedFamily
  // returns -1 until one is picked.
  if (auto* checked = m_pFamily->button(m_State.m_nPinChannel)) checked->setChecked(true);

  // IO1..IO13 left, IO14..IO26 right, each list holding the 55 names in table order.
  auto* pins = new QGroupBox(QStringLiteral("PIN(VG477 IO)"), this);
  auto* grid = new QGridLayout(pins);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(3);
  for (int pin = 0; pin < kSoftPinCount; ++pin) {
    auto* list = new QComboBox(pins);
    list->setObjectName(QString::number(IDC_IO1 + pin));
    list->setMaxVisibleItems(20);
    // Every list holds the same names in the same order, so a list's current index is the pin code
    // itself.
    for (const std::string& name : m_State.m_strFuncName) list->addItem(QString::fromStdString(name));
    m_pLists[pin] = list;
    // Pins 0..12 (IO1..IO13) take label column 0 and list column 1, pins 13..25 take columns 2 and
    // 3, with row = pin % 13. Example: pin 15 (IO16) lands in row 2, label column 2.
    const int column = pin < 13 ? 0 : 2, row = pin % 13;
    grid->addWidget(new QLabel(QStringLiteral("IO%1").arg(pin + 1), pins), row, column);
    grid->addWidget(list, row, column + 1);
  }
  // Column 2 is the right-hand label column; its minimum width keeps a gap between the two halves.
  grid->setColumnMinimumWidth(2, 40);
  // Must follow the loop, since SelectCodes indexes all 26 m_pLists entries.
  SelectCodes(m_State.m_byPinCode);

  auto makeButton = [this](int id, const char* text) {
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    button->setObjectName(QString::number(id));
    // With autoDefault off, Enter does not press whichever button has focus; only OK, made the
    // default below, answers Enter.
    button->setAutoDefault(false);
    return button;
  };
  QPushButton* presets[4] = {makeButton(IDC_MIPI_STD, "MIPI Std"), makeButton(IDC_PARALLEL_STD, "Parallel Std"),
                             makeButton(IDC_LVDS_STD, "LVDS Std"), makeButton(IDC_NEW_PARALLEL_STD, "New Parallel Std")};
  QPushButton* save = makeButton(IDC_SAVE, "Save");
  QPushButton* load = makeButton(IDC_LOAD, "Load");
  QPushButton* ok = makeButton(1, "OK");
  ok->setDefault(true);
  QPushButton* cancel = makeButton(2, "Cancel");

  auto* side = new QVBoxLayout;
  for (QPushButton* b : presets) side->addWidget(b);
  side->addSpacing(12);
  side->addWidget(save);
  side->addWidget(load);
  side->addStretch(1);
  side->addWidget(ok);
  side->addWidget(cancel);
  auto* body = new QHBoxLayout;
  body->addWidget(pins, 1);
  body->addLayout(side);
  auto* root = new QVBoxLayout(this);
  root->addWidget(familyBox);
  root->addLayout(body);

  // family is captured by value, so each preset button applies its own index after the loop has
  // ended.
  for (int family = 0; family < 4; ++family)
    connect(presets[family], &QPushButton::clicked, this, [this, family] { ApplyPreset(family); });
  connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(load, &QPushButton::clicked, this, [this] { OnLoad(); });
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  // Cancel rejects directly, so neither the state nor any file is touched.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int CPinDef::CheckedFamily() const { return m_pFamily->checkedId(); }

void CPinDef::SelectCodes(const uint8_t codes[kSoftPinCount]) {
  // Codes at or above kSoftPinFunctionCount select kSoftPinCodeNC instead of an index outside the
  // list.
  for (int pin = 0; pin < kSoftPinCount; ++pin)
    m_pLists[pin]->setCurrentIndex(codes[pin] < kSoftPinFunctionCount ? codes[pin] : kSoftPinCodeNC);
}

void CPinDef::ReadCodes(uint8_t codes[kSoftPinCount]) const {
  // An unselected list (index -1) reads back as kSoftPinCodeNC through PinCodeFromSelection.
  for (int pin = 0; pin < kSoftPinCount; ++pin) codes[pin] = PinCodeFromSelection(m_pLists[pin]->currentIndex());
}

void CPinDef::ApplyPreset(int family) {
  // Out-of-range families are ignored and nothing changes.
  if (family < 0 || family > 3) return;
  if (auto* radio = m_pFamily->button(family)) radio->setChecked(true);
  // The radio and the lists change together; nothing is stored until OK.
  SelectCodes(kPinPresets[family].codes);
}

std::string CPinDef::ChooseSaveFile() {
  QFileDialog chooser(this, QString(), QString(), QString::fromUtf8(kFilter));
  chooser.setAcceptMode(QFileDialog::AcceptSave);
  chooser.setDefaultSuffix(QStringLiteral("ini"));
  // Cancelling, or a chooser returning no file, gives an empty path, which callers treat as
  // nothing chosen.
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return {};
  return chooser.selectedFiles().first().toStdString();
}

std::string CPinDef::ChooseOpenFile() {
  QFileDialog chooser(this, QString(), QString(), QString::fromUtf8(kFilter));
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  // ExistingFile lets the operator pick only files that already exist.
  chooser.setFileMode(QFileDialog::ExistingFile);
  chooser.setDefaultSuffix(QStringLiteral("ini"));
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return {};
  return chooser.selectedFiles().first().toStdString();
}

void CPinDef::ShowWriteFailure(const std::string& text) {
  QMessageBox::warning(this, windowTitle(), QString::fromStdString(text));
}

void CPinDef::OnSave() {
  const std::string path = ChooseSaveFile();
  if (path.empty()) return;  // cancelled: nothing is written anywhere
  uint8_t codes[kSoftPinCount];
  ReadCodes(codes);
  // Only the chosen user pin file is written; the state and the main settings file stay as they
  // were.
  if (!SavePinFile(path, codes, m_State.m_strFuncName)) ShowWriteFailure(FileText(DlgText::kPinFileNotSaved, path));
}

void CPinDef::OnLoad() {
  const std::string path = ChooseOpenFile();
  if (path.empty()) return;
  uint8_t codes[kSoftPinCount];
  // Only the lists change, and names the file does not match come back as NC; m_State waits for
  // OK.
  if (LoadPinFile(path, codes, m_State.m_strFuncName)) SelectCodes(codes);
}

void CPinDef::OnOK() {
  // The state takes the new codes before the store result is known, so after a failed write the
  // state still holds them and the dialog still closes with accept once the warning is shown.
  ReadCodes(m_State.m_byPinCode);
  if (!StorePinMap(m_State.m_byPinCode)) ShowWriteFailure(FileText(DlgText::kPinMapNotStored, PinMapPath()));
  // -1 is handed back when no radio is checked.
  m_State.m_nPinChannel = CheckedFamily();
  accept();
}
