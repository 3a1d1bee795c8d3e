#include "app/main/first_run.h"

#include <filesystem>
#include <system_error>

#include "app/config/settings_file.h"
#include "platform/paths.h"

bool PrepareFirstSimulatedRun(const std::string& folder) {
  const std::string path = platform::JoinPath(folder, "vgset.ini");
  std::error_code ec;
  if (std::filesystem::exists(path, ec) || ec) return false;
  // [NORMAL] "PIN Channel": 0 is the MIPI pin family.
  return SettingsFile(path).WriteInt("NORMAL", "PIN Channel", 0) != 0;
}
