/*
 * Tests loading and saving of the per-sensor exposure and gain table kept in zq_exp_gain.ini in
 * the program folder. They cover the empty initial state, register lists, ranges and entries func0
 * to func19, the exact text a save writes, and that an empty sensor name reads and writes nothing.
 * The fixture points the program folder at a fresh temporary folder and resets the profile path
 * before and after each test. The tests also check that vgset.ini is left as the current profile
 * path, though it is never created.
 */
#include "app/config/exp_gain_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/config/settings_file.h"
#include "tests/common/test_files.h"

namespace {

using testfiles::ReadAll;
using testfiles::WriteAll;

class ExpGainTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    ResetProfilePath();
  }
  void TearDown() override { ResetProfilePath(); }

  std::string TablePath() const { return home_ + "zq_exp_gain.ini"; }

  // Members are built in declaration order: tmp_ first, then home_ from its path, then
  // programFolder_ from home_. Reordering them would build from an empty path.
  testfiles::TempDir tmp_{"ostrevo_expgain"};
  std::string home_ = tmp_.path() + "/";
  testfiles::ScopedProgramFolder programFolder_{home_};
};

// Copies the five ints of entry n.
std::vector<int> Entry(const ExpGainTable& t, int n) { return std::vector<int>(t.func[n], t.func[n] + 5); }

TEST_F(ExpGainTableTest, EmptyStateAndMissingSection) {
  ExpGainTable t;
  // Walks the table as 114 consecutive ints starting at exp_range. Every one must be -1 except the
  // two register counts, which start at 0.
  const int* all = &t.exp_range[0];
  for (int i = 0; i < 114; ++i) {
    if (all + i == &t.exp_reg_count || all + i == &t.gain_reg_count)
      EXPECT_EQ(all[i], 0) << i;
    else
      EXPECT_EQ(all[i], -1) << i;
  }
  // [SENSOR] exists but has no keys, while [OTHER] has one that must not be picked up.
  WriteAll(TablePath(), "[OTHER]\r\nexp_reg=0x3500\r\n[SENSOR]\r\n");
  EXPECT_EQ(LoadExpGainTable("SENSOR", t), 0);  // empty section
  EXPECT_EQ(LoadExpGainTable("ABSENT", t), 0);
  EXPECT_EQ(t.exp_reg_count, 0);
  EXPECT_EQ(t.exp_reg[0], -1);
  EXPECT_EQ(Entry(t, 19), std::vector<int>(5, -1));
}

// No sensor (an empty name): the table stays empty instead of reading the file's section
// names as entries, and a save writes nothing.
TEST_F(ExpGainTableTest, EmptySensorNameReadsAndWritesNothing) {
  const std::string text = "[SIM4208]\r\nexp_reg=0x202,0x203\r\nfunc0=0x10, 0x20, 100, 100, 100\r\n[OTHER]\r\nfunc1=1,2,3,4,5\r\n";
  WriteAll(TablePath(), text);
  ExpGainTable t;
  // A value set before the load must come back as -1, so a load with an empty name still resets
  // the whole table.
  t.func[0][0] = 7;
  EXPECT_EQ(LoadExpGainTable("", t), 0);
  EXPECT_EQ(t.exp_reg_count, 0);
  for (int n = 0; n < 20; ++n) EXPECT_EQ(Entry(t, n), std::vector<int>(5, -1)) << n;
  t.func[3][0] = 1;
  EXPECT_EQ(SaveExpGainTable("", t, 3), 0);
  EXPECT_EQ(ReadAll(TablePath()), text);
}

