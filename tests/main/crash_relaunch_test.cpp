// The crash path in a child process: the report is written, then the program is started
// again, unless the crashing process was itself started by a relaunch moments ago.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "app/main/crash_relaunch.h"
#include "tests/common/test_files.h"

namespace {

// Forks a child that installs the crash path (relaunching a shell that writes its
// relaunch stamp to `marker`) and faults. Returns the child's end status.
int CrashChild(const std::string& logFolder, const std::string& marker, const char* stamp, bool onWorker) {
  const std::string script = "echo \"$OSTREVO_RELAUNCHED\" > '" + marker + "'";
  const pid_t pid = fork();
  if (pid == 0) {
    if (stamp)
      setenv(kRelaunchStampVariable, stamp, 1);
    else
      unsetenv(kRelaunchStampVariable);
    static std::string s;
    s = script;
    static char sh[] = "sh", dashC[] = "-c";
    static char* argv[] = {sh, dashC, s.data(), nullptr};
    if (!InstallProgramCrashHandler("/bin/sh", argv, logFolder.c_str())) _exit(3);
    if (onWorker) {
      // The fault's signal on another thread.
      std::thread worker([] { raise(SIGSEGV); });
      worker.join();
    } else {
      raise(SIGSEGV);
    }
    _exit(4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 100; ++i) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(CrashRelaunch, WritesTheReportThenRelaunchesAtMostOncePerInterval) {
  const long now = static_cast<long>(std::time(nullptr));
  struct Case {
    const char* what;
    std::string stamp;  // empty: not started by a relaunch
    bool onWorker;
    bool relaunched;
  };
  const Case cases[] = {
      {"first crash", "", false, true},
      {"fault on a worker thread", "", true, true},
      {"crash right after a relaunch", std::to_string(now - 2), false, false},
      {"crash long after a relaunch", std::to_string(now - kRelaunchIntervalSeconds - 5), false, true},
      {"unreadable stamp", "soon", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::TempDir dir;
    const std::string log = dir / "Log";
    const std::string marker = dir / "relaunched";
    const int status = CrashChild(log, marker, c.stamp.empty() ? nullptr : c.stamp.c_str(), c.onWorker);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    // One report named after the local time, with the signal in it.
    int reports = 0;
    for (const auto& entry : std::filesystem::directory_iterator(log)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.size(), std::string("2026-12-14 203000.txt").size()) << name;
      EXPECT_EQ(name.substr(name.size() - 4), ".txt");
      EXPECT_NE(testfiles::ReadAll(entry.path().string()).find("SIGSEGV"), std::string::npos);
      ++reports;
    }
    EXPECT_EQ(reports, 1);

    if (c.relaunched) {
      ASSERT_TRUE(WaitForFile(marker));
      const long stamp = std::stol(testfiles::ReadAll(marker));
      EXPECT_GE(stamp, now);  // the new instance carries the time of its relaunch
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(std::filesystem::exists(marker));
    }
  }
}

}  // namespace
