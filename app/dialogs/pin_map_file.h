// What the pin definition dialog does besides showing lists: the four standard presets,
// the user pin file that holds signal names ([PIN] "PIN01" .. "PIN26"), and the stored
// pin map of the main settings file ([PIN] "PIN00" .. "PIN25", indexes). No widget here.
#pragma once
#include <cstdint>
#include <string>

#include "app/config/kit_pins.h"

// Pin families of the radio group.
enum PinFamily : int { kPinFamilyMipi = 0, kPinFamilyParallel = 1, kPinFamilyLvds = 2, kPinFamilyNewParallel = 3 };

struct PinPreset {
  int family;
  uint8_t codes[kSoftPinCount];
};
// "MIPI Std", "Parallel Std", "LVDS Std", "New Parallel Std", by family.
extern const PinPreset kPinPresets[4];

// The highest index a user pin file names; names of higher indexes are saved as "NC  "
// and a loaded "PIN_FRAME_REFRESH" (index 44) selects "NC  " too.
inline constexpr int kPinFileLastIndex = 44;

// A list selection as a stored index: anything outside 0..54 (an unselected list is -1)
// becomes 20, "NC  ".
uint8_t PinCodeFromSelection(int selection);

// Writes the user pin file at `path`: for IO1..IO26 the name of its index (above 44:
// the name of 20), every other byte of the file kept. The file's new content is made
// whole and replaces the old file in one step. False when `path` is empty or the file
// could not be written (the old file is then left byte for byte).
bool SavePinFile(const std::string& path, const uint8_t codes[kSoftPinCount],
                 const std::string (&names)[kSoftPinFunctionCount]);

// The index a user pin file's value selects: the value cut before the character that
// precedes the first of "),;/", trimmed, then compared with each trimmed name in order;
// index 44 and a name that matches none give 20.
uint8_t PinCodeFromFileValue(const std::string& value, const std::string (&names)[kSoftPinFunctionCount]);

// Reads the user pin file at `path` into `codes` (a missing key reads "NC"). False when
// `path` is empty (nothing changes).
bool LoadPinFile(const std::string& path, uint8_t codes[kSoftPinCount],
                 const std::string (&names)[kSoftPinFunctionCount]);

// The dialog's OK: [PIN] "PIN00" .. "PIN25" of the main settings file (PinMapPath(),
// whatever the current settings file is) = the codes, written as one replacement of the
// file. Returns false when the write failed (the old file is then left byte for byte).
bool StorePinMap(const uint8_t codes[kSoftPinCount]);
// vgset.ini in the program folder.
std::string PinMapPath();
