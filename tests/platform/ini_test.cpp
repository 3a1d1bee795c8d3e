/*
 * Tests the ini reader and writer on real files in a fresh temporary folder: a test puts exact
 * bytes on disk, calls the platform functions, and compares the file's bytes or the values read
 * back. Reads are checked through a table of lookups run once with CRLF and once with LF line
 * breaks, plus buffer cutting, missing files, the byte order mark and a table of number parses.
 * Writes are checked as exact before/after byte strings, then for refused input, file creation and
 * modes, symbolic links and two threads writing while a third reads. After each write, the folder
 * listing checks that nothing but the ini file is left.
 */
#include "platform/ini.h"
#include "tests/common/test_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

class IniTest : public ::testing::Test {
 protected:
  // An empty path means the temporary folder could not be made; the fatal assertion stops the test
  // before any file is touched, so dir_ and path_ are only set for a usable folder.
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    dir_ = tmp_.path();
    path_ = tmp_ / "test.ini";
  }

  // Put and Get let a test state a whole file as one string and compare the file after writes byte
  // for byte, line breaks included.
  void Put(const std::string& bytes) const { testfiles::WriteAll(path_, bytes); }
  std::string Get() const { return Slurp(path_); }
  static std::string Slurp(const std::string& path) { return testfiles::ReadAll(path); }
  // The names are sorted, so comparing with a one-name vector proves that no lock or temporary
  // file stayed beside the ini file.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testfiles::TempDir tmp_{"ostrevo_ini"};

  std::string dir_;
  std::string path_;
};

// ---------------------------------------------------------------- reading

const char kReadFixture[] =
    "key0=before any section\r\n"
    "[Normal]\r\n"
    "MTF_EN=1\r\n"
    "  AF  Stop time  =  30  \r\n"
    "Name = \"quoted value\"\r\n"
    "Inner=\"a \"b\" c\"\r\n"
    "Empty=\r\n"
    "Quotes=\"\"\r\n"
    "OneQuote=\"abc\r\n"
    "Comment=value ; not a comment\r\n"
    "Eq=a=b\r\n"
    "Spaces=\t x y \v\f\r\n"
    "0x30,0x5678,\r\n"
    "Hex=0x6c\r\n"
    "Float=24.000000\r\n"
    "Neg=-1\r\n"
    "Word=abc\r\n"
    "MTF_EN=2\r\n"
    "[Save 0:BMP 1:JPG 2:raw8 3:P10 4:P12 5:P14 6:raw16]\r\n"
    "Format=2\r\n"
    "  [ Padded ]  \r\n"
    "k=v\r\n"
    "[NORMAL]\r\n"
    "Second=x\r\n"
    "[broken\r\n"
    "k=b\r\n"
    "[a]b]\r\n"
    "k=ab";  // no final line break

// Each row is looked up twice. The two defaults differ from anything in the fixture, so a row can
// tell a default from a parsed value: "Word" gives 0 (text that is not a number), while "Empty"
// gives -7 (the default).
struct ReadCase {
  const char* section;
  const char* key;
  const char* text;  // ReadIniString with the default "DEF"
  int number;        // ReadIniInt with the default -7
};

