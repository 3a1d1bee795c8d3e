// RAW16 frames come high byte first: the simulated sensor sends them so, the pipeline's
// byte selection keeps the first byte, and the kit, whose 16-bit images are host-order
// words, sees the same samples once a frame is read high byte first.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ZqccmKit.h"
#include "driver/isp/color_ops.h"
#include "sim/scene/sim_sensor.h"

namespace {

void WriteReg(sim::SimSensor& s, uint16_t reg, uint8_t value) {
  const uint8_t bytes[3] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF), value};
  ASSERT_TRUE(s.Write(bytes, 3));
}

std::vector<uint8_t> Frame(uint8_t format, int w, int h) {
  sim::SimSensor s;
  sim::scene::Scene scene;
  scene.noise.frozen = true;
  s.SetScene(scene);
  WriteReg(s, 0x0112, format);
  WriteReg(s, 0x0113, format);
  WriteReg(s, 0x034C, static_cast<uint8_t>(w >> 8));
  WriteReg(s, 0x034D, static_cast<uint8_t>(w & 0xFF));
  WriteReg(s, 0x034E, static_cast<uint8_t>(h >> 8));
  WriteReg(s, 0x034F, static_cast<uint8_t>(h & 0xFF));
  std::vector<uint8_t> bytes(s.Output().frameBytes);
  EXPECT_EQ(s.RenderFrame(0, bytes.data(), bytes.size()), bytes.size());
  return bytes;
}

}  // namespace

TEST(Raw16ByteOrder, SensorPipelineAndKitAgree) {
  const int w = 64, h = 48;
  const std::vector<uint8_t> raw8 = Frame(0x08, w, h);
  const std::vector<uint8_t> raw16 = Frame(0x10, w, h);
  ASSERT_EQ(raw8.size(), static_cast<size_t>(w) * h);
  ASSERT_EQ(raw16.size(), 2 * raw8.size());

  // The sensor: 12-bit samples MSB-aligned, high byte first, so the first byte of each
  // sample is the RAW8 frame's byte and the low nibble of the second is always 0.
  size_t varying = 0;
  for (size_t i = 0; i < raw8.size(); ++i) {
    ASSERT_EQ(raw16[2 * i], raw8[i]) << i;
    ASSERT_EQ(raw16[2 * i + 1] & 0x0F, 0) << i;
    varying += raw16[2 * i + 1] != 0;
  }
  EXPECT_GT(varying, raw8.size() / 2);  // the low byte carries the low four bits

  // The pipeline's byte selection gives the RAW8 frame.
  std::vector<uint8_t> high(raw8.size());
  Raw16HighByte(w, raw16.data(), high.data(), h);
  EXPECT_EQ(high, raw8);

  // The kit: the frame read high byte first into host-order words holds the 12-bit
  // samples, which its 12-to-8-bit cut turns into the RAW8 frame again.
  std::vector<uint16_t> words(raw8.size());
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>((raw16[2 * i] << 8 | raw16[2 * i + 1]) >> 4);
  std::vector<uint8_t> cut(raw8.size());
  const KitImage src{KIT_SAMPLE_16, 1, w, h, words.data(), 0, 0, w, h};
  const KitImage dst{KIT_SAMPLE_8, 1, w, h, cut.data(), 0, 0, w, h};
  ASSERT_GE(p12ToRaw8Roi(src, dst), 0);
  EXPECT_EQ(cut, raw8);
}
