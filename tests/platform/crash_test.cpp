// The crash handler in a child process: every registered name callback gets its own
// report, and a stack overflow on a thread that holds an alternate stack is reported.
#include "platform/crash.h"
#include "tests/common/test_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

using testfiles::ReadAll;
using testfiles::TempDir;

// Name callbacks write to fixed names in the child's current folder.
void NameA(char* buffer, size_t size) { platform::CrashAppendText(buffer, size, 0, "a.report"); }
void NameB(char* buffer, size_t size) { platform::CrashAppendText(buffer, size, 0, "b.report"); }

// Runs `body` in a child inside `folder`; returns the signal that ended it (0 if none).
template <typename Body>
int RunChild(const std::string& folder, Body body) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(2);
    body();
    _exit(3);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

bool Reports(const TempDir& dir, const char* name, const char* signal) {
  const std::string text = ReadAll(dir / name);
  return text.find(signal) != std::string::npos && text.find("backtrace:") != std::string::npos;
}

TEST(CrashHandler, EveryRegisteredCallbackGetsItsReport) {
  TempDir dir;
  EXPECT_EQ(RunChild(dir.path(),
                     [] {
                       platform::InstallCrashHandler(&NameA);
                       platform::InstallCrashHandler(&NameB);
                       platform::InstallCrashHandler(&NameA);  // once only
                       raise(SIGSEGV);
                     }),
            SIGSEGV);
  EXPECT_TRUE(Reports(dir, "a.report", "signal: 11 (SIGSEGV)"));
  EXPECT_TRUE(Reports(dir, "b.report", "signal: 11 (SIGSEGV)"));

  TempDir other;
  EXPECT_EQ(RunChild(other.path(),
                     [] {
                       platform::InstallCrashHandler(&NameA);
                       platform::InstallCrashHandler(&NameB);
                       platform::UninstallCrashHandler(&NameA);
                       abort();
                     }),
            SIGABRT);
  EXPECT_EQ(ReadAll(other / "a.report"), "");
  EXPECT_TRUE(Reports(other, "b.report", "(SIGABRT)"));
}

// A link planted where a report goes is not followed: its target stays as it was.
TEST(CrashHandler, AReportNeverFollowsALinkAtItsName) {
  TempDir dir;
  const std::string target = dir / "target.txt";
  testfiles::WriteAll(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), (dir / "a.report").c_str()), 0);
  EXPECT_EQ(RunChild(dir.path(),
                     [] {
                       platform::InstallCrashHandler(&NameA);
                       platform::InstallCrashHandler(&NameB);
                       raise(SIGSEGV);
                     }),
            SIGSEGV);
  EXPECT_EQ(ReadAll(target), "keep");
  EXPECT_TRUE(Reports(dir, "b.report", "(SIGSEGV)"));
}

int Deeper(int depth) {
  if (depth == -1) return 0;
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  return Deeper(depth + 1) + pad[0];  // not a tail call
}

TEST(CrashHandler, StackOverflowOnAnotherThreadIsReported) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers take stack overflows themselves";
#endif
  TempDir dir;
  EXPECT_EQ(RunChild(dir.path(),
                     [] {
                       platform::InstallCrashHandler(&NameA);
                       std::thread t([] {
                         const platform::CrashAltStack alt;
                         Deeper(0);
                       });
                       t.join();
                     }),
            SIGSEGV);
  EXPECT_TRUE(Reports(dir, "a.report", "signal: 11 (SIGSEGV)"));
}

}  // namespace
