/*
 * Fills a KitPins set of 45 labels and 26 soft-pin codes from the label tables below, the stored
 * [PIN] map and the pin-mapping dialog. Every code written into KitPins passes through ValidCode
 * or is 20, so it always indexes within SoftPinFunctionNames. AssignKitPins runs at start-up and
 * takes the stored map when it holds a key function, otherwise it asks the dialog. ApplyPinButton
 * always asks the dialog and applies its family at once, while ApplyOptionDialogPinLabels only
 * relabels. The family number pinChannel picks the label table: 2 the LVDS table, 3 the new
 * parallel table, anything else the soft-pin labels.
 */
#include "app/config/kit_pins.h"

#include <cstdio>

#include "app/config/settings_file.h"

// The labels are written exactly as the boards' pin lists show them, blanks included.
const char* const SoftPinFunctionNames[] = {
    "D0   ", "D1   ", "D2   ", "D3   ", "D4   ", "D5   ", "D6   ", "D7   ", "D8   ", "D9   ",
    "PCLK ", "HSYNC", "VSYNC", "MCLK ", "RESET", "PWDN ", "PWDN2", "PO1", "SDA ", "SCL ",
    "NC  ", "PO2", "PO3", "PO4", "NC1", "NC2", "D10", "D11", "SPI_SCK", "SPI_CS",
    "SPI_SDI", "SPI_SDO", "SPI_SDA", "CLK_ADJ_200K", "CLK_ADJ_18M", "PO5", "PO6", "PO7", "PO8", "FRAME_UPDATE",
    "D12", "D13", "D14", "D15", "PIN_FRAME_REFRESH", "PIN_PWM3_OUT", "PIN_PWM4_OUT", "PIN_PWM5_OUT",
    "PIN_EXT_SCL", "PIN_EXT_SDA", "PIN_FSYNC", "PIN_INT_RES", "PIN_TX", "PIN_RX", "PIN_NUM_MAX"};

// Each board table must hold exactly kKitPinCount labels to match its extern declaration and the
// array reference SetLabels takes.
const char* const SoftPinKitPinNames[] = {
    "DOVD ", "DVDD ", "AVDD ", "VPP  ", "AFVC ", "GND1 ", "GND2 ", "GND3 ", "GND4 ", "CLK_P", "CLK_N",
    " D0P ", " D0N ", " D1P ", " D1N ", " D2P ", " D2N ", " D3P ", " D3N ",
    " IO1 ", " IO2 ", " IO3 ", " IO4 ", " IO5 ", " IO6 ", " IO7 ", " IO8 ", " IO9 ", " IO10", " IO11", " IO12",
    " IO13", " IO14", " IO15", " IO16", " IO17", " IO18", " IO19", " IO20", " IO21", " IO22", " IO23", " IO24",
    " IO25", " IO26"};

// Family 2: these labels replace all 45, so no soft-pin function names are shown.
const char* const LvdsPinNames[] = {
    "DOVD ", "DVDD ", "AVDD ", "VPP  ", "AFVC ", "GND4 ", "GND3 ", "GND2 ", "GND1 ", " D4P", " D4N", " D3P",
    " D3N", " D2P", " D2N", " D1P", " D1N", " D0P", " D0N", " DCK_P", " DCK_N", " D5P", " D5N", " D6P",
    " D6N", " D7P", " D7N", " D8P", " D8N", " D9P", " D9N", " DNU", " DNU", " SCK", " SDI", " XCE",
    " SDO", " CS", " MCLK", " PWDN", " RESET", " XHS", " XVS", " PO2", " PO1"};

// Family 3: like the LVDS table, these labels replace all 45.
const char* const NewParallelPinNames[] = {
    "DOVD ", "DVDD ", "AVDD ", "VPP2  ", "AFVC ", "DGND ", "AGND ", "AVDD2 ", "OISVDD ",
    " D8", " D7", " D10", " D9", " D14", " D13", " PCLK", " D15", " HS", " VS", " D4", " D5", " D6", " D11", " D12",
    " NC", " NC", " NC", " NC", " NC", " NC", " NC", " NC", " NC", " NC", " NC", " NC",
    " MCLK", " PWDN", " RESET", " SCL", " SDA", " D1", " D0", " D2", " D3"};

// Used only by ApplyOptionDialogPinLabels, for kits 1424, 1425, 1332 and 1427 in family 0.
const char* const MipiKitPinNames[] = {
    "DOVDD ", "DVDD ", "AVDD ", "VPP2  ", "AFVC ", "DGND ", "AGND ", "AVDD2 ", "OISVDD ",
    " CLK_P", " CLK_N", " D0P", " D0N", " D1P", " D1N", " D2P", " D2N", " D3P", " D3N", " PO5",
    " NC", " NC", " NC", " NC", " NC", " NC", " NC", " NC", " NC", " NC", " NC", " NC", " NC", " NC", " NC", " NC",
    " MCLK", " PWDN", " RESET", " SCL", " SDA", " PO2", " PO1", " PO3", " PO4"};

