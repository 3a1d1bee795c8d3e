// The camera module on the board's sensor bus (bus 2) as the board drives it: the
// sensor follows its control lines (RESET and PWDN levels of FPGA register 0x1013, both
// active low: a low level holds the sensor in reset or power-down) and its supplies;
// the focus driver follows its own supply. The focus driver is one IC of a chosen
// family at a chosen address, and the sensor's blur follows its lens position.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "sim/scene/focus_actuator.h"
#include "sim/scene/sim_sensor.h"
#include "sim/sim_pin_bank.h"

namespace sim {

class Board;

class SimSensorBus {
 public:
  // Puts the pin bank on the board and wires the sensor and the focus driver (both
  // already on bus 2) to it. The board's register hooks keep the pin bank alive; the
  // returned object owns the wiring.
  static std::shared_ptr<SimSensorBus> Install(Board& board, std::shared_ptr<SimSensor> sensor,
                                               std::shared_ptr<FocusActuator> focus);

  SimPinBank& Pins() { return *m_pins; }
  SimSensor& Sensor() { return *m_sensor; }

  // The module's supplies as the board's power unit switches them: the sensor's rails
  // (analogue, I/O, core) and the focus driver's. Both are on until switched.
  void SetSensorSupply(bool on);
  void SetFocusSupply(bool on);
  bool SensorSupply() const;

  // Takes the present focus driver off the bus and puts one of driver type `type` (the
  // host's type numbers: 0, 1, 2, 3, 4, 8, 10, 11, 14, 16) at `slave` in its place;
  // the sensor's blur follows the new one. Null (nothing changed) for other types.
  std::shared_ptr<FocusActuator> SelectFocusDriver(int type, uint8_t slave);
  // The same from a text "<type>" or "<type>:<slave>" (slave in hexadecimal, 8-bit
  // form; 0x1C when left out), as the environment's TESTRIG_SIM_AF gives it. False,
  // with nothing changed, for a null, malformed or unknown choice.
  bool SelectFocusDriver(const char* choice);
  std::shared_ptr<FocusActuator> FocusDriver() const;

 private:
  SimSensorBus(Board& board, std::shared_ptr<SimSensor> sensor, std::shared_ptr<FocusActuator> focus);
  void ApplyControlLines(uint16_t gpio);

  Board& m_board;
  std::shared_ptr<SimSensor> m_sensor;
  std::shared_ptr<SimPinBank> m_pins;
  mutable std::mutex m_mutex;
  std::shared_ptr<FocusActuator> m_focus;
  bool m_focusSupply = true;
  bool m_sensorSupply = true;
};

}  // namespace sim
