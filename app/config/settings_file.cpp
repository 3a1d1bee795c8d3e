#include "app/config/settings_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/ini.h"
#include "platform/number.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

// Size of the string buffer the readers use: longer values are cut to 259 characters.
constexpr size_t kStringBufferSize = 260;

std::mutex g_profileMutex;
std::string g_profilePath;  // empty: not chosen yet, the default applies

using platform::TrimBlanks;

// Names in settings files compare without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The "%x" conversion: optional white space and sign, an optional "0x"/"0X", then
// hexadecimal digits up to the first other character, 32-bit wrap. False when no
// digit follows ("0x" alone included).
bool ScanHex(const std::string& s, int* out) {
  uint32_t v = 0;
  if (platform::ScanNumber(s, 16, &v) == 0) return false;
  *out = static_cast<int>(v);
  return true;
}

// The "%d" conversion: optional white space and sign, decimal digits, 32-bit wrap.
bool ScanDecimal(const std::string& s, int* out) {
  uint32_t v = 0;
  if (platform::ScanNumber(s, 10, &v) == 0) return false;
  *out = static_cast<int>(v);
  return true;
}

std::string FormatDecimal(int value) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%d", value);
  return buf;
}

// Lower-case hexadecimal without prefix; negative values as their 32-bit two's complement.
std::string FormatHex(int value) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%x", static_cast<unsigned>(value));
  return buf;
}

}  // namespace

// ---- SettingsFile: the helpers on one named file ----

int SettingsFile::GetInt(const std::string& section, const std::string& key, int def) const {
  return platform::ReadIniInt(m_path, section, key, def);
}

std::string SettingsFile::GetString(const std::string& section, const std::string& key, const std::string& def) const {
  // The reader has trimmed a stored value already, outside its quotes: blanks inside a
  // pair of quotes belong to the value ("  name  ") and stay. Only a default is trimmed.
  std::string value = platform::ReadIniString(m_path, section, key, def, kStringBufferSize);
  if (value != def || TrimBlanks(def).size() == def.size()) return value;
  // The default's text came back: it is the stored value when the key is there.
  for (const std::string& k : platform::ReadIniKeys(m_path, section))
    if (SameName(k, TrimBlanks(key))) return value;
  return std::string(TrimBlanks(def));
}

int SettingsFile::GetHex(const std::string& section, const std::string& key, int def) const {
  std::string text = GetString(section, key, "");
  int value = 0;
  if (text.empty() || !ScanHex(text, &value)) return def;
  return value;
}

int SettingsFile::GetList(const std::string& section, const std::string& key, int* dest, int maxCount) const {
  if (!dest) return 0;
  std::string text = GetString(section, key, "");
  if (text.empty()) return 0;
  int count = 0;
  int previous = 0;
  size_t start = 0;
  for (int i = 0; i < maxCount; ++i) {
    if (start > text.size()) break;  // no i-th field
    size_t comma = text.find(',', start);
    std::string field(TrimBlanks(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    start = comma == std::string::npos ? text.size() + 1 : comma + 1;
    if (field.empty()) break;
    for (char& c : field) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    uint32_t hex = 0;
    int value = previous;  // a field that is no number keeps the item before it
    if (field.size() > 2 && field[0] == '0' && field[1] == 'x' && platform::ScanNumber(field, 16, &hex) > 0) {
      value = static_cast<int>(hex);
    } else {
      ScanDecimal(field, &value);
    }
    dest[i] = value;
    previous = value;
    count = i + 1;
  }
  return count;
}

int SettingsFile::WriteInt(const std::string& section, const std::string& key, int value) const {
  return WriteString(section, key, FormatDecimal(value));
}

int SettingsFile::WriteHex(const std::string& section, const std::string& key, int value) const {
  return WriteString(section, key, FormatHex(value));
}

int SettingsFile::WriteString(const std::string& section, const std::string& key, const std::string& value) const {
  return platform::WriteIniString(m_path, section.c_str(), key.c_str(), value.c_str()) ? 1 : 0;
}

// ---- program folder and the current settings file ----

std::string GetExeDir() { return platform::ProgramFolder(); }

std::string GetModuleDir() { return GetExeDir(); }

std::string GetModuleDirNoSlash() {
  std::string dir = GetExeDir();
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string GetProfilePath() {
  std::lock_guard<std::mutex> lock(g_profileMutex);
  if (g_profilePath.empty()) g_profilePath = GetExeDir() + "vgset.ini";
  return g_profilePath;
}

void SetProfileFile(const std::string& name) {
  std::string path = platform::JoinPath(GetExeDir(), name);
  std::lock_guard<std::mutex> lock(g_profileMutex);
  g_profilePath = path;
}

void SetProfilePathRaw(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_profileMutex);
  g_profilePath = path;
}

void ResetProfilePath() {
  std::lock_guard<std::mutex> lock(g_profileMutex);
  g_profilePath.clear();
}

// ---- the helpers on the current settings file ----

int GetProfileInt(const std::string& section, const std::string& key, int def) {
  return SettingsFile(GetProfilePath()).GetInt(section, key, def);
}

std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def) {
  return SettingsFile(GetProfilePath()).GetString(section, key, def);
}

int GetProfileHex(const std::string& section, const std::string& key, int def) {
  return SettingsFile(GetProfilePath()).GetHex(section, key, def);
}

int GetProfileList(const std::string& section, const std::string& key, int* dest, int maxCount) {
  return SettingsFile(GetProfilePath()).GetList(section, key, dest, maxCount);
}

int WriteProfileInt(const std::string& section, const std::string& key, int value) {
  return SettingsFile(GetProfilePath()).WriteInt(section, key, value);
}

int WriteProfileHex(const std::string& section, const std::string& key, int value) {
  return SettingsFile(GetProfilePath()).WriteHex(section, key, value);
}

int WriteProfileString(const std::string& section, const std::string& key, const std::string& value) {
  return SettingsFile(GetProfilePath()).WriteString(section, key, value);
}
