// Debug configuration, the log library binding, crash dumps and the small helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "driver/link/zqdbg.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

// parent/plugin/ with an ini file in each, under a fresh temporary folder.
class DbgFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X's in place and returns null on failure, so the template has to be
    // a writable array rather than a string literal.
    char tmpl[] = "/tmp/zqdbg_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    parent = root / "parent";
    plugin = parent / "plugin";
    // create_directories makes parent and plugin in one call. No ini file is written here: each
    // test writes the ones it needs.
    fs::create_directories(plugin);
  }
  void TearDown() override {
    // The debug state is process-wide. The log is released, and once the folder is gone the
    // configuration is reloaded with no file to find, so later tests start from the defaults.
    ReleaseDbgLog();
    fs::remove_all(root);
    LoadDbgConfigFromFolder(PluginFolder().c_str());  // defaults: no file any more
  }
  static void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
  // The loaders take the plugin folder with a trailing slash, and DbgChosenFolder answers in the
  // same form.
  std::string PluginFolder() const { return plugin.string() + "/"; }

  fs::path root, parent, plugin;
};

uint32_t Mask(int c) { return DbgHostMask(c); }

TEST_F(DbgFolders, DefaultsWithoutAnyFile) {
  LoadDbgConfigFromFolder(PluginFolder().c_str());
  // With no file anywhere, each category gets 0x40000007. The table below shows its bits: error is
  // 0x1, warn 0x2, info 0x4 and dump 0x40000000.
  for (int c = 0; c < ZQDBG_CATEGORY_COUNT; ++c) EXPECT_EQ(Mask(c), 0x40000007u) << c;
  EXPECT_FALSE(DbgRemoteEnabled());
  uint32_t dev[ZQDBG_CATEGORY_COUNT];
  DbgGetDeviceMasks(dev);
  for (uint32_t m : dev) EXPECT_EQ(m, 0u);
  // Even with no file, the chosen folder is the parent, not the plugin folder that was passed in.
  EXPECT_EQ(std::string(DbgChosenFolder()), parent.string() + "/");
}

struct MaskCase {
  const char* ini;  // the chosen file's text ([global] enable=1 is added)
  int category;
  uint32_t mask;
};

// PrintTo lets gtest name a failing parameter by its category and hex mask instead of dumping raw
// bytes.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << "category " << c.category << " mask " << std::hex << c.mask; }

class DbgMaskTest : public DbgFolders, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(DbgMaskTest, SectionsFeedMasks) {
  const MaskCase c = GetParam();
  // The enabling [global] header goes in front, so keys before the first section of c.ini fall
  // under [global] and reach more than one category, as the OS and 27 cases show.
  Write(plugin / "zqdbg.ini", std::string("[global]\r\nenable=1\r\n") + c.ini);
  LoadDbgConfigFromFolder(PluginFolder().c_str());
  EXPECT_EQ(Mask(c.category), c.mask) << c.ini;
}

// A [link] section changes LINK only: it loses info (0x40000003) while I2C keeps it. For GRAB,
// [grab] wins over an earlier [stream], and [stream] alone also reaches it (warn off gives
// 0x40000005). proc=1 with dump=0 gives 0x17. report adds 0x10000000. all=1 gives 0xFFFFFFFF,
// which a later error=0 does not lower. A [default] error=0 leaves category 27 at the default,
// while a global error=0 clears its 0x1.
INSTANTIATE_TEST_SUITE_P(
    Table, DbgMaskTest,
    ::testing::Values(MaskCase{"info=1\r\n[link]\r\ninfo=0\r\n", ZQDBG_LINK, 0x40000003u},
                      MaskCase{"info=1\r\n[link]\r\ninfo=0\r\n", ZQDBG_I2C, 0x40000007u},
                      MaskCase{"[stream]\r\nwarn=0\r\n[grab]\r\nwarn=1\r\n", ZQDBG_GRAB, 0x40000007u},
                      MaskCase{"[stream]\r\nwarn=0\r\n", ZQDBG_GRAB, 0x40000005u},
                      MaskCase{"proc=1\r\ndump=0\r\n", ZQDBG_OS, 0x17u},
                      MaskCase{"[api]\r\nreport=1\r\n", ZQDBG_API, 0x50000007u},
                      MaskCase{"all=1\r\n[link]\r\nerror=0\r\n", ZQDBG_LINK, 0xFFFFFFFFu},
                      MaskCase{"[default]\r\nerror=0\r\n", 27, 0x40000007u},
                      MaskCase{"error=0\r\n", 27, 0x40000006u}));

