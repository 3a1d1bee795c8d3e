#include "tests/common/build_paths.h"

#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

// The source tree and the build folder relative to the program folder, as the build
// system laid them out (the same in every clone of the tree).
#ifndef OSTREVO_SOURCE_FROM_BIN
#error "OSTREVO_SOURCE_FROM_BIN is set by the build system"
#endif
#ifndef OSTREVO_BUILD_FROM_BIN
#error "OSTREVO_BUILD_FROM_BIN is set by the build system"
#endif

namespace ostrevo_paths {
namespace {

// Kept strings: a set keeps each one's storage where it is. Reached through a function so
// that the test files' own static initialisers may ask for paths.
const char* Keep(const std::filesystem::path& p) {
  static std::mutex mutex;
  static std::set<std::string> paths;
  std::string s = p.lexically_normal().string();
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  std::lock_guard<std::mutex> lock(mutex);
  return paths.insert(std::move(s)).first->c_str();
}

const std::filesystem::path& Dir() {
  static const std::filesystem::path dir = [] {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::filesystem::current_path();
    return std::filesystem::path(std::string(buf, static_cast<size_t>(n))).parent_path();
  }();
  return dir;
}

std::filesystem::path Under(const char* base, const char* relative) {
  std::filesystem::path p(base);
  if (p.is_relative()) p = Dir() / p;
  return relative && *relative ? p / relative : p;
}

}  // namespace

const char* ProgramDir() { return Keep(Dir()); }
const char* ProgramPath(const char* name) { return Keep(Dir() / name); }
const char* BuildPath(const char* relative) { return Keep(Under(OSTREVO_BUILD_FROM_BIN, relative)); }
const char* SourcePath(const char* relative) { return Keep(Under(OSTREVO_SOURCE_FROM_BIN, relative)); }

}  // namespace ostrevo_paths
