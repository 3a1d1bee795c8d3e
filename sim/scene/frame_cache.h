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

  // A frame line by line: Lines(sensor, 0, n) begins the next frame (as Next would pick
  // it), later calls go on with the lines after; a slot that must be rendered again is
  // rendered only as far as the lines asked for. Returns line `first` of the frame
  // (`count` lines follow, `lineBytes` each), valid until the next call; nullptr when the
  // sensor gives no frame, the lines are not asked for in order, or the sensor's output
  // changed size or format since the frame began (the frame is then cut short). A
  // setting that changes part-way shows from the next line on, as in a rolling shutter,
  // and such a frame is not served again.
  const uint8_t* Lines(SimSensor& sensor, int first, int count, size_t* lineBytes);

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
  // The frame Lines is giving out: its slot, lines ready in it, its shape and whether
  // a setting changed part-way.
  size_t lineSlot_ = 0;
  int linesReady_ = 0;
  int lineFrameHeight_ = 0;
  size_t lineFrameBytesPerLine_ = 0;
  int nextLine_ = -1;  // -1: no frame begun
  bool lineFrameMixed_ = false;
  uint64_t served_ = 0;
  uint64_t renders_ = 0;
};

}  // namespace sim