TEST_F(DbgFolders, ParentFileUnlessEnabled) {
  // The plugin's own file says enable=0, so its proc=1 is ignored and the parent's file is used
  // instead. LINK ends at the default minus error, 0x40000006, with no proc bit 0x10.
  Write(plugin / "zqdbg.ini", "[global]\r\nenable=0\r\nproc=1\r\n");
  Write(parent / "zqdbg.ini", "[global]\r\nerror=0\r\n");
  LoadDbgConfigFromFolder(PluginFolder().c_str());
  EXPECT_EQ(Mask(ZQDBG_LINK), 0x40000006u);
}

TEST_F(DbgFolders, DeviceMasksNeedRemote) {
  const std::string base = "[global]\r\nenable=1\r\n";
  // With remote=0 the device sections are not applied, and the device mask stays 0.
  Write(plugin / "zqdbg.ini", base + "remote=0\r\n[device_global]\r\nerror=1\r\n");
  LoadDbgConfigFromFolder(PluginFolder().c_str());
  uint32_t dev[ZQDBG_CATEGORY_COUNT];
  DbgGetDeviceMasks(dev);
  EXPECT_EQ(dev[ZQDBG_LINK], 0u);

  // Device masks start from 0 and take the same keys. [device_global] error=1 gives 1.
  // [device_link] adds info, giving 5. [device_stream] adds warn to GRAB, giving 3. IO only gets
  // the global 1.
  Write(plugin / "zqdbg.ini",
        base + "remote=1\r\n[device_global]\r\nerror=1\r\n[device_link]\r\ninfo=1\r\n[device_stream]\r\nwarn=1\r\n");
  LoadDbgConfigFromFolder(PluginFolder().c_str());
  EXPECT_TRUE(DbgRemoteEnabled());
  DbgGetDeviceMasks(dev);
  EXPECT_EQ(dev[ZQDBG_LINK], 5u);
  EXPECT_EQ(dev[ZQDBG_GRAB], 3u);
  EXPECT_EQ(dev[ZQDBG_IO], 1u);

  Write(plugin / "zqdbg.ini", base + "remote=1\r\n[device_global]\r\nall=1\r\n");
  LoadDbgConfigFromFolder(PluginFolder().c_str());
  DbgGetDeviceMasks(dev);
  EXPECT_EQ(dev[ZQDBG_API], 0xFFFFFFFFu);
  Write(plugin / "zqdbg.ini", base);
  LoadDbgConfigFromFolder(PluginFolder().c_str());
}

