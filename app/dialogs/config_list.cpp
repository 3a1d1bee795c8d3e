/*
 * Lists, sorts and resolves configuration file names with std::filesystem, with no widget code;
 * the chooser keeps the sorted vector so that an index from PreselectConfigFile or the combo box
 * maps back to a path through ChosenConfigFile.
 */
#include "app/dialogs/config_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

bool EndsWithIni(const std::string& name) {
  // A name of four characters or fewer, ".ini" alone included, has no base name and is skipped.
  if (name.size() <= 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".ini";
}

bool LessNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  // Names equal up to the shorter length sort shorter first; names of equal length that get this
  // far differ only in case, so byte order decides, e.g. "A.ini" before "a.ini".
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

std::vector<std::string> ListConfigFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // Listing stops quietly at the first error, so a missing or unreadable folder gives an empty
  // list.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string name = it->path().filename().string();
    if (EndsWithIni(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), LessNoCase);
  return names;
}

int PreselectConfigFile(const std::vector<std::string>& names, const std::string& currentPath) {
  if (names.empty()) return -1;
  const size_t slash = currentPath.find_last_of("/\\");
  const std::string part = slash == std::string::npos ? currentPath : currentPath.substr(slash + 1);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == part) return static_cast<int>(i);
  return 0;
}

std::string ChosenConfigFile(const std::string& folder, const std::vector<std::string>& names, int index) {
  if (index < 0 || static_cast<size_t>(index) >= names.size()) return {};
  return folder + names[static_cast<size_t>(index)];
}
