/*
 * Gives every sheet page one way to tie its members to its controls. Each Bind call creates a
 * control, records it in m_Controls under its id, and appends a Binding that names the member,
 * kind, range and control. LoadControls writes members into the controls. StoreControls parses and
 * range-checks every field into staging buffers before any member changes. It then commits the
 * buffers and runs the page's CheckPage. The Format helpers fill Dx message templates with the
 * prefixed field name and the range bounds.
 */
#include "app/dialogs/test_sheet/set_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/dialogs/dialog_text.h"

namespace {

// snprintf cuts a message longer than 511 characters and always leaves it terminated.
std::string Format(DlgText id, const std::string& name) {
  char line[512];
  std::snprintf(line, sizeof(line), Dx(id), name.c_str());
  return line;
}

std::string Format(DlgText id, const std::string& name, const std::string& lo, const std::string& hi) {
  char line[512];
  std::snprintf(line, sizeof(line), Dx(id), name.c_str(), lo.c_str(), hi.c_str());
  return line;
}

// Fifteen significant digits print range bounds without noise, for example "0.5" and "65535".
std::string Number(double v) { return QString::number(v, 'g', 15).toStdString(); }

}  // namespace

CSetPage::CSetPage(int resourceId, const char* title, QWidget* parent)
    : QDialog(parent), m_nResourceId(resourceId), m_pTitle(title) {
  // The resource id becomes the page's object name.
  setObjectName(QString::number(resourceId));
  setWindowFlags(Qt::Widget);  // a child of the sheet's tab control, never a window
}

const CcmTestParams& CSetPage::Defaults() {
  // This is a function-local static built once, on the first call. RangeOf looks up field
  // addresses inside it, so it has to live as long as the program.
  static const CcmTestParams defaults;
  return defaults;
}

QWidget* CSetPage::Control(int id) const {
  auto it = m_Controls.find(id);
  // An id that was never bound gives null.
  return it == m_Controls.end() ? nullptr : it->second;
}

// qobject_cast yields null when the id belongs to a control of the other type, for example Edit on
// a check-box id.
QLineEdit* CSetPage::Edit(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }
QCheckBox* CSetPage::Check(int id) const { return qobject_cast<QCheckBox*>(Control(id)); }

std::vector<CSetPage::FieldInfo> CSetPage::Fields() const {
  std::vector<FieldInfo> out;
  // The fields come back in binding order, which is the order the page's constructor bound them.
  for (const Binding& b : m_Bindings) out.push_back({b.id, b.name, b.range});
  return out;
}

QLineEdit* CSetPage::MakeEdit(int id) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::number(id));
  edit->setMaxLength(24);
  // The width fits "00000.0" plus an 8-pixel margin, while up to 24 characters can be typed.
  edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00000.0")) + 8);
  // A second control with the same id replaces the map entry, but both bindings remain.
  m_Controls[id] = edit;
  return edit;
}

QLineEdit* CSetPage::BindInt(int id, int* member, const std::string& name, Range range) {
  QLineEdit* edit = MakeEdit(id);
  m_Bindings.push_back({id, Kind::kInt, member, nullptr, name, range, 0, edit});
  return edit;
}

QLineEdit* CSetPage::BindUnsigned(int id, int* member, const std::string& name, Range range) {
  QLineEdit* edit = MakeEdit(id);
  m_Bindings.push_back({id, Kind::kUnsigned, member, nullptr, name, range, 0, edit});
  return edit;
}

QLineEdit* CSetPage::BindDecimal(int id, double* member, const std::string& name, Range range, int digits,
                                 bool intPart) {
  QLineEdit* edit = MakeEdit(id);
  m_Bindings.push_back({id, intPart ? Kind::kDecimalIntPart : Kind::kDecimal, nullptr, member, name, range, digits, edit});
  return edit;
}

QCheckBox* CSetPage::BindCheck(int id, int* member, const char* text) {
  auto* box = new QCheckBox(QString::fromUtf8(text), this);
  box->setObjectName(QString::number(id));
  m_Controls[id] = box;
  // A check box has no range, and its label doubles as its field name.
  m_Bindings.push_back({id, Kind::kCheck, member, nullptr, text, kNoRange, 0, box});
  return box;
}