const ReadCase kReadCases[] = {
    {"NORMAL", "mtf_en", "1", 1},                // names fold case; the first line of a key wins
    {" normal ", "  MTF_EN ", "1", 1},           // the caller's names are trimmed too
    {"Normal", "AF  Stop time", "30", 30},       // inner blanks belong to the key
    {"Normal", "AF Stop time", "DEF", -7},       // ... so one blank is another key
    {"Normal", "Name", "quoted value", 0},       // one pair of quotes is stripped
    {"Normal", "Inner", "a \"b\" c", 0},         // inner quotes stay
    {"Normal", "OneQuote", "\"abc", 0},          // an unpaired quote stays
    {"Normal", "Empty", "", -7},                 // present but empty: no number, the default
    {"Normal", "Quotes", "", -7},
    {"Normal", "Comment", "value ; not a comment", 0},
    {"Normal", "Eq", "a=b", 0},                  // split at the first '='
    {"Normal", "Spaces", "x y", 0},              // blank, TAB, VT, FF trimmed
    {"Normal", "Hex", "0x6c", 108},
    {"Normal", "Float", "24.000000", 24},
    {"Normal", "Neg", "-1", -1},
    {"Normal", "Word", "abc", 0},                // not a number: 0
    {"Normal", "Second", "DEF", -7},             // only the first section of a name is read
    {"Normal", "key0", "DEF", -7},               // keys before any header belong to none
    {"Normal", "0x30,0x5678,", "DEF", -7},       // register lines are not keys
    {"save 0:bmp 1:jpg 2:raw8 3:p10 4:p12 5:p14 6:raw16", "FORMAT", "2", 2},
    {"Padded", "K", "v", 0},
    {"broken", "k", "b", 0},                     // a header without ']' runs to the line end
    {"a]b", "k", "ab", 0},                       // the name runs to the last ']'
    {"Missing", "k", "DEF", -7},
    {"Normal", "Missing", "DEF", -7},
};

// The parameter picks the fixture's line breaks: true keeps CRLF, false strips every CR.
class IniReadTest : public IniTest, public ::testing::WithParamInterface<bool> {};

TEST_P(IniReadTest, TableOfLookups) {
  std::string bytes = kReadFixture;
  // Every CR in the fixture is the first half of a CRLF pair, so dropping all of them gives the
  // same file with LF breaks and no other change.
  if (!GetParam()) {  // the same file with LF line breaks
    std::string lf;
    for (char c : bytes) {
      if (c != '\r') lf.push_back(c);
    }
    bytes = lf;
  }
  Put(bytes);
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(std::string("[") + c.section + "] " + c.key);
    EXPECT_EQ(platform::ReadIniString(path_, c.section, c.key, "DEF"), c.text);
    EXPECT_EQ(platform::ReadIniInt(path_, c.section, c.key, -7), c.number);
  }
  // Names come in file order and as written, trimmed of the padding around "[ Padded ]". Both
  // "Normal" and "NORMAL" are listed, and the line before the first header makes no section.
  EXPECT_EQ(platform::ReadIniSectionNames(path_),
            (std::vector<std::string>{"Normal", "Save 0:BMP 1:JPG 2:raw8 3:P10 4:P12 5:P14 6:raw16", "Padded",
                                      "NORMAL", "broken", "a]b"}));
  EXPECT_EQ(platform::ReadIniKeys(path_, "save 0:BMP 1:JPG 2:raw8 3:P10 4:P12 5:P14 6:raw16"),
            std::vector<std::string>{"Format"});
  // The first [Normal] holds 15 key lines: 14 distinct keys plus the second MTF_EN line. A
  // duplicate line counts, while the register line "0x30,0x5678," does not.
  EXPECT_EQ(platform::ReadIniKeys(path_, "NORMAL").size(), 15u);  // the first [Normal], key lines only
  // The Windows NULL forms: names each followed by '\0', cut to the buffer.
  EXPECT_EQ(platform::ReadIniString(path_, "Padded", "", "DEF"), std::string("k\0", 2));
  // With a buffer of 10 the result is 9 bytes: "Normal\0" is 7, and "Sa" fills 2 more, leaving one
  // place, as the string reads in the next test also show.
  EXPECT_EQ(platform::ReadIniString(path_, "", "", "DEF", 10), std::string("Normal\0Sa", 9));
}

INSTANTIATE_TEST_SUITE_P(LineBreaks, IniReadTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "CRLF" : "LF"; });

