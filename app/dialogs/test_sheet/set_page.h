// The test-settings sheet: a tabbed modeless dialog (CProperty) over a copy of the test
// record, with one page per group of tests. CSetPage is what every page shares: its
// int and double members are bound to its edit and check boxes, members go to the
// controls and come back from them with each field's range checked, and the page copies
// its members from and to the record.
#pragma once
#include <QDialog>
#include <map>
#include <string>
#include <vector>

#include "app/imagetest/test_param_file.h"
#include "app/imagetest/test_params.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

class CSetPage : public QDialog {
 public:
  using Range = FieldRange;
  static constexpr Range kNoRange{};
  static constexpr Range In(double lo, double hi) { return Range{true, lo, hi}; }
  // The range of a record field from the test-parameter table, the one the files are
  // checked against: `field` is a field of Defaults().
  static const CcmTestParams& Defaults();
  template <class T>
  static Range RangeOf(const T* field) {
    return TestParamRangeOf(Defaults(), field);
  }

  // A bound field as the range table shows it.
  struct FieldInfo {
    int id = 0;
    std::string name;
    Range range;
  };

  CSetPage(int resourceId, const char* title, QWidget* parent = nullptr);

  int ResourceId() const { return m_nResourceId; }
  const char* Title() const { return m_pTitle; }
  QWidget* Control(int id) const;
  QLineEdit* Edit(int id) const;
  QCheckBox* Check(int id) const;
  std::vector<FieldInfo> Fields() const;

  // Record -> members, members -> record (only this page's fields).
  virtual void FromParams(const CcmTestParams& p) = 0;
  virtual void ToParams(CcmTestParams& p) const = 0;

  // Members -> controls.
  void LoadControls();
  // Controls -> members. The first field that does not parse or lies outside its range
  // stops the exchange: false, with `problem` naming the page, the field and what it
  // takes, and the focus on its control; the members keep what they held before. Then
  // the page's own check of fields against each other (CheckPage): false with its text.
  bool StoreControls(std::string* problem);

  // The control the last refused exchange stopped at (none for the page's own check).
  QWidget* RefusedControl() const { return m_pRefused; }

  // What the page's fields taken together do not allow; empty when nothing.
  virtual std::string CheckPage() const { return {}; }

 protected:
  enum class Kind { kInt, kUnsigned, kDecimal, kDecimalIntPart, kCheck };
  QLineEdit* BindInt(int id, int* member, const std::string& name, Range range = kNoRange);
  QLineEdit* BindUnsigned(int id, int* member, const std::string& name, Range range);
  // `digits`: the significant digits shown (6 for a float field, 15 for a double);
  // `intPart`: the range checks the number's integer part.
  QLineEdit* BindDecimal(int id, double* member, const std::string& name, Range range, int digits,
                         bool intPart = false);
  QCheckBox* BindCheck(int id, int* member, const char* text);
  // A label for the page's layouts.
  QLabel* Text(const char* text);

 private:
  struct Binding {
    int id;
    Kind kind;
    int* intMember;
    double* doubleMember;
    std::string name;
    Range range;
    int digits;
    QWidget* control;
  };
  QLineEdit* MakeEdit(int id);

  int m_nResourceId;
  const char* m_pTitle;
  std::vector<Binding> m_Bindings;
  std::map<int, QWidget*> m_Controls;
  QWidget* m_pRefused = nullptr;
};

// The low byte of an int member, as the record's byte fields keep it.
inline uint8_t LowByte(int v) { return static_cast<uint8_t>(static_cast<unsigned>(v) & 0xFFu); }
