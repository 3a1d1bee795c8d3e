/*
 * Exercises the settings-file readers and writers inside a temporary program folder, where the
 * current file defaults to vgset.ini. The current file can be switched to another name or a raw
 * path and then reset, while a SettingsFile object built on a full path stays on that one file.
 * Readers return the caller's default for a missing file, section, key or empty value, compare
 * section and key names without regard to case, and create nothing. Writers emit CRLF-terminated
 * key=value lines under a bracketed section header.
 */
#include "app/config/settings_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "tests/common/test_files.h"

namespace {

namespace fs = std::filesystem;

// Runs each test with the program folder in a fresh temporary folder.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    // The current-file choice is shared state outside the fixture, so it is reset before and after
    // each test; otherwise a switch to base.ini would leak into later tests.
    ResetProfilePath();
  }
  void TearDown() override { ResetProfilePath(); }

  // Binary mode keeps the CRLF line endings of the test data byte for byte.
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(home_ + name, std::ios::binary) << bytes;
  }
  // Reads the whole file in binary so tests compare exact bytes; a missing file gives an empty
  // string.
  std::string Get(const std::string& name) const {
    std::ifstream in(home_ + name, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Declared first because members initialise in declaration order, and home_ and programFolder_
  // are both built from this path.
  testfiles::TempDir tmp_{"ostrevo_settings"};

  std::string home_ = tmp_.path() + "/";

  // Makes home_ the program folder for the fixture's lifetime; GetExeDir and GetProfilePath
  // resolve against it.
  testfiles::ScopedProgramFolder programFolder_{home_};
};

TEST_F(SettingsFileTest, ProgramFolderAndDefaultFile) {
  EXPECT_EQ(GetExeDir(), home_);
  EXPECT_EQ(GetModuleDir(), home_);
  EXPECT_EQ(GetModuleDirNoSlash(), home_.substr(0, home_.size() - 1));
  EXPECT_EQ(GetProfilePath(), home_ + "vgset.ini");
}

TEST_F(SettingsFileTest, MissingFileGivesEveryDefault) {
  int dest[4] = {-1, -1, -1, -1};
  EXPECT_EQ(GetProfileInt("NORMAL", "MTF_EN", 17), 17);
  EXPECT_EQ(GetProfileString("NORMAL", "Name", "dflt"), "dflt");
  EXPECT_EQ(GetProfileHex("NORMAL", "SlaveID", 0x6c), 0x6c);
  EXPECT_EQ(GetProfileList("NORMAL", "List", dest, 4), 0);
  EXPECT_EQ(dest[0], -1);
  EXPECT_FALSE(fs::exists(home_ + "vgset.ini"));  // reading creates nothing
}

// The readers over hand-written values: one row per value.
TEST_F(SettingsFileTest, ReaderTable) {
  // Blanks around values, CRLF endings and an upper-case section header also test trimming and
  // case-insensitive lookup.
  Put("vgset.ini",
      "[T]\r\n"
      "hex1= 0X1F \r\n"
      "hex2=zz\r\n"
      "hex3=ffffffff\r\n"
      "hex4=0x\r\n"
      "hex5=\r\n"
      "hex6=1fzz\r\n"
      "int1=0x6c\r\n"
      "int2=24.000000\r\n"
      "int3=-1\r\n"
      "int4=\r\n"
      "str1=  padded \t\r\n"
      "str2=\"  quoted pad  \"\r\n"
      "list1= 0x3500 , 0x3501 ,12,  0 \r\n"
      "list2=1,,2\r\n"
      "list3=\r\n"
      "list4=-5,7,abc,0X10,0xzz,9 apples\r\n"
      "list5=4,5,\r\n");
  struct HexCase {
    const char* key;
    int def;
    int expected;
  } hexCases[] = {
      {"hex1", 5, 31}, {"hex2", 5, 5}, {"hex3", 5, -1}, {"hex4", 5, 5},  // "0x" alone has no digit
      {"hex5", 5, 5},  {"hex6", 5, 0x1f}, {"missing", 5, 5},
  };
  // Section "t" finds "[T]". hex1 trims to "0X1F" and gives 31, hex6 reads only the leading "1f"
  // (31), and hex3's eight f digits come back as -1.
  for (const HexCase& c : hexCases) EXPECT_EQ(GetProfileHex("t", c.key, c.def), c.expected) << c.key;

  struct IntCase {
    const char* key;
    int expected;
  } intCases[] = {{"int1", 108}, {"int2", 24}, {"int3", -1}, {"int4", 99}, {"missing", 99}};
  // The integer reader accepts a 0x prefix (0x6c = 108) and keeps the whole part of "24.000000";
  // an empty value falls back to 99 just like a missing key.
  for (const IntCase& c : intCases) EXPECT_EQ(GetProfileInt("T", c.key, 99), c.expected) << c.key;

  EXPECT_EQ(GetProfileString("T", "str1", ""), "padded");
  EXPECT_EQ(GetProfileString("T", "str2", ""), "  quoted pad  ");  // blanks inside quotes are the value's
  EXPECT_EQ(GetProfileString("T", "STR2", "  quoted pad  "), "  quoted pad  ");  // stored, though equal to the default
  // The default itself comes back trimmed.
  EXPECT_EQ(GetProfileString("T", "missing", " dflt "), "dflt");

  struct ListCase {
    const char* key;
    int max;
    int count;
    std::vector<int> stored;  // the whole destination afterwards, preset to -1
  } listCases[] = {
      {"list1", 4, 4, {13568, 13569, 12, 0, -1}},
      {"list1", 2, 2, {13568, 13569, -1, -1, -1}},
      {"list2", 5, 1, {1, -1, -1, -1, -1}},   // stops at the empty field
      {"list3", 5, 0, {-1, -1, -1, -1, -1}},  // empty value
      {"missing", 5, 0, {-1, -1, -1, -1, -1}},
      {"list4", 5, 5, {-5, 7, 7, 16, 0}},     // "abc" keeps the 7; "0xzz" reads "%d" as 0
      {"list4", 0, 0, {-1, -1, -1, -1, -1}},
      {"list5", 5, 2, {4, 5, -1, -1, -1}},    // a trailing comma ends the list
  };
  for (const ListCase& c : listCases) {
    // Refilled with -1 for every case so that any write beyond the reported count shows up.
    std::vector<int> dest(5, -1);
    EXPECT_EQ(GetProfileList("T", c.key, dest.data(), c.max), c.count) << c.key << " max " << c.max;
    EXPECT_EQ(dest, c.stored) << c.key << " max " << c.max;
  }
  std::vector<int> six(6, -1);
  // With room for six, the sixth field "9 apples" is also stored.
  EXPECT_EQ(GetProfileList("T", "list4", six.data(), 6), 6);
  EXPECT_EQ(six[5], 9);  // "%d" stops at the first non-digit
  // A null destination stores nothing and reports zero although the key has values.
  EXPECT_EQ(GetProfileList("T", "list1", nullptr, 4), 0);
}

TEST_F(SettingsFileTest, WritersFormatAndReadBack) {
  EXPECT_NE(WriteProfileHex("NORMAL", "Mask", 255), 0);
  EXPECT_NE(WriteProfileHex("NORMAL", "All", -1), 0);
  EXPECT_NE(WriteProfileInt("NORMAL", "Last", -1), 0);
  EXPECT_NE(WriteProfileString("NORMAL", "Path", "/data/a b.ini"), 0);
  // Keys follow in call order; hex is lower case without a prefix, so -1 is written as its 32-bit
  // pattern ffffffff.
  EXPECT_EQ(Get("vgset.ini"), "[NORMAL]\r\nMask=ff\r\nAll=ffffffff\r\nLast=-1\r\nPath=/data/a b.ini\r\n");
  EXPECT_EQ(GetProfileHex("NORMAL", "Mask", 0), 255);
  EXPECT_EQ(GetProfileHex("NORMAL", "All", 0), -1);
  EXPECT_EQ(GetProfileInt("NORMAL", "Last", 0), -1);
  EXPECT_EQ(GetProfileString("normal", "path", ""), "/data/a b.ini");

  // A file name chosen in a dialog cannot smuggle in lines or sections.
  EXPECT_EQ(WriteProfileString("NORMAL", "Path", "x.ini\r\n[PASS]\r\nPassword=1"), 0);
  // The rejected write returns 0 and leaves the earlier value in place.
  EXPECT_EQ(GetProfileString("NORMAL", "Path", ""), "/data/a b.ini");
}

TEST_F(SettingsFileTest, LongStringIsCutTo259Characters) {
  const std::string value(300, 'v');
  EXPECT_NE(WriteProfileString("S", "Long", value), 0);
  EXPECT_EQ(GetProfileString("S", "Long", ""), value.substr(0, 259));
}

TEST_F(SettingsFileTest, NormalAndNORMALAreOneSection) {
  Put("vgset.ini", "[NORMAL]\r\nMTF_EN=1\r\n");
  // The key is written under "NORMAL" after "Normal" missed it, and it still joins the existing
  // section instead of opening a second one.
  if (GetProfileInt("Normal", "Quick Preview Mode", 255) == 255) WriteProfileInt("NORMAL", "Quick Preview Mode", 7);
  EXPECT_EQ(GetProfileInt("Normal", "Quick Preview Mode", 255), 7);
  EXPECT_NE(WriteProfileInt("Normal", "MTF_EN", 0), 0);
  // MTF_EN is rewritten where it stood and the new key is appended after it.
  EXPECT_EQ(Get("vgset.ini"), "[NORMAL]\r\nMTF_EN=0\r\nQuick Preview Mode=7\r\n");
}

TEST_F(SettingsFileTest, SwitchToBaseIniAndBack) {
  Put("vgset.ini", "[SetttingVideo]\r\nFps=1\r\n");
  SetProfileFile("base.ini");
  EXPECT_EQ(GetProfilePath(), home_ + "base.ini");
  EXPECT_EQ(GetProfileInt("SetttingVideo", "Fps", -1), -1);  // base.ini does not exist yet
  EXPECT_NE(WriteProfileInt("SetttingVideo", "Fps", 30), 0);
  EXPECT_EQ(GetProfileInt("SetttingVideo", "Fps", -1), 30);
  ResetProfilePath();
  EXPECT_EQ(GetProfilePath(), home_ + "vgset.ini");
  // After the reset, reads go back to vgset.ini, which the write to base.ini left untouched.
  EXPECT_EQ(GetProfileInt("SetttingVideo", "Fps", -1), 1);
  EXPECT_EQ(Get("base.ini"), "[SetttingVideo]\r\nFps=30\r\n");
  EXPECT_EQ(Get("vgset.ini"), "[SetttingVideo]\r\nFps=1\r\n");

  const std::string raw = home_ + "pins.ini";
  // The raw path is used as given, with no program-folder prefix.
  SetProfilePathRaw(raw);
  EXPECT_EQ(GetProfilePath(), raw);
  WriteProfileInt("PIN", "PIN00", 3);
  ResetProfilePath();
  EXPECT_EQ(SettingsFile(raw).GetInt("PIN", "PIN00", 20), 3);
}

// Code that addresses its file directly is not moved by another thread's switch of the
// current file, and the switch itself is safe against concurrent readers.
TEST_F(SettingsFileTest, ExplicitFileIgnoresSwitchesOfTheCurrentFile) {
  // Bound by full path, so the switcher thread's changes to the current file never redirect these
  // writes.
  SettingsFile vgset(home_ + "vgset.ini");
  std::atomic<bool> stop{false};
  std::thread switcher([&] {
    while (!stop.load()) {
      SetProfileFile("base.ini");
      ResetProfilePath();
    }
  });
  for (int i = 0; i < 200; ++i) {
    ASSERT_NE(vgset.WriteInt("AF", "Code", i), 0);
    std::string current = GetProfilePath();
    // Either name may be current at any moment; a reader must never see anything else.
    EXPECT_TRUE(current == home_ + "vgset.ini" || current == home_ + "base.ini") << current;
  }
  stop = true;
  switcher.join();
  EXPECT_EQ(vgset.GetInt("AF", "Code", -1), 199);
  // The switcher only changes the path and writes nothing, so base.ini never appears.
  EXPECT_FALSE(fs::exists(home_ + "base.ini"));
}

}  // namespace
