// ZqTestOS: one channel measured in this process on simulated board 1, and pairs and
// collisions with peer processes (zqfunc_os_peer), each on a simulated board of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ZqFunc.h"
#include "platform/ini.h"
#include "platform/named_event.h"
#include "sim/os_lc_unit.h"
#include "tests/common/sim_hook.h"
#include "zq_status.h"
#include "zqccm2.h"

extern char** environ;

namespace {

using platform::NamedEvent;

// A base name of events no other test (or test process) uses.
std::string UniqueBase(const char* tag) { return std::string("t") + std::to_string(getpid()) + tag; }

// A peer process: started with its own program folder (so its timing log is its own),
// it opens its board, says "ready", and runs its channel on "go".
class Peer {
 public:
  Peer(const std::string& name, int polarity) : m_home(std::filesystem::temp_directory_path() /
                                                        ("ospeer-" + std::to_string(getpid()) + "-" + name)) {
    std::filesystem::create_directories(m_home);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "OSTREVO_HOME=", 13) != 0) env.push_back(*e);
    env.push_back("OSTREVO_HOME=" + m_home.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = OS_PEER_PATH, pol = std::to_string(polarity), n = name;
    char* argv[] = {program.data(), n.data(), pol.data(), nullptr};
    if (posix_spawn(&m_pid, OS_PEER_PATH, &actions, nullptr, argv, envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    m_in = fdopen(in[1], "w");
    m_out = fdopen(out[0], "r");
  }
  ~Peer() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_in) fclose(m_in);
    if (m_out) fclose(m_out);
    std::error_code ec;
    std::filesystem::remove_all(m_home, ec);
  }
  std::string Line() {
    char line[128] = {};
    if (!m_out || !fgets(line, sizeof(line), m_out)) return {};
    return line;
  }
  void Go() {
    fputs("go\n", m_in);
    fflush(m_in);
  }
  void Kill() {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  // The peer's result after "go" (its process then ends).
  int Result(double* pin0) {
    const std::string line = Line();
    int r = 0;
    if (std::sscanf(line.c_str(), "result %d pin0 %lf", &r, pin0) != 2) return 12345;
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    return r;
  }
  int LogValue(const char* key) const {
    return platform::ReadIniInt((m_home / "zqFunc_Log.ini").string(), "TestTime", key, -1);
  }

 private:
  std::filesystem::path m_home;
  pid_t m_pid = -1;
  FILE* m_in = nullptr;
  FILE* m_out = nullptr;
};

// Waits until some process holds `name`.
bool WaitHeld(const std::string& name) {
  for (int i = 0; i < 500; ++i) {
    if (NamedEvent::Open(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class TwoChannelOsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* names[8] = {};
    int count = 0;
    ASSERT_EQ(EnumerateDevice(names, 8, &count), 1);
    ASSERT_GE(count, 1);
    const std::string name = names[0];
    FreeEnumeratedDevice(names, count);
    ASSERT_EQ(OpenDevice(name.c_str(), &dev, 0), 1);
    hook = testhook::PluginSimBoard(1);
    ASSERT_TRUE(hook && hook->osLc);
    hook->osLc->ClearPins();
    hook->osLc->SetMemoryReadStatus(0);
    for (int i = 0; i < 45; ++i) {
      open[i] = 1.0;
      shortLimits[i] = 0.2;
      results[i] = -1.0;
      flags[i] = 0;
    }
  }
  void TearDown() override {
    if (hook && hook->osLc) {
      hook->osLc->ClearPins();
      hook->osLc->SetMemoryReadStatus(0);
    }
    EXPECT_EQ(CloseDevice(dev), 1);
  }

  // A peer on channel 1 that has started and finished already: its events are held
  // and signalled, so a channel-0 run here does not wait for it.
  struct ReadyPeer {
    explicit ReadyPeer(const std::string& base) {
      for (const char* suffix : {"_StaB", "End__B"}) {
        NamedEvent::CreateResult r;
        events.push_back(NamedEvent::Create("Global\\" + base + suffix, &r));
        events.back()->Set();
      }
    }
    std::vector<std::unique_ptr<NamedEvent>> events;
  };

  int Run(const std::string& name, int polarity = 0) {
    // 1150 x 1000: the 1.15 V test level an open pin reads.
    return ZqTestOS(1150, open, shortLimits, 0xFFFFFFFFu, 0x1FFF, polarity, name.c_str(), results, flags, dev);
  }

  int dev = 0;
  std::optional<ZqSimBoardHook> hook;
  double open[45], shortLimits[45], results[45];
  uint8_t flags[45];
};

TEST_F(TwoChannelOsTest, ReadingsFillResultsAndShortedPins5To8AreCleared) {
  const std::string base = UniqueBase("r");
  ReadyPeer peer(base);
  sim::OsLcUnit& unit = *hook->osLc;
  unit.InjectShort(6);          // flagged by the board, cleared here (pins 5-8)
  unit.InjectOpen(7);           // flagged, kept: above its short limit
  unit.InjectShort(10);         // flagged, kept: outside pins 5-8
  unit.SetVoltageL(12, 0xFFFF); // no reading: result untouched
  unit.SetVoltageL(2, 15000);   // 1.5 V
  const uint32_t runs = unit.osRuns.load();
  ASSERT_EQ(Run(base + "0", 0), 1);
  EXPECT_EQ(unit.osRuns.load(), runs + 1);
  EXPECT_DOUBLE_EQ(results[2], 1.5);
  EXPECT_DOUBLE_EQ(results[0], static_cast<double>(static_cast<float>(unit.GoodVoltage(0) * 100) / 1e6f));
  EXPECT_EQ(results[12], -1.0);
  EXPECT_EQ(flags[6], 0);
  EXPECT_EQ(flags[7], 1);
  EXPECT_EQ(flags[10], 1);
  EXPECT_EQ(flags[0], 0);
  // Polarity 1 judges the high side.
  unit.ClearPins();
  ASSERT_EQ(Run(base + "0", 1), 1);
  EXPECT_DOUBLE_EQ(results[0], static_cast<double>(static_cast<float>((unit.GoodVoltage(0) + 500) * 100) / 1e6f));
}

TEST_F(TwoChannelOsTest, FailedReadingIsAFailureAndLeavesResults) {
  const std::string base = UniqueBase("f");
  ReadyPeer peer(base);
  hook->osLc->SetMemoryReadStatus(0x8001);
  const int r = Run(base + "0");
  EXPECT_NE(r, 1);
  EXPECT_LT(r, 0);
  for (double v : results) EXPECT_EQ(v, -1.0);
  // Its end event was signalled before it let go, and nothing stays held.
  EXPECT_FALSE(NamedEvent::Open("Global\\" + base + "End_A"));
  hook->osLc->SetMemoryReadStatus(0);
  EXPECT_EQ(Run(base + "0"), 1);
}

TEST_F(TwoChannelOsTest, BadArgumentsAreRefusedBeforeAnyEvent) {
  const std::string base = UniqueBase("b");
  const uint32_t runs = hook->osLc->osRuns.load();
  double nan[45];
  for (double& v : nan) v = std::nan("");
  double huge[45];
  for (double& v : huge) v = 1e7;
  const std::string longName = std::string(256, 'x') + "0";
  struct Case {
    const char* what;
    int32_t current;
    const double* open;
    const char* name;
    int polarity;
    double* results;
  } cases[] = {
      {"null name", 1, open, nullptr, 0, results},  {"empty name", 1, open, "", 0, results},
      {"channel 4", 1, open, "Os4", 0, results},     {"channel letter", 1, open, "OsA", 0, results},
      {"long name", 1, open, longName.c_str(), 0, results},
      {"polarity 2", 1, open, "Os0", 2, results},    {"polarity -1", 1, open, "Os0", -1, results},
      {"null results", 1, open, "Os0", 0, nullptr}, {"NaN limit", 1, nan, "Os0", 0, results},
      {"limit too large", 1, huge, "Os0", 0, results}, {"current too large", 3000000, open, "Os0", 0, results},
  };
  for (const Case& c : cases) {
    const std::string name = c.name && *c.name == 'O' ? base + (c.name + 2) : (c.name ? c.name : "");
    EXPECT_EQ(ZqTestOS(c.current, c.open, shortLimits, 0xFFFFFFFFu, 0, c.polarity, c.name ? name.c_str() : nullptr,
                       c.results, flags, dev),
              ZQ_ERROR_PARAMETER)
        << c.what;
  }
  EXPECT_EQ(hook->osLc->osRuns.load(), runs);
  EXPECT_FALSE(NamedEvent::Open("Global\\" + base + "_StaA"));
}

TEST_F(TwoChannelOsTest, ChannelTwoTakesPartWithoutMeasuring) {
  const std::string base = UniqueBase("c");
  std::vector<std::unique_ptr<NamedEvent>> pair;
  for (const char* suffix : {"_StaA", "_StaB", "End_A", "End__B"}) {
    NamedEvent::CreateResult r;
    pair.push_back(NamedEvent::Create("Global\\" + base + suffix, &r));
    pair.back()->Set();
  }
  const uint32_t runs = hook->osLc->osRuns.load();
  EXPECT_EQ(Run(base + "2"), 1);
  EXPECT_EQ(hook->osLc->osRuns.load(), runs);
  for (double v : results) EXPECT_EQ(v, -1.0);
  EXPECT_FALSE(NamedEvent::Open("Global\\" + base + "_StaC")) << "its own events are gone";
}

TEST_F(TwoChannelOsTest, AloneChannelZeroMeasuresAfterItsAttempts) {
  const std::string base = UniqueBase("a");
  Peer self(base + "0", 0);
  ASSERT_EQ(self.Line(), "ready\n");
  self.Go();
  double pin0 = 0;
  EXPECT_EQ(self.Result(&pin0), 1);
  EXPECT_GT(pin0, 0.5) << "measured";
  EXPECT_GE(self.LogValue("StartEventTime"), 21 * 50) << "the peer's start event was tried 21 times";
  for (const char* key : {"PowerOffTime", "Channel0_OSTime", "EndEventTime", "CloseEventTime"})
    EXPECT_GE(self.LogValue(key), 0) << key;
}

TEST_F(TwoChannelOsTest, TwoProcessesBothMeasureInStep) {
  const std::string base = UniqueBase("p");
  Peer a(base + "0", 0), b(base + "1", 1);
  ASSERT_EQ(a.Line(), "ready\n");
  ASSERT_EQ(b.Line(), "ready\n");
  a.Go();
  b.Go();
  double pinA = 0, pinB = 0;
  EXPECT_EQ(a.Result(&pinA), 1);
  EXPECT_EQ(b.Result(&pinB), 1);
  EXPECT_GT(pinA, 0.5);
  EXPECT_GT(pinB, pinA) << "channel 1 judged the high side";
  // Each found the other's start event well before its 21 attempts ran out.
  EXPECT_LT(a.LogValue("StartEventTime"), 21 * 50);
  EXPECT_LT(b.LogValue("StartEventTime"), 21 * 50);
  EXPECT_GE(a.LogValue("Channel0_OSTime"), 0);
  EXPECT_GE(b.LogValue("Channel1_OSTime"), 0);
}

TEST_F(TwoChannelOsTest, ChannelInUseIsRefusedAndAKilledHolderLeavesItFree) {
  const std::string base = UniqueBase("k");
  {
    // A run of channel 0 in progress in another process: a second one is refused.
    Peer running(base + "0", 0);
    ASSERT_EQ(running.Line(), "ready\n");
    running.Go();
    ASSERT_TRUE(WaitHeld("Global\\" + base + "_StaA"));
    const uint32_t runs = hook->osLc->osRuns.load();
    EXPECT_EQ(Run(base + "0"), -2004);
    EXPECT_EQ(hook->osLc->osRuns.load(), runs);
    // The holder dies mid-run.
    running.Kill();
  }
  // Nothing of it stays held: the next run goes through (paired with a ready peer, so
  // quickly) and measures.
  EXPECT_FALSE(NamedEvent::Open("Global\\" + base + "_StaA"));
  ReadyPeer peer(base);
  const uint32_t runs = hook->osLc->osRuns.load();
  EXPECT_EQ(Run(base + "0"), 1);
  EXPECT_EQ(hook->osLc->osRuns.load(), runs + 1);
}

}  // namespace
