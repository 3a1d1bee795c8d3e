/*
 * Normalizes a test-parameter path to end in exactly one lower-case ".ini" (so "Set.INI" and "Set"
 * both become "Set.ini") and takes the file-name part after the last slash or backslash.
 */
#include "app/imagetest/test_ini_path.h"

#include <cctype>

std::string NormalizeTestIniPath(const std::string& path) {
  if (path.empty()) return path;
  std::string out = path;
  if (out.size() >= 4) {
    std::string tail = out.substr(out.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == ".ini") out.resize(out.size() - 4);
  }
  return out + ".ini";
}

std::string TestIniFileName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}
