// Paths of test-parameter files as the chooser confirms them: the ".ini" ending made
// whole and the file-name part shown in the title and the settings sheet's caption.
#pragma once
#include <string>

// One ".ini" ending (any case) removed, then ".ini" appended; the rest of the path
// keeps its case. An empty path stays empty.
std::string NormalizeTestIniPath(const std::string& path);
// The part after the last '/' or '\'; the whole path without either.
std::string TestIniFileName(const std::string& path);