// Kit 667 in family 0.
const char* const Kit667MipiPinNames[] = {
    "DOVD ", "DVDD ", "AVDD ", "VPP  ", "AFVC ", "GND4 ", "GND3 ", "GND2 ", "GND1 ", "NC", "NC",
    " D3P ", " D3N ", " D2P ", " D2N ", " D1P ", " D1N ", " D0P ", " D0N ", " CLKP ", " CLKN ",
    " NC ", " NC ", " NC ", " NC ", " NC ", " NC ", " NC ", " NC", " NC", " NC", " NC", " NC",
    " SCL", " SDA", " NC", " NC", " CS", " MCLK", " PWDN", " RST", " NC", " NC", " PO2", " PO1"};

// Kit 667 in family 1.
const char* const Kit667ParallelPinNames[] = {
    "DOVD ", "DVDD ", "AVDD ", "VPP  ", "AFVC ", "GND4 ", "GND3 ", "GND2 ", "GND1 ", "PO1", "PO2",
    " NC ", " NC ", " NC ", " NC ", " NC ", " NC ", " NC ", " NC ", " NC ", " NC ",
    " HSYNC ", " VSYNC ", " D0 ", " D1 ", " RST ", " PWDN ", " NC ", " NC", " NC", " NC", " NC", " NC",
    " SCL", " SDA", " D5", " D6", " D2", " MCLK", " D3", " D4", " D7", " D8", " D9", " PCLK"};

namespace {

// A code outside the function list is read as "not connected".
uint8_t ValidCode(int code) {
  // The parameter is an int so that a value read as int is checked before it is narrowed: 300 or
  // -1 becomes 20, instead of wrapping to 44 or 255.
  return code >= 0 && code < kSoftPinFunctionCount ? static_cast<uint8_t>(code) : kSoftPinCodeNC;
}

// The array reference takes only tables of exactly kKitPinCount entries.
void SetLabels(KitPins& pins, const char* const (&table)[kKitPinCount]) {
  for (int i = 0; i < kKitPinCount; ++i) pins.m_strPinName[i] = table[i];
}

// An out-of-range code from the dialog or the file becomes 20 here.
void SetCodes(KitPins& pins, const uint8_t codes[kSoftPinCount]) {
  for (int i = 0; i < kSoftPinCount; ++i) pins.m_byPinCode[i] = ValidCode(codes[i]);
}

// Codes of the soft pins, and their function names as the labels of pins 19..44.
void SetCodesAndFunctionLabels(KitPins& pins, const uint8_t codes[kSoftPinCount]) {
  SetCodes(pins, codes);
  // Label 19+i names soft pin i's validated code. For example, soft pin 0 with code 14 puts
  // "RESET" at label 19.
  for (int i = 0; i < kSoftPinCount; ++i)
    pins.m_strPinName[kSoftPinFirstLabel + i] = SoftPinFunctionNames[pins.m_byPinCode[i]];
}

// The stored or chosen assignment, taken by the family in force.
void TakeAssignment(KitPins& pins, uint8_t pinChannel, const uint8_t codes[kSoftPinCount]) {
  // Codes first, then the family's table overwrites all 45 labels.
  if (pinChannel == 2) {
    SetCodes(pins, codes);
    SetLabels(pins, LvdsPinNames);
  } else if (pinChannel == 3) {
    SetCodes(pins, codes);
    SetLabels(pins, NewParallelPinNames);
  } else {
    // In the other families, labels 0..18 keep whatever they held before.
    SetCodesAndFunctionLabels(pins, codes);
  }
}

// The functions that show a real assignment was stored: RESET, SDA, SCL, SPI_SCK, SPI_SDO.
bool HoldsKeyFunction(const uint8_t codes[kSoftPinCount]) {
  // One of these codes is enough. An all-NC map (every code 20, as when [PIN] is missing) gives
  // false and sends AssignKitPins to the dialog.
  for (int i = 0; i < kSoftPinCount; ++i) {
    switch (codes[i]) {
      case 14: case 18: case 19: case 28: case 31:
        return true;
      default:
        break;
    }
  }
  return false;
}

// A new dialog state as both the start-up and the PIN button prepare it.
void PrepareDialog(PinDialogState& dlg, uint8_t pinChannel) {
  // The dialog starts on the current family and the stored codes, not on the codes currently in
  // KitPins.
  dlg.m_nPinChannel = pinChannel;
  for (int i = 0; i < kSoftPinFunctionCount; ++i) dlg.m_strFuncName[i] = SoftPinFunctionNames[i];
  ReadPinMap(dlg.m_byPinCode);
}

// An empty runner returns 0, which every caller treats as Cancel.
int RunDialog(const PinDialogRunner& runDialog, PinDialogState& dlg) { return runDialog ? runDialog(dlg) : 0; }

}  // namespace

KitPins::KitPins() {
  SetLabels(*this, SoftPinKitPinNames);
  for (uint8_t& code : m_byPinCode) code = kSoftPinCodeNC;
}

