// The simulated board with its sensor streaming RAW10 frames free-running (noise frozen,
// so every frame is the same picture), opened as a device object with the whole frame as
// its region: where the end-to-end stream benchmarks start. The program's own name goes
// in front of every failure it prints.
#pragma once
#include <cstdint>
#include <cstdio>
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

class SimRaw10Rig {
 public:
  static constexpr uint8_t kRigRaw10 = 6;  // the device's RAW10 format: 5 bytes per 4 pixels

  explicit SimRaw10Rig(const char* program) : m_program(program) {}

 protected:
  // The board, its sensor at `width` x `height` RAW10 streaming, the device opened and
  // initialised for that frame; false (and a line on stderr) at the first step that fails.
  bool OpenRaw10(uint16_t width, uint16_t height) {
    setenv("TESTRIG_SIM", "1", 1);
    usb::ResetSimBoardsForTests();
    m_board = usb::SimBoard(1);
    if (!m_board) return Fail("no simulated board");
    m_parts = sim::FindSimulatedBoardParts(m_board);
    if (!m_parts) return Fail("no simulated sensor");
    sim::SimSensor& sensor = *m_parts->rig.sensor;
    sim::scene::Scene scene = sensor.GetScene();
    scene.noise.frozen = true;
    sensor.SetScene(scene);
    char* names[32] = {};
    const int n = EnumDevice(names, 0);
    if (n < 1) return Fail("no board listed");
    m_dev = std::make_unique<CZqQBase>(names[0]);
    for (int i = 0; i < n; ++i) free(names[i]);
    if (m_dev->Open() != ZQ_OK || !m_dev->Link()) return Fail("device open");
    std::vector<uint32_t> regs, values;
    auto put16 = [&](uint32_t reg, uint32_t v) {
      regs.insert(regs.end(), {reg, reg + 1});
      values.insert(values.end(), {(v >> 8) & 0xFF, v & 0xFF});
    };
    put16(0x0112, 0x0A0A);  // RAW10
    put16(0x034C, width);
    put16(0x034E, height);
    regs.push_back(0x0100);  // streaming
    values.push_back(1);
    if (m_dev->Link()->I2cWrMultiRegs(sim::SimSensor::kSlave, 2, regs.data(), values.data(),
                                      static_cast<uint16_t>(regs.size()), false) != ZQ_OK)
      return Fail("sensor set-up");
    m_parts->stream->SetFreeRunning(true);
    m_dev->InitDevice(nullptr, width, height, 0, kRigRaw10, 0, 0);
    if (m_dev->SetRoi(0, 0, static_cast<uint16_t>(BytesForPixels(kRigRaw10, width)), height, 0, 0, 1, 1, 1) != ZQ_OK)
      return Fail("ROI");
    return true;
  }

  bool Fail(const char* what) const {
    std::fprintf(stderr, "%s: %s failed\n", m_program, what);
    return false;
  }

  const char* m_program;
  std::shared_ptr<sim::Board> m_board;
  const sim::SimulatedBoardParts* m_parts = nullptr;
  std::unique_ptr<CZqQBase> m_dev;
};
