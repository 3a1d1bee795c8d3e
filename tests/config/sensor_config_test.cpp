// The sensor settings record and the register-list walker.
#include <gtest/gtest.h>

#include <vector>

#include "app/config/register_list.h"
#include "app/config/sensor_config.h"

namespace {

// A record with a width, slave, name and the same two register pairs in every list of
// kSensorLists, so frees and copies can be checked across all lists.
SensorConfig RecordWithLists() {
  SensorConfig cfg;
  cfg.width = 640;
  cfg.SlaveID = 0x6c;
  SetSensorConfigName(&cfg, "ABC");
  const uint32_t words[] = {0x0100, 0x01, 0x0101, 0x02};
  // 4 is the count of words, which makes two register/value pairs.
  for (const SensorListInfo& info : kSensorLists) AssignSensorConfigList(&cfg, info.id, words, 4);
  return cfg;
}

TEST(SensorConfigRecord, FreeReleasesEveryListAndNothingElse) {
  // A null record reports 0. Any other record reports 1, even when its lists are already empty.
  EXPECT_EQ(FreeSensorConfigLists(nullptr), 0);

  SensorConfig cfg = RecordWithLists();
  ASSERT_EQ(FreeSensorConfigLists(&cfg), 1);
  for (const SensorListInfo& info : kSensorLists) {
    // list and size are member pointers, so one loop covers each list and its size field.
    EXPECT_TRUE((cfg.*info.list).empty()) << info.section;
    // A capacity of 0 shows the memory is released, not just cleared.
    EXPECT_EQ((cfg.*info.list).capacity(), 0u) << info.section;
    EXPECT_EQ(cfg.*info.size, 0) << info.section;
  }
  // Fields outside the lists survive the free.
  EXPECT_EQ(cfg.width, 640);
  EXPECT_EQ(cfg.SlaveID, 0x6c);
  EXPECT_STREQ(cfg.SensorName, "ABC");

  // A second call finds only empty lists; a record of empty lists is unchanged.
  EXPECT_EQ(FreeSensorConfigLists(&cfg), 1);
  SensorConfig empty;
  EXPECT_EQ(FreeSensorConfigLists(&empty), 1);
  EXPECT_EQ(empty.ParaListSize, 0);
}

TEST(SensorConfigRecord, CopiesOwnTheirLists) {
  SensorConfig a = RecordWithLists();
  // The copy holds its own vectors, so freeing the original leaves b with all four words.
  SensorConfig b = a;
  FreeSensorConfigLists(&a);
  EXPECT_EQ(b.ParaListSize, 4);
  ASSERT_EQ(b.ParaList.size(), 4u);
  EXPECT_EQ(b.ParaList[1], 0x01u);
}

TEST(SensorConfigRecord, ZeroAndHasSensor) {
  SensorConfig cfg = RecordWithLists();
  cfg.width = 0;  // other fields set: still no sensor
  EXPECT_FALSE(SensorConfigHasSensor(cfg));
  cfg.width = 1;
  EXPECT_TRUE(SensorConfigHasSensor(cfg));

  // Zeroing clears the lists as well as the plain fields and the name.
  ZeroSensorConfig(&cfg);
  EXPECT_EQ(cfg.width, 0);
  EXPECT_EQ(cfg.SlaveID, 0);
  EXPECT_EQ(cfg.SensorName[0], '\0');
  EXPECT_TRUE(cfg.ParaList.empty());
  EXPECT_EQ(cfg.Gain_ParaListSize, 0);
}

TEST(SensorConfigRecord, ListWordsNeverReachPastTheVector) {
  SensorConfig cfg;
  const uint32_t words[] = {1, 2, 3, 4, 5};
  AssignSensorConfigList(&cfg, kSleepParaList, words, 5);  // odd: last word dropped
  EXPECT_EQ(cfg.SleepParaListSize, 4);
  EXPECT_EQ(SensorConfigListWords(cfg, kSleepParaList).size(), 4u);

  cfg.SleepParaListSize = 100;  // size field set by hand beyond the list
  EXPECT_EQ(SensorConfigListWords(cfg, kSleepParaList).size(), 4u);
  cfg.SleepParaListSize = 3;  // odd size: whole pairs only
  EXPECT_EQ(SensorConfigListWords(cfg, kSleepParaList).size(), 2u);
  cfg.SleepParaListSize = -2;
  // A negative size yields no words at all.
  EXPECT_TRUE(SensorConfigListWords(cfg, kSleepParaList).empty());
}

TEST(SensorConfigRecord, NameIsCutTo63Characters) {
  SensorConfig cfg;
  SetSensorConfigName(&cfg, std::string(80, 'x'));
  EXPECT_EQ(std::string(cfg.SensorName).size(), 63u);
  SetSensorConfigName(&cfg, "short");
  EXPECT_STREQ(cfg.SensorName, "short");
}

// ---- register-list walker ------------------------------------------------------

using K = RegisterStepKind;

// One expected step: its kind, the pair as read, and the slave and mode in force after the step.
struct Expected {
  K kind;
  uint32_t reg;
  uint32_t value;
  uint8_t slave;
  uint8_t mode;
};

struct WalkCase {
  const char* name;
  std::vector<uint32_t> words;
  std::vector<Expected> steps;
};

TEST(RegisterListWalker, Table) {
  const std::vector<WalkCase> cases = {
      {"pause", {0xffff, 0x14}, {{K::kPause, 0xffff, 0x14, 0x6c, 3}}},
      {"plain mode turns a pause into a raw write",
       {0xffff, 0xfef1, 0xffff, 0x14},
       {{K::kPlainMode, 0xffff, 0xfef1, 0x6c, 3}, {K::kRawWrite, 0xffff, 0x14, 0x6c, 3}}},
      {"slave change applies to the following pairs",
       {0xfff8, 0x20, 0x10, 0x01},
       {{K::kSlaveChange, 0xfff8, 0x20, 0x20, 3}, {K::kWrite, 0x10, 0x01, 0x20, 3}}},
      {"mode change takes the low byte",
       {0xfffe, 0x100, 0x10, 0x01},
       {{K::kModeChange, 0xfffe, 0x100, 0x6c, 0}, {K::kWrite, 0x10, 0x01, 0x6c, 0}}},
      {"plain mode makes 0xfff8 and 0xfffe registers; 0xfef0 switches back",
       {0xffff, 0xfef1, 0xfff8, 0x20, 0xfffe, 0x01, 0xffff, 0xfef0, 0xfff8, 0x20, 0xffff, 5},
       {{K::kPlainMode, 0xffff, 0xfef1, 0x6c, 3},
        {K::kWrite, 0xfff8, 0x20, 0x6c, 3},
        {K::kWrite, 0xfffe, 0x01, 0x6c, 3},
        {K::kDirectiveMode, 0xffff, 0xfef0, 0x6c, 3},
        {K::kSlaveChange, 0xfff8, 0x20, 0x20, 3},
        {K::kPause, 0xffff, 5, 0x20, 3}}},
      {"0xfef1 in plain mode stays a switch",
       {0xffff, 0xfef1, 0xffff, 0xfef1, 0xffff, 7},
       {{K::kPlainMode, 0xffff, 0xfef1, 0x6c, 3},
        {K::kPlainMode, 0xffff, 0xfef1, 0x6c, 3},
        {K::kRawWrite, 0xffff, 7, 0x6c, 3}}},
      {"a lone last word is ignored", {0x10, 0x20, 0x30}, {{K::kWrite, 0x10, 0x20, 0x6c, 3}}},
      {"empty list", {}, {}},
  };
  // Every walk starts with slave 0x6c and mode 3, so each change shows against these.
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RegisterStep> got;
    WalkRegisterList(c.words, 0x6c, 3, [&](const RegisterStep& s) { got.push_back(s); });
    ASSERT_EQ(got.size(), c.steps.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].kind, c.steps[i].kind);
      EXPECT_EQ(got[i].reg, c.steps[i].reg);
      EXPECT_EQ(got[i].value, c.steps[i].value);
      EXPECT_EQ(got[i].slave, c.steps[i].slave);
      EXPECT_EQ(got[i].mode, c.steps[i].mode);
    }
  }
}

TEST(RegisterListWalker, StateIsVisibleBetweenSteps) {
  const std::vector<uint32_t> words = {0xfff8, 0x18, 0xffff, 0xfef1};
  // Next takes one pair at a time, and Slave and PlainMode show the state after the step just
  // taken.
  RegisterListWalker w(words, 0x6c, 3);
  RegisterStep s;
  ASSERT_TRUE(w.Next(&s));
  EXPECT_EQ(w.Slave(), 0x18);
  EXPECT_FALSE(w.PlainMode());
  ASSERT_TRUE(w.Next(&s));
  EXPECT_TRUE(w.PlainMode());
  // Once the words run out, Next returns false, with or without a place to put the step.
  EXPECT_FALSE(w.Next(&s));
  EXPECT_FALSE(w.Next(nullptr));
}

}  // namespace
