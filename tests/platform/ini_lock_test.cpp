// The lock that ini writes hold against other threads and other programs writing the
// same file.
#include "platform/ini_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini.h"
#include "tests/common/test_files.h"
#include "tests/common/wait_until.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Sets how long a lock is waited for, for the life of the object.
class ScopedLockWait {
 public:
  explicit ScopedLockWait(milliseconds wait) : m_old(platform::SetIniLockWait(wait)) {}
  ~ScopedLockWait() { platform::SetIniLockWait(m_old); }

 private:
  milliseconds m_old;
};

class IniLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(tmp_.path().empty()); }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp_.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testfiles::TempDir tmp_{"ostrevo_inilock"};
  const std::string path_ = tmp_ / "test.ini";
};

// A child process that runs `body` once the parent closes `go`, and exits with its result.
template <class F>
pid_t StartChild(int go[2], F body) {
  const pid_t pid = fork();
  if (pid == 0) {
    close(go[1]);
    char c;
    while (read(go[0], &c, 1) < 0 && errno == EINTR) {
    }
    _exit(body() ? 0 : 1);
  }
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Another program holding the lock of the ini file at `path`: a child that takes it, tells
// whether it got it, lets go when released, then runs `after` and exits with its result.
class LockHolder {
 public:
  template <class F>
  LockHolder(const std::string& path, F after) {
    if (pipe(m_Held) != 0 || pipe(m_Release) != 0) return;
    m_Pid = fork();
    if (m_Pid == 0) {
      close(m_Held[0]);
      close(m_Release[1]);
      {
        platform::IniLock lock(path);
        const char ok = lock.Held() ? 'y' : 'n';
        (void)!write(m_Held[1], &ok, 1);
        char c;
        while (read(m_Release[0], &c, 1) < 0 && errno == EINTR) {
        }
      }
      _exit(after() ? 0 : 1);
    }
    close(m_Held[1]);
    close(m_Release[0]);
  }
  ~LockHolder() {
    Release();
    if (m_Pid > 0 && !m_Reaped) ExitCode(m_Pid);
    close(m_Held[0]);
  }
  // Whether the child holds the lock (waits until it has tried).
  bool Holds() {
    char ok = 0;
    return m_Pid > 0 && read(m_Held[0], &ok, 1) == 1 && ok == 'y';
  }
  void Release() {
    if (m_Release[1] >= 0) close(m_Release[1]);
    m_Release[1] = -1;
  }
  // The child's exit status once it has let go.
  int Exit() {
    Release();
    m_Reaped = true;
    return ExitCode(m_Pid);
  }

 private:
  int m_Held[2] = {-1, -1}, m_Release[2] = {-1, -1};
  pid_t m_Pid = -1;
  bool m_Reaped = false;
};

// Several programs each add their own keys to one file at the same moment, one write
// (read, change, replace) per key: every key of every program is in the file afterwards.
TEST_F(IniLockTest, WritersInSeveralProcessesLoseNothing) {
  constexpr int kProcesses = 3, kWrites = 200;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(StartChild(go, [&] {
      for (int i = 0; i < kWrites; ++i) {
        const std::string key = "p" + std::to_string(p) + "_" + std::to_string(i);
        if (!platform::WriteIniString(path_, "T", key.c_str(), std::to_string(i).c_str())) return false;
      }
      return true;
    }));
    ASSERT_GT(children.back(), 0);
  }
  close(go[0]);
  close(go[1]);  // all start together
  for (pid_t pid : children) EXPECT_EQ(ExitCode(pid), 0) << "a write failed";

  EXPECT_EQ(platform::ReadIniKeys(path_, "T").size(), size_t{kProcesses * kWrites});
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string key = "p" + std::to_string(p) + "_" + std::to_string(i);
      ASSERT_EQ(platform::ReadIniInt(path_, "T", key, -1), i) << key;
    }
  }
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"test.ini"}) << "no lock or temporary file is left";
}

// Whether a program waits for the lock of the ini file at `ini` (the lock file's waiter
// byte, seen from outside any program that holds or waits).
bool SomeoneWaits(const std::string& ini) {
  const std::string lock = (fs::path(ini).parent_path() / ("." + fs::path(ini).filename().string() + ".lock")).string();
  const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 1;
  fl.l_len = 1;
  const bool waits = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return waits;
}

// A program that lets go of the lock and asks for it again at once lets a program that
// waited have it first: without turns, a program writing often kept the lock and the
// other's write timed out on a busy machine.
TEST_F(IniLockTest, AWaitingProgramHasItsTurnBeforeTheHolderTakesTheLockAgain) {
  const ScopedLockWait wait(milliseconds(60000));  // a turn, not the bound, is under test
  // Lets go when told and at once takes the lock again: the waiter's key is there by then.
  LockHolder holder(path_, [&] {
    platform::IniLock again(path_);
    return again.Held() && platform::ReadIniString(path_, "T", "other", "") == "1";
  });
  ASSERT_TRUE(holder.Holds());
  bool written = false;
  std::thread waiter([&] { written = platform::WriteIniString(path_, "T", "other", "1"); });
  EXPECT_TRUE(WaitUntil([&] { return SomeoneWaits(path_); }));
  holder.Release();
  waiter.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(holder.Exit(), 0) << "the waiting program did not write first";
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"test.ini"}) << "no lock file is left";
}

