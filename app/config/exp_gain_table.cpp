#include "app/config/exp_gain_table.h"

#include <algorithm>
#include <cstdio>

#include "app/config/settings_file.h"
#include "platform/paths.h"

ExpGainTable::ExpGainTable() { ResetExpGainTable(*this); }

void ResetExpGainTable(ExpGainTable& table) {
  for (int& v : table.exp_range) v = -1;
  for (int& v : table.gain_range) v = -1;
  for (int& v : table.exp_reg) v = -1;
  for (int& v : table.gain_reg) v = -1;
  table.exp_reg_count = 0;
  table.gain_reg_count = 0;
  for (auto& entry : table.func)
    for (int& v : entry) v = -1;
}

namespace {

constexpr const char* kFileName = "zq_exp_gain.ini";

// The table's file, addressed directly so that another thread's switch of the current
// settings file cannot redirect the reads and writes half way.
SettingsFile TableFile() { return SettingsFile(platform::JoinPath(GetExeDir(), kFileName)); }

std::string EntryKey(int n) {
  char key[16];
  std::snprintf(key, sizeof(key), "func%d", n);
  return key;
}

}  // namespace

int LoadExpGainTable(const std::string& section, ExpGainTable& table) {
  // No sensor, no section: an empty section name would read the file's section names.
  if (section.empty()) {
    ResetExpGainTable(table);
    ResetProfilePath();
    return 0;
  }
  SettingsFile file = TableFile();
  table.exp_reg_count = file.GetList(section, "exp_reg", table.exp_reg, 4);
  table.gain_reg_count = file.GetList(section, "gain_reg", table.gain_reg, 4);
  file.GetList(section, "exp_range", table.exp_range, 2);
  file.GetList(section, "gain_range", table.gain_range, 2);
  for (int n = 0; n < 20; ++n) file.GetList(section, EntryKey(n), table.func[n], 5);
  ResetProfilePath();
  return 0;
}

int SaveExpGainTable(const std::string& section, const ExpGainTable& table, int n) {
  if (section.empty()) return 0;  // no sensor: nothing to keep it under
  n = std::clamp(n, 0, 19);
  const int* e = table.func[n];
  char value[96];
  std::snprintf(value, sizeof(value), "0x%x, 0x%x,  %d, %d, %d", static_cast<unsigned>(e[0]),
                static_cast<unsigned>(e[1]), e[2], e[3], e[4]);
  TableFile().WriteString(section, EntryKey(n), value);
  ResetProfilePath();
  return 0;
}
