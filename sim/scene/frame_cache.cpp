/*
 * Serves sensor frames from a small ring of slots, rendering a slot again only when its key no
 * longer matches the sensor's. Next renders whole frames. Lines fills one slot progressively in
 * line order and marks it reusable only when completed under one unchanged key. Both advance the
 * shared served counter, so successive frames rotate through the slots, except with frozen noise,
 * where slot 0 serves every frame.
 */
#include "sim/scene/frame_cache.h"

#include <algorithm>

namespace sim {

// At least one slot, so the modulo below never divides by zero.
SensorFrameCache::SensorFrameCache(int slots) : slots_(static_cast<size_t>(std::max(1, slots))) {}

const uint8_t* SensorFrameCache::Next(SimSensor& sensor, size_t* size) {
  const SensorFrameKey key = sensor.CurrentKey();
  // Example with 3 slots: requests 0, 1, 2, 3 use slots 0, 1, 2, 0.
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
      // The stored key is the one the render actually used, which can differ from the one compared
      // above.
      slot.key = used;
      slot.valid = slot.size != 0;
      if (slot.valid) break;
    }
    ++renders_;
  }
  if (size != nullptr) *size = slot.valid ? slot.size : 0;
  return slot.valid ? slot.bytes.data() : nullptr;
}

const uint8_t* SensorFrameCache::Lines(SimSensor& sensor, int first, int count, size_t* lineBytes) {
  if (first == 0) {
    const SensorFrameKey key = sensor.CurrentKey();
    const SensorOutput o = sensor.Output();
    lineSlot_ = key.noiseFrozen ? 0 : static_cast<size_t>(served_ % slots_.size());
    ++served_;
    Slot& slot = slots_[lineSlot_];
    lineFrameHeight_ = o.height;
    lineFrameBytesPerLine_ = o.lineBytes;
    lineFrameMixed_ = false;
    // Reused only when key and size both match; otherwise the slot is invalidated and rendered
    // line by line below.
    if (slot.valid && slot.key == key && slot.size == o.frameBytes) {
      linesReady_ = o.height;
    } else {
      slot.valid = false;
      slot.key = key;
      slot.size = o.frameBytes;
      if (slot.bytes.size() < o.frameBytes) slot.bytes.resize(o.frameBytes);
      linesReady_ = 0;
      ++renders_;
    }
    nextLine_ = 0;
  }
  // Lines must continue exactly where the last call ended; any break ends the frame until a new
  // call with first 0.
  if (first != nextLine_ || count <= 0 || first + count > lineFrameHeight_) {
    nextLine_ = -1;
    return nullptr;
  }
  Slot& slot = slots_[lineSlot_];
  while (linesReady_ < first + count) {
    const int n = first + count - linesReady_;
    uint8_t* at = slot.bytes.data() + static_cast<size_t>(linesReady_) * lineFrameBytesPerLine_;
    SensorFrameKey used;
    const size_t made = sensor.RenderLines(lineSlot_, linesReady_, n, at, lineFrameBytesPerLine_ * static_cast<size_t>(n),
                                           &used);
    const bool sameShape = used.width == slot.key.width && used.height == slot.key.height &&
                           used.format == slot.key.format && used.binning == slot.key.binning;
    // A short render or a change of width, height, format or binning cuts the frame and drops the
    // slot.
    if (made != lineFrameBytesPerLine_ * static_cast<size_t>(n) || !sameShape) {
      nextLine_ = -1;
      slot.valid = false;
      return nullptr;
    }
    if (!(used == slot.key)) lineFrameMixed_ = true;
    linesReady_ += n;
    if (linesReady_ == lineFrameHeight_) slot.valid = !lineFrameMixed_;
  }
  nextLine_ = first + count;
  if (lineBytes != nullptr) *lineBytes = lineFrameBytesPerLine_;
  return slot.bytes.data() + static_cast<size_t>(first) * lineFrameBytesPerLine_;
}

}  // namespace sim
