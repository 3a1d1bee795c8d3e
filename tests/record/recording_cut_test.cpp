// Recordings cut short in a child process: killed while it records, and on a disk that
// fills up (a file size limit). What the file keeps is read back with libavformat and
// decoded with libavcodec.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/test_files.h"
#include "tests/record/decode.h"
#include "tests/record/probe.h"

namespace {

// The child and the lines it writes, read as they come.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    m_Pid = fork();
    if (m_Pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv;
      std::string self = OSTREVO_RECORD_CHILD;
      argv.push_back(self.data());
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(self.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    m_Out = fdopen(fds[0], "r");
  }
  ~Child() {
    Kill();
    if (m_Out) fclose(m_Out);
  }
  // The next line (without its end), false at the end of the output.
  bool Line(std::string* line) {
    char buf[4096];
    if (!m_Out || !fgets(buf, sizeof(buf), m_Out)) return false;
    *line = buf;
    if (!line->empty() && line->back() == '\n') line->pop_back();
    return true;
  }
  void Kill() {
    if (m_Pid > 0) {
      kill(m_Pid, SIGKILL);
      Wait();
    }
  }
  int Wait() {
    int status = 0;
    if (m_Pid > 0 && waitpid(m_Pid, &status, 0) == m_Pid) m_Pid = -1;
    return status;
  }

 private:
  pid_t m_Pid = -1;
  FILE* m_Out = nullptr;
};

// A killed recording plays up to the frame being encoded: the child says how many samples
// are on disk (in whole fragments) after each frame the encoder took; it is killed once 30
// are, while it goes on recording. The encoder gives each frame back from its own call,
// and its sample goes to disk as soon as the next frame's arrival tells its duration: all
// but the last frame taken are on disk, whatever the key frames' spacing (one in 10
// frames here).
TEST(RecordingCut, AKilledRecordingPlaysUpToTheFramesStillInTheEncoder) {
  testfiles::TempDir dir;
  Child child({"kill", dir.path()});
  std::string line, file;
  long long frames = 0, kept = 0;
  while (kept < 30 && child.Line(&line)) {
    if (line.rfind("file ", 0) == 0) file = line.substr(5);
    sscanf(line.c_str(), "frame %lld %lld", &frames, &kept);
    if (frames > 0) {
      EXPECT_GE(kept, frames - 1) << "after frame " << frames;
    }
  }
  ASSERT_GE(kept, 30) << "the child ended: " << line;
  child.Kill();
  ASSERT_FALSE(file.empty());
  const DecodedFile d = DecodeFile(file);
  ASSERT_TRUE(d.opened) << file;
  EXPECT_GE(d.packets, kept);
  EXPECT_GE(d.pictures, kept);
  EXPECT_EQ(d.decodeErrors, 0);
  EXPECT_GE(d.keyPackets, 3);
  EXPECT_EQ(d.width, 320);
}

// A disk that fills up: the close says the file is incomplete, and the file is cut back to
// the whole fragments written before the first failed write, which play and decode
// without a single error (no fragment written in part is left at its end).
TEST(RecordingCut, AFullDiskEndsNegativeAndKeepsWhatWasWritten) {
  testfiles::TempDir dir;
  Child child({"full", dir.path(), "2000000"});
  std::string line, file, closed;
  while (child.Line(&line)) {
    if (line.rfind("file ", 0) == 0) file = line.substr(5);
    if (line.rfind("closed ", 0) == 0) closed = line;
  }
  EXPECT_EQ(child.Wait(), 0);
  int result = 0;
  long long keptUs = 0, recordedUs = 0, keptSamples = 0;
  ASSERT_EQ(sscanf(closed.c_str(), "closed %d %lld %lld %lld", &result, &keptUs, &recordedUs, &keptSamples), 4)
      << "last line: " << line;
  EXPECT_EQ(result, -3);
  EXPECT_GT(keptUs, 0);
  EXPECT_LT(keptUs, recordedUs);
  EXPECT_GE(keptSamples, 10);
  const DecodedFile d = DecodeFile(file);
  ASSERT_TRUE(d.opened) << file;
  EXPECT_EQ(d.packets, keptSamples);
  EXPECT_EQ(d.pictures, keptSamples);
  EXPECT_EQ(d.decodeErrors, 0);
  if (HaveFfprobe()) {
    EXPECT_EQ(ReadErrors(file), "");
    // The file lasts what the close says it keeps.
    EXPECT_NEAR(ProbeVideo(file).duration, keptUs / 1e6, 0.001);
  }
}

}  // namespace