PinDialogState::PinDialogState() {
  for (uint8_t& code : m_byPinCode) code = kSoftPinCodeNC;
}

void ReadPinMap(uint8_t codes[kSoftPinCount]) {
  // The path is reset before it is read, so the codes come from the file GetProfilePath names
  // after the reset, whatever file another caller had switched to.
  ResetProfilePath();
  SettingsFile file(GetProfilePath());
  for (int i = 0; i < kSoftPinCount; ++i) {
    char key[16];
    // Keys are two-digit: i = 5 gives "PIN05".
    std::snprintf(key, sizeof(key), "PIN%02d", i);
    codes[i] = ValidCode(file.GetInt("PIN", key, kSoftPinCodeNC));
  }
}

void AssignKitPins(KitPins& pins, uint8_t& pinChannel, const PinDialogRunner& runDialog) {
  // Labels and codes are reset before the stored map is looked at, so a Cancel leaves the family's
  // labels with every code 20.
  if (pinChannel == 2)
    SetLabels(pins, LvdsPinNames);
  else if (pinChannel == 3)
    SetLabels(pins, NewParallelPinNames);
  else
    SetLabels(pins, SoftPinKitPinNames);
  for (uint8_t& code : pins.m_byPinCode) code = kSoftPinCodeNC;

  PinDialogState dlg;
  PrepareDialog(dlg, pinChannel);
  // A stored map with a key function is taken without opening the dialog.
  if (HoldsKeyFunction(dlg.m_byPinCode)) {
    TakeAssignment(pins, pinChannel, dlg.m_byPinCode);
    return;
  }
  if (RunDialog(runDialog, dlg) == 1) {
    // Taken by the family in force before the dialog; the chosen family applies from
    // the next assignment on.
    TakeAssignment(pins, pinChannel, dlg.m_byPinCode);
    // The int radio value is narrowed to its low byte.
    pinChannel = static_cast<uint8_t>(dlg.m_nPinChannel & 0xFF);
  }
}

int ApplyPinButton(KitPins& pins, uint8_t& pinChannel, const PinDialogRunner& runDialog, int kitType) {
  PinDialogState dlg;
  PrepareDialog(dlg, pinChannel);
  // Cancel returns before pins or pinChannel are touched.
  if (RunDialog(runDialog, dlg) != 1) return 0;
  // Unlike AssignKitPins, the branch follows the family just chosen in the dialog.
  if (dlg.m_nPinChannel == 2) {
    SetCodes(pins, dlg.m_byPinCode);
    SetLabels(pins, LvdsPinNames);
  } else if (dlg.m_nPinChannel == 3) {
    SetCodes(pins, dlg.m_byPinCode);
    SetLabels(pins, NewParallelPinNames);
  } else if (kitType == 667) {
    if (pinChannel == 0)
      SetLabels(pins, Kit667MipiPinNames);
    else if (pinChannel == 1)
      SetLabels(pins, Kit667ParallelPinNames);
    SetCodes(pins, dlg.m_byPinCode);
  } else {
    // Labels 0..18 are restored because an earlier LVDS, parallel or 667 table may have replaced
    // them.
    for (int i = 0; i < kSoftPinFirstLabel; ++i) pins.m_strPinName[i] = SoftPinKitPinNames[i];
    SetCodesAndFunctionLabels(pins, dlg.m_byPinCode);
  }
  // The new family is stored only after the labels were chosen by the old or new one as above.
  pinChannel = static_cast<uint8_t>(dlg.m_nPinChannel & 0xFF);
  return 1;
}

void ApplyOptionDialogPinLabels(KitPins& pins, uint8_t pinChannel, int kitType) {
  // Kit 667 with a family other than 0 or 1 keeps its labels.
  if (kitType == 667) {
    if (pinChannel == 0)
      SetLabels(pins, Kit667MipiPinNames);
    else if (pinChannel == 1)
      SetLabels(pins, Kit667ParallelPinNames);
  } else if (ApplyThreeWireLaneLabels(pins, kitType)) {
  } else if (kitType == 1424 || kitType == 1425 || kitType == 1332 || kitType == 1427) {
    // For these four kits, families other than 0 and 3 keep their labels.
    if (pinChannel == 0)
      SetLabels(pins, MipiKitPinNames);
    else if (pinChannel == 3)
      SetLabels(pins, NewParallelPinNames);
  }
}

bool ApplyThreeWireLaneLabels(KitPins& pins, int kitType) {
  if (kitType != 664 && kitType != 669) return false;
  // Ten lane names fill labels 9..18, ending just before the soft-pin labels at 19. Label 17
  // becomes "NC".
  static const char* const kLanes[10] = {"D0A", "D0B", "D0C", "D1A", "D1B", "D1C", "D2A", "D2B", "NC", "D2C"};
  for (int i = 0; i < 10; ++i) pins.m_strPinName[9 + i] = kLanes[i];
  return true;
}
