/*
 * Tests how kit pin labels and soft-pin codes are assigned: the fixed label tables, start-up
 * assignment from the [PIN] section of vgset.ini with an optional pin dialog, the PIN button, and
 * the labels chosen by kit and family in the option dialog and for three-wire lanes. KitPins holds
 * kKitPinCount labels and kSoftPinCount codes, and code 20 is NC. Each table-driven case rewrites
 * vgset.ini in a temporary program folder and stands in for the dialog with a lambda. It then
 * compares the whole label and code vectors and the family byte.
 */
#include "app/config/kit_pins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config/settings_file.h"
#include "tests/common/test_files.h"

namespace {

using testfiles::WriteAll;

class KitPinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    ResetProfilePath();
  }
  void TearDown() override { ResetProfilePath(); }

  // vgset.ini with the given [PIN] lines ("" = no section).
  void StorePins(const std::string& lines) const {
    // An empty argument writes a file with only [NORMAL], so no [PIN] section exists at all.
    WriteAll(home_ + "vgset.ini", lines.empty() ? "[NORMAL]\r\nx=1\r\n" : "[PIN]\r\n" + lines);
  }

  testfiles::TempDir tmp_{"ostrevo_kitpins"};
  std::string home_ = tmp_.path() + "/";
  testfiles::ScopedProgramFolder programFolder_{home_};
};

std::vector<std::string> Labels(const KitPins& p) {
  return std::vector<std::string>(p.m_strPinName, p.m_strPinName + kKitPinCount);
}
std::vector<std::string> Labels(const char* const* table) {
  return std::vector<std::string>(table, table + kKitPinCount);
}
std::vector<int> Codes(const KitPins& p) { return std::vector<int>(p.m_byPinCode, p.m_byPinCode + kSoftPinCount); }

// Codes all 20 but the given pins.
std::vector<int> CodesWith(std::initializer_list<std::pair<int, int>> set) {
  // 20 is the NC code, as SoftPinFunctionNames[20] shows below.
  std::vector<int> codes(kSoftPinCount, 20);
  for (auto [pin, code] : set) codes[pin] = code;
  return codes;
}

// The soft-pin family's labels 0..18 with the function names of `codes` after them.
std::vector<std::string> SoftLabels(const std::vector<int>& codes) {
  // Labels 0 to 18 come from the soft-pin table, and label 19 + i names the function of code i.
  // For example, reset5 has code 14 at pin 5, so label 24 is SoftPinFunctionNames[14] and the
  // other soft labels read "NC  ".
  std::vector<std::string> labels = Labels(SoftPinKitPinNames);
  for (int i = 0; i < kSoftPinCount; ++i) labels[19 + i] = SoftPinFunctionNames[codes[i]];
  return labels;
}

TEST(KitPinTables, EveryLabelIsThere) {
  for (const char* const* t : {SoftPinKitPinNames, LvdsPinNames, NewParallelPinNames, MipiKitPinNames,
                               Kit667MipiPinNames, Kit667ParallelPinNames}) {
    // Every entry must be non-null, and the spellings checked below include their leading and
    // trailing spaces.
    for (int i = 0; i < kKitPinCount; ++i) ASSERT_NE(t[i], nullptr) << i;
  }
  for (int i = 0; i < kSoftPinFunctionCount; ++i) ASSERT_NE(SoftPinFunctionNames[i], nullptr) << i;
  EXPECT_STREQ(SoftPinFunctionNames[20], "NC  ");
  EXPECT_STREQ(SoftPinFunctionNames[54], "PIN_NUM_MAX");
  EXPECT_STREQ(SoftPinKitPinNames[19], " IO1 ");
  EXPECT_STREQ(SoftPinKitPinNames[44], " IO26");
  EXPECT_STREQ(LvdsPinNames[44], " PO1");
  EXPECT_STREQ(NewParallelPinNames[44], " D3");
  EXPECT_STREQ(MipiKitPinNames[19], " PO5");
  EXPECT_STREQ(Kit667MipiPinNames[27], " NC ");
  EXPECT_STREQ(Kit667MipiPinNames[28], " NC");
  EXPECT_STREQ(Kit667ParallelPinNames[44], " PCLK");
}