// A result holds at most size minus one characters: size 5 gives "abcd", and sizes 1 and 0 give
// nothing. A 300-character value read with the default size comes back as 259 characters.
TEST_F(IniTest, StringReadsAreCutToTheBufferSize) {
  Put("[S]\r\nk=abcdefgh\r\n");
  EXPECT_EQ(platform::ReadIniString(path_, "S", "k", "", 5), "abcd");
  EXPECT_EQ(platform::ReadIniString(path_, "S", "k", "", 1), "");
  EXPECT_EQ(platform::ReadIniString(path_, "S", "k", "", 0), "");
  EXPECT_EQ(platform::ReadIniString(path_, "S", "none", "0123456789", 4), "012");  // the default too
  std::string longValue(300, 'x');
  Put("[S]\r\nk=" + longValue + "\r\n");
  EXPECT_EQ(platform::ReadIniString(path_, "S", "k", ""), std::string(259, 'x'));
}

TEST_F(IniTest, MissingFileOrUnreadablePathGivesDefaults) {
  EXPECT_EQ(platform::ReadIniString(path_, "S", "k", "d"), "d");
  EXPECT_EQ(platform::ReadIniInt(path_, "S", "k", 42), 42);
  EXPECT_TRUE(platform::ReadIniSectionNames(path_).empty());
  EXPECT_TRUE(platform::ReadIniKeys(path_, "S").empty());
  // A folder at the path reads like a missing file and yields the caller's default.
  EXPECT_EQ(platform::ReadIniInt(dir_, "S", "k", 5), 5);  // a folder is no ini file
}

// The byte order mark is skipped when sections are matched, and a rewrite puts it back in front of
// the changed text.
TEST_F(IniTest, ByteOrderMarkIsSkippedAndKept) {
  Put("\xEF\xBB\xBF[S]\r\nk=1\r\n");
  EXPECT_EQ(platform::ReadIniInt(path_, "S", "k", 0), 1);
  ASSERT_TRUE(platform::WriteIniString(path_, "S", "k", "2"));
  EXPECT_EQ(Get(), "\xEF\xBB\xBF[S]\r\nk=2\r\n");
}

// The parser takes the leading number and ignores what follows: "12abc" is 12 and "24.000000" is
// 24. A "0x" prefix means hex, but a leading zero does not mean octal ("010" is 10). Values beyond
// 32 bits come back as their low 32 bits, so "4294967295" is -1. The flag is false only when no
// digit follows the optional sign and blanks.
TEST(IniParseInt, Table) {
  struct Case {
    const char* text;
    int value;
    bool ok;
  } cases[] = {
      {"24.000000", 24, true}, {"0x6c", 108, true},   {"0X1F", 31, true},     {"  12", 12, true},
      {"-5", -5, true},        {"+7", 7, true},       {"-0x10", -16, true},   {"010", 10, true},
      {"0x", 0, true},         {"0xg", 0, true},      {"12abc", 12, true},    {"4294967295", -1, true},
      {"2147483648", INT32_MIN, true},                {"0xffffffff", -1, true}, {"0x1ffffffff", -1, true},
      {"abc", 0, false},       {"", 0, false},        {"-", 0, false},        {"- 5", 0, false},
  };
  for (const Case& c : cases) {
    // The flag starts as the opposite of the expected result, so each case proves that the parser
    // sets it, whichever way.
    bool ok = !c.ok;
    EXPECT_EQ(platform::ParseIniInt(c.text, &ok), c.value) << '"' << c.text << '"';
    EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
  }
}

// ---------------------------------------------------------------- writing

