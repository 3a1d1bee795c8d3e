// The module's supplies follow the board's power controller: once the host has switched
// the sensor's I/O and core rails (DOVDD, DVDD) on, camera 1's sensor (and camera 2's,
// through SimSensorBus) is powered exactly while both are on at a voltage above zero,
// and the focus driver while AFVCC is. Until the rails were first on, the module keeps
// the supplies it started with (on), so tools that never power the module still find
// the sensor, and the board's own set-up at open does not switch it off.
#pragma once

namespace sim {

class BoardPmu;
class SimSensorBus;

// Sets the supplies of `bus` from the rails of `pmu` (call under the board's lock).
// `armed` starts false and turns true the first time the sensor's rails are live.
void ApplyModuleSupplies(const BoardPmu& pmu, SimSensorBus& bus, bool* armed);

}  // namespace sim
