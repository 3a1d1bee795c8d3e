// The device configuration file, loaded through a read of control code 13.
#include <gtest/gtest.h>

#include "driver/device/zq_qbase.h"
#include "tests/common/test_files.h"

namespace {

// A board device without a board: enough for the stored configuration.
class ConfigDevice : public CZqQBase {
 public:
  ConfigDevice() : CZqQBase("FX3#CFG0") {}
  // Issues a read (first argument 1) of code 13 with the path as the block and a size of 0; the
  // hook test below shows that a read loads the file once and then returns what OnConfigIni
  // answers.
  int Load(const std::string& path) { return Ctrl(1, 13, 0, const_cast<char*>(path.c_str()), 0); }
  const BufferConfig& Buffer() const { return m_Buffer; }
  const DeviceConfigValues& Values() const { return m_Config; }
  int GrabTimeout() const { return m_iGrabTimeout; }
  int Hot() {
    int v = 0;
    GetHotCpth(&v);
    return v;
  }
};

}  // namespace

TEST(DeviceConfig, CompatibilityOnlyForOne) {
  testfiles::TempDir dir;
  // Only the text "1" gives status 1, while "0", "2" and "x" all give -2. A fresh device in each
  // pass keeps an earlier load from carrying over, and both status getters and a read of code 277
  // must agree.
  for (const auto& [text, want] : {std::pair{"1", 1}, {"0", -2}, {"2", -2}, {"x", -2}}) {
    ConfigDevice dev;
    const std::string file = dir / "dev.ini";
    // The file uses CRLF line ends, so the key must still be found with a trailing carriage
    // return.
    testfiles::WriteAll(file, std::string("[CONFIG]\r\ncompatiable=") + text + "\r\n");
    EXPECT_EQ(dev.Load(file), ZQ_OK);
    EXPECT_EQ(dev.GetCompatStatus(), want) << text;
    EXPECT_EQ(dev.GetCompatStatus2(), want) << text;
    uint32_t block[4] = {};
    EXPECT_EQ(dev.Ctrl(1, 277, 0, block, sizeof(block)), want) << text;
  }
}

TEST(DeviceConfig, MissingFileGivesDefaultsAndKeepsWhatIsInForce) {
  ConfigDevice dev;
  int timeout = 2500;
  // Sets a grab time-out of 2500 with a write of code 329 before the load, to show that a missing
  // file does not reset a value already in force.
  dev.Ctrl(0, 329, 0, &timeout, 4);  // grab time-out in force
  EXPECT_EQ(dev.GrabTimeout(), 2500);
  // A file that cannot be opened is not an error: the load answers ZQ_OK and the stored values
  // take their defaults.
  EXPECT_EQ(dev.Load("/nonexistent/dev.ini"), ZQ_OK);
  EXPECT_EQ(dev.GetCompatStatus(), 1);
  EXPECT_EQ(dev.GrabTimeout(), 2500);
  EXPECT_EQ(dev.Buffer().UpLimit, 0x1000000u);
  EXPECT_EQ(dev.Buffer().Skip, 1u);
  EXPECT_EQ(dev.Values().multVcTargetTypeEn, 1);
  EXPECT_EQ(dev.Hot(), 10);
}

TEST(DeviceConfig, BufferAboveTheDeviceLimitKeepsTheOldRecordOnly) {
  testfiles::TempDir dir;
  const std::string file = dir / "dev.ini";
  testfiles::WriteAll(file,
                      "[BUFFER]\nSkip=3\nUpLimit=0x50000000\nFrames=9\n"
                      "[ISP]\nHotCpth=300\nDeadCpth=7\n"
                      "[GRAB]\nTimeOut=1234\nGrabContinueCnt=5\n"
                      "[MIPI]\nWeakSignal = 6\nMultVcTargetTypeEn=0\nStradding=0\n"
                      "[ZqVirtulDev]\nEnable=1\n");
  ConfigDevice dev;
  EXPECT_EQ(dev.Load(file), ZQ_OK);
  // The whole buffer record is refused (UpLimit above 1 GB) ...
  EXPECT_EQ(dev.Buffer().Skip, 1u);
  EXPECT_EQ(dev.Buffer().Frames, 4u);
  EXPECT_EQ(dev.Buffer().UpLimit, 0x1000000u);
  // ... and every other key loads, the two keys that end in a blank included.
  EXPECT_EQ(dev.Hot(), 44);
  EXPECT_EQ(dev.GrabTimeout(), 1234);
  EXPECT_EQ(dev.Values().grabContinueCnt, 5);
  EXPECT_EQ(dev.Values().weakSignal, 6);
  EXPECT_EQ(dev.Values().multVcTargetTypeEn, 0);
  EXPECT_EQ(dev.Values().stradding, 0);
  EXPECT_EQ(dev.Values().virtualDevice, 1);

  // With UpLimit 0x2000000 inside the limit, all three buffer keys are taken from the file.
  testfiles::WriteAll(file, "[BUFFER]\nSkip=3\nUpLimit=0x2000000\nFrames=9\n");
  EXPECT_EQ(dev.Load(file), ZQ_OK);
  EXPECT_EQ(dev.Buffer().Skip, 3u);
  EXPECT_EQ(dev.Buffer().Frames, 9u);
  EXPECT_EQ(dev.Buffer().UpLimit, 0x2000000u);
}

TEST(DeviceConfig, LoadedOnceAndAnsweredByTheHook) {
  // A read of 13 loads the file once, then answers OnConfigIni's result; a write only
  // calls OnConfigIni.
  struct Counting : ConfigDevice {
    int loads = 0, hooks = 0;
    int LoadConfigIni(const char* p) override {
      ++loads;
      return ZqDevBase::LoadConfigIni(p);
    }
    // Returns 5 so the test can tell that Ctrl passes on the hook's result, not the result of the
    // load, which succeeds here even though the file is missing.
    int OnConfigIni(void*) override {
      ++hooks;
      return 5;
    }
  } dev;
  EXPECT_EQ(dev.Load("/nonexistent/dev.ini"), 5);
  EXPECT_EQ(dev.loads, 1);
  EXPECT_EQ(dev.hooks, 1);
  // A write of code 13 leaves the load count at 1 and only raises the hook count.
  EXPECT_EQ(dev.Ctrl(0, 13, 0, const_cast<char*>("x"), 0), 5);
  EXPECT_EQ(dev.loads, 1);
  EXPECT_EQ(dev.hooks, 2);
}
