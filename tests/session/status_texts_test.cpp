// Status texts and the record file: output format, currents, light and pixel readout
// tables; the record file's name and line prefix from a fixed clock.
#include "app/session/status_texts.h"

#include <gtest/gtest.h>

#include "app/session/record_file.h"
#include "tests/common/test_files.h"

namespace {

// OutFormatText builds "<format>@<order>" from the type, order and kind. Types 12 and -1 fall back
// to the "0x06:raw10" prefix followed by the order text, and the kind picks that text ("RG_GB" for
// kind 0, "YUYY" for kind 2).
TEST(StatusTextsTest, OutFormatTable) {
  struct Case {
    int type, order, kind;
    const char* text;
  } cases[] = {
      {7, 2, 0, "RAW12@GB_RG"},  {0, 0, 0, "RAW10@RG_GB"},   {6, 3, 1, "RAW10@BG_GR"},
      {2, 2, 2, "YUV422_8@UYVY"}, {9, 1, 2, "YUV422_10@YVYU"}, {11, 1, 0, "RAW14@GR_BG"},
      {12, 0, 0, "0x06:raw10RG_GB"}, {-1, 0, 2, "0x06:raw10YUYY"},
  };
  // value_or("?") turns a missing text into a visible mismatch, and the type is streamed so the
  // failing case can be identified.
  for (const Case& c : cases) EXPECT_EQ(OutFormatText(c.type, c.order, c.kind).value_or("?"), c.text) << c.type;
  // An order outside 0-3 (4 or -1) yields no text at all.
  EXPECT_FALSE(OutFormatText(0, 4, 0).has_value());
  EXPECT_FALSE(OutFormatText(0, -1, 0).has_value());
}

TEST(StatusTextsTest, CurrentsAndLight) {
  struct Kit {
    int kit;
    bool currents;
    int railX;
  } kits[] = {{145, false, 4}, {146, true, 4}, {304, false, 4}, {563, false, 4},
              {680, true, 12}, {1168, true, 4}, {1169, true, 14}};
  for (const Kit& k : kits) {
    EXPECT_EQ(KitHasCurrents(k.kit), k.currents) << k.kit;
    EXPECT_EQ(CurrentRailX(k.kit), k.railX) << k.kit;
  }
  const int64_t sums[5] = {1234567, 20000, 0, 5, 10000000};
  // Stopped sums are shown divided by 10000 with one decimal, in the order Iav, Ido, Idv, Iaf,
  // Ivp2: 1234567 gives 123.5 and 10000000 gives 1000.0 uA.
  EXPECT_EQ(CurrentsTextStopped(sums), "Iav:123.5;Ido:2.0;Idv:0.0;Iaf:0.0;Ivp2:1000.0(uA)");
  const int readings[5] = {45200000, 1000000, 140000, 0, 2500000};
  // Running readings are divided by 1000000 and the fifth one leads: 2500000 gives 2.5 and
  // 45200000 gives 45.2 mA. Kit 1169 labels the lead Ivp2, while kit 680 labels it Ivp.
  EXPECT_EQ(CurrentsTextRunning(readings, 1169), "Ivp2:2.5:Iav:45.2;Ido:1.0;Idv:0.1;Iaf:0.0(mA)");
  EXPECT_EQ(CurrentsTextRunning(readings, 680), "Ivp:2.5:Iav:45.2;Ido:1.0;Idv:0.1;Iaf:0.0(mA)");

  // A reading of -1 gives an empty text whatever the flags.
  EXPECT_EQ(LightText(-1, 0x88), "");
  // With flag 0x20 only the light is shown, in mV, zero-padded to four digits.
  EXPECT_EQ(LightText(123, 0x20), "     (Light : 0123 mV)");
  // A proximity above 0x7FFF is a reading, not a failure.
  EXPECT_EQ(LightText((int64_t{0x8001} << 16) | 42, 0x88), "     (Proxmity : 32769; Light:0042)");
}

TEST(StatusTextsTest, PixelReadout) {
  EXPECT_EQ(ReadoutLuma(255, 255, 255), 255);
  const std::string title = "Ostrevo (SIM4208, OK:1, NG:0)";
  // The fourth RGBY value is the luma, zero-padded to three digits like the others. Mode 5 with
  // the play-mode flag set reads "9 Grids".
  EXPECT_EQ(PixelReadoutTitle(title, true, 255, 255, 255, true, 5, "").value(),
            "Ostrevo (SIM4208, OK:1, NG:0) Current Mouse Position:RGBY(255, 255, 255, 255); CurrentPlay Mode: 9 Grids");
  // Without the play-mode flag the suffix text is appended instead; the luma of 1, 2, 3 comes out
  // as 002.
  EXPECT_EQ(PixelReadoutTitle(title, true, 1, 2, 3, false, 5, " L").value(),
            "Ostrevo (SIM4208, OK:1, NG:0) Current Mouse Position:RGBY(001, 002, 003, 002) L");
  // Without a readout the title is cut at its first space and the light text is appended.
  EXPECT_EQ(PixelReadoutTitle(title, false, 0, 0, 0, true, 0, "     (Light : 0100 mV)").value(),
            "Ostrevo     (Light : 0100 mV)");
  // Without a readout or light text there is no title to set.
  EXPECT_FALSE(PixelReadoutTitle(title, false, 0, 0, 0, true, 0, "").has_value());
  EXPECT_STREQ(PlayModeName(3), "Play Mode: Center");
  EXPECT_STREQ(PlayModeName(7), "Play Mode: Full");
  // Modes without a name give an empty string.
  EXPECT_STREQ(PlayModeName(8), "");
}

TEST(RecordFileTest, NameAndLinePrefixFromFixedClock) {
  std::tm t{};
  // tm_mon counts from 0, so 2 is printed as 03.
  t.tm_mon = 2;  // March
  t.tm_mday = 3;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  // The name is month, day, hour, minute and second, each two digits: 03 03 09 05 07.
  EXPECT_EQ(RecordFileName(t), "0303090507.txt");
  EXPECT_EQ(RecordLinePrefix(t), "09:05:07  ");
  std::tm bad{};
  bad.tm_mon = bad.tm_mday = bad.tm_hour = bad.tm_min = bad.tm_sec = -1;
  // A month of -1 plus one prints as 00, while the other -1 fields print as "-1".
  EXPECT_EQ(RecordFileName(bad), "00-1-1-1-1.txt");

  testfiles::TempDir dir;
  const std::string path = dir / RecordFileName(t);
  ASSERT_TRUE(AppendRecordLine(path, t, "Video has been Opened..."));
  // An empty text writes a bare newline with no time prefix, as the expected file shows.
  ASSERT_TRUE(AppendRecordLine(path, t, ""));
  EXPECT_EQ(testfiles::ReadAll(path), "09:05:07  Video has been Opened...\n\n");
  // A path under a directory that does not exist cannot be opened, so the append reports false.
  EXPECT_FALSE(AppendRecordLine(dir / "missing/x.txt", t, "lost"));
}

}  // namespace
