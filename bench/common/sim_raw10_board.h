// The simulated board as the stream benchmarks use it: its sensor streaming full-size
// RAW10 frames with the scene's noise frozen, the board free running, and a device
// object opened on it with the whole frame as its ROI (video not opened yet).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "driver/device/zq_qbase.h"
#include "driver/link/u3v_block.h"
#include "driver/link/zq_u3_device.h"
#include "sim/board.h"
#include "sim/sensor_source.h"
#include "sim/stream.h"
#include "usb/sim_boards.h"
#include "zq_device.h"

namespace bench {

// The board's RAW10 format code (5 bytes per 4 pixels).
inline constexpr uint8_t kBoardRaw10 = 6;

struct SimRaw10Board {
  std::shared_ptr<sim::Board> board;
  const sim::SimulatedBoardParts* parts = nullptr;
  std::unique_ptr<CZqQBase> dev;

  // Null when everything went through; otherwise what failed.
  const char* Open(int width, int height) {
    setenv("TESTRIG_SIM", "1", 1);
    usb::ResetSimBoardsForTests();
    board = usb::SimBoard(1);
    if (!board) return "no simulated board";
    parts = sim::FindSimulatedBoardParts(board);
    if (!parts) return "no simulated sensor";
    sim::SimSensor& sensor = *parts->rig.sensor;
    sim::scene::Scene scene = sensor.GetScene();
    scene.noise.frozen = true;
    sensor.SetScene(scene);
    char* names[32] = {};
    const int n = EnumDevice(names, 0);
    if (n < 1) return "no board listed";
    dev = std::make_unique<CZqQBase>(names[0]);
    for (int i = 0; i < n; ++i) free(names[i]);
    if (dev->Open() != ZQ_OK || !dev->Link()) return "device open";
    // The sensor at the given size in RAW10, streaming.
    std::vector<uint32_t> regs, values;
    auto put16 = [&](uint32_t reg, uint32_t v) {
      regs.insert(regs.end(), {reg, reg + 1});
      values.insert(values.end(), {(v >> 8) & 0xFF, v & 0xFF});
    };
    put16(0x0112, 0x0A0A);
    put16(0x034C, static_cast<uint32_t>(width));
    put16(0x034E, static_cast<uint32_t>(height));
    regs.push_back(0x0100);
    values.push_back(1);
    if (dev->Link()->I2cWrMultiRegs(sim::SimSensor::kSlave, 2, regs.data(), values.data(),
                                    static_cast<uint16_t>(regs.size()), false) != ZQ_OK)
      return "sensor set-up";
    parts->stream->SetFreeRunning(true);
    dev->InitDevice(nullptr, width, height, 0, kBoardRaw10, 0, 0);
    if (dev->SetRoi(0, 0, static_cast<uint16_t>(BytesForPixels(kBoardRaw10, width)), static_cast<uint16_t>(height), 0, 0,
                    1, 1, 1) != ZQ_OK)
      return "ROI";
    return nullptr;
  }
  // The device object goes before the board; the simulated boards are reset.
  void Close() {
    dev.reset();
    board.reset();
    usb::ResetSimBoardsForTests();
  }
};

}  // namespace bench
