// The I2C frames of the voice-coil focus-driver types: what moves a driver of a given
// type to a position, and what initialises the types that need it. Frames are plain
// data; the device object sends them on the sensor bus.
#pragma once
#include <cstdint>
#include <initializer_list>

// One write of a frame: to a one-byte register, or raw (no register byte).
struct AfWrite {
  bool hasRegister = false;
  uint8_t reg = 0;
  uint8_t length = 0;
  uint8_t data[4] = {};
};

// The writes of one frame in order, and a pause after the last one.
struct AfFrame {
  static constexpr int kMaxWrites = 5;
  int count = 0;
  AfWrite writes[kMaxWrites];
  uint32_t pauseMs = 0;
};

class AfFrameBuilder {
 public:
  // Driver types with a position frame: 0 .. kMaxPositionType.
  static constexpr uint8_t kMaxPositionType = 16;

  // The frame that moves a driver of `type` to the 16-bit position code `position`;
  // `mode` is the low nibble of the raw frames of types 0 and 2. False (empty frame)
  // for types without a position frame.
  static bool PositionFrame(uint8_t type, uint8_t mode, uint16_t position, AfFrame* out);

  // The writes that initialise a driver of `type` once chosen (types 11 and 16; the
  // others need none and get an empty frame).
  static void InitFrame(uint8_t type, AfFrame* out);
};
