#include "app/dialogs/chipfind_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "app/dialogs/dialog_text.h"

const char* ChipFindLibraryName() { return Dx(DlgText::kChipFindLibrary); }

ChipFindResult RunChipFind(const std::string& folder, const char* fileName, const SensorLibraryData* library,
                           CameraSensorSlots* record) {
  const std::string path = folder + fileName;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return ChipFindResult::kMissing;
  // The library's dialog runs on this program's Qt, which keeps caches (fonts, styles)
  // that can point into the library's code and data: it stays mapped after dlclose.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) return ChipFindResult::kLoadFailed;
  auto show = reinterpret_cast<ShowDialogFn>(dlsym(handle, "ShowDialog"));
  ChipFindResult result = ChipFindResult::kNoExport;
  if (show) {
    show(library, record);
    result = ChipFindResult::kShown;
  }
  dlclose(handle);
  return result;
}
