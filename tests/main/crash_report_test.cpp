// The crash report: a child that faults in the program's own code leaves a text report
// that names the executable as process and module, the signal, the faulting write's
// address, the instruction bytes, the registers and the call stack, and a dump beside it.
#include "app/main/crash_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/crash.h"
#include "tests/common/test_files.h"

namespace {

// noinline keeps each faulting access in a frame of its own inside the test executable, which the
// report's call stack and its Module line are expected to name.
__attribute__((noinline)) void WriteThroughBadPointer(volatile int* p) { *p = 7; }
__attribute__((noinline)) int ReadThroughBadPointer(volatile int* p) { return *p; }

// Kept in a volatile global so the address is loaded at run time rather than known to the
// compiler; the report is expected to print it as 0000000000000010.
volatile uintptr_t g_badAddress = 0x10;

// Runs in the death test's child: it points the reports at logFolder, installs the writer, then
// faults by a write or a read at g_badAddress. Exit codes 3 (the install failed) and 4 (nothing
// faulted) both fail EXPECT_EXIT, which wants death by SIGSEGV.
void InstallAndFault(const std::string& logFolder, bool write) {
  SetCrashReportFolder(logFolder.c_str());
  if (!platform::InstallCrashWriter(CrashReportWriter)) _exit(3);
  volatile int* bad = reinterpret_cast<volatile int*>(g_badAddress);
  // On the read path the loaded value goes to _exit, so the load is used and cannot be dropped.
  if (write)
    WriteThroughBadPointer(bad);
  else
    _exit(ReadThroughBadPointer(bad));
  _exit(4);
}

// Returns the contents of the first file with that extension, or empty when there is none;
// directory_iterator throws if the folder is missing.
std::string ReportIn(const std::string& folder, const char* extension) {
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == extension) return testfiles::ReadAll(entry.path().string());
  return {};
}

TEST(CrashReport, AFaultingChildLeavesAReportNamingTheExecutable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char exe[4096];
  // readlink does not terminate its result, so one byte is kept free for the zero written below;
  // exe is the path the report must give as Process and Module.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  // The death test's child runs this body again: the folder goes to it through the
  // environment.
  const char* kFolderVariable = "OSTREVO_CRASH_REPORT_FOLDER";
  // Only the parent makes the temporary base folder and removes it at the end; the child finds the
  // variable set and uses the same folder.
  const bool parent = std::getenv(kFolderVariable) == nullptr;
  std::string base;
  if (parent) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrevo_report_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    base = tmpl;
    setenv(kFolderVariable, base.c_str(), 1);
  } else {
    base = std::getenv(kFolderVariable);
  }
  for (const bool write : {true, false}) {
    SCOPED_TRACE(write ? "write" : "read");
    const std::string log = base + (write ? "/write/Log" : "/read/Log");
    // Only the parent of Log is created here; ReportIn later iterates Log itself, so the crash
    // path is expected to have made it.
    std::filesystem::create_directories(base + (write ? "/write" : "/read"));
    EXPECT_EXIT(InstallAndFault(log, write), ::testing::KilledBySignal(SIGSEGV), "");
    const std::string text = ReportIn(log, ".txt");
    ASSERT_FALSE(text.empty()) << "no report in " << log;
    EXPECT_EQ(text.back(), '\0') << "written with its terminating zero";
    EXPECT_NE(text.find(std::string("\r\nProcess:  ") + exe), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\r\nModule:  ") + exe), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nDate Modified:  "), std::string::npos);
    EXPECT_NE(text.find("\r\nException Code:  0000000B (SIGSEGV)"), std::string::npos) << text;
    EXPECT_NE(text.find(write ? "\r\nWrite Address:  0000000000000010" : "\r\nRead Address:  0000000000000010"),
              std::string::npos)
        << text;
    const size_t instruction = text.find("\r\nInstruction: ");
    ASSERT_NE(instruction, std::string::npos);
    // 15 is the length of "\r\nInstruction: ", so this checks that at least three characters
    // follow the heading.
    EXPECT_EQ(text.substr(instruction + 15, 3).size(), 3u);
    EXPECT_EQ(text.find("not readable", instruction), std::string::npos);
    EXPECT_NE(text.find("\r\nRegisters:\r\nRAX: "), std::string::npos);
    const size_t stack = text.find("\r\nCall Stack:\r\n");
    ASSERT_NE(stack, std::string::npos);
    // The search starts at the Call Stack heading, so the executable must be named in the stack
    // itself, not only in the Process and Module lines above it.
    EXPECT_NE(text.find(exe, stack), std::string::npos);
    EXPECT_NE(text.find("  Exception Offset", stack), std::string::npos);
    EXPECT_LT(text.size(), kCrashReportTextSize);
    EXPECT_NE(ReportIn(log, ".dmp").find("SIGSEGV"), std::string::npos);
  }
  if (parent) {
    unsetenv(kFolderVariable);
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
}

