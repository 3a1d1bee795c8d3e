// A focus-driver IC on the sensor bus as the simulated sensor sees it: an I2C device
// with a lens position and a supply. Each driver family speaks its own frames; the
// sensor only reads the position to set its blur.
#pragma once
#include <cstdint>

#include "sim/i2c_device.h"

namespace sim {

class FocusActuator : public I2cDevice {
 public:
  // Lens position 0..1023 (0 after power-up).
  virtual int Position() const = 0;
  // The driver's supply (on at construction). Off: it acknowledges nothing; switching it
  // on again restores its power-up registers.
  virtual void SetPowered(bool on) = 0;
};

}  // namespace sim
