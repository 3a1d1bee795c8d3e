// The test-parameter file: the default record written into a new file byte for byte as
// the file-format tables give it, the key conversions, round trips, and what a save
// keeps, refuses and reports.
#include "app/imagetest/test_param_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "app/imagetest/test_ini_path.h"
#include "platform/ini.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/test_files.h"

namespace {

using testfiles::ReadAll;
using testfiles::WriteAll;

const std::string kGolden = std::string(OSTREVO_TEST_DATA) + "/imagetest/default_test_params.ini";

class TestParamFileTest : public ::testing::Test {
 protected:
  testfiles::TempDir tmp_{"ostrevo_testparams"};
  std::string File(const char* name) const { return tmp_ / name; }
};

// A panel that answers, with levels it keeps.
struct FakePanel : LightPanelLevels {
  uint16_t main = 500, sub = 20;
  std::vector<std::string> calls;
  bool OnLine() override { return true; }
  void Get(uint16_t* m, uint16_t* s) override { *m = main, *s = sub; }
  void SetSub(uint16_t v) override { calls.push_back("SetSub " + std::to_string(v)); }
  void SetMain(uint16_t v) override { calls.push_back("SetMain " + std::to_string(v)); }
};

TEST_F(TestParamFileTest, DefaultRecordIntoNewFileIsTheGoldenByteForByte) {
  ASSERT_EQ(TestParamKeys().size(), 260u);
  ASSERT_EQ(TestParamSections().size(), 12u);
  const std::string path = File("new.ini");
  const TestParamResult r = SaveTestParameters(path, CcmTestParams{}, "SIM4208");
  ASSERT_TRUE(r.ok) << r.message;
  const std::string golden = ReadAll(kGolden);
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(ReadAll(path), golden);
}

TEST_F(TestParamFileTest, PanelOnLineAddsItsTwoLevelsFirst) {
  FakePanel panel;
  const std::string path = File("ls.ini");
  ASSERT_TRUE(SaveTestParameters(path, CcmTestParams{}, "SIM4208", &panel).ok);
  const std::string golden = ReadAll(kGolden);
  const std::string expected = "[_MTF]\r\nMain LS=500\r\nSub LS=20\r\n" + golden.substr(golden.find("MTF Difference"));
  EXPECT_EQ(ReadAll(path), expected);
  EXPECT_EQ(platform::ReadIniKeys(path, "_MTF").size(), 149u);
}

TEST_F(TestParamFileTest, EmptyFileLoadsTheDefaultsOfTheTables) {
  const std::string path = File("empty.ini");
  WriteAll(path, "");
  CcmTestParams p;
  p.mtf[3].limit = 1.0f;
  p.pod.POD_Thres = 77;
  p.MTF_EN = 0;  // a main-settings key: the file does not touch it
  ASSERT_TRUE(LoadTestParameters(path, p).ok);
  CcmTestParams expected;
  expected.MTF_EN = 0;
  EXPECT_TRUE(p == expected);
  // The golden read back gives the default record too.
  CcmTestParams fromGolden;
  fromGolden.SNR_Limit = 99;
  ASSERT_TRUE(LoadTestParameters(kGolden, fromGolden).ok);
  EXPECT_TRUE(fromGolden == CcmTestParams{});
}

// Stored value → field → stored again, for each conversion.
TEST_F(TestParamFileTest, ConversionTable) {
  const std::string path = File("conv.ini");
  WriteAll(path,
           "[_MTF]\r\nB0.limit=255\r\nB4.enable=5\r\nMain LS=70000\r\n"
           "[_GrayScale]\r\nG0lux=300\r\n[_Color]\r\nC3.CrStd=-1\r\n"
           "[SIR_POG]\r\nPOG_Thres=7\r\nPOG_bTestEn=5\r\n");
  CcmTestParams p;
  FakePanel panel;
  const TestParamResult loaded = LoadTestParameters(path, p, &panel);
  ASSERT_TRUE(loaded.ok);
  EXPECT_FLOAT_EQ(p.mtf[0].limit, 25.5f);
  EXPECT_EQ(p.mtf[4].enable, 1);
  // Byte fields outside 0..255 are refused, not wrapped: the record keeps them whole.
  EXPECT_EQ(loaded.refused.size(), 2u);
  EXPECT_EQ(p.Glux[0], 300);
  EXPECT_EQ(p.CrStd[3], -1);
  EXPECT_DOUBLE_EQ(p.pog[0].POG_Thres, 0.07);
  EXPECT_EQ(p.pog[0].POG_bTestEn, 5);
  EXPECT_EQ(panel.calls, (std::vector<std::string>{"SetSub 20", "SetMain 4464"}));

  p.mtf[1].limit = 25.57f;
  p.mtf[2].limit2 = -1.5f;
  p.pog[1].POG_ThresFilter = 0.655;
  p.pod.POD_Thres = 10.9;
  ASSERT_TRUE(SaveTestParameters(path, p, "SIM4208").ok);
  auto stored = [&](const char* section, const char* key) { return platform::ReadIniInt(path, section, key, -12345); };
  EXPECT_EQ(stored("_MTF", "B0.limit"), 255);
  EXPECT_EQ(stored("_MTF", "B1.limit"), 255);
  EXPECT_EQ(stored("_MTF", "B2.limit2"), -15);
  EXPECT_EQ(stored("_MTF", "B4.enable"), 1);
  EXPECT_EQ(stored("_GrayScale", "G0lux"), 300);  // a refused value goes back as the file had it
  EXPECT_EQ(stored("_Color", "C3.CrStd"), -1);
  EXPECT_EQ(stored("SIR_POG", "POG_Thres"), 7);
  EXPECT_EQ(stored("SIR_POG", "POG_bTestEn"), 5);
  EXPECT_EQ(stored("MIR_POG", "POG_ThresFilter"), 65);
  EXPECT_EQ(stored("_POD", "POD_Thres"), 10);
  // Without a panel the level key stays as it was.
  EXPECT_EQ(stored("_MTF", "Main LS"), 70000);
}

// Every stored number between -1000 and 1000 reads and writes back unchanged: tenths in
// single precision, hundredths with the near-integer rule (0.29 x 100 is 28.999...).
TEST_F(TestParamFileTest, TenthsAndHundredthsRoundTrip) {
  int tenths = 0, hundredths = 0;
  for (int n = -1000; n <= 1000; ++n) {
    if (TenthsToFile(TenthsFromFile(n)) != n) ++tenths;
    if (HundredthsToFile(HundredthsFromFile(n)) != n) ++hundredths;
  }
  EXPECT_EQ(tenths, 0);
  EXPECT_EQ(hundredths, 0);
  EXPECT_EQ(HundredthsToFile(0.29), 29);
  EXPECT_EQ(HundredthsToFile(0.655), 65);
  EXPECT_EQ(HundredthsToFile(-0.655), -65);
  EXPECT_EQ(HundredthsToFile(-10.0), -1000);
  EXPECT_EQ(TenthsToFile(25.57f), 255);
  // Out of range and NaN hold to the int range instead of overflowing.
  EXPECT_EQ(TenthsToFile(1e30f), 2147483647);
  EXPECT_EQ(RealToFile(-1e300), -2147483647 - 1);
  EXPECT_EQ(HundredthsToFile(std::nan("")), 0);
}

TEST_F(TestParamFileTest, SaveKeepsOtherSectionsAndKeysInPlace) {
  const std::string path = File("vgset.ini");
  WriteAll(path, "; bench copy\r\n[NORMAL]\r\nTest Selection=2\r\n[_MTF]\r\nB0.x=33\r\nCustom=7\r\n[Other]\r\na=1\r\n");
  CcmTestParams p;
  p.mtf[0].x = 41;
  ASSERT_TRUE(SaveTestParameters(path, p, "SIM4208").ok);
  const std::string text = ReadAll(path);
  EXPECT_EQ(text.rfind("; bench copy\r\n[NORMAL]\r\nTest Selection=2\r\n[_MTF]\r\nB0.x=41\r\nCustom=7\r\n", 0), 0u);
  EXPECT_EQ(platform::ReadIniInt(path, "Other", "a", 0), 1);
  EXPECT_EQ(platform::ReadIniInt(path, "_MTF", "Custom", 0), 7);
  EXPECT_EQ(platform::ReadIniKeys(path, "_POD").size(), 7u);
}

TEST_F(TestParamFileTest, RefusalsAreReportedAndKeepWhatWasThere) {
  // No sensor name: the file stays byte for byte.
  const std::string path = File("keep.ini");
  WriteAll(path, "[_MTF]\r\nB0.x=33\r\n");
  TestParamResult r = SaveTestParameters(path, CcmTestParams{}, "");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.message.empty());
  EXPECT_EQ(ReadAll(path), "[_MTF]\r\nB0.x=33\r\n");

