// Test-data records: per test item and per chart class, at a fixed time, CR LF, appended.
#include "app/imagetest/test_data_file.h"

#include <gtest/gtest.h>

#include "app/session/app_text.h"
#include "tests/common/test_files.h"

namespace {

std::tm At(int h, int m, int s) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 5;
  t.tm_hour = h, t.tm_min = m, t.tm_sec = s;
  return t;
}

std::string Join(const std::vector<TestDataLine>& lines, bool echoedOnly = false) {
  std::string out;
  for (const auto& l : lines)
    if (!echoedOnly || l.echo) out += l.text + "|";
  return out;
}

const std::string kHeader =
    "|///////////////////////////////////////|Time:09:05:07, _T(|///////////////////////////////////////|";
const std::string kDash = "----------------------------------------|";

TEST(TestDataFile, SingleRecordsPerItem) {
  TestResults r;
  for (int i = 0; i < 20; ++i) r.str[i] = "v" + std::to_string(i);
  CcmTestParams p;
  for (auto& b : p.mtf) b.enable = 0;
  p.mtf[0].enable = p.mtf[3].enable = p.mtf[7].enable = 1;
  const std::tm t = At(9, 5, 7);
  struct Case {
    int item;
    std::string body;
  } cases[] = {
      {1, "MTF test record:|Block0:v0|Block3:v3|Block7:v7|"},
      {2, "Color test record:|v0|v1|v2|v3|v4|v5|"},
      {3, "GrayScale test record:|v0|v1|v2|v3|v4|v5|"},
      {4, "SNR test record:|v0|"},
      {5, "Shading test record:|Block0:v0|Block1:v1|Block2:v2|Block3:v3|Block4:v4|"},
      {6, "AE/AWB test record:|v0|v1|v2|"},
      {7, "Particle test record:|v0|v1|v2|v3|v4|v5|v6|v7|v8|v9|"},
      {8, "White Dead/Wound test record:|" + kDash + "v0|v1|v2|v3|"},
      {9, ""},
      {10, ""},
  };
  for (const Case& c : cases) {
    r.testedItem = static_cast<uint8_t>(c.item);
    const auto lines = FormatTestDataRecord(r, p, c.item, false, t);
    EXPECT_EQ(Join(lines), kHeader + c.body) << c.item;
    EXPECT_EQ(Join(lines, true), c.body) << c.item;  // the heading and data lines go to the pane
  }
  // A blemish run without spots: only the heading.
  TestResults none;
  none.testedItem = 7;
  EXPECT_EQ(Join(FormatTestDataRecord(none, p, 7, false, t)), kHeader + "Particle test record:|");
  // Colour lines are written even when empty.
  none.testedItem = 2;
  EXPECT_EQ(Join(FormatTestDataRecord(none, p, 2, false, t), true), "Color test record:|||||||");
}

TEST(TestDataFile, QuickRecordsPerChartClass) {
  TestResults r;
  for (int i = 20; i < 25; ++i) r.str[i] = "m" + std::to_string(i);
  r.str[40] = "c0";
  r.str[46] = "g0";
  r.str[47] = "g1";
  r.str[52] = "StdDev=3";
  r.str[60] = "s0";
  r.str[65] = "Y_avr:120";
  r.str[66] = "Cb_avr:128";
  r.str[67] = "Cr_avr:128";
  r.spotCount = 3;
  const std::tm t = At(9, 5, 7);
  const CcmTestParams p;
  r.testedItem = 1;
  EXPECT_EQ(Join(FormatTestDataRecord(r, p, 1, true, t)),
            kHeader + "MTF/Color/GrayScale/SNR test record:|" + kDash + "MTF Test Result:|m20|m21|m22|m23|m24|" + kDash +
                "Color Test Result:|c0|" + kDash + "GrayScale Test Result:|g0|g1|" + kDash + "SNR Test Result:|StdDev=3|");
  r.testedItem = 2;
  EXPECT_EQ(Join(FormatTestDataRecord(r, p, 2, true, t)),
            kHeader + "Particle/Shading/AEAWB test record:|" + kDash + "Particle Test Result:|m20|m21|m22|" + kDash +
                "Shading Test Result:|s0|" + kDash + "AEAWB Test Result:|Y_avr:120|Cb_avr:128|Cr_avr:128|");
  r.testedItem = 3;
  EXPECT_EQ(Join(FormatTestDataRecord(r, p, 3, true, t)),
            kHeader + "White Dead/Wound test record:|" + kDash + "m20|m21|m22|m23|");
  r.testedItem = 1;
  EXPECT_EQ(Join(FormatTestDataRecord(r, p, 1, true, t), true),
            "MTF/Color/GrayScale/SNR test record:|m20|m21|m22|m23|m24|c0|g0|g1|StdDev=3|");
}

