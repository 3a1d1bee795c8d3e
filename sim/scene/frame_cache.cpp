#include "sim/scene/frame_cache.h"

#include <algorithm>

namespace sim {

SensorFrameCache::SensorFrameCache(int slots) : slots_(static_cast<size_t>(std::max(1, slots))) {}

const uint8_t* SensorFrameCache::Next(SimSensor& sensor, size_t* size) {
  const SensorFrameKey key = sensor.CurrentKey();
  const size_t index = key.noiseFrozen ? 0 : static_cast<size_t>(served_ % slots_.size());
  ++served_;
  Slot& slot = slots_[index];
  if (!slot.valid || !(slot.key == key)) {
    // The registers may change between the size query and the render: try again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const size_t need = sensor.Output().frameBytes;
      if (slot.bytes.size() < need) slot.bytes.resize(need);
      SensorFrameKey used;
      // The slot number is the frame index: each slot keeps its own noise.
      slot.size = sensor.RenderFrame(index, slot.bytes.data(), slot.bytes.size(), &used);
      slot.key = used;
      slot.valid = slot.size != 0;
      if (slot.valid) break;
    }
    ++renders_;
  }
  if (size != nullptr) *size = slot.valid ? slot.size : 0;
  return slot.valid ? slot.bytes.data() : nullptr;
}

}  // namespace sim