  // A missing file gives every test field its default and says it was missing; the
  // fields kept in the main settings stay.
  CcmTestParams p;
  p.SNR_Limit = 33;
  p.mtf[4].limit = 55.5f;
  p.QuickTest_EN = 1;
  r = LoadTestParameters(File("missing.ini"), p);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.missing);
  CcmTestParams defaults;
  defaults.QuickTest_EN = 1;
  EXPECT_EQ(p, defaults);
  EXPECT_FALSE(LoadTestParameters(path, p).missing);

  // A file that cannot be written (read only, or in a missing folder) is reported.
  ::chmod(path.c_str(), 0444);
  r = SaveTestParameters(path, CcmTestParams{}, "SIM4208");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("keep.ini"), std::string::npos);
  r = SaveTestParameters(File("no/such/folder.ini"), CcmTestParams{}, "SIM4208");
  EXPECT_FALSE(r.ok);
}

// A write that fails part way (a full disk) leaves the old file byte for byte, never some
// values new and some old, and says which file was kept.
TEST_F(TestParamFileTest, FailedWriteLeavesTheOldFileWhole) {
  const std::string path = File("params.ini");
  WriteAll(path, "[Other]\r\na=1\r\n");
  ASSERT_TRUE(SaveTestParameters(path, CcmTestParams{}, "SIM4208").ok);
  const std::string old = ReadAll(path);
  CcmTestParams wide;  // every integer and flag key two digits longer
  for (const TestParamKey& k : TestParamKeys()) {
    if (k.conv != ParamConv::kInteger && k.conv != ParamConv::kFlag) continue;
    const int32_t v = 1000 + k.def;
    std::memcpy(reinterpret_cast<char*>(&wide) + k.offset, &v, sizeof v);
  }
  TestParamResult r;
  {
    testfiles::ScopedFileSizeLimit full(old.size() + 100);
    ASSERT_TRUE(full.Set());
    r = SaveTestParameters(path, wide, "SIM4208");
  }
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("params.ini"), std::string::npos) << r.message;
  EXPECT_EQ(ReadAll(path), old);
  // With room the whole record goes in.
  ASSERT_TRUE(SaveTestParameters(path, wide, "SIM4208").ok);
  EXPECT_EQ(platform::ReadIniInt(path, "_MTF", "MTF Difference", 0), 1100);
  EXPECT_EQ(platform::ReadIniInt(path, "_MTF", "B19.enable", -1), 1000);
  EXPECT_EQ(platform::ReadIniInt(path, "Other", "a", 0), 1);
}

