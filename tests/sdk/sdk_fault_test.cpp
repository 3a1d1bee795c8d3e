// Faults injected into the plug-in's own simulated board (through its test entry) as the
// SDK's callers meet them: bad frames, a module that goes away, a board that goes away.
#include <optional>
#include <vector>

#include "sim/board.h"
#include "sim/scene/sim_focus_driver.h"
#include "sim/scene/sim_sensor.h"
#include "sim/stream.h"
#include "tests/common/sim_hook.h"
#include "tests/sdk/sdk_fixture.h"

namespace {

class SdkFaultTest : public SdkGrabTest {
 protected:
  void SetUp() override {
    SdkGrabTest::SetUp();
    hook = testhook::PluginSimBoard(1);
    ASSERT_TRUE(hook && hook->board && hook->parts.stream) << "the plug-in's simulated board is out of reach";
  }
  void TearDown() override {
    if (hook) {
      hook->parts.stream->ClearFaults();
      hook->board->Replug();
      if (moduleOut) PlugModule();
    }
    SdkGrabTest::TearDown();
  }

  // Grabs until a result other than 1 comes (at most `tries`); that result, or 1.
  int GrabUntilNotGood(int tries, ZqFrameInfo* info) {
    std::vector<uint8_t> buf(grabSize);
    int ret = 1;
    for (int k = 0; k < tries && ret == 1; ++k) {
      uint32_t n = 0;
      ret = GrabFrame(buf.data(), grabSize, &n, info, dev);
    }
    return ret;
  }

  // The module leaves the socket: its sensor and focus driver leave the bus, its
  // lanes go quiet.
  void UnplugModule() {
    moduleOut = true;
    hook->board->DetachI2cDevice(2, hook->parts.rig.sensor->SlaveAddress());
    hook->board->DetachI2cDevice(2, hook->parts.rig.focus->SlaveAddress());
    hook->parts.stream->SetSource(nullptr);
  }
  void PlugModule() {
    moduleOut = false;
    hook->board->AttachI2cDevice(2, hook->parts.rig.sensor);
    hook->board->AttachI2cDevice(2, hook->parts.rig.focus);
    hook->parts.stream->SetSource(hook->parts.rig.source);
  }

  std::optional<ZqSimBoardHook> hook;
  bool moduleOut = false;
};

TEST_F(SdkFaultTest, TheHookReachesTheBoardThePluginTalksTo) {
  // The plug-in's board has seen this session's commands; a board of the test's own copy
  // of the simulation would not have.
  EXPECT_GT(hook->board->CommandsSeen(), 0u);
  EXPECT_TRUE(hook->parts.rig.sensor != nullptr);
  EXPECT_TRUE(hook->osLc != nullptr);
  EXPECT_FALSE(testhook::PluginSimBoard(2).has_value());
}

TEST_F(SdkFaultTest, ABadFrameIsZeroWhileErrorFramesArePassedAndSkippedWhileFiltered) {
  StartVideo(320, 240);
  ZqErrFrameFilter filter{};
  ASSERT_EQ(GetErrFrameFilter(&filter, dev), 1);
  EXPECT_EQ(filter.crcFilter, 1);
  EXPECT_EQ(filter.lengthFilter, 1);

  // Filtered (the default): the frame with CRC errors never reaches the caller.
  sim::StreamFault crc;
  crc.kind = sim::StreamFaultKind::kCrcErrors;
  crc.count = 2;
  hook->parts.stream->InjectFault(crc);
  ZqFrameInfo info{};
  EXPECT_EQ(GrabUntilNotGood(6, &info), 1);

  // Passed: the bad frame comes as 0 with its CRC count, the next grab is good again.
  filter.crcFilter = filter.lengthFilter = 0;
  ASSERT_EQ(SetErrFrameFilter(&filter, dev), 1);
  ASSERT_EQ(GetErrFrameFilter(&filter, dev), 1);
  EXPECT_EQ(filter.crcFilter, 0);
  // The device hands out the newest frame first, so on a loaded machine the faulted frame
  // can be skipped as an older one: inject again until one reaches the caller.
  crc.count = 1;
  int ret = 1;
  for (int round = 0; round < 10 && ret == 1; ++round) {
    hook->parts.stream->InjectFault(crc);
    info = {};
    ret = GrabUntilNotGood(12, &info);
  }
  ASSERT_EQ(ret, 0);
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.crcErrors, 0u);
  EXPECT_EQ(GrabUntilNotGood(1, &info), 1);
  EXPECT_EQ(CloseVideo(dev), 1);
}

TEST_F(SdkFaultTest, GrabIsNegativeAfterTheBoardIsUnplugged) {
  StartVideo(320, 240);
  ZqFrameInfo info{};
  std::vector<uint8_t> buf(grabSize);
  uint32_t n = 0;
  ASSERT_EQ(GrabFrame(buf.data(), grabSize, &n, &info, dev), 1);
  hook->board->Unplug();
  EXPECT_EQ(IsDevConnect(dev), 0) << "the unplug is seen at once";
  EXPECT_EQ(GrabUntilNotGood(20, &info), ZQ_ERROR_DISCONNECTED) << "a lost board, not a time-out";
  CloseVideo(dev);
}

TEST_F(SdkFaultTest, GrabIsNegativeAfterTheModuleIsUnplugged) {
  StartVideo(320, 240);
  ZqFrameInfo info{};
  ASSERT_EQ(GrabUntilNotGood(1, &info), 1);
  UnplugModule();
  // The board is still there: the grab times out.
  EXPECT_EQ(GrabUntilNotGood(20, &info), ZQ_ERROR_TIME_OUT);
  uint16_t v = 0;
  EXPECT_NE(ReadSensorReg(kSensorSlave, 0x0016, &v, kMode16Addr8Data, dev), 1) << "the sensor is gone";
  EXPECT_EQ(IsDevConnect(dev), 1) << "the board is still there";
  PlugModule();
  ASSERT_EQ(ReadSensorReg(kSensorSlave, 0x0016, &v, kMode16Addr8Data, dev), 1);
  EXPECT_EQ(v, 0x42);
  EXPECT_EQ(CloseVideo(dev), 1);
}

}  // namespace
