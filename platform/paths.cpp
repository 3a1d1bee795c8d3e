/*
 * Locates runtime folders. ProgramFolder fills a cache once under g_mutex, from OSTREVO_HOME or
 * the link /proc/self/exe. ModuleFolder asks dladdr which file holds an address and falls back on
 * ProgramFolder; every folder returned ends in '/'.
 */
#include "platform/paths.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

std::mutex g_mutex;
std::string g_programFolder;

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s.push_back('/');
  return s;
}

std::string FolderOf(const std::string& path) {
  auto pos = path.rfind('/');
  // A path with no '/' lies in the working folder; "/prog" gives "/".
  if (pos == std::string::npos) return "./";
  return path.substr(0, pos + 1);
}

}  // namespace

std::string ProgramFolder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Every branch stores a non-empty folder, so the lookup runs once until
  // ResetProgramFolderForTests.
  if (g_programFolder.empty()) {
    if (const char* home = std::getenv("OSTREVO_HOME"); home && *home) {
      g_programFolder = WithSlash(home);
    } else {
      char buf[PATH_MAX];
      ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
      if (n > 0) {
        // readlink does not end the text with a NUL; the read left one byte free for it.
        buf[n] = '\0';
        g_programFolder = FolderOf(buf);
      } else {
        g_programFolder = "./";
      }
    }
  }
  return g_programFolder;
}

std::string ModuleFolder(const void* addressInside) {
  Dl_info info{};
  if (addressInside && dladdr(addressInside, &info) != 0 && info.dli_fname && info.dli_fname[0] == '/') {
    return FolderOf(info.dli_fname);
  }
  return ProgramFolder();
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  std::string rel = name;
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  if (!rel.empty() && rel.front() == '/') return rel;
  return WithSlash(folder.empty() ? std::string(".") : folder) + rel;
}

void ResetProgramFolderForTests() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_programFolder.clear();
}

}  // namespace platform