// A program stopped while it waits for the lock (Ctrl-Z, a debugger, a frozen container)
// keeps its mark on the lock file but stops trying: it is owed no turn, so neither this
// program's next writes nor those of three programs writing at once wait out the bound
// for it, and none fails. Once continued it writes as well.
TEST_F(IniLockTest, AStoppedWaiterDelaysNoOtherProgramsWrites) {
  ASSERT_EQ(platform::IniLockWait(), milliseconds(3000));  // every other write keeps the bound
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  struct Waiter {
    pid_t pid = -1;
    ~Waiter() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      ExitCode(pid);
    }
  } waiter;
  waiter.pid = StartChild(go, [&] {
    const ScopedLockWait wait(milliseconds(60000));  // the stop must not end its own wait
    return platform::WriteIniString(path_, "W", "waiter", "1");
  });
  ASSERT_GT(waiter.pid, 0);
  {
    platform::IniLock held(path_);
    ASSERT_TRUE(held.Held());
    close(go[0]);
    close(go[1]);  // the waiter asks for the lock now
    ASSERT_TRUE(WaitUntil([&] { return SomeoneWaits(path_); }));
    ASSERT_EQ(kill(waiter.pid, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(waiter.pid, &status, WUNTRACED), waiter.pid);
    ASSERT_TRUE(WIFSTOPPED(status));
  }
  ASSERT_TRUE(SomeoneWaits(path_)) << "the stopped waiter keeps its mark";

  // This program let go while the waiter was marked: its next writes pay no turn that
  // lasts (a turn owed to the stopped waiter would hold each for half the bound).
  for (int i = 0; i < 4; ++i) {
    const auto start = std::chrono::steady_clock::now();
    platform::IniLock lock(path_);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(lock.Held()) << "write " << i;
    EXPECT_LT(took, milliseconds(1000)) << "write " << i;
    EXPECT_TRUE(platform::WriteIniString(path_, "S", "k", std::to_string(i).c_str()));
  }

  // Three programs writing at once, four writes each: none fails.
  constexpr int kProcesses = 3, kWrites = 4;
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> writers;
  for (int p = 0; p < kProcesses; ++p) {
    writers.push_back(StartChild(start, [&] {
      for (int i = 0; i < kWrites; ++i) {
        const std::string key = "p" + std::to_string(p) + "_" + std::to_string(i);
        if (!platform::WriteIniString(path_, "T", key.c_str(), "1")) return false;
      }
      return true;
    }));
    ASSERT_GT(writers.back(), 0);
  }
  close(start[0]);
  close(start[1]);
  for (pid_t pid : writers) EXPECT_EQ(ExitCode(pid), 0) << "a write failed";
  EXPECT_EQ(platform::ReadIniKeys(path_, "T").size(), size_t{kProcesses * kWrites});

  ASSERT_EQ(kill(waiter.pid, SIGCONT), 0);
  EXPECT_EQ(ExitCode(waiter.pid), 0) << "the waiter, continued, did not write";
  waiter.pid = -1;
  EXPECT_EQ(platform::ReadIniInt(path_, "W", "waiter", 0), 1);
}

// A write inside a lock its own thread already holds only counts (under any spelling of
// the path); it does not wait for itself.
TEST_F(IniLockTest, NestedInOneThreadDoesNotWaitForItself) {
  const ScopedLockWait wait(milliseconds(100));  // a write waiting for itself would fail
  platform::IniLock outer(path_);
  ASSERT_TRUE(outer.Held()) << outer.Error();
  {
    platform::IniLock inner(tmp_.path() + "/./test.ini");
    EXPECT_TRUE(inner.Held()) << inner.Error();
    EXPECT_TRUE(platform::WriteIniString(path_, "S", "a", "1"));
  }
  EXPECT_TRUE(platform::WriteIniStrings(path_, {{"S", "b", "2"}}));
  EXPECT_EQ(platform::ReadIniInt(path_, "S", "a", 0) + platform::ReadIniInt(path_, "S", "b", 0), 3);
}

// Another thread of the process does not write while one thread holds the lock: it waits
// (and gives up after the wait), and its write lands after the holder's.
TEST_F(IniLockTest, OtherThreadsOfTheProcessWait) {
  {
    const ScopedLockWait wait(milliseconds(100));
    platform::IniLock held(path_);
    ASSERT_TRUE(held.Held());
    bool written = true;
    int error = 0;
    std::thread other([&] {
      written = platform::WriteIniString(path_, "S", "k", "other");
      error = errno;
    });
    other.join();
    EXPECT_FALSE(written);
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_FALSE(fs::exists(path_));
  }
  {
    const ScopedLockWait wait(milliseconds(60000));
    std::thread other;
    {
      platform::IniLock held(path_);
      ASSERT_TRUE(held.Held());
      other = std::thread([&] { EXPECT_TRUE(platform::WriteIniString(path_, "S", "k", "other")); });
      EXPECT_TRUE(platform::WriteIniString(path_, "S", "k", "holder"));
    }
    other.join();
    EXPECT_EQ(platform::ReadIniString(path_, "S", "k", ""), "other");
  }
}

