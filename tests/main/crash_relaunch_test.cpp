// The crash path in a child process: the report is written, then the program is started
// again, unless the crashing process was itself started by a relaunch moments ago.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "app/main/crash_relaunch.h"
#include "tests/common/test_files.h"

namespace {

// Installs the crash path (relaunching a shell that writes its relaunch stamp to
// `marker`) and faults, on this thread or on another one. Runs in the death test's child.
void InstallAndCrash(const std::string& logFolder, const std::string& marker, const std::string& stamp,
                     bool onWorker) {
  if (stamp.empty())
    unsetenv(kRelaunchStampVariable);
  else
    setenv(kRelaunchStampVariable, stamp.c_str(), 1);
  static std::string script;
  script = "echo \"$OSTREVO_RELAUNCHED\" > '" + marker + "'";
  static char sh[] = "sh", dashC[] = "-c";
  static char* argv[] = {sh, dashC, script.data(), nullptr};
  if (!InstallProgramCrashHandler("/bin/sh", argv, logFolder.c_str())) _exit(3);
  if (onWorker) {
    std::thread worker([] { raise(SIGSEGV); });
    worker.join();
  } else {
    raise(SIGSEGV);
  }
  _exit(4);
}

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 100; ++i) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(CrashRelaunch, WritesTheReportThenRelaunchesAtMostOncePerInterval) {
  // The child starts as a new process (its parent has threads), and runs this body again
  // up to the death test: the folder goes to it through the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* kFolderVariable = "OSTREVO_CRASH_TEST_FOLDER";
  const char* given = std::getenv(kFolderVariable);
  const bool parent = given == nullptr;
  std::string base;
  if (parent) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrevo_crash_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    base = tmpl;
    setenv(kFolderVariable, base.c_str(), 1);
  } else {
    base = given;
  }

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
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = base + "/" + std::to_string(index++);
    const std::string log = dir + "/Log";
    const std::string marker = dir + "/relaunched";
    std::filesystem::create_directories(dir);
    EXPECT_EXIT(InstallAndCrash(log, marker, c.stamp, c.onWorker), ::testing::KilledBySignal(SIGSEGV), "");

    // One report and one dump named after the local time, with the signal in them.
    int reports = 0, dumps = 0;
    for (const auto& entry : std::filesystem::directory_iterator(log)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.size(), std::string("2026-12-14 203000.txt").size()) << name;
      const std::string extension = name.substr(name.size() - 4);
      EXPECT_TRUE(extension == ".txt" || extension == ".dmp") << name;
      EXPECT_NE(testfiles::ReadAll(entry.path().string()).find("SIGSEGV"), std::string::npos);
      (extension == ".txt" ? reports : dumps) += 1;
    }
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(dumps, 1);

    if (c.relaunched) {
      ASSERT_TRUE(WaitForFile(marker));
      const long stamp = std::stol(testfiles::ReadAll(marker));
      EXPECT_GE(stamp, now);  // the new instance carries the time of its relaunch
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(std::filesystem::exists(marker));
    }
  }
  if (parent) {
    unsetenv(kFolderVariable);
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
}

}  // namespace
