// The exposure and gain table file zq_exp_gain.ini in the program folder: one section per
// sensor (named by the caller with the sensor's name) describing where its exposure and
// gain registers lie, the ranges of both values and up to 20 stored entries.
#pragma once
#include <string>

struct ExpGainTable {
  int exp_range[2];
  int gain_range[2];
  int exp_reg[4];
  int gain_reg[4];
  int exp_reg_count;
  int gain_reg_count;
  int func[20][5];  // exposure, gain, red, green and blue gain x 100; -1 = not given

  ExpGainTable();  // the empty state (ResetExpGainTable)
};
static_assert(sizeof(ExpGainTable) == 114 * sizeof(int), "ExpGainTable holds 114 ints");

// Every field -1, the two counts 0.
void ResetExpGainTable(ExpGainTable& table);

// Reads the section's keys into the table; fields whose keys are missing keep their
// values. Leaves vgset.ini the current settings file. Returns 0.
int LoadExpGainTable(const std::string& section, ExpGainTable& table);

// Writes entry n (0..19; a larger n writes entry 19, a negative one entry 0) as the key
// func<n> of the section, e.g. "0x3e8, 0x10,  100, 120, 95". Leaves vgset.ini the
// current settings file. Returns 0.
int SaveExpGainTable(const std::string& section, const ExpGainTable& table, int n);