TEST_F(IniTest, WritesKeepEveryOtherByte) {
  // Comments, blank lines, register lines and odd spacing all have to survive the writes below
  // untouched.
  const std::string before =
      "; Ostrevo settings, edited by hand\r\n"
      "\r\n"
      "[Sensor]\r\n"
      "name = SIM4208\r\n"
      "  width=4208\r\n"
      "; end of the sensor keys\r\n"
      "\r\n"
      "[ParaList]\r\n"
      "0x0100,0x00,\r\n"
      "0x30,0x5678,\r\n"
      "[AF]\r\n"
      "AF  Stop time = 30\r\n"
      "Mode=\"fast\"\t; keep\r\n"
      "\r\n";
  Put(before);
  ASSERT_TRUE(platform::WriteIniString(path_, "sensor", "WIDTH", "4000"));    // replace in place
  ASSERT_TRUE(platform::WriteIniString(path_, "Sensor", "height", "3120"));   // new key, existing section
  ASSERT_TRUE(platform::WriteIniString(path_, "PARALIST", "count", "2"));     // section without key lines
  ASSERT_TRUE(platform::WriteIniString(path_, "af", "af  stop TIME", "45"));  // inner blanks, case
  ASSERT_TRUE(platform::WriteIniString(path_, "Save 0:BMP 1:JPG", "Format", "1"));  // new section
  // A replaced line is rewritten as key=value and loses its own spacing, while an existing key
  // keeps the file's spelling of its name. A new key goes after the section's last key line, so
  // before the trailing comment, or right after the header when there are only register lines. A
  // new section is appended at the end.
  const std::string after =
      "; Ostrevo settings, edited by hand\r\n"
      "\r\n"
      "[Sensor]\r\n"
      "name = SIM4208\r\n"
      "width=4000\r\n"
      "height=3120\r\n"
      "; end of the sensor keys\r\n"
      "\r\n"
      "[ParaList]\r\n"
      "count=2\r\n"
      "0x0100,0x00,\r\n"
      "0x30,0x5678,\r\n"
      "[AF]\r\n"
      "AF  Stop time=45\r\n"
      "Mode=\"fast\"\t; keep\r\n"
      "\r\n"
      "[Save 0:BMP 1:JPG]\r\n"
      "Format=1\r\n";
  EXPECT_EQ(Get(), after);
  // Writing a value that is already there changes nothing.
  ASSERT_TRUE(platform::WriteIniString(path_, "AF", "AF  Stop time", "45"));
  EXPECT_EQ(Get(), after);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"test.ini"});  // no temporary file left
}

// One call to WriteIniString, so the two null forms cover deleting through the same function.
struct Op {
  const char* section;
  const char* key;    // nullptr: delete the section
  const char* value;  // nullptr: delete the key
};

struct WriteCase {
  const char* name;
  const char* before;  // nullptr: no file
  std::vector<Op> ops;
  const char* after;   // nullptr: still no file
};

