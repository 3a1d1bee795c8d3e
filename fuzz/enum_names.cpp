// Enumeration names: any device paths, and any names the boards give for paths that do
// not name their board. The loop ends, at most 32 boards are listed, every name fits
// its record and can be found again.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/link/enum_device.h"
#include "fuzz/fuzz_input.h"

namespace {

std::vector<std::string> g_descriptions;
size_t g_next = 0;

int Describe(const char*, char out[260]) {
  if (g_next >= g_descriptions.size()) return -1100;
  snprintf(out, 260, "%s", g_descriptions[g_next++].c_str());
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  std::vector<std::string> paths;
  g_descriptions.clear();
  g_next = 0;
  const std::string prefix = "\\\\?\\usb#vid_04b4&pid_db30";
  while (!in.Empty() && paths.size() < 48) {
    const uint8_t kind = in.Byte();
    std::string text = in.Until(0);
    if (kind & 1) text = prefix + text;  // most paths are boards
    paths.push_back(text);
    if (kind & 2) {
      std::string name = (kind & 4 ? "FX3#" : "") + in.Until(0);
      if (kind & 8) name += std::string(in.Range(0, 300), 'N');
      g_descriptions.push_back(name);
    } else if (kind & 4) {
      g_descriptions.push_back("FX3#SAME" + std::string(in.Byte(), 'S'));
    }
  }
  char* names[32] = {};
  const int count = EnumeratePaths(paths, names, &Describe);
  FUZZ_CHECK(count >= 0 && count <= kMaxEnumDevices);
  for (int i = 0; i < count; ++i) {
    FUZZ_CHECK(names[i] != nullptr);
    FUZZ_CHECK(strnlen(names[i], 260) < 260);
    EnumDeviceRecord rec{};
    FUZZ_CHECK(CopyEnumRecord(names[i], &rec) == 1);
    char path[260];
    FUZZ_CHECK(GetPathFromDevName(names[i], path));
  }
  for (int i = count; i < 32; ++i) FUZZ_CHECK(names[i] == nullptr);
  for (char* n : names) free(n);
  return 0;
}