// Values outside the ranges the sheet also uses are refused, each with a line naming
// its key: kept in the record, where they stop their test; values inside are taken.
TEST_F(TestParamFileTest, ValuesOutsideTheirRangeAreRefusedByName) {
  const std::string path = File("bad.ini");
  WriteAll(path,
           "[_Shading]\r\nLuminance Shading Limit=-2147483648\r\nColor Shading Limit=100\r\n"
           "[_Color]\r\nC0.CbStd=300\r\nC1.CbStd=255\r\n[_MTF]\r\nB4.limit=1010\r\nB5.limit=1009\r\n");
  CcmTestParams p;
  const TestParamResult r = LoadTestParameters(path, p);
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(r.refused.size(), 3u);
  // A tenths key reads in the sheet's units, like its range.
  EXPECT_EQ(r.refused[0],
            "Test parameter \"B4.limit\" [_MTF] 101 is outside 0..100: refused, the MTF test is not run while "
            "\"B4.enable\" is on");
  EXPECT_NE(r.refused[1].find("\"Luminance Shading Limit\" [_Shading] -2147483648 is outside 0..100"),
            std::string::npos)
      << r.refused[1];
  EXPECT_NE(r.refused[2].find("\"C0.CbStd\" [_Color] 300 is outside 0..255"), std::string::npos) << r.refused[2];
  EXPECT_EQ(p.LuminanceShadingLimit, INT_MIN);
  EXPECT_EQ(p.ColorShadingLimit, 100);
  EXPECT_EQ(p.CbStd[0], 300);
  EXPECT_EQ(p.CbStd[1], 255);
  EXPECT_FLOAT_EQ(p.mtf[5].limit, 100.9f);
  EXPECT_NE(TestParamRangeRefusal(5, p).find("Luminance Shading Limit"), std::string::npos);
  EXPECT_NE(TestParamRangeRefusal(2, p).find("C0.CbStd"), std::string::npos);
  EXPECT_NE(TestParamRangeRefusal(1, p).find("B4.limit"), std::string::npos);
  EXPECT_EQ(TestParamRangeRefusal(6, p), "");
  // The sheet's ranges are the table's.
  const CcmTestParams d;
  EXPECT_TRUE(TestParamRangeOf(d, &d.LuminanceShadingLimit).checked);
  EXPECT_EQ(TestParamRangeOf(d, &d.LuminanceShadingLimit).hi, 100);
  EXPECT_EQ(TestParamRangeOf(d, &d.Color_Height).hi, 80);
  EXPECT_FALSE(TestParamRangeOf(d, &d.pod.POD_Thres).checked);
}