// While another program holds the file's lock a write fails after the wait and leaves the
// file as it was; once that program lets go (or is gone, even leaving its lock file) the
// write goes through.
TEST_F(IniLockTest, LockOfAnotherProcessFailsTheWriteAfterTheWait) {
  testfiles::WriteAll(path_, "[S]\r\nk=old\r\n");
  LockHolder holder(path_, [] { return true; });
  ASSERT_TRUE(holder.Holds());

  {
    const ScopedLockWait wait(milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    const bool written = platform::WriteIniString(path_, "S", "k", "new");
    const int error = errno;
    EXPECT_FALSE(written);
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(300));
    EXPECT_EQ(testfiles::ReadAll(path_), "[S]\r\nk=old\r\n");
    EXPECT_EQ(platform::ReadIniString(path_, "S", "k", ""), "old") << "reads need no lock";
  }
  EXPECT_EQ(holder.Exit(), 0);

  EXPECT_TRUE(platform::WriteIniString(path_, "S", "k", "new"));
  EXPECT_EQ(platform::ReadIniString(path_, "S", "k", ""), "new");
  // A lock file left by a program killed during a write holds nothing.
  testfiles::WriteAll(tmp_ / ".test.ini.lock", "");
  EXPECT_TRUE(platform::WriteIniString(path_, "S", "k", "newer"));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"test.ini"});
}

// In a folder where no lock file can be made, reads work, a write that changes nothing
// succeeds and any other write fails at once.
TEST_F(IniLockTest, ReadOnlyFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into a read-only folder";
  testfiles::WriteAll(path_, "[S]\r\nk=1\r\n");
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0555), 0);
  const ScopedLockWait wait(milliseconds(60000));  // a wait here would show as a hang
  EXPECT_EQ(platform::ReadIniInt(path_, "S", "k", 0), 1);
  EXPECT_TRUE(platform::WriteIniString(path_, "S", "k", "1"));
  EXPECT_FALSE(platform::WriteIniString(path_, "S", "k", "2"));
  EXPECT_FALSE(platform::IniLock(path_).Held());
  chmod(tmp_.path().c_str(), 0755);
  EXPECT_EQ(testfiles::ReadAll(path_), "[S]\r\nk=1\r\n");
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"test.ini"});
}

// Something planted at the lock file's name: a link (to a file or nowhere), an empty
// folder or a pipe is taken back and the write goes on (what a link points at is not
// touched); a folder that holds something is left alone, and the write fails with a text
// that names the lock file, every time (not silently, not for ever after a recovery).
TEST_F(IniLockTest, SomethingPlantedAtTheLockNameIsTakenBackOrNamed) {
  const std::string lock = tmp_ / ".test.ini.lock";
  const std::string other = tmp_ / "other.txt";
  enum class Plant { kLinkToFile, kDanglingLink, kEmptyFolder, kPipe, kFullFolder };
  for (Plant plant : {Plant::kLinkToFile, Plant::kDanglingLink, Plant::kEmptyFolder, Plant::kPipe, Plant::kFullFolder}) {
    SCOPED_TRACE(static_cast<int>(plant));
    testfiles::WriteAll(path_, "[S]\r\nk=1\r\n");
    testfiles::WriteAll(other, "keep");
    switch (plant) {
      case Plant::kLinkToFile: fs::create_symlink(other, lock); break;
      case Plant::kDanglingLink: fs::create_symlink(tmp_ / "nowhere", lock); break;
      case Plant::kEmptyFolder: fs::create_directory(lock); break;
      case Plant::kPipe: ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); break;
      case Plant::kFullFolder:
        fs::create_directory(lock);
        testfiles::WriteAll(lock + "/inside", "x");
        break;
    }
    const bool ok = platform::WriteIniString(path_, "S", "k", "2");
    if (plant == Plant::kFullFolder) {
      EXPECT_FALSE(ok);
      const std::string why = platform::LastIniWriteError();
      EXPECT_NE(why.find(lock), std::string::npos) << why;
      EXPECT_NE(why.find("folder"), std::string::npos) << why;
      EXPECT_EQ(platform::ReadIniInt(path_, "S", "k", 0), 1);
      EXPECT_TRUE(fs::exists(lock + "/inside"));
      fs::remove_all(lock);
      EXPECT_TRUE(platform::WriteIniString(path_, "S", "k", "3"));  // once it is gone, written again
      EXPECT_TRUE(platform::LastIniWriteError().empty());
    } else {
      EXPECT_TRUE(ok) << platform::LastIniWriteError();
      EXPECT_EQ(platform::ReadIniInt(path_, "S", "k", 0), 2);
      EXPECT_EQ(testfiles::ReadAll(other), "keep");
    }
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock, ec))) << "nothing left at the lock's name";
  }
}

}  // namespace
