// End to end through the SDK and the plug-in over the simulated board: frames of the
// 3-byte 12-bit raw format (13) converted by the stream stage to its three targets, and
// the sensor port tunnel (control code 66) on the board's port 6.
#include <algorithm>
#include <numeric>
#include <vector>

#include "tests/sdk/sdk_fixture.h"

namespace {

constexpr uint8_t kRaw24 = 13;

class SdkRaw24Test : public SdkTest {
 protected:
  // The sensor streams RAW24 (data format 0x1818) at width x height with frozen noise,
  // and the device takes frames of format 13.
  void StartRaw24(int width, int height) {
    WakeSensor();
    if (auto board = testhook::PluginSimBoard()) {
      sim::scene::Scene scene = board->parts.rig.sensor->GetScene();
      scene.noise.frozen = true;
      board->parts.rig.sensor->SetScene(scene);
    }
    auto put16 = [&](uint16_t reg, uint16_t v) {
      ASSERT_EQ(WriteSensorReg(kSensorSlave, reg, v >> 8, kMode16Addr8Data, dev), 1);
      ASSERT_EQ(WriteSensorReg(kSensorSlave, reg + 1, v & 0xFF, kMode16Addr8Data, dev), 1);
    };
    put16(0x0112, 0x1818);
    put16(0x0340, 0x0200);
    put16(0x0202, 0x01F0);
    put16(0x034C, static_cast<uint16_t>(width));
    put16(0x034E, static_cast<uint16_t>(height));
    ASSERT_EQ(WriteSensorReg(kSensorSlave, 0x0100, 1, kMode16Addr8Data, dev), 1);
    ASSERT_EQ(InitDevice(nullptr, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, kRaw24, 1, 0, dev), 1);
    ASSERT_EQ(SetRoi(0, 0, width * 3, height, 0, 0, 1, 1, 1, dev), 1);
  }