// A handler installed before the crash path: with the mark of another copy of the crash
// handler (as the program's is when the plug-in's dump filter goes over it) it is called
// after the reports were written; without it (a sanitizer's) it is not.
const char* g_markerPath = nullptr;
// Only creates the marker file, using open and close, which are async-signal-safe; the file's
// presence after the child dies shows the handler ran.
void MarkerHandler(int, siginfo_t*, void*) {
  const int fd = open(g_markerPath, O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
}

void InstallOverAnotherHandler(const std::string& logFolder, const std::string& marker, bool marked) {
  // The static string keeps the marker path alive for the signal handler, independent of the
  // caller's argument.
  static std::string path;
  path = marker;
  g_markerPath = path.c_str();
  struct sigaction other {};
  other.sa_sigaction = MarkerHandler;
  other.sa_flags = SA_SIGINFO;
  sigemptyset(&other.sa_mask);
  // The SIGURG bit in the mask is the mark given to this handler; the test expects MarkerHandler
  // to run only when it is set.
  if (marked) sigaddset(&other.sa_mask, SIGURG);
  sigaction(SIGSEGV, &other, nullptr);
  InstallAndFault(logFolder, true);
}

TEST(CrashReport, AHandlerOfAnotherCopyUnderneathWritesItsReportToo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* kFolderVariable = "OSTREVO_CRASH_CHAIN_FOLDER";
  const bool parent = std::getenv(kFolderVariable) == nullptr;
  std::string base;
  if (parent) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrevo_chain_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    base = tmpl;
    setenv(kFolderVariable, base.c_str(), 1);
  } else {
    base = std::getenv(kFolderVariable);
  }
  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "another copy" : "a foreign handler");
    const std::string dir = base + (marked ? "/marked" : "/plain");
    std::filesystem::create_directories(dir);
    EXPECT_EXIT(InstallOverAnotherHandler(dir + "/Log", dir + "/called", marked), ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_FALSE(ReportIn(dir + "/Log", ".txt").empty());
    EXPECT_EQ(std::filesystem::exists(dir + "/called"), marked);
  }
  if (parent) {
    unsetenv(kFolderVariable);
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
}

TEST(CrashReport, WithoutExceptionInformationOrFilesOnlyTheTextIsMade) {
  testfiles::TempDir dir{"crash_report_text"};
  SetCrashReportFolder((dir / "Log").c_str());
  static char text[kCrashReportTextSize];
  // Signal 0 with no siginfo or context: the text must start with the system line, have no
  // Exception lines, and leave the Log folder empty.
  WriteCrashReport(0, nullptr, nullptr, 0, text);
  const std::string s(text);
  EXPECT_EQ(s.rfind("Linux:  ", 0), 0u) << s;
  EXPECT_NE(s.find("\r\nProcess:  "), std::string::npos);
  EXPECT_EQ(s.find("Exception"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "Log"));
}

// Links planted in the folder under the names of the next seconds' reports: the reports
// are written beside them, and neither the links nor their target change.
TEST(CrashReport, APlantedLinkIsNotFollowed) {
  testfiles::TempDir dir{"crash_report_link"};
  const std::string log = dir / "Log";
  SetCrashReportFolder(log.c_str());
  const std::string target = dir / "victim";
  testfiles::WriteAll(target, "keep me");
  const time_t now = time(nullptr);
  // Seven seconds, one before now to five after, each with a .txt and a .dmp link: 7 × 2 = 14
  // links, covering whichever second the report is stamped with.
  for (time_t t = now - 1; t <= now + 5; ++t) {
    struct tm local {};
    ASSERT_NE(localtime_r(&t, &local), nullptr);
    char stem[64];
    strftime(stem, sizeof(stem), "%Y-%m-%d %H%M%S", &local);
    for (const char* extension : {".txt", ".dmp"})
      ASSERT_EQ(symlink(target.c_str(), (log + "/" + stem + extension).c_str()), 0);
  }
  WriteCrashReport(SIGSEGV, nullptr, nullptr, 1);
  EXPECT_EQ(testfiles::ReadAll(target), "keep me");
  int links = 0, reports = 0;
  for (const auto& entry : std::filesystem::directory_iterator(log)) {
    if (entry.is_symlink()) {
      ++links;
      continue;
    }
    ++reports;
    // Each real file's stem is expected to carry "_2", so it is a name beside the planted link,
    // not the link itself.
    EXPECT_NE(entry.path().stem().string().find("_2"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(links, 14);
  EXPECT_EQ(reports, 2) << "the text and the dump, beside the links";
}

}  // namespace
