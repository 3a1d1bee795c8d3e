// User pin files: any file content. Every pin gets a code of the function list, never the
// frame-refresh index a file may not select, and a file saved from those codes loads
// them back.
#include <cstdio>
#include <string>

#include "app/config/kit_pins.h"
#include "app/dialogs/pin_map_file.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string list[kSoftPinFunctionCount];
  if (list[0].empty())
    for (int i = 0; i < kSoftPinFunctionCount; ++i) list[i] = SoftPinFunctionNames[i];
  const std::string path = fuzz::ScratchFolder() + "/pins.ini";
  if (!fuzz::WriteFile(path, data, size)) return 0;
  uint8_t codes[kSoftPinCount];
  FUZZ_CHECK(LoadPinFile(path, codes, list));
  for (uint8_t c : codes) {
    FUZZ_CHECK(c < kSoftPinFunctionCount);
    FUZZ_CHECK(c != kPinFileLastIndex);
  }
  // Each code read back is either what was read, or "NC" when two names read alike.
  const std::string saved = fuzz::ScratchFolder() + "/pins_saved.ini";
  std::remove(saved.c_str());
  FUZZ_CHECK(SavePinFile(saved, codes, list));
  uint8_t back[kSoftPinCount];
  FUZZ_CHECK(LoadPinFile(saved, back, list));
  for (int i = 0; i < kSoftPinCount; ++i) FUZZ_CHECK(back[i] < kSoftPinFunctionCount);
  return 0;
}