void CSetPage::LoadControls() {
  for (const Binding& b : m_Bindings) {
    switch (b.kind) {
      case Kind::kCheck:
        static_cast<QCheckBox*>(b.control)->setChecked(*b.intMember != 0);
        break;
      case Kind::kInt:
        static_cast<QLineEdit*>(b.control)->setText(QString::number(*b.intMember));
        break;
      case Kind::kUnsigned:
        // The member is shown through uint32_t, so a negative member would appear as, for example,
        // 4294967295 for -1.
        static_cast<QLineEdit*>(b.control)->setText(QString::number(static_cast<uint32_t>(*b.intMember)));
        break;
      case Kind::kDecimal:
      case Kind::kDecimalIntPart:
        // 'g' with b.digits significant digits: 6 for float fields, 15 for double fields.
        static_cast<QLineEdit*>(b.control)->setText(QString::number(*b.doubleMember, 'g', b.digits));
        break;
    }
  }
}

bool CSetPage::StoreControls(std::string* problem) {
  // Every field is parsed and checked before any member changes.
  m_pRefused = nullptr;
  // The staging buffers are index-aligned with m_Bindings. Only the slot that matches a binding's
  // member type is used.
  std::vector<int> ints(m_Bindings.size());
  std::vector<double> doubles(m_Bindings.size());
  for (size_t i = 0; i < m_Bindings.size(); ++i) {
    const Binding& b = m_Bindings[i];
    // The page title prefixes the field name, as in "POD SizeA".
    const std::string name = std::string(m_pTitle) + " " + b.name;
    std::string refusal;
    if (b.kind == Kind::kCheck) {
      // A check box cannot fail and has no range, so it skips the checks below.
      ints[i] = static_cast<QCheckBox*>(b.control)->isChecked() ? 1 : 0;
      continue;
    }
    const QString text = static_cast<QLineEdit*>(b.control)->text().trimmed();
    bool ok = false;
    double v = 0;
    if (b.kind == Kind::kInt) {
      // Base 10 parsing refuses "12.5" and any value that overflows int.
      ints[i] = text.toInt(&ok, 10);
      v = ints[i];
      if (!ok) refusal = Format(DlgText::kSheetEnterInt, name);
    } else if (b.kind == Kind::kUnsigned) {
      const uint32_t u = text.toUInt(&ok, 10);
      // The explicit checks refuse a leading minus and anything above INT_MAX, so the cast to int
      // below keeps the value unchanged.
      ok = ok && !text.startsWith('-') && u <= static_cast<uint32_t>(std::numeric_limits<int>::max());
      ints[i] = static_cast<int>(u);
      v = u;
      if (!ok) refusal = Format(DlgText::kSheetEnterUnsigned, name);
    } else {
      v = text.toDouble(&ok);
      ok = ok && std::isfinite(v);
      doubles[i] = v;
      if (!ok) refusal = Format(DlgText::kSheetEnterNumber, name);
      // The truncation happens after doubles[i] is stored, so the member keeps its fraction. For
      // example, 2.7 with range [0, 2] passes as 2 and is stored as 2.7.
      if (b.kind == Kind::kDecimalIntPart) v = std::trunc(v);
    }
    // The range is checked only when parsing succeeded and the binding has a checked range.
    if (refusal.empty() && b.range.checked && (v < b.range.lo || v > b.range.hi)) {
      // kInt, kUnsigned and kDecimalIntPart all get the integer-range message.
      const bool integral = b.kind != Kind::kDecimal;
      refusal = Format(integral ? DlgText::kSheetIntRange : DlgText::kSheetNumberRange, name, Number(b.range.lo),
                       Number(b.range.hi));
    }
    if (!refusal.empty()) {
      if (problem) *problem = refusal;
      m_pRefused = b.control;
      b.control->setFocus();
      // Selecting the text lets the user retype the refused value directly.
      if (auto* edit = qobject_cast<QLineEdit*>(b.control)) edit->selectAll();
      return false;
    }
  }
  // This pass is reached only when every field passed, so all members change together.
  for (size_t i = 0; i < m_Bindings.size(); ++i) {
    const Binding& b = m_Bindings[i];
    // Check boxes and integer fields both store through intMember, and decimals store through
    // doubleMember.
    if (b.intMember)
      *b.intMember = ints[i];
    else
      *b.doubleMember = doubles[i];
  }
  // CheckPage sees the newly stored members. If it refuses, those members stay changed and
  // RefusedControl stays null.
  const std::string refusal = CheckPage();
  if (!refusal.empty()) {
    if (problem) *problem = refusal;
    return false;
  }
  return true;
}

QLabel* CSetPage::Text(const char* text) { return new QLabel(QString::fromUtf8(text), this); }
