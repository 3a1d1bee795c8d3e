// Settings-file helpers: typed readers and writers over the ini functions, on one
// process-wide "current settings file" (default vgset.ini in the program folder).
//
// The current file is guarded by a mutex; code that must not follow a switch of the
// current file (another thread may switch it to base.ini for a moment) addresses its
// file directly through SettingsFile.
#pragma once
#include <string>
#include <utility>

// Typed access to one named ini file.
class SettingsFile {
 public:
  explicit SettingsFile(std::string path) : m_path(std::move(path)) {}
  const std::string& Path() const { return m_path; }

  int GetInt(const std::string& section, const std::string& key, int def) const;
  std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
  int GetHex(const std::string& section, const std::string& key, int def) const;
  int GetList(const std::string& section, const std::string& key, int* dest, int maxCount) const;
  int WriteInt(const std::string& section, const std::string& key, int value) const;
  int WriteHex(const std::string& section, const std::string& key, int value) const;
  int WriteString(const std::string& section, const std::string& key, const std::string& value) const;

 private:
  std::string m_path;
};

// Program folder, ending in '/'.
std::string GetExeDir();
std::string GetModuleDir();         // same as GetExeDir
std::string GetModuleDirNoSlash();  // without the trailing '/'

// The current settings file; when none is chosen, the program folder + "vgset.ini".
std::string GetProfilePath();
// Current file = program folder + name ("base.ini", "zq_exp_gain.ini").
void SetProfileFile(const std::string& name);
// Current file = the path as given (paths chosen in file dialogs).
void SetProfilePathRaw(const std::string& path);
// Back to the default, vgset.ini.
void ResetProfilePath();

// The helpers below work on the current file, as SettingsFile(GetProfilePath()) does:
// - GetInt: platform::ReadIniInt (decimal or "0x" hex, stops at the first non-digit;
//   the default for a missing file, section or key and for an empty value).
// - GetString: at most 259 characters, trimmed of blank, TAB, CR, LF, VT, FF.
// - GetHex: the trimmed string scanned like "%x"; the default when it is empty or
//   holds no hexadecimal digit; 32 bits ("ffffffff" reads as -1).
// - GetList: comma-separated items ("0x" hex, else "%d"), at most maxCount, ending at
//   the first missing or empty field; an item that is no number repeats the one
//   before it (0 first). Returns the count stored; entries beyond it are untouched.
// - WriteInt "%d", WriteHex "%x" (lower case, no prefix), WriteString unchanged;
//   non-zero on success, 0 on failure (a value holding CR or LF is refused).
int GetProfileInt(const std::string& section, const std::string& key, int def);
std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def);
int GetProfileHex(const std::string& section, const std::string& key, int def);
int GetProfileList(const std::string& section, const std::string& key, int* dest, int maxCount);
int WriteProfileInt(const std::string& section, const std::string& key, int value);
int WriteProfileHex(const std::string& section, const std::string& key, int value);
int WriteProfileString(const std::string& section, const std::string& key, const std::string& value);
