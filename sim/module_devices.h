// Further chips a camera module or test fixture may carry on the sensor bus (bus 2),
// beside the SIM4208 and its focus driver: the sensor of camera 2, an ambient-light
// sensor and the split-frame bridge. None is on a board until a test puts it there
// (InstallModuleDevices), so boards that do not ask for them keep their bus as it was.
//
// Each is a small register file with auto-increment: a write transaction carries the
// register address (1 or 2 bytes, high first) and then data; a read returns bytes from
// the register pointer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "sim/i2c_device.h"

namespace sim {

class Board;
class SimSensorBus;

class RegisterFileDevice : public I2cDevice {
 public:
  RegisterFileDevice(uint8_t slave, int addressBytes);
  uint8_t SlaveAddress() const override { return m_slave; }
  bool Write(const uint8_t* data, size_t count) override;
  bool Read(uint8_t* data, size_t count) override;

  uint8_t Register(uint16_t reg) const;
  void SetRegister(uint16_t reg, uint8_t value);
  // The device acknowledges only while this answers true (no test: always).
  void SetAnswers(std::function<bool()> answers);
  // Registers that keep their value whatever the host writes.
  void SetReadOnly(uint16_t reg);

 private:
  bool Answers() const;

  const uint8_t m_slave;
  const int m_addressBytes;
  mutable std::mutex m_mutex;
  std::map<uint16_t, uint8_t> m_regs;
  std::map<uint16_t, bool> m_readOnly;
  uint16_t m_pointer = 0;
  std::function<bool()> m_answers;
};

// The sensor of camera 2: the demo library's LR2108 (slave 0x20, 16-bit registers,
// identity 0x300A = 0x21, 0x300B = 0x08). It shares RESET with camera 1's sensor and has
// its own power-down line PWDN2 (both active low) and follows the module supply.
inline constexpr uint8_t kSecondSensorSlave = 0x20;
// Ambient-light sensor (8-bit registers): register 0x00 reads 0xC2 (part family 0xC0).
inline constexpr uint8_t kLightSensorSlave = 0x88;
// Split-frame bridge (8-bit registers, 16-bit data high byte first): register 0x80 reads
// 0x5150.
inline constexpr uint8_t kSplitFrameSlave = 0xBA;

struct ModuleDeviceChoice {
  bool secondSensor = false;
  bool lightSensor = false;
  bool splitFrame = false;
};

struct ModuleDevices {
  std::shared_ptr<RegisterFileDevice> secondSensor, lightSensor, splitFrame;
};

// Puts the chosen chips on `board`'s sensor bus; `bus` (the board's sensor-bus wiring)
// gives camera 2's sensor its control lines and supply.
ModuleDevices InstallModuleDevices(Board& board, const std::shared_ptr<SimSensorBus>& bus,
                                   const ModuleDeviceChoice& choice);

}  // namespace sim