TEST_F(DbgFolders, LogLibraryIsBoundFromTheChosenFolder) {
  const fs::path lib = fs::path(platform::ProgramFolder()) / "libnurlog.so";
  // The library is looked for next to the test program. Without it the test is skipped rather than
  // failed.
  if (!fs::exists(lib)) GTEST_SKIP() << "libnurlog.so not built";
  // Without the library in the chosen folder nothing is bound.
  Write(plugin / "zqdbg.ini", "[global]\r\nenable=1\r\n");
  // The plugin folder holds an enabled ini but no libnurlog.so, so nothing is bound. The next call
  // binds once the library has been copied there.
  InitDbgLogFromFolder(PluginFolder().c_str());
  EXPECT_FALSE(DbgLogBound());

  fs::copy_file(lib, plugin / "libnurlog.so");
  InitDbgLogFromFolder(PluginFolder().c_str());
  ASSERT_TRUE(DbgLogBound());
  // WARN is in the default mask, so this line is written. PROC (0x10) is not, so the second call
  // leaves nothing in the log.
  ZQ_LOG(ZQDBG_LINK, ZQDBG_WARN, "FX3#SIM010", "restart after %d errors\r\n", 3);
  ZQ_LOG(ZQDBG_LINK, ZQDBG_PROC, "FX3#SIM010", "not logged\r\n");
  // The log is released before the file is read, so the checks run on the file as it stands after
  // release.
  ReleaseDbgLog();
  std::ifstream in(plugin / "zqdev.log");
  std::stringstream text;
  text << in.rdbuf();
  // Each line is prefixed with the board name and category name, "FX3#SIM010/link: ", and the CR
  // LF ending appears as a single LF in the file.
  EXPECT_NE(text.str().find("FX3#SIM010/link: restart after 3 errors\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("init: ##InitDbg for "), std::string::npos);
  EXPECT_EQ(text.str().find("not logged"), std::string::npos);
  // Without a multiline flag, ^ anchors only at the start of the text, so the file must begin with
  // a local timestamp carrying milliseconds.
  EXPECT_TRUE(std::regex_search(text.str(), std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )")));
}

// With the plug-in's own zqdbg.ini missing or disabled the levels come from the folder
// above, but the log library is only ever loaded from the plug-in's own folder.
TEST_F(DbgFolders, LogLibraryIsNeverLoadedFromTheFolderAbove) {
  const fs::path lib = fs::path(platform::ProgramFolder()) / "libnurlog.so";
  if (!fs::exists(lib)) GTEST_SKIP() << "libnurlog.so not built";
  fs::copy_file(lib, parent / "libnurlog.so");
  Write(parent / "zqdbg.ini", "[global]\r\nenable=1\r\nproc=1\r\n");
  // The first pass writes no plugin file at all. The second writes one with enable=0.
  for (const char* own : {"", "[global]\r\nenable=0\r\n"}) {
    if (*own) Write(plugin / "zqdbg.ini", own);
    InitDbgLogFromFolder(PluginFolder().c_str());
    // In both passes the parent folder is chosen and its proc level applies, yet the library
    // copied there must stay unbound.
    EXPECT_EQ(std::string(DbgChosenFolder()), parent.string() + "/");
    EXPECT_NE(Mask(ZQDBG_LINK) & ZQDBG_PROC, 0u) << "the levels of the folder above";
    EXPECT_FALSE(DbgLogBound()) << "bound a library from outside the plug-in's folder";
    ReleaseDbgLog();
  }
}

// The log is capped: a full one becomes zqdev.log.1 and a new one starts.
TEST_F(DbgFolders, LogIsCappedAndRotated) {
  const fs::path lib = fs::path(platform::ProgramFolder()) / "libnurlog.so";
  if (!fs::exists(lib)) GTEST_SKIP() << "libnurlog.so not built";
  fs::copy_file(lib, plugin / "libnurlog.so");
  Write(plugin / "zqdbg.ini", "[global]\r\nenable=1\r\n");
  InitDbgLogFromFolder(PluginFolder().c_str());
  ASSERT_TRUE(DbgLogBound());
  // Each line is about a thousand bytes, so 20000 lines make roughly 20 MB. That is more than
  // twice the 8 MiB cap of 8u << 20 bytes, so the log rotates more than once.
  const std::string line(1000, 'x');
  for (int i = 0; i < 20000; ++i) ZQ_LOG(ZQDBG_LINK, ZQDBG_WARN, "FX3#SIM010", "%d %s\r\n", i, line.c_str());
  ReleaseDbgLog();
  // zqdev.log.1 must be at least the cap and at most 2048 bytes over it, room for one line with
  // its prefix. The current file must stay within the cap.
  ASSERT_TRUE(fs::exists(plugin / "zqdev.log.1"));
  EXPECT_LE(fs::file_size(plugin / "zqdev.log"), 8u << 20);
  EXPECT_LE(fs::file_size(plugin / "zqdev.log.1"), (8u << 20) + 2048);
  EXPECT_GE(fs::file_size(plugin / "zqdev.log.1"), 8u << 20);
  std::ifstream in(plugin / "zqdev.log");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(" 19999 x"), std::string::npos) << "the newest lines are in the current log";
}

TEST(DbgHelpers, PrefixIsTruncated) {
  char prefix[128];
  FormatLogPrefix(prefix, "%s/%s", std::string(300, 'x').c_str(), "link");
  // No size is passed, yet the 300-character name is cut to 127 characters plus the terminator,
  // which matches the 128-byte buffer.
  EXPECT_EQ(strlen(prefix), 127u);
  FormatLogPrefix(prefix, "%s/%s", "FX3#SIM010", DbgCategoryName(ZQDBG_GRAB));
  EXPECT_STREQ(prefix, "FX3#SIM010/grab");
  // Category 28 has an empty name, not a null one, while 31 is "app".
  EXPECT_STREQ(DbgCategoryName(28), "");
  EXPECT_STREQ(DbgCategoryName(31), "app");
}

// The formatter the crash handler itself calls (async-signal-safe).
TEST(DbgHelpers, DumpFileName) {
  char name[64];
  // Only the date is zero-padded. Hour, minute, second and milliseconds are written as plain
  // numbers, so 7, 8, 9 and 10 give "-7-8-9-10".
  FormatCrashDumpName(name, sizeof(name), 2024, 3, 5, 7, 8, 9, 10);
  EXPECT_STREQ(name, "20240305-7-8-9-10.dmp");
  FormatCrashDumpName(name, sizeof(name), 2031, 12, 31, 23, 59, 58, 999);
  EXPECT_STREQ(name, "20311231-23-59-58-999.dmp");
  // A 12-byte buffer holds 11 characters, the eight date digits and "-7-", then the terminator.
  FormatCrashDumpName(name, 12, 2024, 3, 5, 7, 8, 9, 10);
  EXPECT_STREQ(name, "20240305-7-");  // cut to the buffer, still terminated
}

TEST(DbgHelpers, SplitWords) {
  struct Case {
    const char* line;
    int count;
    const char* first;
    const char* last;
  } cases[] = {
      {"", 0, nullptr, nullptr},
      {"   \t ", 0, nullptr, nullptr},
      {"wr 0x10 5", 3, "wr", "5"},
      {"  rd\t\t0x6c  ", 2, "rd", "0x6c"},
      {"a b c d e f g h i j k", 9, "a", "i"},
  };
  for (const Case& c : cases) {
    char line[64];
    // SplitWords takes a writable char*, so each case is first copied out of its literal into a
    // local buffer.
    snprintf(line, sizeof(line), "%s", c.line);
    char* words[9] = {};
    // Spaces and tabs both separate words, leading and trailing blanks are skipped, and a blank
    // line gives 0. With nine slots, the 11-word line keeps "a" through "i" and drops "j" and "k".
    ASSERT_EQ(SplitWords(line, words), c.count) << c.line;
    if (c.count) {
      EXPECT_STREQ(words[0], c.first);
      EXPECT_STREQ(words[c.count - 1], c.last);
    }
  }
}

TEST(DbgHelpers, ParseNumber) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {{"0x1F", true, 0x1F}, {"42", true, 42}, {"-1", true, 0xFFFFFFFFu},
               {"0xZZ", false, 0},   {"abc", false, 0}, {"", false, 0}};
  // Both 0x-prefixed hex and decimal are accepted, and "-1" wraps to 0xFFFFFFFF. Bad digits, empty
  // text and a null pointer all return false.
  for (const Case& c : cases) {
    uint32_t v = 0;
    EXPECT_EQ(ParseNumber(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  uint32_t v;
  EXPECT_FALSE(ParseNumber(nullptr, &v));
}

TEST(DbgHelpers, MicrosecondClock) {
  const uint64_t a = GetMicroseconds();
  // BusyWaitMicroseconds returns the time it actually spent, which must exceed the 200 asked for.
  // GetMicroseconds must have advanced by at least as much.
  EXPECT_GT(BusyWaitMicroseconds(200), 200u);
  EXPECT_GE(GetMicroseconds() - a, 200u);
}

// Local time as the dump name carries it: year, month, day, hour, minute, second, ms.
std::array<int, 7> LocalNow() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t {};
  localtime_r(&ts.tv_sec, &t);
  // tm_year counts from 1900 and tm_mon from 0, hence the corrections. std::array compares element
  // by element in this order, so two results order like the moments they record.
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
          static_cast<int>(ts.tv_nsec / 1000000)};
}

TEST_F(DbgFolders, CrashWritesADumpFile) {
  // The plugin file sets dmp=1. The child moves into root before loading, and that is where the
  // dump is then looked for.
  Write(plugin / "zqdbg.ini", "[global]\r\ndmp=1\r\n");
  const std::array<int, 7> before = LocalNow();
  // The crash is raised in a forked child so the test process survives. _exit skips the child's
  // copy of gtest and atexit cleanup. Exit code 2 marks a failed chdir and 3 a raise that
  // returned.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(root.c_str()) != 0) _exit(2);
    LoadDbgConfigFromFolder(PluginFolder().c_str());
    raise(SIGSEGV);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::array<int, 7> after = LocalNow();
  // The child must end by SIGSEGV itself, not by a normal exit.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  int dumps = 0;
  for (const auto& e : fs::directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name.size() < 4 || name.substr(name.size() - 4) != ".dmp") continue;
    ++dumps;
    // "%04d%02d%02d-%d-%d-%d-%d.dmp" of the moment of the crash, and nothing else.
    std::smatch m;
    // Each time field accepts 0 or a number without a leading zero, matching the unpadded output
    // of FormatCrashDumpName.
    const std::regex form(R"((\d{4})(\d{2})(\d{2})-(0|[1-9]\d?)-(0|[1-9]\d?)-(0|[1-9]\d?)-(0|[1-9]\d{0,2})\.dmp)");
    ASSERT_TRUE(std::regex_match(name, m, form)) << name;
    std::array<int, 7> at{};
    for (int k = 0; k < 7; ++k) at[k] = std::stoi(m[k + 1].str());
    // The time in the name must fall between the clocks read before fork and after waitpid.
    EXPECT_LE(before, at) << name;
    EXPECT_LE(at, after) << name;
    std::ifstream in(e.path());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("signal: 11 (SIGSEGV)"), std::string::npos);
    EXPECT_NE(text.str().find("backtrace:"), std::string::npos);
    EXPECT_NE(text.str().find("modules:"), std::string::npos);
  }
  // Exactly one .dmp file must appear for the one crash.
  EXPECT_EQ(dumps, 1);
}

}  // namespace
