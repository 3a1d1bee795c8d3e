// Remote logging: device masks sent at open, the board's log read by the device-log
// thread, and the kernel messages saved at close.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/link/zqdbg.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "tests/driver/link_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RemoteLogTest : public LinkTest {
 protected:
  // The configuration and library are set up before LinkTest::SetUp because Open is what sends the
  // device masks to the board.
  void SetUp() override {
    char tmpl[] = "/tmp/zqremote_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    folder = dir.string() + "/";
    std::ofstream(dir / "zqdbg.ini") << "[global]\r\nenable=1\r\nremote=1\r\n[device_global]\r\nerror=1\r\n"
                                        "[device_link]\r\ninfo=1\r\n";
    const fs::path lib = fs::path(platform::ProgramFolder()) / "libnurlog.so";
    // Without the library the test still runs, but DbgLogBound stays false and the board-log check
    // is skipped.
    if (fs::exists(lib)) fs::copy_file(lib, dir / "libnurlog.so");
    InitDbgLogFromFolder(folder.c_str());
    LinkTest::SetUp();
  }
  void TearDown() override {
    LinkTest::TearDown();
    ReleaseDbgLog();
    fs::remove_all(dir);
    // Back to the defaults (remote off) for the tests that follow.
    LoadDbgConfigFromFolder((dir / "none").string().c_str());
  }
  // Close writes ./dmesg.log: run it in the temporary folder.
  int CloseHere() {
    char cwd[4096];
    // The values -999 and -998 tell a failed folder change apart from a Close result.
    if (!getcwd(cwd, sizeof(cwd)) || chdir(dir.c_str()) != 0) return -999;
    const int ret = link->Close();
    if (chdir(cwd) != 0) return -998;
    return ret;
  }
  fs::path dir;
  std::string folder;
};

TEST_F(RemoteLogTest, MasksLogAndKernelMessages) {
  ASSERT_TRUE(DbgRemoteEnabled());
  // Each category has one 32-bit word at kDeviceMasks. LINK gets error plus info, 5, and IO only
  // error, 1.
  EXPECT_EQ(board->Memory().Word(sim::Board::kDeviceMasks + 4 * ZQDBG_LINK), 5u);
  EXPECT_EQ(board->Memory().Word(sim::Board::kDeviceMasks + 4 * ZQDBG_IO), 1u);

  board->AppendLog("board says hello\n");
  if (DbgLogBound()) {
    bool seen = false;
    // The device-log thread picks up the board's log on its own schedule, so the file is polled up
    // to 100 times at 20 ms, two seconds in all.
    for (int i = 0; i < 100 && !seen; ++i) {
      platform::SleepMs(20);
      seen = ReadAll(dir / "zqdev.log").find("FX3#SIM010/remote: board says hello") != std::string::npos;
    }
    EXPECT_TRUE(seen) << ReadAll(dir / "zqdev.log");
  }

  EXPECT_EQ(CloseHere(), ZQ_OK);
  const std::string dmesg = ReadAll(dir / "dmesg.log");
  // Close saves exactly 512000 bytes of kernel messages, beginning with the board's first line,
  // after which kRegKernelMsgStart reads 2000.
  EXPECT_EQ(dmesg.size(), 512000u);
  EXPECT_EQ(dmesg.rfind("[    0.000000] simulated board kernel log\n", 0), 0u);
  EXPECT_EQ(board->Memory().Word(sim::Board::kRegKernelMsgStart), 2000u);
  link->StopDeviceLog();
}

TEST_F(RemoteLogTest, FailedMaskWriteClosesTheLink) {
  link->StopDeviceLog();
  EXPECT_EQ(CloseHere(), ZQ_OK);
  // Every write to the 128-byte mask range is answered with access denied.
  board->Memory().AddRange(sim::Board::kDeviceMasks, sim::Board::kDeviceMasks + 127, nullptr,
                           [](uint64_t, const uint8_t*, uint32_t) -> uint16_t { return sim::kStatusAccessDenied; });
  // The failed mask write makes Open return 0 and close both link and board. Request 11 is seen
  // twice: once from CloseHere and once from the failed Open.
  EXPECT_EQ(link->Open("x", 0, 0), 0);
  EXPECT_FALSE(link->IsOpen());
  EXPECT_FALSE(board->IsOpen());
  EXPECT_EQ(board->VendorRequestsSeen(11), 2u);
}

}  // namespace
