// Small file helpers shared by the test suites: a temporary folder, whole-file reads and
// writes, and a scoped override of the program folder.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/paths.h"

namespace testfiles {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "ostrevo_test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (char* p = mkdtemp(tmpl.data())) m_path = p;
  }
  ~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Points the program folder at `folder` for the life of the object.
class ScopedProgramFolder {
 public:
  explicit ScopedProgramFolder(const std::string& folder) {
    if (const char* old = std::getenv("OSTREVO_HOME")) {
      m_had = true;
      m_old = old;
    }
    setenv("OSTREVO_HOME", folder.c_str(), 1);
    platform::ResetProgramFolderForTests();
  }
  ~ScopedProgramFolder() {
    if (m_had)
      setenv("OSTREVO_HOME", m_old.c_str(), 1);
    else
      unsetenv("OSTREVO_HOME");
    platform::ResetProgramFolderForTests();
  }
  ScopedProgramFolder(const ScopedProgramFolder&) = delete;
  ScopedProgramFolder& operator=(const ScopedProgramFolder&) = delete;

 private:
  bool m_had = false;
  std::string m_old;
};

}  // namespace testfiles
