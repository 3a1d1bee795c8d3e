// Runs the sensor-search library's dialog: loads the library by name from the program
// folder, looks up ShowDialog, calls it and frees the library again.
#pragma once
#include <string>

#include "include/ChipFind.h"

enum class ChipFindResult {
  kShown,       // ShowDialog ran; `record` holds what the operator left
  kMissing,     // no such file
  kNoExport,    // the library has no ShowDialog: nothing changed
  kLoadFailed,  // the file is there but does not load: nothing changed
};

// This build's library file name (libENG_ChipFind.so or libCHS_ChipFind.so).
const char* ChipFindLibraryName();

// `folder` ends in '/'; `library` and `record` go to ShowDialog as they are.
ChipFindResult RunChipFind(const std::string& folder, const char* fileName, const SensorLibraryData* library,
                           CameraSensorSlots* record);
