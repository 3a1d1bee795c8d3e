// Every frame the board sends is accounted for on the host: delivered to the SDK's
// caller or counted dropped (the stream statistics' dropped word, as the debug file and
// the console's "frame" report show it), exactly, on a machine the test loads itself
// (busy threads on the same cores as the plug-in's threads) and with a caller that
// stalls now and then while the board streams on.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "driver/device/dbg_inst_file.h"
#include "tests/sdk/sdk_fixture.h"
#include "tests/common/test_files.h"
#include "tests/common/wait_until.h"

namespace {

using F = DbgInstFile;

// The device's shared debug file, read as another process reads it: the "update"
// command refreshes the stream words, then the dropped (105) and delivered (100) words
// are read.
class DebugFileReader {
 public:
  bool Attach(const std::string& deviceName) {
    int error = 0;
    return m_file.Open(F::FilePath(deviceName.c_str()), F::kDefaultSize, &error) &&
           m_file.Word(F::kOffMagic) == F::kMagic && (m_file.Word(F::kOffFlags) & 1) &&
           m_command.Open(m_file.Text(F::kOffEventName, F::kEventNameSize), false, false) &&
           m_notify.Open(m_file.Text(F::kOffNotifyName, F::kNotifyNameSize), false, false);
  }
  bool Counts(uint64_t* dropped, uint64_t* delivered) {
    const uint32_t number = ++m_number | 0x80000000u;
    m_file.SetText(m_file.Word(F::kOffCommandArea), m_file.Word(F::kOffCommandArea + 4), "update all");
    m_file.StoreShared(F::kOffCommand, number);
    m_command.Set();
    while (m_file.LoadShared(F::kOffAnswer) != number)
      if (!m_notify.Wait(20000)) return false;
    *dropped = m_file.Word(F::kValuesOffset + 4 * 105);
    *delivered = m_file.Word(F::kValuesOffset + 4 * 100);
    return true;
  }

 private:
  DbgInstFile m_file;
  DbgNamedEvent m_command, m_notify;
  uint32_t m_number = 0;
};

// Pins this thread (and so every thread it starts afterwards) to `cores` of the cores it
// may run on, from the one it runs on now (not always the first ones, which every other
// program pinned that way would share), and keeps `busy` threads spinning there until
// destroyed. The previous affinity comes back at the end.
class CompetingLoad {
 public:
  CompetingLoad(int cores, int busy) {
    pthread_getaffinity_np(pthread_self(), sizeof(m_old), &m_old);
    CPU_ZERO(&m_set);
    const int first = std::max(sched_getcpu(), 0);
    int taken = 0;
    for (int k = 0; k < CPU_SETSIZE && taken < cores; ++k) {
      const int c = (first + k) % CPU_SETSIZE;
      if (CPU_ISSET(c, &m_old)) {
        CPU_SET(c, &m_set);
        ++taken;
      }
    }
    pthread_setaffinity_np(pthread_self(), sizeof(m_set), &m_set);
    for (int k = 0; k < busy; ++k)
      m_threads.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!m_stop.load(std::memory_order_relaxed)) x = x * 3 + 1;
      });
  }
  ~CompetingLoad() {
    m_stop = true;
    for (std::thread& t : m_threads) t.join();
    pthread_setaffinity_np(pthread_self(), sizeof(m_old), &m_old);
  }

 private:
  cpu_set_t m_old{}, m_set{};
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

// The counts are read from the device's shared debug file, which lives in the home folder
// under the device's name: other test programs running beside this one open the same
// simulated board, so this case keeps its file in a home folder of its own.
class SdkFrameCountTest : public SdkGrabTest {
 protected:
  void SetUp() override {
    if (const char* home = getenv("HOME")) m_OldHome = home;
    setenv("HOME", m_Home.path().c_str(), 1);
    SdkGrabTest::SetUp();
  }
  void TearDown() override {
    SdkGrabTest::TearDown();
    setenv("HOME", m_OldHome.c_str(), 1);
  }

 private:
  testfiles::TempDir m_Home{"ostrevo_home"};
  std::string m_OldHome;
};

TEST_F(SdkFrameCountTest, EveryFrameSentIsDeliveredOrCountedUnderLoadAndStalls) {
  constexpr int W = 320, H = 240;
  auto hook = testhook::PluginSimBoard();
  ASSERT_TRUE(hook && hook->parts.stream);
  sim::BoardStream& board = *hook->parts.stream;
  constexpr int kRounds = 6;

  DebugFileReader debugFile;
  ASSERT_TRUE(debugFile.Attach(name));
  CompetingLoad load(2, 4);
  const uint64_t sentBefore = board.FramesSent();
  StartVideo(W, H);
  if (HasFatalFailure()) return;
  std::vector<uint8_t> buf(grabSize);
  uint64_t delivered = 0;
  auto grab = [&] {
    uint32_t n = 0;
    const int ret = GrabFrame(buf.data(), grabSize, &n, nullptr, dev);
    if (ret == 1 || ret == 0) ++delivered;
    return ret;
  };
  auto made = [&] { return board.FramesSent() + board.FramesDropped(); };
  // A grab that times out on a starved machine is no verdict: the caller goes on (only
  // a stream that gives nothing three times running ends the rounds early).
  int failedInARow = 0;
  for (int round = 0; round < kRounds && failedInARow < 3; ++round) {
    for (int k = 0; k < 40 && failedInARow < 3; ++k) failedInARow = grab() >= 0 ? 0 : failedInARow + 1;
    // The stall: the caller takes nothing while the sensor makes 30 more frames.
    const uint64_t atStall = made();
    ASSERT_TRUE(WaitUntil([&] { return made() >= atStall + 30; }));
  }
  // The sensor stops. Once the board has nothing left to send, what it sent is final;
  // the host then gives out or counts what is still on its way.
  ASSERT_EQ(WriteSensorReg(kSensorSlave, 0x0100, 0, kMode16Addr8Data, dev), 1);
  uint64_t sent = 0, dropped = 0, out = 0;
  for (int idle = 0; idle < 3;) {
    const bool boardDone = board.FramesWaiting() == 0;
    sent = board.FramesSent() - sentBefore;
    ASSERT_TRUE(debugFile.Counts(&dropped, &out));
    if (boardDone && delivered + dropped >= sent) break;
    // Nothing came and nothing was counted in a whole grab time-out: no frame is on its
    // way any more (three such in a row, so that a starved machine is no verdict).
    const uint64_t before = delivered + dropped;
    if (grab() >= 0) {
      idle = 0;
    } else if (boardDone) {
      uint64_t d = 0, o = 0;
      ASSERT_TRUE(debugFile.Counts(&d, &o));
      idle = delivered + d == before ? idle + 1 : 0;
    }
  }
  ASSERT_TRUE(debugFile.Counts(&dropped, &out));
  EXPECT_GT(delivered, 0u);
  EXPECT_EQ(out, delivered);
  EXPECT_EQ(sent, delivered + dropped) << "delivered " << delivered << ", counted dropped " << dropped;
  EXPECT_EQ(CloseVideo(dev), 1);
}

}  // namespace
