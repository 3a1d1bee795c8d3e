// Replacing a whole file: the new content reaches the disk before it takes the name, a
// read-only file is kept, and what a killed writer left behind goes.
#include "platform/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Temporary files of writers that were killed go at the next write into the folder; those
// of running processes and other files that only look alike stay.
TEST_F(FileReplaceTest, TemporariesOfDeadWritersAreRemoved) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);  // gone: its process id names no process now
  const std::string dead = ".pic.bmp." + std::to_string(child) + ".7.tmp";
  const std::string mine = ".pic.bmp." + std::to_string(getpid()) + ".900.tmp";
  const std::string parent = ".other.raw." + std::to_string(getppid()) + ".1.tmp";
  const std::string alike = ".pic.bmp.x7.1.tmp";
  const std::string deadOther = ".notes.ini." + std::to_string(child) + ".2.tmp";
  for (const std::string& name : {dead, mine, parent, alike, deadOther}) testfiles::WriteAll(dir_ / name, "x");
  fs::create_directory(dir_ / ("." + std::to_string(child) + ".dir." + std::to_string(child) + ".1.tmp"));

  ASSERT_TRUE(platform::ReplaceFileContents(dir_ / "new.jpg", "jpeg"));
  std::vector<std::string> expected = {mine, parent, alike, "." + std::to_string(child) + ".dir." +
                                                               std::to_string(child) + ".1.tmp",
                                       "new.jpg"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(), expected);
}

}  // namespace
