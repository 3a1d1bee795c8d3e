// Replacing a whole file: the new content reaches the disk before it takes the name, a
// read-only file is kept (also one made read-only during the write), and what a killed
// writer left behind goes, nothing else.
#include "platform/file_replace.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/test_files.h"

namespace {

namespace fs = std::filesystem;

// What the stand-in for fsync saw: for each call, whether it synced a folder and what the
// target held at that moment.
struct SyncCall {
  bool folder = false;
  std::string targetThen;
};
std::vector<SyncCall> g_calls;
std::string g_target;
int g_failWith = 0;

int RecordingSync(int fd) {
  struct stat st {};
  fstat(fd, &st);
  std::error_code ec;
  g_calls.push_back({S_ISDIR(st.st_mode), fs::exists(g_target, ec) ? testfiles::ReadAll(g_target) : "<none>"});
  if (g_failWith != 0) {
    errno = g_failWith;
    return -1;
  }
  return 0;
}

class FileReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_failWith = 0;
    g_target = path_;
    previous_ = platform::SetSyncFunction(&RecordingSync);
  }
  void TearDown() override { platform::SetSyncFunction(previous_); }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testfiles::TempDir dir_{"ostrevo_replace"};
  const std::string path_ = dir_ / "pic.bmp";
  platform::SyncFunction previous_ = nullptr;
};

// The file's data is synced while the old file still holds the name, the folder after the
// new one took it; both for a replace and for an exclusive creation.
TEST_F(FileReplaceTest, DataIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
  testfiles::WriteAll(path_, "old");
  ASSERT_TRUE(platform::ReplaceFileContents(path_, "new"));
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_FALSE(g_calls[0].folder);
  EXPECT_EQ(g_calls[0].targetThen, "old");
  EXPECT_TRUE(g_calls[1].folder);
  EXPECT_EQ(g_calls[1].targetThen, "new");

  g_calls.clear();
  fs::remove(path_);
  platform::ReplacingFile file;
  ASSERT_TRUE(file.Open(path_));
  ASSERT_TRUE(file.Write("made", 4));
  ASSERT_TRUE(file.Commit(true));
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_FALSE(g_calls[0].folder);
  EXPECT_EQ(g_calls[0].targetThen, "<none>");
  EXPECT_TRUE(g_calls[1].folder);
  EXPECT_EQ(testfiles::ReadAll(path_), "made");
}

// A disk that fails the sync: the replace fails, the old file stays whole and no temporary
// file is left.
TEST_F(FileReplaceTest, FailedSyncKeepsTheOldFile) {
  testfiles::WriteAll(path_, "old");
  g_failWith = EIO;
  platform::ReplacingFile file;
  ASSERT_TRUE(file.Open(path_));
  ASSERT_TRUE(file.Write("new", 3));
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.Error(), EIO);
  EXPECT_EQ(testfiles::ReadAll(path_), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"pic.bmp"});
}

// A file without write permission is kept (root included) and the failure says so.
TEST_F(FileReplaceTest, ReadOnlyFileIsNotReplaced) {
  testfiles::WriteAll(path_, "old");
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  platform::ReplacingFile file;
  EXPECT_FALSE(file.Open(path_));
  EXPECT_EQ(file.Error(), EACCES);
  EXPECT_FALSE(platform::ReplaceFileContents(path_, "new"));
  EXPECT_EQ(testfiles::ReadAll(path_), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"pic.bmp"});
  EXPECT_NE(platform::ReplaceErrorText(path_, EACCES).find(path_ + " is read-only"), std::string::npos);
  // Writable again: replaced as before.
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  EXPECT_TRUE(platform::ReplaceFileContents(path_, "new"));
  EXPECT_EQ(testfiles::ReadAll(path_), "new");
}