  // One frame in `target` (the held stream restarted with that target).
  std::vector<uint8_t> Grab(uint8_t target, uint32_t bytes) {
    EXPECT_EQ(GrabHold(dev), 1);
    EXPECT_EQ(SetTargetFormat(target, dev), 1);
    EXPECT_EQ(GrabRestart(0.0, 0, dev), 1);
    EXPECT_EQ(OpenVideo(bytes, dev), 1);
    std::vector<uint8_t> buf(bytes);
    ZqFrameInfoEx info{};
    uint32_t n = 0;
    // Frames of an earlier format may still be on their way: take until one of this one.
    for (int k = 0; k < 20; ++k) {
      const int r = GrabFrameEx(buf.data(), bytes, &n, &info, dev);
      if (r == 1 && info.format == target && n == bytes) break;
    }
    EXPECT_EQ(info.format, target);
    EXPECT_EQ(n, bytes);
    EXPECT_EQ(CloseVideo(dev), 1);
    return buf;
  }
};

TEST_F(SdkRaw24Test, FramesOfFormat13ReachEveryTargetConverted) {
  constexpr int W = 320, H = 240;
  constexpr size_t N = static_cast<size_t>(W) * H;
  StartRaw24(W, H);
  if (HasFatalFailure()) return;
  const std::vector<uint8_t> raw = Grab(kRaw24, N * 3);
  // The sensor's own layout: the high byte twice, then the low nibble on top.
  for (size_t i = 0; i < N; ++i) ASSERT_EQ(raw[3 * i], raw[3 * i + 1]) << i;
  const auto [lo, hi] = std::minmax_element(raw.begin(), raw.end());
  EXPECT_LT(*lo, *hi) << "the chart, not a flat image";

  const std::vector<uint8_t> raw8 = Grab(1, N);
  const std::vector<uint8_t> repacked = Grab(64, N * 3);
  const std::vector<uint8_t> words = Grab(36, N * 2);
  for (size_t i = 0; i < N; ++i) {
    const unsigned b0 = raw[3 * i], b1 = raw[3 * i + 1], b2 = raw[3 * i + 2];
    ASSERT_EQ(raw8[i], b0) << i;
    ASSERT_EQ(repacked[3 * i], b0) << i;
    ASSERT_EQ(repacked[3 * i + 1], ((b2 & 15) << 4) | (b1 >> 4)) << i;
    ASSERT_EQ(repacked[3 * i + 2], ((b1 & 15) << 4) | (b2 >> 4)) << i;
    ASSERT_EQ(words[2 * i] | words[2 * i + 1] << 8, (b1 << 4) | (b2 >> 4)) << i;
  }
}

TEST_F(SdkTest, SensorPortTransferGoesThroughPort6OfTheBoard) {
  // The board loops port 6 back: a read answers the last write.
  const std::vector<uint8_t> out = {0x10, 0x32, 0x54, 0x76, 0x98};
  std::vector<uint8_t> in(5, 0xEE);
  ASSERT_EQ(SensorPortTransfer(out.data(), 5, in.data(), 5, dev), 1);
  EXPECT_EQ(in, out);
  ASSERT_EQ(SensorPortTransfer(nullptr, 0, in.data(), 3, dev), 1);
  EXPECT_EQ(in, (std::vector<uint8_t>{0x10, 0x32, 0x54, 0x76, 0x98}));

  // What reaches the board, and what it answers, with a handler on port 6.
  auto board = testhook::PluginSimBoard();
  ASSERT_TRUE(board.has_value());
  std::vector<uint8_t> seen;
  uint16_t asked = 0;
  board->board->SetPortHandler(6, [&](const uint8_t* frame, size_t length, uint16_t readLength,
                                      std::vector<uint8_t>* reply) {
    seen.assign(frame, frame + length);
    asked = readLength;
    reply->assign(readLength, 0x5A);
    return uint16_t{0};
  });
  std::vector<uint8_t> big(16362);
  std::iota(big.begin(), big.end(), uint8_t{1});
  std::vector<uint8_t> reply(300);
  ASSERT_EQ(SensorPortTransfer(big.data(), static_cast<uint32_t>(big.size()), reply.data(), 300, dev), 1);
  EXPECT_EQ(seen, big);
  EXPECT_EQ(asked, 300);
  EXPECT_EQ(reply, std::vector<uint8_t>(300, 0x5A));
  // The longest read: its reply fills a whole packet, and the command after it is sound.
  std::vector<uint8_t> longest(16362);
  ASSERT_EQ(SensorPortTransfer(nullptr, 0, longest.data(), 16362, dev), 1);
  EXPECT_EQ(asked, 16362);
  EXPECT_EQ(longest, std::vector<uint8_t>(16362, 0x5A));
  std::vector<uint8_t> small(5, 0);
  ASSERT_EQ(SensorPortTransfer(out.data(), 5, small.data(), 5, dev), 1);
  EXPECT_EQ(small, std::vector<uint8_t>(5, 0x5A));
  // Refused before the board: too long a write or read, buffers missing.
  EXPECT_EQ(SensorPortTransfer(big.data(), 16363, nullptr, 0, dev), ZQ_ERROR_PARAMETER);
  std::vector<uint8_t> roomy(16376);
  for (uint32_t n : {16363u, 16370u, 16376u})
    EXPECT_EQ(SensorPortTransfer(nullptr, 0, roomy.data(), n, dev), ZQ_ERROR_PARAMETER) << n;
  EXPECT_EQ(SensorPortTransfer(nullptr, 4, nullptr, 0, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(SensorPortTransfer(nullptr, 0, nullptr, 4, dev), ZQ_ERROR_PARAMETER);
  // A board that fails the transfer is reported.
  board->board->SetPortHandler(6, [](const uint8_t*, size_t, uint16_t, std::vector<uint8_t>*) { return uint16_t{0x8001}; });
  EXPECT_LT(SensorPortTransfer(big.data(), 4, reply.data(), 4, dev), 0);
  board->board->SetPortHandler(6, nullptr);
}

}  // namespace