// A test that was not run writes "NOT RUN: <why>" in place of its lines (which are empty or
// another test's), in single and quick records; the headings, dash lines and the other
// tests' lines stay where they were. The line goes to the pane too.
TEST(TestDataFile, ATestNotRunSaysSoAndWhyInPlaceOfItsLines) {
  const std::tm t = At(9, 5, 7);
  CcmTestParams p;
  for (auto& b : p.mtf) b.enable = 0;
  p.mtf[0].enable = 1;
  struct Case {
    int item;
    std::string body;
  } cases[] = {
      {1, "MTF test record:|NOT RUN: why1|"},
      {2, "Color test record:|NOT RUN: why2|"},
      {3, "GrayScale test record:|NOT RUN: why3|"},
      {4, "SNR test record:|NOT RUN: why4|"},
      {5, "Shading test record:|NOT RUN: why5|"},
      {6, "AE/AWB test record:|NOT RUN: why6|"},
      {7, "Particle test record:|NOT RUN: why7|"},
      {8, "White Dead/Wound test record:|" + kDash + "NOT RUN: why8|"},
      {9, "NOT RUN: why9|"},
      {10, "NOT RUN: why10|"},
  };
  for (const Case& c : cases) {
    TestResults r;
    for (int i = 0; i < 20; ++i) r.str[i] = "v" + std::to_string(i);  // another test's lines
    r.notRun = static_cast<uint16_t>(1u << c.item);
    r.notRunWhy[static_cast<size_t>(c.item)] = "why" + std::to_string(c.item);
    r.message = "the last reason";
    r.testedItem = static_cast<uint8_t>(c.item);
    const auto lines = FormatTestDataRecord(r, p, c.item, false, t);
    EXPECT_EQ(Join(lines), kHeader + c.body) << c.item;
    EXPECT_EQ(Join(lines, true), c.body) << c.item;
    // Another test's bit changes nothing here.
    r.notRun = static_cast<uint16_t>(1u << (c.item == 1 ? 2 : 1));
    EXPECT_EQ(Join(FormatTestDataRecord(r, p, c.item, false, t)).find("NOT RUN"), std::string::npos) << c.item;
  }

  // Quick: each test refused says its own reason in its own section.
  TestResults r;
  for (int i = 20; i < 40; ++i) r.str[i] = "x" + std::to_string(i);  // lines of another run
  r.str[40] = "c0";
  r.str[46] = "g0";
  r.str[60] = "s0";
  r.spotCount = 2;
  r.notRun = 1u << 1 | 1u << 4;
  r.notRunWhy[1] = "mtf why";
  r.notRunWhy[4] = "snr why";
  r.testedItem = 1;
  EXPECT_EQ(Join(FormatTestDataRecord(r, p, 1, true, t)),
            kHeader + "MTF/Color/GrayScale/SNR test record:|" + kDash + "MTF Test Result:|NOT RUN: mtf why|" + kDash +
                "Color Test Result:|c0|" + kDash + "GrayScale Test Result:|g0|" + kDash +
                "SNR Test Result:|NOT RUN: snr why|");
  r.notRun = 1u << 7;
  r.notRunWhy[7] = "blemish why";
  r.testedItem = 2;
  EXPECT_EQ(Join(FormatTestDataRecord(r, p, 2, true, t)),
            kHeader + "Particle/Shading/AEAWB test record:|" + kDash + "Particle Test Result:|NOT RUN: blemish why|" +
                kDash + "Shading Test Result:|s0|" + kDash + "AEAWB Test Result:|");
  r.notRun = 1u << 8;
  r.notRunWhy[8] = "dead why";
  r.testedItem = 3;
  EXPECT_EQ(Join(FormatTestDataRecord(r, p, 3, true, t), true), "White Dead/Wound test record:|NOT RUN: dead why|");
}

// Results of another item than the one saved (the operator chose a new item and saved
// before it ran) are not that item's: its record says NOT RUN and carries none of them.
// In quick mode the same holds for the chart class.
TEST(TestDataFile, ResultsOfAnotherItemAreNotSavedUnderThisOne) {
  const std::tm t = At(9, 5, 7);
  const CcmTestParams p;
  const std::string why = TxWith(TextId::kRecordNotRun, Tx(TextId::kRecordOtherRun)) + "|";
  TestResults r;
  for (int i = 0; i < 60; ++i) r.str[i] = "v" + std::to_string(i);
  r.testedItem = 1;  // the MTF run
  EXPECT_EQ(Join(FormatTestDataRecord(r, p, 4, false, t), true), "SNR test record:|" + why);
  EXPECT_EQ(Join(FormatTestDataRecord(r, p, 8, false, t), true), "White Dead/Wound test record:|" + kDash + why);
  r.testedItem = 0;  // nothing ran
  EXPECT_EQ(Join(FormatTestDataRecord(r, p, 2, false, t), true), "Color test record:|" + why);
  r.testedItem = 2;  // the white chart
  EXPECT_EQ(Join(FormatTestDataRecord(r, p, 3, true, t), true), "White Dead/Wound test record:|" + why);
  EXPECT_EQ(Join(FormatTestDataRecord(r, p, 1, true, t), true),
            "MTF/Color/GrayScale/SNR test record:|" + why + why + why + why);
}

TEST(TestDataFile, AppendsCrLfRecordsToTheDaysFile) {
  testfiles::TempDir tmp("ostrevo_testdata");
  const std::tm t = At(9, 5, 7);
  EXPECT_EQ(ProposedTestDataPath("/prog/", t), "/prog/TestData/Test20261205.txt");
  const std::string path = tmp / "Day.TXT";
  EXPECT_TRUE(IsTestDataName(path));
  EXPECT_TRUE(IsTestDataName("a.txt"));
  EXPECT_FALSE(IsTestDataName("a.ini"));
  EXPECT_FALSE(IsTestDataName("txt"));
  TestResults r;
  r.str[0] = "StdDev=4";
  r.testedItem = 4;
  const auto lines = FormatTestDataRecord(r, CcmTestParams{}, 4, false, t);
  std::string error;
  ASSERT_TRUE(AppendTestDataRecord(path, lines, &error)) << error;
  ASSERT_TRUE(AppendTestDataRecord(path, lines, &error)) << error;
  const std::string one =
      "\r\n///////////////////////////////////////\r\nTime:09:05:07, _T(\r\n///////////////////////////////////////\r\n"
      "SNR test record:\r\nStdDev=4\r\n";
  EXPECT_EQ(testfiles::ReadAll(path), one + one);
  EXPECT_FALSE(AppendTestDataRecord(tmp / "no/such/dir.txt", lines, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
