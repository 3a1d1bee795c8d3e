// Program folder and library folder: where the runtime files beside the program live.
#pragma once
#include <string>

namespace platform {

// Folder of the running program, ending in '/'. It is the folder of /proc/self/exe,
// or the value of OSTREVO_HOME when that is set (read once; tests run in a temporary
// folder that way).
std::string ProgramFolder();

// Folder of the shared object (or executable) that contains `addressInside`,
// ending in '/'. Falls back to ProgramFolder() when it cannot be found.
std::string ModuleFolder(const void* addressInside);

// Joins a folder (with or without a trailing '/') and a relative name; Windows
// separators in the name become '/'.
std::string JoinPath(const std::string& folder, const std::string& name);

// For tests only: forget the cached program folder so OSTREVO_HOME is read again.
void ResetProgramFolderForTests();

}  // namespace platform
