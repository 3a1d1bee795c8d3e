// A few pre-rendered frames of the simulated sensor, so that a stream costs little CPU:
// a frame is rendered again only when what it was made from (scene, lens position,
// exposure, gain, size, format, test pattern) changed. With frozen noise one frame
// serves every request; otherwise the slots hold frames with different noise and are
// handed out in turn. One cache serves one thread (the board's stream thread).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/scene/sim_sensor.h"

namespace sim {

class SensorFrameCache {
 public:
  explicit SensorFrameCache(int slots = 3);

  // The bytes of the next frame for the sensor's present state, valid until the next
  // call; nullptr when the sensor gives no frame. `size` receives the byte count.
  const uint8_t* Next(SimSensor& sensor, size_t* size);

  // Frames rendered so far (not counting frames served from a slot).
  uint64_t Renders() const { return renders_; }

 private:
  struct Slot {
    std::vector<uint8_t> bytes;
    size_t size = 0;
    SensorFrameKey key;
    bool valid = false;
  };
  std::vector<Slot> slots_;
  uint64_t served_ = 0;
  uint64_t renders_ = 0;
};

}  // namespace sim
