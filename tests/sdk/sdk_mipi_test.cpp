// MIPI and parallel receiver calls, the sensor port and the board calls without a board
// function, over the plug-in's simulated board.
#include <cstring>
#include <optional>
#include <vector>

#include "sim/stream.h"
#include "tests/common/sim_hook.h"
#include "tests/sdk/sdk_fixture.h"

namespace {

// Reads the receiver's clock rate and CRC error count on channel 1. The first grab comes before
// any reading so that the lanes are already carrying a stream.
TEST_F(SdkGrabTest, ReceiverStatusFollowsTheStream) {
  auto hook = testhook::PluginSimBoard(1);
  ASSERT_TRUE(hook && hook->parts.stream);
  StartVideo(320, 240);
  std::vector<uint8_t> buf(grabSize);
  uint32_t n = 0;
  ASSERT_EQ(GrabFrame(buf.data(), grabSize, &n, nullptr, dev), 1);
  uint32_t hz = 0, before = 0, after = 0;
  ASSERT_EQ(GetMipiClkFrequency(&hz, 1, dev), 1);
  EXPECT_GT(hz, 1000000u) << "a streaming sensor's lanes run at megahertz";
  // With no fault injected between them, two reads in a row must give the same count.
  ASSERT_EQ(GetMipiCrcErrorCount(&before, 1, dev), 1);
  ASSERT_EQ(GetMipiCrcErrorCount(&after, 1, dev), 1);
  EXPECT_EQ(after, before) << "no errors, no change";
  // Two frames with errors (filtered away by the device) still count at the receiver.
  sim::StreamFault crc;
  // The receiver is expected to count 8 = 2 × (3 + 1), i.e. `count` frames each carrying `crc1`
  // plus `crc2` errors.
  crc.kind = sim::StreamFaultKind::kCrcErrors;
  crc.count = 2;
  crc.crc1 = 3;
  crc.crc2 = 1;
  hook->parts.stream->InjectFault(crc);
  // Eight grabs give the receiver time to pass the injected frames before the count is read again.
  // Every grab must still return 1, because the faulty frames are filtered rather than handed out.
  for (int k = 0; k < 8; ++k) ASSERT_EQ(GrabFrame(buf.data(), grabSize, &n, nullptr, dev), 1);
  ASSERT_EQ(GetMipiCrcErrorCount(&after, 1, dev), 1);
  EXPECT_EQ(after - before, 8u);
  // The device information carries the measured frame rate while frames come.
  ZqDeviceInfo info{};
  ASSERT_EQ(GetDeviceInfo(&info, dev), 1);
  float rate = 0;
  // The rate is taken as a float at byte offset 16 of the info struct. memcpy copies the bytes
  // without reading the struct's storage through a float pointer.
  memcpy(&rate, reinterpret_cast<const uint8_t*>(&info) + 16, sizeof(rate));
  EXPECT_GT(rate, 1.0f);
  // Channel 1 is accepted above, but channel 2 is out of range and gives ZQ_ERROR_RANGE rather
  // than ZQ_ERROR_PARAMETER.
  EXPECT_EQ(GetMipiCrcErrorCount(&after, 2, dev), ZQ_ERROR_RANGE);
  EXPECT_EQ(GetMipiClkFrequency(nullptr, 1, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(CloseVideo(dev), 1);
}

// SetSensorPort is refused until the device has been set up, then accepted once StartVideo has
// run.
TEST_F(SdkGrabTest, SensorPortTakesTheSetUpOfInitDevice) {
  EXPECT_EQ(SetSensorPort(0, 320, 240, dev), ZQ_ERROR_DEVICE_NOT_OPEN) << "before InitDevice";
  StartVideo(320, 240);
  ASSERT_EQ(SetSensorPort(0, 320, 240, dev), 1);
  uint32_t size = 0;
  ASSERT_EQ(CalculateGrabSize(&size, dev), 1);
  EXPECT_EQ(size, grabSize) << "the same port and size leave the ROI alone";
  // A zero width is refused, and the grab after it still succeeds with the earlier set-up.
  EXPECT_EQ(SetSensorPort(0, 0, 240, dev), ZQ_ERROR_PARAMETER);
  std::vector<uint8_t> buf(grabSize);
  uint32_t n = 0;
  EXPECT_EQ(GrabFrame(buf.data(), grabSize, &n, nullptr, dev), 1);
  EXPECT_EQ(CloseVideo(dev), 1);
}

TEST_F(SdkTest, ReceiverSettingsAreTakenOrRefused) {
  uint32_t word = 0;
  // The three bits combine to 0x8 | 0x20 | 0x40 = 0x68, which the getter must return unchanged.
  ASSERT_EQ(SetParaCtrl(0x8 | 0x20 | 0x40, dev), 1);
  ASSERT_EQ(GetParaCtrl(&word, dev), 1);
  EXPECT_EQ(word, 0x68u);
  ZqErrFrameFilter filter{};
  filter.crcFilter = filter.lengthFilter = 1;
  ASSERT_EQ(SetErrFrameFilter(&filter, dev), 1);
  const int32_t ids[3] = {0x2B, 0x2C, 0x1E};
  const int32_t badIds[1] = {0x100};
  // Each call runs while the braced array is initialised, in the order written. All of them
  // execute before the loop compares any result, so one wrong result does not stop the later
  // calls.
  struct Case {
    const char* what;
    int got;
    int want;
  } cases[] = {
      {"phase 3", SetMipiClkPhase(3, dev), 1},
      {"phase 8", SetMipiClkPhase(8, dev), ZQ_ERROR_PARAMETER},
      {"enable", SetMipiEnable(1, dev), 1},
      {"enable 2", SetMipiEnable(2, dev), ZQ_ERROR_PARAMETER},
      {"vc 1", SetMipiImageVC(1, 1, 1, dev), 1},
      {"vc 4", SetMipiImageVC(4, 1, 1, dev), ZQ_ERROR_PARAMETER},
      {"vc channel 2", SetMipiImageVC(0, 0, 2, dev), ZQ_ERROR_PARAMETER},
      {"packets", SetMipiPacketFilter(ids, 3, dev), 1},
      {"no packets", SetMipiPacketFilter(nullptr, 0, dev), 1},
      {"65 packets", SetMipiPacketFilter(ids, 65, dev), ZQ_ERROR_PARAMETER},
      {"packet id 0x100", SetMipiPacketFilter(badIds, 1, dev), ZQ_ERROR_PARAMETER},
      {"para ctrl null", GetParaCtrl(nullptr, dev), ZQ_ERROR_PARAMETER},
      {"filter null", SetErrFrameFilter(nullptr, dev), ZQ_ERROR_PARAMETER},
      {"alarm", SetAlarm(200, 0, dev), ZQ_ERROR_NOT_SUPPORTED},
      {"alarm -1 ms", SetAlarm(-1, 0, dev), ZQ_ERROR_PARAMETER},
      // No QApplication in this test: no window can be made (sdk_status_window_test.cpp).
      {"status window, no application", ShowInternalStatusDialog(nullptr, dev), ZQ_ERROR_NOT_SUPPORTED},
      {"status window, no board", ShowInternalStatusDialog(nullptr, 9999), ZQ_ERROR_PARAMETER},
      {"phase, no board", SetMipiClkPhase(0, 9999), ZQ_ERROR_PARAMETER},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