// Newly written lines and the headers of new sections always end in CRLF, even in an LF file. A
// key that is only replaced keeps its line's break, or its lack of one.
const WriteCase kWriteCases[] = {
    {"LfFileKeepsItsLineBreaks", "[A]\nx=1\n; c\n", {{"A", "x", "2"}, {"A", "y", "3"}, {"B", "z", "4"}},
     "[A]\nx=2\ny=3\r\n; c\n[B]\r\nz=4\r\n"},
    {"NoFinalLineBreakAfterKey", "[A]\r\nx=1", {{"A", "y", "2"}, {"B", "z", "3"}},
     "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n"},
    {"NoFinalLineBreakAfterComment", "[A]\r\n; c", {{"A", "y", "2"}, {"B", "z", "3"}},
     "[A]\r\ny=2\r\n; c\r\n[B]\r\nz=3\r\n"},
    {"NoFinalLineBreakAfterHeader", "[A]", {{"a", "k", "v"}}, "[A]\r\nk=v\r\n"},
    // A lone CR ends the last line: the new line must not be joined to it.
    {"LoneCrAfterLastKey", "[S]\r\nk=v\r", {{"S", "k2", "x"}}, "[S]\r\nk=v\r\nk2=x\r\n"},
    {"LoneCrBeforeNewSection", "[S]\r\nk=v\r", {{"T", "k", "x"}}, "[S]\r\nk=v\r\n[T]\r\nk=x\r\n"},
    {"ReplaceLastLineWithoutBreak", "[A]\r\nx=1", {{"A", "X", "22"}}, "[A]\r\nx=22"},
    {"NormalAndNORMALAreOneSection", "[Normal]\r\nQuick Preview Mode=255\r\n",
     {{"NORMAL", "Quick Preview Mode", "7"}, {"NORMAL", "MTF_EN", "1"}},
     "[Normal]\r\nQuick Preview Mode=7\r\nMTF_EN=1\r\n"},
    {"NewKeyGoesToTheFirstSectionOfItsName", "[A]\r\nx=1\r\n[B]\r\n[a]\r\ny=2\r\n", {{"A", "y", "3"}},
     "[A]\r\nx=1\r\ny=3\r\n[B]\r\n[a]\r\ny=2\r\n"},
    {"ValueIsWrittenUnchanged", "", {{"S", "k", " \"quoted\" ; text "}}, "[S]\r\nk= \"quoted\" ; text \r\n"},
    {"DeleteKeyRemovesEveryLineOfIt", "[A]\r\nx=1\r\n; c\r\nX = 2\r\ny=3\r\n[B]\r\nx=4\r\n", {{"a", "x", nullptr}},
     "[A]\r\n; c\r\ny=3\r\n[B]\r\nx=4\r\n"},
    {"DeleteSectionRemovesAllItsLines", "; top\r\n[A]\r\nx=1\r\n; c\r\n0x30,0x01,\r\n[B]\r\ny=2\r\n[a]\r\nz=3\r\n",
     {{"A", nullptr, nullptr}}, "; top\r\n[B]\r\ny=2\r\n"},
    {"DeleteMissingChangesNothing", "[A]\r\nx=1", {{"A", "nope", nullptr}, {"Nope", nullptr, nullptr}, {"Nope", "x", nullptr}},
     "[A]\r\nx=1"},
    {"DeleteOnMissingFileCreatesNothing", nullptr, {{"A", "x", nullptr}, {"A", nullptr, nullptr}}, nullptr},
    {"FirstWriteCreatesTheFile", nullptr, {{"S", "k", "v"}}, "[S]\r\nk=v\r\n"},
    {"EmptyFile", "", {{"S", "k", "v"}, {"T", "k", ""}}, "[S]\r\nk=v\r\n[T]\r\nk=\r\n"},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWriteTest : public IniTest, public ::testing::WithParamInterface<WriteCase> {};

// The ops run in order on one file, and each must report success, deletes of things that are not
// there included.
TEST_P(IniWriteTest, ProducesExactBytes) {
  const WriteCase& c = GetParam();
  if (c.before) Put(c.before);
  for (const Op& op : c.ops) EXPECT_TRUE(platform::WriteIniString(path_, op.section, op.key, op.value));
  if (c.after) {
    EXPECT_EQ(Get(), c.after);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"test.ini"});
  } else {
    EXPECT_FALSE(fs::exists(path_));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, IniWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniTest, RefusedWritesLeaveTheFileAlone) {
  const std::string before = "[S]\r\nk=1\r\n";
  Put(before);
  // Refused are a line break in any part, a '=' in the key, a key starting with '[' after
  // trimming, a blank key, and an empty or null section. A delete with a bad key is refused as
  // well.
  const Op refused[] = {
      {"S", "k", "1\r\n[Injected]"}, {"S", "k", "a\nb"},   {"S", "k\r", "1"},     {"S\n[T]", "k", "1"},
      {"S", "a=b", "1"},             {"S", "[T]", "1"},    {"S", " [T", "1"},     {"S", "", "1"},
      {"S", "  ", "1"},              {"", "k", "1"},       {nullptr, "k", "1"},   {"S", "x\ny", nullptr},
  };
  for (const Op& op : refused) {
    EXPECT_FALSE(platform::WriteIniString(path_, op.section, op.key, op.value))
        << (op.section ? op.section : "(null)") << " / " << (op.key ? op.key : "(null)");
  }
  EXPECT_EQ(Get(), before);
}

