// A device object on simulated board 1, its simulated sensor programmed through the
// link's I2C, and the device's geometry set the way the SDK sets it (InitDevice and
// the ROI), ready for OpenVideo.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "driver/device/frame_record.h"
#include "driver/device/zq_qbase.h"
#include "driver/link/u3v_block.h"
#include "driver/link/zq_u3_device.h"
#include "sim/board.h"
#include "sim/sensor_source.h"
#include "sim/stream.h"
#include "usb/sim_boards.h"
#include "zq_device.h"

class VideoTest : public ::testing::Test {
 protected:
  static constexpr uint8_t kRaw8 = 1, kRaw10 = 6;

  void SetUp() override {
    setenv("TESTRIG_SIM", "1", 1);
    usb::ResetSimBoardsForTests();
    board = usb::SimBoard(1);
    ASSERT_NE(board, nullptr);
    parts = sim::FindSimulatedBoardParts(board);
    ASSERT_NE(parts, nullptr);
    sensor = parts->rig.sensor.get();
    sim::scene::Scene scene = sensor->GetScene();
    scene.noise.frozen = true;
    sensor->SetScene(scene);
    char* names[32] = {};
    const int n = EnumDevice(names, 0);
    ASSERT_GE(n, 1);
    name = names[0];
    for (int i = 0; i < n; ++i) free(names[i]);
    dev = std::make_unique<CZqQBase>(name.c_str());
    ASSERT_EQ(dev->Open(), ZQ_OK);
    ASSERT_NE(dev->Link(), nullptr);
  }

  void TearDown() override {
    dev.reset();
    sensor = nullptr;
    parts = nullptr;
    board.reset();
    usb::ResetSimBoardsForTests();
    unsetenv("TESTRIG_SIM");
  }

  // The sensor streams width x height RAW10 with a frame length of `frameLines` lines
  // (0x0200: about 185 frames/s at full line length).
  void StartSensor(int width, int height, uint32_t frameLines = 0x0200) {
    std::vector<uint32_t> regs, values;
    auto put16 = [&](uint32_t reg, uint32_t v) {
      regs.insert(regs.end(), {reg, reg + 1});
      values.insert(values.end(), {(v >> 8) & 0xFF, v & 0xFF});
    };
    put16(0x0112, 0x0A0A);
    put16(0x0340, frameLines);
    put16(0x034C, static_cast<uint32_t>(width));
    put16(0x034E, static_cast<uint32_t>(height));
    regs.push_back(0x0100);
    values.push_back(1);
    ASSERT_EQ(dev->Link()->I2cWrMultiRegs(sim::SimSensor::kSlave, 2, regs.data(), values.data(),
                                          static_cast<uint16_t>(regs.size()), false),
              ZQ_OK);
    ASSERT_TRUE(sensor->IsStreaming());
  }

  // The device's image geometry and ROI for a RAW10 frame (what the SDK's InitDevice
  // and ROI calls do), and the target format of the stream stage.
  void SetGeometry(int width, int height, uint8_t target) {
    dev->InitDevice(nullptr, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, kRaw10, 0, 0);
    const uint16_t lineBytes = static_cast<uint16_t>(BytesForPixels(kRaw10, static_cast<uint32_t>(width)));
    ASSERT_EQ(dev->SetRoi(0, 0, lineBytes, static_cast<uint16_t>(height), 0, 0, 1, 1, 1), ZQ_OK);
    ASSERT_EQ(dev->SetTargetFormat(target), ZQ_OK);
  }

  // Stream buffer size for width x height in 8-bit raw.
  static unsigned Raw8Bytes(int width, int height) { return static_cast<unsigned>(width * height); }

  // What the sensor renders now, its RAW10 samples cut to their high 8 bits (the first
  // four bytes of every five).
  std::vector<uint8_t> SensorRaw8() {
    std::vector<uint8_t> packed(sensor->Output().frameBytes);
    packed.resize(sensor->RenderFrame(0, packed.data(), packed.size()));
    std::vector<uint8_t> out;
    out.reserve(packed.size() / 5 * 4);
    for (size_t i = 0; i < packed.size(); ++i)
      if (i % 5 != 4) out.push_back(packed[i]);
    return out;
  }

  uint32_t BoardRegister(uint32_t address) {
    uint32_t v = 0;
    EXPECT_EQ(dev->Link()->U3VReadReg(address, &v), ZQ_OK);
    return v;
  }

  std::shared_ptr<sim::Board> board;
  const sim::SimulatedBoardParts* parts = nullptr;
  sim::SimSensor* sensor = nullptr;
  std::string name;
  std::unique_ptr<CZqQBase> dev;
};
