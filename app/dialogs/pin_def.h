// CPinDef: the pin definition dialog. It maps the 26 soft pins IO1..IO26 of the board's
// sensor connector to signal names (indexes into the 55 names of the PinDialogState),
// fills them from the four standard presets, saves and loads user pin files, and on OK
// stores the indexes in the main settings file and hands the family and the indexes
// back in the state. Cancel changes nothing.
#pragma once
#include <QDialog>
#include <string>

#include "app/config/kit_pins.h"

class QButtonGroup;
class QComboBox;

class CPinDef : public QDialog {
 public:
  enum ControlId : int {
    IDC_IO1 = 2107,  // IO1..IO26 are 2107..2132
    IDC_LOAD = 2134,
    IDC_SAVE = 2135,
    IDC_PARALLEL_STD = 2136,
    IDC_MIPI_STD = 2137,
    IDC_LVDS_STD = 2138,
    IDC_NEW_PARALLEL_STD = 2139,
    IDC_FAMILY_MIPI = 2182,  // .. 2185 New Parallel
  };

  // `state` is read now and written on OK; it must outlive the dialog.
  explicit CPinDef(PinDialogState& state, QWidget* parent = nullptr);

  QComboBox* PinList(int pin) const { return m_pLists[pin]; }
  int CheckedFamily() const;
  void ApplyPreset(int family);
  void OnSave();
  void OnLoad();
  void OnOK();

 protected:
  // The file choosers (tests replace them): the chosen path, empty when cancelled.
  virtual std::string ChooseSaveFile();
  virtual std::string ChooseOpenFile();
  // A file that could not be written, told to the operator (tests record it).
  virtual void ShowWriteFailure(const std::string& text);

 private:
  void SelectCodes(const uint8_t codes[kSoftPinCount]);
  void ReadCodes(uint8_t codes[kSoftPinCount]) const;

  PinDialogState& m_State;
  QComboBox* m_pLists[kSoftPinCount] = {};
  QButtonGroup* m_pFamily = nullptr;
};