TEST_F(IniTest, CreatesTheFileButNotItsFolder) {
  // The write fails when the parent folder is missing, and no folder is made for it.
  const std::string nested = dir_ + "/missing/test.ini";
  EXPECT_FALSE(platform::WriteIniString(nested, "S", "k", "v"));
  EXPECT_FALSE(fs::exists(dir_ + "/missing"));

  // With umask 022 a new file comes out as 0644, so it is made from 0666 less the umask. The old
  // mask is restored before any assertion could end the test.
  mode_t mask = umask(022);
  ASSERT_TRUE(platform::WriteIniString(path_, "S", "k", "v"));
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(IniTest, RewriteKeepsModeAndRefusesReadOnlyFile) {
  Put("[S]\r\nk=1\r\n");
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  ASSERT_TRUE(platform::WriteIniString(path_, "S", "k", "2"));
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Refusing a read-only file holds even when permissions would not stop the process.
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  EXPECT_FALSE(platform::WriteIniString(path_, "S", "k", "3"));  // even for root
  EXPECT_EQ(platform::ReadIniInt(path_, "S", "k", 0), 2);
}

TEST_F(IniTest, WritesThroughSymbolicLink) {
  const std::string real = dir_ + "/real.ini";
  // The link stays a link and only its target's bytes change, so the write goes through to the
  // file the link points at.
  std::ofstream(real, std::ios::binary) << "[S]\r\nk=1\r\n";
  fs::create_symlink(real, path_);
  ASSERT_TRUE(platform::WriteIniString(path_, "S", "k", "2"));
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(Slurp(real), "[S]\r\nk=2\r\n");
}

// Two writers on different keys: every key survives (no lost read-modify-write) and a
// reader outside the lock never sees a partial file.
TEST_F(IniTest, ConcurrentWritersLoseNothing) {
  constexpr int kWrites = 1000;
  std::atomic<int> running{2};
  std::atomic<int> failures{0};
  // Each thread writes distinct keys, so any key missing afterwards was lost by two
  // read-modify-write passes overlapping.
  auto writer = [&](int id) {
    for (int i = 0; i < kWrites; ++i) {
      std::string key = "t";
      key.append(std::to_string(id)).append("_").append(std::to_string(i));
      if (!platform::WriteIniString(path_, "T", key.c_str(), std::to_string(i).c_str())) ++failures;
    }
    --running;
  };
  // A whole file has "[T]" first and then key=value lines with a value, each ending in CRLF.
  // Comparing the bytes consumed with the total catches a last line cut off before its '\n'.
  auto wellFormed = [](const std::string& bytes) {
    // Reading a file that does not exist yet gives empty bytes, which are accepted here.
    if (bytes.empty()) return true;  // not created yet
    std::istringstream in(bytes);
    std::string line;
    bool first = true;
    size_t consumed = 0;
    while (std::getline(in, line)) {
      consumed += line.size() + 1;
      if (line.empty() || line.back() != '\r') return false;
      line.pop_back();
      if (first) {
        if (line != "[T]") return false;
        first = false;
        continue;
      }
      size_t eq = line.find('=');
      if (line.size() < 4 || line[0] != 't' || eq == std::string::npos || eq + 1 == line.size()) return false;
    }
    return consumed == bytes.size();
  };
  // The reader keeps reading until both writers have counted down, and every torn file it sees is
  // counted as a failure.
  std::thread reader([&] {
    while (running.load() > 0) {
      if (!wellFormed(Slurp(path_))) ++failures;
    }
  });
  std::thread a(writer, 0), b(writer, 1);
  a.join();
  b.join();
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  ASSERT_TRUE(wellFormed(Get()));
  std::vector<std::string> keys = platform::ReadIniKeys(path_, "T");
  EXPECT_EQ(keys.size(), 2u * kWrites);
  // Equal sizes of the list and the set prove that no key appears twice.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 2u * kWrites);
  EXPECT_EQ(platform::ReadIniInt(path_, "T", "t0_999", -1), 999);
  EXPECT_EQ(platform::ReadIniInt(path_, "T", "t1_999", -1), 999);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"test.ini"});
}

}  // namespace
