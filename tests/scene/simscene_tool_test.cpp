// The scene tool refuses every bad argument with a message and status 2, and writes the
// file it is asked for.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/common/test_files.h"

namespace {

struct Result {
  int status = -1;
  std::string err;
};

Result RunTool(const std::string& args) {
  testfiles::TempDir dir;
  const std::string errFile = dir / "err.txt";
  // Every run gets its own `-o` target inside a fresh temporary directory, stdout is discarded,
  // and stderr goes to a file that is read back as the message.
  const std::string cmd = std::string(SIMSCENE_PATH) + " " + args + " -o " + (dir / "out.ppm") + " >/dev/null 2>" + errFile;
  const int rc = std::system(cmd.c_str());
  Result r;
  // A status of -1 marks a run that did not end through a normal exit, such as one killed by a
  // signal, so it can never equal the expected 2.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.err = testfiles::ReadAll(errFile);
  return r;
}

}  // namespace

TEST(SimsceneTool, RefusesBadArgumentsWithAMessage) {
  struct Case {
    const char* args;
    const char* message;  // part of what it says
  } cases[] = {
      {"--gain inf", "--gain: \"inf\" is not a finite number"},
      {"--wb nan,1,1", "--wb: \"nan\" is not a finite number"},
      {"--blur nan,0", "--blur"},
      {"--curvature nan", "--curvature"},
      {"--lens abc", "--lens: \"abc\" is not a whole number in 0..1023"},
      {"--lens 1024", "--lens"},
      {"--seed abc", "--seed"},
      {"--seed 12x", "--seed"},
      {"--frame -1", "--frame"},
      {"--blemish 1.5,0.5,3,0.3", "--blemish: 1.5 is outside 0..1"},
      {"--particle 0.5,-0.1,3,0.3", "--particle"},
      {"--hot 0.5,0.5", "--hot: needs 3 numbers"},
      {"--wb 1,1,1,1", "--wb: needs exactly 3 numbers"},
      {"--size 640x", "--size"},
      {"--size 9000x480", "--size"},
      {"--chart grey", "--chart"},
      {"--exposure 1e999", "--exposure"},
      {"--bogus", "--bogus: unknown option"},
  };
  // Each case is a separate run of the tool, and its message only has to appear somewhere in
  // stderr, not match it whole.
  for (const Case& c : cases) {
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << " said: " << r.err;
  }
}

TEST(SimsceneTool, WritesTheFrameItIsAskedFor) {
  testfiles::TempDir dir;
  const std::string out = dir / "f.pgm";
  const std::string cmd = std::string(SIMSCENE_PATH) +
                          " --size 64x48 --chart white --lens 350 --seed 7 --frame 3 --blemish 0.5,0.5,3,0.3 -o " +
                          out + " >/dev/null";
  // A raw `system` result of 0 means the tool exited normally with status 0.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string bytes = testfiles::ReadAll(out);
  // `rfind(..., 0) == 0` tests for a prefix: a binary greymap header of 64x48 with maxval 4095.
  EXPECT_EQ(bytes.rfind("P5\n64 48\n4095\n", 0), 0u);
  // A maxval above 255 means two bytes per sample, so 64 * 48 * 2 = 6144 bytes must follow the
  // header, and nothing more.
  EXPECT_EQ(bytes.size(), std::string("P5\n64 48\n4095\n").size() + 64 * 48 * 2);
}
