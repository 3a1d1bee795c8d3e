/*
 * Wires the camera module's sensor and focus driver to the board. The pin bank's GPIO listener
 * drives the sensor's reset and power-down, and the power unit's rail listener applies the module
 * supplies. Both listeners hold only a weak pointer, so neither keeps the bus object alive.
 * SelectFocusDriver swaps the focus IC on bus 2 and hands the new one to the sensor.
 */
#include "sim/sim_sensor_bus.h"

#include <cerrno>
#include <cstdlib>

#include "sim/board.h"
#include "sim/board_units.h"
#include "sim/module_power.h"
#include "sim/sim_af_driver.h"

namespace sim {

namespace {
constexpr int kSensorBus = 2;
}

SimSensorBus::SimSensorBus(Board& board, std::shared_ptr<SimSensor> sensor, std::shared_ptr<FocusActuator> focus)
    : m_board(board), m_sensor(std::move(sensor)), m_focus(std::move(focus)) {}

std::shared_ptr<SimSensorBus> SimSensorBus::Install(Board& board, std::shared_ptr<SimSensor> sensor,
                                                    std::shared_ptr<FocusActuator> focus) {
  // The constructor is private, so make_shared cannot be used here.
  std::shared_ptr<SimSensorBus> bus(new SimSensorBus(board, std::move(sensor), std::move(focus)));
  bus->m_pins = SimPinBank::Install(board);
  std::weak_ptr<SimSensorBus> weak = bus;
  bus->m_pins->SetControlListener([weak](uint16_t gpio) {
    if (auto b = weak.lock()) b->ApplyControlLines(gpio);
  });
  // This applies the word already in the register, 0x0083 at power-up. Both bits are high, so the
  // sensor starts out of reset and not powered down.
  bus->ApplyControlLines(bus->m_pins->Register(SimPinBank::kRegGpio));
  board.Units().pmu.SetRailListener([weak, &board, armed = false]() mutable {
    if (auto b = weak.lock()) ApplyModuleSupplies(board.Units().pmu, *b, &armed);
  });
  return bus;
}

void SimSensorBus::ApplyControlLines(uint16_t gpio) {
  // A clear bit holds the line low, which asserts reset or power-down.
  m_sensor->SetReset((gpio & 0x01) == 0);
  m_sensor->SetPowerDown((gpio & 0x02) == 0);
}

void SimSensorBus::SetSensorSupply(bool on) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sensorSupply = on;
  }
  // The sensor is told outside m_mutex.
  m_sensor->SetPowered(on);
}

bool SimSensorBus::SensorSupply() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sensorSupply;
}

void SimSensorBus::SetFocusSupply(bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_focusSupply = on;
  if (m_focus) m_focus->SetPowered(on);
}

std::shared_ptr<FocusActuator> SimSensorBus::SelectFocusDriver(int type, uint8_t slave) {
  std::shared_ptr<FocusActuator> driver = MakeFocusDriver(type, slave);
  if (!driver) return nullptr;
  // The board's lock is taken before this object's mutex.
  std::lock_guard<std::recursive_mutex> boardLock(m_board.Lock());
  std::lock_guard<std::mutex> lock(m_mutex);
  driver->SetPowered(m_focusSupply);
  // The old driver is detached by its own address before the new one is attached, even when the
  // two addresses differ.
  if (m_focus) m_board.DetachI2cDevice(kSensorBus, m_focus->SlaveAddress());
  m_board.AttachI2cDevice(kSensorBus, driver);
  m_sensor->AttachFocusDriver(std::shared_ptr<const FocusActuator>(driver));
  m_focus = driver;
  return driver;
}

bool SimSensorBus::SelectFocusDriver(const char* choice) {
  if (choice == nullptr || *choice == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const long type = strtol(choice, &end, 10);
  // Trailing text is not rejected here. For example, "12abc" stops at 'a' and then fails at the
  // end check.
  if (end == choice || errno != 0 || type < 0 || type > 255) return false;
  long slave = 0x1C;
  if (*end == ':') {
    const char* s = end + 1;
    errno = 0;
    // Accepts input such as "3:0C", giving type 3 and slave 0x0C. An empty slave, as in "3:",
    // fails.
    slave = strtol(s, &end, 16);
    if (end == s || errno != 0 || slave < 0 || slave > 0xFF) return false;
  }
  if (*end != '\0') return false;
  return SelectFocusDriver(static_cast<int>(type), static_cast<uint8_t>(slave)) != nullptr;
}

std::shared_ptr<FocusActuator> SimSensorBus::FocusDriver() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_focus;
}

}  // namespace sim
