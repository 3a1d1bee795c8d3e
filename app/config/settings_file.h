// Settings-file helpers: typed readers and writers over the ini functions, on one
// process-wide "current settings file" (default vgset.ini in the program folder).
//
// The current file is guarded by a mutex; code that must not follow a switch of the
// current file (another thread may switch it to base.ini for a moment) addresses its
// file directly through SettingsFile.
#pragma once
#include <string>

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

std::string GetProfilePath();
void SetProfileFile(const std::string& name);
void SetProfilePathRaw(const std::string& path);
void ResetProfilePath();

int GetProfileInt(const std::string& section, const std::string& key, int def);
std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def);
int GetProfileHex(const std::string& section, const std::string& key, int def);
int GetProfileList(const std::string& section, const std::string& key, int* dest, int maxCount);
int WriteProfileInt(const std::string& section, const std::string& key, int value);
int WriteProfileHex(const std::string& section, const std::string& key, int value);
int WriteProfileString(const std::string& section, const std::string& key, const std::string& value);
