/*
 * Converts pin codes between three forms: list selections, signal names in a user pin file, and
 * decimal indexes in the stored pin map. Saving and storing each build a list of
 * platform::IniWrite entries and hand it to a single WriteIniStrings call; loading reads through
 * SettingsFile and maps each value back to an index with PinCodeFromFileValue. The user file
 * numbers its keys from PIN01, the stored map from PIN00.
 */
#include "app/dialogs/pin_map_file.h"

#include <cstdio>

#include <vector>

#include "app/config/settings_file.h"
#include "platform/ini.h"

namespace {

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n\v\f";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  // At least one non-blank exists here, so find_last_not_of succeeds; " ab " gives first 1 and
  // last 2, so substr(1, 2) is "ab".
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string Key(int number) {
  char key[16];
  // Two-digit zero padding: 1 gives "PIN01", 26 gives "PIN26".
  std::snprintf(key, sizeof(key), "PIN%02d", number);
  return key;
}

}  // namespace

// One row per PinFamily in enum order, each holding 26 codes for IO1..IO26 in pin order;
// ApplyPreset indexes this table by family.
const PinPreset kPinPresets[4] = {
    {kPinFamilyMipi, {20, 0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 20, 10, 11, 12, 20, 20, 13, 15, 14, 19, 18, 21, 16, 20, 20}},
    {kPinFamilyParallel, {16, 0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 20, 10, 11, 12, 20, 20, 20, 20, 20, 13, 20, 14, 15, 18, 19}},
    {kPinFamilyLvds, {20, 0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 20, 10, 11, 12, 20, 20, 13, 15, 14, 28, 31, 29, 16, 22, 23}},
    {kPinFamilyNewParallel, {20, 20, 10, 11, 12, 5, 6, 7, 8, 9, 26, 27, 40, 41, 42, 43, 4, 20, 15, 14, 19, 18, 1, 0, 2, 3}},
};

uint8_t PinCodeFromSelection(int selection) {
  // Example: -1 and 55 both give kSoftPinCodeNC, while 7 stays 7.
  return selection >= 0 && selection < kSoftPinFunctionCount ? static_cast<uint8_t>(selection) : kSoftPinCodeNC;
}

bool SavePinFile(const std::string& path, const uint8_t codes[kSoftPinCount],
                 const std::string (&names)[kSoftPinFunctionCount]) {
  if (path.empty()) return false;
  std::vector<platform::IniWrite> writes;
  for (int i = 0; i < kSoftPinCount; ++i) {
    // Codes above kPinFileLastIndex are saved under the NC name, so names[code] is read only for
    // 0..44 or NC.
    const int code = codes[i] > kPinFileLastIndex ? kSoftPinCodeNC : codes[i];
    writes.push_back({"PIN", Key(i + 1), names[code]});
  }
  return platform::WriteIniStrings(path, writes);
}

uint8_t PinCodeFromFileValue(const std::string& value, const std::string (&names)[kSoftPinFunctionCount]) {
  std::string text = value;
  // Example: "AB,C" finds ',' at 2, the erase starts at 1 and leaves "A"; a value that begins with
  // a separator becomes empty.
  const size_t cut = text.find_first_of("),;/");
  // The character before the first separator goes with it; at position 0 nothing is left.
  if (cut != std::string::npos) text.erase(cut == 0 ? 0 : cut - 1);
  text = Trim(text);
  // The first matching name wins, so duplicate names resolve to the lower index; an empty text
  // matches only an empty or all-blank name.
  for (int i = 0; i < kSoftPinFunctionCount; ++i) {
    if (Trim(names[i]) != text) continue;
    // A match on index 44 still becomes NC.
    return i == kPinFileLastIndex ? kSoftPinCodeNC : static_cast<uint8_t>(i);
  }
  return kSoftPinCodeNC;
}

bool LoadPinFile(const std::string& path, uint8_t codes[kSoftPinCount],
                 const std::string (&names)[kSoftPinFunctionCount]) {
  if (path.empty()) return false;
  const SettingsFile file(path);
  // A missing key reads "NC" and goes through the same name match, ending as NC unless some name
  // trims to "NC".
  for (int i = 0; i < kSoftPinCount; ++i) codes[i] = PinCodeFromFileValue(file.GetString("PIN", Key(i + 1), "NC"), names);
  return true;
}

std::string PinMapPath() { return GetExeDir() + "vgset.ini"; }

bool StorePinMap(const uint8_t codes[kSoftPinCount]) {
  std::vector<platform::IniWrite> writes;
  // Keys come from Key(i), PIN00..PIN25, one lower than the user pin file's, and the values are
  // decimal indexes rather than names.
  for (int i = 0; i < kSoftPinCount; ++i) writes.push_back({"PIN", Key(i), std::to_string(codes[i])});
  return platform::WriteIniStrings(PinMapPath(), writes);
}
