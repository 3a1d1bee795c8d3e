// Pin labels of the test boards' families, the soft-pin function codes, and the
// assignment of the current 45 pin labels and 26 soft-pin codes.
//
// A board connects to the module through 45 pins; on boards with soft pins, pins 19..44
// are the soft pins 0..25, each given one of 55 functions (code 20 "NC  " = not
// connected, the default). The stored assignment is vgset.ini [PIN] PIN00..PIN25.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

constexpr int kKitPinCount = 45;
constexpr int kSoftPinCount = 26;
constexpr int kSoftPinFunctionCount = 55;
constexpr int kSoftPinFirstLabel = 19;   // label of soft pin 0
constexpr uint8_t kSoftPinCodeNC = 20;   // "NC  "

extern const char* const SoftPinFunctionNames[kSoftPinFunctionCount];
extern const char* const SoftPinKitPinNames[kKitPinCount];
extern const char* const LvdsPinNames[kKitPinCount];
extern const char* const NewParallelPinNames[kKitPinCount];
extern const char* const MipiKitPinNames[kKitPinCount];
extern const char* const Kit667MipiPinNames[kKitPinCount];
extern const char* const Kit667ParallelPinNames[kKitPinCount];

// The session's current pin labels and soft-pin codes.
struct KitPins {
  std::string m_strPinName[kKitPinCount];
  uint8_t m_byPinCode[kSoftPinCount];
  KitPins();  // labels of SoftPinKitPinNames, every code 20
};

// What the pin-mapping dialog works on: the family radio button, the 55 function labels
// and the 26 codes. Its OK stores the chosen codes in m_byPinCode, writes them to [PIN]
// and stores the checked family in m_nPinChannel.
struct PinDialogState {
  int m_nPinChannel = 0;
  std::string m_strFuncName[kSoftPinFunctionCount];
  uint8_t m_byPinCode[kSoftPinCount];
  PinDialogState();
};

// Runs the pin-mapping dialog (CPinDef) modally on `dlg`; 1 = OK. The session passes a
// runner that opens it through its windows; an empty runner counts as Cancel.
using PinDialogRunner = std::function<int(PinDialogState& dlg)>;

// Reads the 26 codes of vgset.ini [PIN] PIN00..PIN25 (default 20) into `codes`; a code
// outside 0..54 becomes 20. Works on vgset.ini whatever the current file was.
void ReadPinMap(uint8_t codes[kSoftPinCount]);

// Start-up and board change, right after LoadSettings: labels of the family, codes 20;
// then the stored assignment when it holds RESET, SDA, SCL, SPI_SCK or SPI_SDO, else the
// pin dialog (OK: its codes, and pinChannel takes its family for the next assignment).
void AssignKitPins(KitPins& pins, uint8_t& pinChannel, const PinDialogRunner& runDialog);

// The PIN button, once the session is stopped (the caller refuses with "Working
// State,You can't change Pin!!!" otherwise): runs the dialog and, on OK, applies its
// codes and family at once. kitType is the board's GetKitType. Returns 1 when the dialog
// ended with OK (the caller then runs SaveSettings), 0 on Cancel (nothing changed).
int ApplyPinButton(KitPins& pins, uint8_t& pinChannel, const PinDialogRunner& runDialog, int kitType);

// Labels chosen when the option dialog is about to open, by kit type and family.
void ApplyOptionDialogPinLabels(KitPins& pins, uint8_t pinChannel, int kitType);

// Kits 664 and 669: labels 9..18 name the three-wire lanes. True when relabelled.
bool ApplyThreeWireLaneLabels(KitPins& pins, int kitType);
