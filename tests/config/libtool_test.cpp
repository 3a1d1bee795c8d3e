// ostrevo-libtool lives in the program folder, explains its format and refuses bad
// arguments.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/common/test_files.h"

namespace {

// Exit code of the tool, or -1 when it did not exit normally, plus everything it wrote to standard
// output and standard error.
struct Result {
  int status = -1;
  std::string out, err;
};

// Runs the tool through the shell with the arguments pasted in unquoted, so callers quote names
// themselves, as the '' case does. Both streams go to files in a fresh temporary folder and are
// read back before that folder goes out of scope.
Result RunLibtool(const std::string& args) {
  testfiles::TempDir dir;
  const std::string cmd =
      std::string(LIBTOOL_PATH) + " " + args + " >" + (dir / "out.txt") + " 2>" + (dir / "err.txt");
  const int rc = std::system(cmd.c_str());
  Result r;
  // A signal ends the run without an exit code, which shows as -1 and fails any status check.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = testfiles::ReadAll(dir / "out.txt");
  r.err = testfiles::ReadAll(dir / "err.txt");
  return r;
}

}  // namespace

TEST(Libtool, IsInTheProgramFolderWithItsFormatInTheHelp) {
  EXPECT_EQ(std::filesystem::path(LIBTOOL_PATH).parent_path().filename(), "bin");
  const Result r = RunLibtool("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* part : {"usage: ostrevo-libtool DESCRIPTION.txt OUTPUT.dat", "Description format", "vendor NAME",
                           "sensor NAME", "ParaList", "Numbers are decimal or hexadecimal"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

TEST(Libtool, RefusesBadArguments) {
  testfiles::TempDir dir;
  testfiles::WriteAll(dir / "d.txt", "vendor V\nsensor S\nwidth 64\n");
  // Usage mistakes exit with 2, and files that cannot be opened or written exit with 1; the
  // message only has to appear somewhere in the error output.
  const struct {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"", 2, "needs DESCRIPTION.txt and OUTPUT.dat"},
      {dir / "d.txt", 2, "needs DESCRIPTION.txt and OUTPUT.dat"},
      {"-x " + (dir / "d.txt") + " " + (dir / "o.dat"), 2, "unknown option -x"},
      {"'' " + (dir / "o.dat"), 2, "empty file name"},
      {(dir / "absent.txt") + " " + (dir / "o.dat"), 1, "cannot open"},
      {(dir / "d.txt") + " " + (dir / "no/such/folder/o.dat"), 1, "cannot write"},
  };
  for (const auto& c : cases) {
    const Result r = RunLibtool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << " said: " << r.err;
  }
  // The same description with a writable output succeeds, so each failure above comes from its
  // arguments and not from d.txt.
  EXPECT_EQ(RunLibtool((dir / "d.txt") + " " + (dir / "o.dat")).status, 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "o.dat"));
}