// The byte keys (expected chroma pairs and grey levels) of a small file, one case at a
// time: a value outside 0..255 gets its red line naming the key, stops the colour or
// grey-scale test with a line naming the key (and no other test), and is written back as
// the file had it; the ends of the range are taken.
TEST_F(TestParamFileTest, ByteKeysOutsideAByteAreRefusedAndStopTheirTest) {
  struct Case {
    const char* file;
    int item;            // the test the key belongs to
    const char* refusal;  // the line naming the key; empty when the values are taken
    const char* section;
    const char* key;
    int stored;
  } cases[] = {
      {"[_Color]\r\nC0.CbStd=300\r\n", 2, "\"C0.CbStd\" [_Color] 300 is outside 0..255", "_Color", "C0.CbStd", 300},
      {"[_Color]\r\nC5.CrStd=-1\r\n", 2, "\"C5.CrStd\" [_Color] -1 is outside 0..255", "_Color", "C5.CrStd", -1},
      {"[_Color]\r\nC3.CrStd=256\r\n", 2, "\"C3.CrStd\" [_Color] 256 is outside 0..255", "_Color", "C3.CrStd", 256},
      {"[_GrayScale]\r\nG0lux=256\r\n", 3, "\"G0lux\" [_GrayScale] 256 is outside 0..255", "_GrayScale", "G0lux",
       256},
      {"[_GrayScale]\r\nG5lux=-2147483648\r\n", 3, "\"G5lux\" [_GrayScale] -2147483648 is outside 0..255",
       "_GrayScale", "G5lux", INT_MIN},
      {"[_Color]\r\nC1.CbStd=0\r\nC1.CrStd=255\r\n", 2, "", "_Color", "C1.CrStd", 255},
      {"[_GrayScale]\r\nG2lux=255\r\nG3lux=0\r\n", 3, "", "_GrayScale", "G3lux", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = File("bytes.ini");
    WriteAll(path, c.file);
    CcmTestParams p;
    const TestParamResult r = LoadTestParameters(path, p);
    ASSERT_TRUE(r.ok) << r.message;
    const std::string refusal = c.refusal;
    if (refusal.empty()) {
      EXPECT_TRUE(r.refused.empty());
    } else {
      ASSERT_EQ(r.refused.size(), 1u);
      EXPECT_EQ(r.refused[0], "Test parameter " + refusal + ": refused, the " +
                                  (c.item == 2 ? "colour" : "grey-scale") + " test is not run");
    }
    for (int item = 1; item <= 10; ++item)
      EXPECT_EQ(TestParamRangeRefusal(item, p), item == c.item && !refusal.empty() ? refusal + ": the test is not run" : "")
          << "item " << item;
    ASSERT_TRUE(SaveTestParameters(path, p, "SIM4208").ok);
    EXPECT_EQ(platform::ReadIniInt(path, c.section, c.key, -12345), c.stored);
  }
}

// A value outside its key's range refuses exactly what reads the key: which tests read
// which key, one case a key kind, each from a small file. The load names the key with the
// value and the range in the same units; the refusal of each reader names the key.
TEST_F(TestParamFileTest, AValueOutsideItsRangeRefusesExactlyWhatReadsIt) {
  constexpr int kDetect = kChartDetection;
  struct Case {
    const char* section;
    const char* lines;   // the key (and what it needs beside it)
    const char* key;
    const char* shown;   // the load's line: value and range; empty when the value is taken
    std::vector<int> readers;
  } cases[] = {
      // MTF: every block is measured, an enabled block's limits judge; the difference is
      // edited and stored only; the search area is the chart detection's.
      {"_MTF", "MTF Difference=101", "MTF Difference", "101 is outside 0..100", {}},
      {"_MTF", "B0.x=101", "B0.x", "101 is outside 0..100", {1}},
      {"_MTF", "B12.y=-1", "B12.y", "-1 is outside 0..100", {1}},
      {"_MTF", "B7.limit=1013", "B7.limit", "101.3 is outside 0..100", {1}},
      {"_MTF", "B12.limit2=-15", "B12.limit2", "-1.5 is outside 0..100", {}},
      {"_MTF", "B12.enable=1\r\nB12.limit2=-15", "B12.limit2", "-1.5 is outside 0..100", {1}},
      {"_MTF", "B0.limit=1009", "B0.limit", "", {}},  // 100.9: the whole part is in range
      {"_MTF", "Position X=101", "Position X", "101 is outside 0..100", {kDetect}},
      {"_MTF", "Position Height=100", "Position Height", "100 is outside 0..99", {kDetect}},
      // Region A is the blemish and the dead/wound tests'; depth and size the blemish test's.
      {"_Blemish", "WOI Block A height=101", "WOI Block A height", "101 is outside 0..100", {7, 8}},
      {"_Blemish", "Block A Black Blemish Depth=0", "Block A Black Blemish Depth", "0 is outside 1..90", {7}},
      {"_Blemish", "Block B Black Blemish Size=11", "Block B Black Blemish Size", "11 is outside 1..10", {7}},
      {"_Shading", "B4.x=101", "B4.x", "101 is outside 0..100", {5}},
      {"_Shading", "WOI width=0", "WOI width", "0 is outside 1..100", {5}},
      {"_Shading", "Four corner Luminance difference limit=256", "Four corner Luminance difference limit",
       "256 is outside 0..255", {5}},
      {"_AEAWB", "AE High Limit=300", "AE High Limit", "300 is outside 0..255", {6}},
      {"_AEAWB", "AWB Limit=101", "AWB Limit", "101 is outside 0..100", {6}},
      {"_Color", "C3.y=101", "C3.y", "101 is outside 0..100", {2}},
      {"_Color", "C1.CrStd=256", "C1.CrStd", "256 is outside 0..255", {2}},
      {"_Color", "Color.Width=3", "Color.Width", "3 is outside 4..100", {2}},
      {"_Color", "Color.Offset=-1", "Color.Offset", "-1 is outside 0..255", {2}},
      // The SNR test measures the grey patches (places and size), not their levels.
      {"_GrayScale", "G0.x=101", "G0.x", "101 is outside 0..100", {3, 4}},
      {"_GrayScale", "G5.y=-1", "G5.y", "-1 is outside 0..100", {3, 4}},
      {"_GrayScale", "GrayScale.Width=3", "GrayScale.Width", "3 is outside 4..100", {3, 4}},
      {"_GrayScale", "GrayScale.Height=81", "GrayScale.Height", "81 is outside 4..80", {3, 4}},
      {"_GrayScale", "G2lux=300", "G2lux", "300 is outside 0..255", {3}},
      {"_GrayScale", "CGrayScale.Offset=0", "CGrayScale.Offset", "0 is outside 1..255", {3}},
      {"_SNR", "SNR.Limit=1001", "SNR.Limit", "1001 is outside 1..1000", {4}},
      // The dead/wound sizes are edited and stored only.
      {"_DEAD", "DeadA_Size=0", "DeadA_Size", "0 is outside 1..20", {}},
      {"_DEAD", "WoundB_Size=21", "WoundB_Size", "21 is outside 1..20", {}},
      {"_DEAD", "DeadA_Std=-1", "DeadA_Std", "-1 is outside 0..250", {8}},
      {"_DEAD", "WoundB_Count=1001", "WoundB_Count", "1001 is outside 1..1000", {8}},
      // A POG class reads its settings while it is searched; a window of 0 is measured.
      {"SIR_POG", "POG_iZoomRate=0", "POG_iZoomRate", "0 is outside 1..2147483647", {9}},
      {"SIR_POG", "POG_bTestEn=0\r\nPOG_iZoomRate=0", "POG_iZoomRate", "0 is outside 1..2147483647", {}},
      {"MIR_POG", "POG_iSizeA=-1", "POG_iSizeA", "-1 is outside 0..2147483647", {9}},
      {"BIR_POG", "POG_iSizeB=0", "POG_iSizeB", "0 is outside 1..2147483647", {9}},
      {"SIR_POG", "POG_iSizeA=0", "POG_iSizeA", "", {}},
      {"_POD", "POD_iSizeA=-1", "POD_iSizeA", "-1 is outside 0..2147483647", {10}},
      {"_POD", "POD_iSizeB=0", "POD_iSizeB", "0 is outside 1..2147483647", {10}},
      {"_POD", "POD_iSizeA=0", "POD_iSizeA", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.section << "] " << c.lines);
    const std::string path = File("one.ini");
    WriteAll(path, std::string("[") + c.section + "]\r\n" + c.lines + "\r\n");
    CcmTestParams p;
    const TestParamResult r = LoadTestParameters(path, p);
    ASSERT_TRUE(r.ok) << r.message;
    const std::string named = std::string("\"") + c.key + "\" [" + c.section + "] ";
    if (*c.shown) {
      ASSERT_EQ(r.refused.size(), 1u);
      EXPECT_EQ(r.refused[0].rfind("Test parameter " + named + c.shown + ": ", 0), 0u) << r.refused[0];
    } else {
      EXPECT_TRUE(r.refused.empty()) << r.refused[0];
    }
    for (int item = kDetect; item <= 10; ++item) {
      const bool reads = std::find(c.readers.begin(), c.readers.end(), item) != c.readers.end();
      const std::string refusal = TestParamRangeRefusal(item, p);
      EXPECT_EQ(!refusal.empty(), reads) << "item " << item << ": " << refusal;
      if (reads) {
        EXPECT_EQ(refusal.rfind(named + c.shown + ": ", 0), 0u) << refusal;
      }
    }
  }
  // The load line says what is not run, in the same words.
  const std::string path = File("two.ini");
  WriteAll(path, "[_GrayScale]\r\nGrayScale.Width=3\r\n[_MTF]\r\nMTF Difference=101\r\nPosition Y=-1\r\n");
  CcmTestParams p;
  const TestParamResult r = LoadTestParameters(path, p);
  ASSERT_EQ(r.refused.size(), 3u);
  EXPECT_EQ(r.refused[0], "Test parameter \"MTF Difference\" [_MTF] 101 is outside 0..100: kept, no test reads it");
  EXPECT_EQ(r.refused[1],
            "Test parameter \"Position Y\" [_MTF] -1 is outside 0..100: refused, the chart detection is not run");
  EXPECT_EQ(r.refused[2], "Test parameter \"GrayScale.Width\" [_GrayScale] 3 is outside 4..100: refused, the "
                          "grey-scale and SNR tests are not run");
  EXPECT_EQ(TestParamRangeRefusal(kChartDetection, p),
            "\"Position Y\" [_MTF] -1 is outside 0..100: the chart detection is not run");
}

TEST(TestIniPath, EndingAndFileName) {
  struct Case {
    const char* in;
    const char* out;
    const char* name;
  } cases[] = {
      {"D:\\Tests\\Line1.INI", "D:\\Tests\\Line1.ini", "Line1.ini"},  // only the ending's case changes
      {"d:\\tests\\main", "d:\\tests\\main.ini", "main.ini"},
      {"d:\\tests\\main.ini", "d:\\tests\\main.ini", "main.ini"},
      {"d:\\tests\\report.txt", "d:\\tests\\report.txt.ini", "report.txt.ini"},
      {"d:\\a\\x.ini.ini", "d:\\a\\x.ini.ini", "x.ini.ini"},
      {"line1.ini", "line1.ini", "line1.ini"},
      {"/home/bench/Tests/Line2.Ini", "/home/bench/Tests/Line2.ini", "Line2.ini"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeTestIniPath(c.in), c.out) << c.in;
    EXPECT_EQ(TestIniFileName(NormalizeTestIniPath(c.in)), c.name) << c.in;
  }
}

}  // namespace
