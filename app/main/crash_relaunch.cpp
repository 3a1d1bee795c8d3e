#include "app/main/crash_relaunch.h"

#include "app/main/crash_report.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/crash.h"

extern char** environ;

namespace {

char g_executable[PATH_MAX];
char* const* g_argv = nullptr;
char g_logFolder[PATH_MAX];
std::vector<char*>* g_environment = nullptr;  // built at install, never freed
char g_stampVariable[64];
long g_startedByRelaunchAt = 0;

// Name callback, called after the report was written: starts the new instance
// and names no file. Async-signal-safe: clock_gettime, fork, sigprocmask, execve, _exit.
void Relaunch(char* buffer, size_t size) {
  if (size > 0) buffer[0] = '\0';
  if (!g_environment || !g_executable[0]) return;
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return;
  if (g_startedByRelaunchAt != 0 && now.tv_sec - g_startedByRelaunchAt < kRelaunchIntervalSeconds &&
      now.tv_sec >= g_startedByRelaunchAt)
    return;
  size_t n = 0;
  g_stampVariable[0] = '\0';
  n = platform::CrashAppendText(g_stampVariable, sizeof(g_stampVariable), n, kRelaunchStampVariable);
  n = platform::CrashAppendText(g_stampVariable, sizeof(g_stampVariable), n, "=");
  platform::CrashAppendDecimal(g_stampVariable, sizeof(g_stampVariable), n, now.tv_sec);
  const pid_t pid = fork();
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(g_executable, g_argv, g_environment->data());
    _exit(127);
  }
}

}  // namespace

bool InstallProgramCrashHandler(const char* executable, char* const* argv, const char* logFolder) {
  if (!executable || !argv || !logFolder) return false;
  if (std::strlen(executable) >= sizeof(g_executable) || std::strlen(logFolder) >= sizeof(g_logFolder)) return false;
  std::strcpy(g_executable, executable);
  std::strcpy(g_logFolder, logFolder);
  g_argv = argv;

  if (const char* stamp = std::getenv(kRelaunchStampVariable)) {
    char* end = nullptr;
    const long value = std::strtol(stamp, &end, 10);
    g_startedByRelaunchAt = (end && *end == '\0' && value > 0) ? value : 0;
  }
  // The new instance's environment: this one's, with the relaunch stamp last.
  auto* environment = new std::vector<char*>;
  const size_t prefix = std::strlen(kRelaunchStampVariable);
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, kRelaunchStampVariable, prefix) == 0 && (*e)[prefix] == '=') continue;
    environment->push_back(strdup(*e));
  }
  environment->push_back(g_stampVariable);
  environment->push_back(nullptr);
  g_environment = environment;

  // The report's writer runs before every name callback, so the report is on disk before
  // the new instance starts.
  SetCrashReportFolder(logFolder);
  const bool report = platform::InstallCrashWriter(CrashReportWriter);
  const bool relaunch = platform::InstallCrashHandler(Relaunch);
  return report && relaunch;
}