// Start-up assignment: one row per stored [PIN] content, family and dialog answer.
TEST_F(KitPinsTest, AssignKitPinsTable) {
  struct Case {
    const char* name;
    std::string pinLines;
    uint8_t channel;
    // dialogShown is only checked when a runner is given.
    int dialogResult;  // -1: no runner
    int dialogChannel;
    std::vector<int> dialogCodes;  // empty: leave the stored ones
    bool dialogShown;
    std::vector<std::string> labels;
    std::vector<int> codes;
    uint8_t channelAfter;
  };
  const std::vector<int> all20 = CodesWith({});
  const std::vector<int> reset5 = CodesWith({{5, 14}});
  const std::vector<int> lvdsCodes = CodesWith({{0, 18}, {1, 19}, {7, 3}});
  const std::vector<int> chosen = CodesWith({{4, 18}, {6, 19}, {25, 13}});
  // Families 0 and 1 use the soft-pin labels, 2 uses LVDS and 3 uses new parallel. With no [PIN]
  // section, or with only out-of-range codes, the dialog is shown. Codes 99, -4 and 55 become NC,
  // while 28 is kept. After OK, the labels follow the family held before the dialog, but the
  // channel takes the dialog's choice.
  const Case cases[] = {
      {"no [PIN], cancel", "", 1, 0, 2, {}, true, Labels(SoftPinKitPinNames), all20, 1},
      {"no [PIN], no dialog yet", "", 0, -1, 0, {}, true, Labels(SoftPinKitPinNames), all20, 0},
      {"no [PIN], LVDS family, cancel", "", 2, 0, 0, {}, true, Labels(LvdsPinNames), all20, 2},
      {"RESET stored, family 0", "PIN05=14\r\n", 0, 1, 0, {}, false, SoftLabels(reset5), reset5, 0},
      {"RESET stored, family 1", "PIN05=14\r\n", 1, 1, 0, {}, false, SoftLabels(reset5), reset5, 1},
      {"SDA stored, LVDS", "PIN00=18\r\nPIN01=19\r\nPIN07=3\r\n", 2, 1, 0, {}, false, Labels(LvdsPinNames),
       lvdsCodes, 2},
      {"SPI_SDO stored, new parallel", "PIN25=31\r\n", 3, 1, 0, {}, false, Labels(NewParallelPinNames),
       CodesWith({{25, 31}}), 3},
      {"out-of-range codes become NC", "PIN00=28\r\nPIN01=99\r\nPIN02=-4\r\nPIN03=55\r\n", 1, 1, 0, {}, false,
       SoftLabels(CodesWith({{0, 28}})), CodesWith({{0, 28}}), 1},
      {"out-of-range alone is no assignment", "PIN03=255\r\n", 1, 0, 0, {}, true, Labels(SoftPinKitPinNames),
       all20, 1},
      {"first run, LVDS chosen while parallel", "", 1, 1, 2, chosen, true, SoftLabels(chosen), chosen, 2},
      {"first run, OK on LVDS keeps its labels", "", 2, 1, 0, chosen, true, Labels(LvdsPinNames), chosen, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StorePins(c.pinLines);
    KitPins pins;
    // Stale values at index 3 must be overwritten, which shows that every label and code is
    // rewritten.
    pins.m_strPinName[3] = "stale";
    pins.m_byPinCode[3] = 7;
    uint8_t channel = c.channel;
    bool shown = false;
    PinDialogRunner runner;
    if (c.dialogResult >= 0) {
      runner = [&](PinDialogState& dlg) {
        shown = true;
        EXPECT_EQ(dlg.m_nPinChannel, c.channel);
        EXPECT_EQ(dlg.m_strFuncName[20], "NC  ");
        dlg.m_nPinChannel = c.dialogChannel;
        // Only as many codes as the case lists are written into the dialog, so an empty list
        // leaves the stored codes as they are.
        for (size_t i = 0; i < c.dialogCodes.size(); ++i) dlg.m_byPinCode[i] = static_cast<uint8_t>(c.dialogCodes[i]);
        return c.dialogResult;
      };
    }
    AssignKitPins(pins, channel, runner);
    if (c.dialogResult >= 0) {
      EXPECT_EQ(shown, c.dialogShown);
    }
    EXPECT_EQ(Labels(pins), c.labels);
    EXPECT_EQ(Codes(pins), c.codes);
    EXPECT_EQ(channel, c.channelAfter);
  }
}

// The PIN button: the chosen family applies at once; kit 667 has its own labels.
TEST_F(KitPinsTest, PinButtonTable) {
  struct Case {
    const char* name;
    int kit;
    uint8_t channel;
    int dialogResult;
    int dialogChannel;
    std::vector<std::string> labels;  // empty: unchanged
  };
  // The dialog returns 99 at pin 9, and the button turns it into NC, so `applied` lacks it.
  const std::vector<int> chosen = CodesWith({{0, 14}, {2, 13}, {9, 99}});  // 99 from a bad dialog: NC
  const std::vector<int> applied = CodesWith({{0, 14}, {2, 13}});
  // For kit 1000 the labels follow the family chosen in the dialog. For kit 667 they follow the
  // family held before it: 0 gives MIPI, 1 gives parallel, and 3 leaves them unchanged.
  const Case cases[] = {
      {"LVDS", 1000, 1, 1, 2, Labels(LvdsPinNames)},
      {"new parallel", 1000, 0, 1, 3, Labels(NewParallelPinNames)},
      {"soft pins", 1000, 3, 1, 1, SoftLabels(applied)},
      {"667 MIPI", 667, 0, 1, 1, Labels(Kit667MipiPinNames)},
      {"667 parallel", 667, 1, 1, 0, Labels(Kit667ParallelPinNames)},
      {"667 from new parallel", 667, 3, 1, 1, {}},
      {"cancel", 1000, 1, 0, 2, {}},
  };
  StorePins("PIN00=14\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitPins pins;
    pins.m_strPinName[10] = "before";
    const std::vector<std::string> before = Labels(pins);
    uint8_t channel = c.channel;
    int result = ApplyPinButton(
        pins, channel,
        [&](PinDialogState& dlg) {
          EXPECT_EQ(dlg.m_byPinCode[0], 14);  // the stored map
          dlg.m_nPinChannel = c.dialogChannel;
          for (int i = 0; i < kSoftPinCount; ++i) dlg.m_byPinCode[i] = static_cast<uint8_t>(chosen[i]);
          return c.dialogResult;
        },
        c.kit);
    EXPECT_EQ(result, c.dialogResult);
    EXPECT_EQ(Labels(pins), c.labels.empty() ? before : c.labels);
    // On cancel the codes stay all NC, although PIN00=14 is stored. The stored map only reaches
    // the dialog, and it enters `pins` only on OK.
    EXPECT_EQ(Codes(pins), c.dialogResult == 1 ? applied : CodesWith({}));
    // The channel takes the dialog's family only when the result is 1.
    EXPECT_EQ(channel, c.dialogResult == 1 ? c.dialogChannel : c.channel);
  }
}

TEST(KitPinLabels, OptionDialogAndThreeWireLanes) {
  struct Case {
    int kit;
    uint8_t channel;
    std::vector<std::string> labels;  // empty: unchanged
  };
  std::vector<std::string> threeWire = Labels(SoftPinKitPinNames);
  // The three-wire lanes replace labels 9 to 18, with "NC" at label 17.
  const char* lanes[] = {"D0A", "D0B", "D0C", "D1A", "D1B", "D1C", "D2A", "D2B", "NC", "D2C"};
  for (int i = 0; i < 10; ++i) threeWire[9 + i] = lanes[i];
  // Kits 664 and 669 get the three-wire labels in any family, 1424 in family 0 gets MIPI, and 1427
  // in family 3 gets new parallel. Kits 1332 and 1100, and kit 667 in family 2, keep the default
  // soft-pin labels.
  const Case cases[] = {
      {667, 0, Labels(Kit667MipiPinNames)}, {667, 1, Labels(Kit667ParallelPinNames)}, {667, 2, {}},
      {664, 1, threeWire},                  {669, 3, threeWire},                       {1424, 0, Labels(MipiKitPinNames)},
      {1427, 3, Labels(NewParallelPinNames)}, {1332, 1, {}},                           {1100, 0, {}},
  };
  for (const Case& c : cases) {
    KitPins pins;
    ApplyOptionDialogPinLabels(pins, c.channel, c.kit);
    EXPECT_EQ(Labels(pins), c.labels.empty() ? Labels(SoftPinKitPinNames) : c.labels)
        << "kit " << c.kit << " family " << int(c.channel);
  }
  KitPins pins;
  // The call returns false and leaves the labels alone for a kit without lanes, and returns true
  // once it has set them.
  EXPECT_FALSE(ApplyThreeWireLaneLabels(pins, 1100));
  EXPECT_TRUE(ApplyThreeWireLaneLabels(pins, 669));
  EXPECT_EQ(Labels(pins), threeWire);
}

}  // namespace
