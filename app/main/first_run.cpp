#include "app/main/first_run.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/config/settings_file.h"
#include "app/dialogs/pin_map_file.h"
#include "platform/paths.h"

bool PrepareFirstSimulatedRun(const std::string& folder) {
  const std::string path = platform::JoinPath(folder, "vgset.ini");
  std::error_code ec;
  if (std::filesystem::exists(path, ec) || ec) return false;
  SettingsFile file(path);
  // [NORMAL] "PIN Channel": 0 is the MIPI pin family; [PIN] its standard assignment, so
  // that start-up takes it without asking for one.
  if (file.WriteInt("NORMAL", "PIN Channel", kPinFamilyMipi) == 0) return false;
  const PinPreset& mipi = kPinPresets[kPinFamilyMipi];
  for (int i = 0; i < kSoftPinCount; ++i) {
    char key[16];
    std::snprintf(key, sizeof(key), "PIN%02d", i);
    if (file.WriteInt("PIN", key, mipi.codes[i]) == 0) return false;
  }
  return true;
}