TEST_F(ExpGainTableTest, LoadReadsCountsRangesAndEntries) {
  WriteAll(TablePath(),
           "[SIM4208]\r\n"
           "exp_reg = 0x3500, 0x3501, 0x3502, 0x3503, 0x3504\r\n"
           "gain_reg=0x350A,0x350b\r\n"
           "exp_range=4, 0x7ff0, 99\r\n"
           "gain_range=16\r\n"
           "func4=0x3e8, 0x10,  100, 120, 95\r\n"
           "func19=7\r\n");
  // The name is passed as "sim4208" against a section named [SIM4208], and spaces around '=' and
  // after commas are accepted.
  SetProfileFile("base.ini");  // whatever was current, the table file is read ...
  ExpGainTable t;
  LoadExpGainTable("sim4208", t);
  EXPECT_EQ(GetProfilePath(), home_ + "vgset.ini");  // ... and vgset.ini is current afterwards
  // Five exposure registers are listed, but only four are kept.
  EXPECT_EQ(t.exp_reg_count, 4);
  EXPECT_EQ(std::vector<int>(t.exp_reg, t.exp_reg + 4), (std::vector<int>{0x3500, 0x3501, 0x3502, 0x3503}));
  EXPECT_EQ(t.gain_reg_count, 2);
  // Lower-case and upper-case hex both parse, and unfilled register slots stay -1.
  EXPECT_EQ(std::vector<int>(t.gain_reg, t.gain_reg + 4), (std::vector<int>{0x350a, 0x350b, -1, -1}));
  EXPECT_EQ(t.exp_range[0], 4);
  EXPECT_EQ(t.exp_range[1], 0x7ff0);
  EXPECT_EQ(t.gain_range[0], 16);
  EXPECT_EQ(t.gain_range[1], -1);
  EXPECT_EQ(Entry(t, 3), std::vector<int>(5, -1));  // func3 missing, func4 present
  // Hex and decimal fields mix in one line: 0x3e8 reads as 1000 and 0x10 as 16.
  EXPECT_EQ(Entry(t, 4), (std::vector<int>{1000, 16, 100, 120, 95}));
  // A short line fills its missing fields with -1.
  EXPECT_EQ(Entry(t, 19), (std::vector<int>{7, -1, -1, -1, -1}));
}

// The exact line each entry is stored as, and that it reads back to the same values.
TEST_F(ExpGainTableTest, SaveWritesTheLineTextAndRoundTrips) {
  ExpGainTable t;
  const int e0[5] = {1000, 16, 100, 120, 95};
  const int e19[5] = {0, 0x7fff, -1, 0, 250};
  const int e5[5] = {-1, -1, -1, -1, -1};
  std::copy(e0, e0 + 5, t.func[0]);
  std::copy(e19, e19 + 5, t.func[19]);
  std::copy(e5, e5 + 5, t.func[5]);
  SaveExpGainTable("CAM", t, 0);
  // Index 25 clamps to 19, and -3 clamps to 0. Entry 0 is then rewritten on its existing line
  // instead of gaining a second one.
  SaveExpGainTable("CAM", t, 25);  // past the end: entry 19
  SaveExpGainTable("CAM", t, -3);  // before the start: entry 0 again, in place
  SaveExpGainTable("CAM", t, 5);
  EXPECT_EQ(GetProfilePath(), home_ + "vgset.ini");
  // The first two fields are written in hex, with two spaces before the third. A -1 in a hex field
  // shows as 0xffffffff, which the load below turns back into -1.
  EXPECT_EQ(ReadAll(TablePath()),
            "[CAM]\r\n"
            "func0=0x3e8, 0x10,  100, 120, 95\r\n"
            "func19=0x0, 0x7fff,  -1, 0, 250\r\n"
            "func5=0xffffffff, 0xffffffff,  -1, -1, -1\r\n");
  ExpGainTable back;
  LoadExpGainTable("CAM", back);
  EXPECT_EQ(Entry(back, 0), std::vector<int>(e0, e0 + 5));
  EXPECT_EQ(Entry(back, 19), std::vector<int>(e19, e19 + 5));
  EXPECT_EQ(Entry(back, 5), std::vector<int>(e5, e5 + 5));
  EXPECT_FALSE(std::filesystem::exists(home_ + "vgset.ini"));
}

}  // namespace
