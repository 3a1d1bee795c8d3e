// What the configuration-file chooser lists and chooses: the ".ini" files of the program
// folder's CameraConfig/ folder, sorted without regard to case, the one in use selected.
// No widget here.
#pragma once
#include <string>
#include <vector>

// The names (without folder) of the regular files ending in ".ini" in `folder`, sorted
// alphabetically without regard to case (names equal but for case: byte order).
std::vector<std::string> ListConfigFiles(const std::string& folder);

// The item to select for the configuration in use: the name equal to the file-name part
// of `currentPath` (after its last '/' or '\'; case matters), else 0; -1 for no names.
int PreselectConfigFile(const std::vector<std::string>& names, const std::string& currentPath);

// The chosen path: `folder` (ending in '/') + name; empty when the index is no item.
std::string ChosenConfigFile(const std::string& folder, const std::vector<std::string>& names, int index);
