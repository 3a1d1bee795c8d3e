/*
 * Implements auto-incrementing I2C register files and installs the chosen chips on sensor bus 2. A
 * write sets the register pointer from its first one or two bytes and stores the rest at
 * successive registers, skipping read-only ones. A read returns bytes from that pointer, zero for
 * unset registers. Both first consult the optional answers callback. Installation seeds identity
 * registers, marks them read-only and attaches each device to the board.
 */
#include "sim/module_devices.h"

#include "sim/board.h"
#include "sim/sim_pin_bank.h"
#include "sim/sim_sensor_bus.h"

namespace sim {

RegisterFileDevice::RegisterFileDevice(uint8_t slave, int addressBytes)
    : m_slave(slave), m_addressBytes(addressBytes == 2 ? 2 : 1) {}

void RegisterFileDevice::SetAnswers(std::function<bool()> answers) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_answers = std::move(answers);
}

bool RegisterFileDevice::Answers() const {
  // The callback is copied and then called outside the mutex, so it can take other locks such as
  // the sensor bus's; an unset callback means the device answers.
  std::function<bool()> answers;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    answers = m_answers;
  }
  return !answers || answers();
}

void RegisterFileDevice::SetReadOnly(uint16_t reg) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_readOnly[reg] = true;
}

uint8_t RegisterFileDevice::Register(uint16_t reg) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_regs.find(reg);
  return it == m_regs.end() ? 0 : it->second;
}

void RegisterFileDevice::SetRegister(uint16_t reg, uint8_t value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_regs[reg] = value;
}

bool RegisterFileDevice::Write(const uint8_t* data, size_t count) {
  if (!Answers()) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  // An empty write is acknowledged and leaves the pointer unchanged.
  if (count == 0) return true;
  if (count < static_cast<size_t>(m_addressBytes)) return false;
  // Example: 2-byte address 0x30 0x0A then data 0x55 points at 0x300A, drops 0x55 there because
  // 0x300A is read-only, and leaves the pointer at 0x300B.
  m_pointer = m_addressBytes == 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : data[0];
  for (size_t i = static_cast<size_t>(m_addressBytes); i < count; ++i) {
    if (!m_readOnly.count(m_pointer)) m_regs[m_pointer] = data[i];
    m_pointer = static_cast<uint16_t>(m_pointer + 1);
  }
  return true;
}

bool RegisterFileDevice::Read(uint8_t* data, size_t count) {
  if (!Answers()) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (size_t i = 0; i < count; ++i) {
    auto it = m_regs.find(m_pointer);
    data[i] = it == m_regs.end() ? 0 : it->second;
    m_pointer = static_cast<uint16_t>(m_pointer + 1);
  }
  return true;
}

ModuleDevices InstallModuleDevices(Board& board, const std::shared_ptr<SimSensorBus>& bus,
                                   const ModuleDeviceChoice& choice) {
  constexpr int kSensorBus = 2;
  ModuleDevices d;
  if (choice.secondSensor) {
    d.secondSensor = std::make_shared<RegisterFileDevice>(kSecondSensorSlave, 2);
    d.secondSensor->SetRegister(0x300A, 0x21);
    d.secondSensor->SetRegister(0x300B, 0x08);
    d.secondSensor->SetReadOnly(0x300A);
    d.secondSensor->SetReadOnly(0x300B);
    std::weak_ptr<SimSensorBus> weak = bus;
    // Camera 2's sensor answers only while the bus object still exists, its supply is on and GPIO
    // bits 0x01 and 0x80 are both set.
    d.secondSensor->SetAnswers([weak] {
      auto b = weak.lock();
      if (!b) return false;
      const uint16_t gpio = b->Pins().Register(SimPinBank::kRegGpio);
      return b->SensorSupply() && (gpio & 0x01) != 0 && (gpio & 0x80) != 0;
    });
    board.AttachI2cDevice(kSensorBus, d.secondSensor);
  }
  if (choice.lightSensor) {
    d.lightSensor = std::make_shared<RegisterFileDevice>(kLightSensorSlave, 1);
    d.lightSensor->SetRegister(0x00, 0xC2);
    d.lightSensor->SetReadOnly(0x00);
    board.AttachI2cDevice(kSensorBus, d.lightSensor);
  }
  if (choice.splitFrame) {
    d.splitFrame = std::make_shared<RegisterFileDevice>(kSplitFrameSlave, 1);
    d.splitFrame->SetRegister(0x80, 0x51);
    d.splitFrame->SetRegister(0x81, 0x50);
    d.splitFrame->SetReadOnly(0x80);
    d.splitFrame->SetReadOnly(0x81);
    board.AttachI2cDevice(kSensorBus, d.splitFrame);
  }
  return d;
}

}  // namespace sim