// A file made read-only while its replacement is being written is kept, and one whose
// mode changed meanwhile is replaced with the mode it has at the commit.
TEST_F(FileReplaceTest, ModeIsTakenAgainAtTheCommit) {
  struct Case {
    mode_t modeMeanwhile;
    bool replaced;
  };
  for (const Case& c : {Case{0444, false}, Case{0400, false}, Case{0600, true}, Case{0640, true}}) {
    SCOPED_TRACE(c.modeMeanwhile);
    testfiles::WriteAll(path_, "old");
    ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
    platform::ReplacingFile file;
    ASSERT_TRUE(file.Open(path_));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_EQ(chmod(path_.c_str(), c.modeMeanwhile), 0);
    EXPECT_EQ(file.Commit(), c.replaced);
    EXPECT_EQ(testfiles::ReadAll(path_), c.replaced ? "new" : "old");
    if (!c.replaced) {
      EXPECT_EQ(file.Error(), EACCES);
    }
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.modeMeanwhile);
    EXPECT_EQ(Entries(), std::vector<std::string>{"pic.bmp"});
    ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  }
}

// A process id that names no process now.
pid_t GonePid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

std::string TemporaryName(const std::string& name, pid_t pid, int n) {
  return "." + name + "." + std::to_string(pid) + "." + std::to_string(n) + ".ostrevo-tmp";
}

// The temporary file of a writer that was killed goes at the next write into the folder:
// its lock went with it. A live writer keeps its file even when its process id names no
// process here (it runs in another pid namespace or on another host); files that only
// look alike, that another user owns, or that are no plain files stay.
TEST_F(FileReplaceTest, OnlyTemporariesOfGoneWritersAreRemoved) {
  // A real writer, killed halfway through its file.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    platform::ReplacingFile file;
    const bool ok = file.Open(dir_ / "pic.bmp") && file.Write("half", 4);
    [[maybe_unused]] ssize_t n = write(ready[1], ok ? "y" : "n", 1);
    for (;;) pause();
  }
  ASSERT_GT(writer, 0);
  close(ready[1]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  ASSERT_EQ(answer, 'y');
  kill(writer, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_EQ(Entries().size(), 1u);
  const std::string killed = Entries()[0];
  ASSERT_EQ(killed.rfind(".pic.bmp." + std::to_string(writer) + ".", 0), 0u) << killed;

  // A live writer that this process cannot see: its lock is held, its process id is gone.
  const pid_t gone = GonePid();
  const std::string live = TemporaryName("notes.ini", gone, 2);
  testfiles::WriteAll(dir_ / live, "x");
  const int liveFd = open((dir_ / live).c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(liveFd, 0);
  ASSERT_EQ(flock(liveFd, LOCK_EX | LOCK_NB), 0);
  // Files of others: an operator's, one named as of an older writer, a folder and a link
  // named as ours, and (where this test may give a file away) another user's.
  std::vector<std::string> kept = {".notes.2023.12.tmp", ".pic.bmp." + std::to_string(gone) + ".7.tmp", live,
                                   TemporaryName("dir", gone, 3), TemporaryName("link", gone, 4)};
  testfiles::WriteAll(dir_ / kept[0], "x");
  testfiles::WriteAll(dir_ / kept[1], "x");
  fs::create_directory(dir_ / kept[3]);
  fs::create_symlink(dir_ / kept[0], dir_ / kept[4]);
  const std::string foreign = TemporaryName("shared.raw", gone, 5);
  testfiles::WriteAll(dir_ / foreign, "x");
  if (chown((dir_ / foreign).c_str(), geteuid() + 4321, getegid()) == 0) kept.push_back(foreign);

  ASSERT_TRUE(platform::ReplaceFileContents(dir_ / "new.jpg", "jpeg"));
  std::vector<std::string> expected = kept;
  expected.push_back("new.jpg");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(), expected);
  EXPECT_EQ(testfiles::ReadAll(dir_ / kept[0]), "x");

  // The live writer ends without its commit: its file goes at the next look.
  close(liveFd);
  platform::RemoveLeftTemporaries(dir_.path());
  expected.erase(std::find(expected.begin(), expected.end(), live));
  EXPECT_EQ(Entries(), expected);
}

// A writer keeps its temporary file locked until the file has the target's name.
TEST_F(FileReplaceTest, WriterHoldsItsTemporaryUntilTheCommit) {
  platform::ReplacingFile file;
  ASSERT_TRUE(file.Open(path_));
  ASSERT_TRUE(file.Write("new", 3));
  platform::RemoveLeftTemporaries(dir_.path());
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(Entries(), std::vector<std::string>{"pic.bmp"});
  EXPECT_EQ(testfiles::ReadAll(path_), "new");
}

}  // namespace
