/*
 * Copies the power controller's rails onto the sensor-bus supplies, leaving the starting supplies
 * alone until the sensor rails are first live.
 */
#include "sim/module_power.h"

#include "sim/board_pmu.h"
#include "sim/sim_sensor_bus.h"

namespace sim {

namespace {
// A rail counts as live only when on with a voltage above zero.
bool Live(const BoardPmu& pmu, int block) { return pmu.On(block) && pmu.Voltage(block) > 0; }
}  // namespace

void ApplyModuleSupplies(const BoardPmu& pmu, SimSensorBus& bus, bool* armed) {
  const bool sensor = Live(pmu, BoardPmu::kDovdd) && Live(pmu, BoardPmu::kDvdd);
  if (sensor) *armed = true;
  if (!*armed) return;
  if (sensor != bus.SensorSupply()) bus.SetSensorSupply(sensor);
  bus.SetFocusSupply(Live(pmu, BoardPmu::kAfvcc));
}

}  // namespace sim
