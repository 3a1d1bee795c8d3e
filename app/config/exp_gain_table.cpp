#include "app/config/exp_gain_table.h"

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

int LoadExpGainTable(const std::string&, ExpGainTable&) { return 0; }

int SaveExpGainTable(const std::string&, const ExpGainTable&, int) { return 0; }
