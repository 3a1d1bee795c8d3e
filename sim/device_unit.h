// The board's own device registers as the device object uses them: the reset
// register, the version words (registers and FPGA words), the FPGA status word, the
// board-setting registers, the frame-status registers and
// the sensor-memory command areas of the board variants.
#pragma once
#include <cstdint>
#include <memory>

namespace sim {

class Board;

class DeviceUnit {
 public:
  static constexpr uint32_t kRegReset = 0x01001000;
  static constexpr uint32_t kRegFw2 = 0x01001008;
  static constexpr uint32_t kRegKernel = 0x01001010;
  static constexpr uint32_t kRegCamera = 0x01001014;
  static constexpr uint32_t kRegInitE0 = 0x010000E0;
  static constexpr uint32_t kRegInitE4 = 0x010000E4;
  static constexpr uint32_t kRegValue600 = 0x01000600;
  static constexpr uint32_t kRegPairA = 0x01000604;
  static constexpr uint32_t kRegPairB = 0x01000608;
  static constexpr uint32_t kRegValueF0 = 0x010000F0;
  static constexpr uint32_t kRegValueF4 = 0x010000F4;
  static constexpr uint32_t kRegFrameStatus = 0x01000800;
  static constexpr uint32_t kSensorMemCommand = 0x01002450;
  static constexpr uint32_t kSensorMemReply = 0x01002470;
  static constexpr uint32_t kSensorMemI3c = 0x01002490;
  static constexpr uint32_t kSensorMemI3cCount = 0x010024D4;
  static constexpr uint32_t kSensorMemCommand2 = 0x010024D8;
  // FPGA words (bank of interface 0; the board strips the read bit 15).
  static constexpr uint16_t kFpgaFw1High = 0x10FE;
  static constexpr uint16_t kFpgaFw1Low = 0x10FF;
  static constexpr uint16_t kFpgaStatus = 0x10FD;
  // Devices that answer the simulated I3C address assignment.
  static constexpr uint32_t kI3cDevices = 2;

  uint32_t resets = 0;           // writes of 1 to the reset register
  uint32_t sensorMemCommands = 0;

  // Installs the registers on `board`; the unit lives as long as the board.
  static std::shared_ptr<DeviceUnit> Install(Board& board);
  // The unit installed on `board`, or null.
  static std::shared_ptr<DeviceUnit> Of(const Board* board);
};

}  // namespace sim
