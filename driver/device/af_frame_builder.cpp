/*
 * Builds the I2C writes that move a voice-coil focus driver to a position, or that initialise one,
 * as fixed sequences of raw or register writes held in an AfFrame. Both builders reset the frame
 * first and then append writes through Add, so the order of the Reg and Raw calls is the order of
 * the writes in the frame.
 */
#include "driver/device/af_frame_builder.h"

namespace {

// Takes the next of the kMaxWrites slots and copies each value cut to its low 8 bits. The callers
// here stay within bounds: at most 5 writes per frame (InitFrame type 11) and at most 4 data bytes
// per write.
void Add(AfFrame* f, bool hasRegister, uint8_t reg, std::initializer_list<unsigned> bytes) {
  AfWrite& w = f->writes[f->count++];
  w.hasRegister = hasRegister;
  w.reg = reg;
  w.length = 0;
  for (unsigned b : bytes) w.data[w.length++] = static_cast<uint8_t>(b);
}

void Raw(AfFrame* f, std::initializer_list<unsigned> bytes) { Add(f, false, 0, bytes); }
void Reg(AfFrame* f, uint8_t reg, std::initializer_list<unsigned> bytes) { Add(f, true, reg, bytes); }

}  // namespace

bool AfFrameBuilder::PositionFrame(uint8_t type, uint8_t mode, uint16_t position, AfFrame* out) {
  *out = AfFrame{};
  // Worked example for position 0x1234: v = 0x123 (bits 4..13), hi = 0x1 and lo = 0x23, which
  // split bits 4..15 into the top nibble and the low byte.
  const unsigned p = position;
  const unsigned v = (p >> 4) & 0x3FF;      // 10-bit code
  const unsigned hi = p >> 12;              // high bits of the 12-bit code
  const unsigned lo = (p >> 4) & 0xFF;      // its low byte
  switch (type) {
    // For 0x1234 this gives the bytes 0x12 and 0x30|mode; a mode wider than a nibble would spill
    // into the position bits.
    case 0: Raw(out, {p >> 8, (p & 0xF0) | mode}); break;
    case 1: Reg(out, 0x04, {v >> 8, v & 0xFF}); break;
    case 2: Raw(out, {p >> 8, (p & 0xF0) | mode, 0, 0}); break;
    case 3: Reg(out, 0x02, {hi, lo}); break;
    case 4: Raw(out, {(v >> 8) | 0xC0, v & 0xFF}); break;
    case 5: {
      const unsigned w = p & 0x3FF0;
      Raw(out, {w >> 8, w & 0xFF, 0});
      break;
    }
    case 6: Raw(out, {(v >> 8) | 0xF4, v & 0xFF}); break;
    case 7:
      Reg(out, 0x02, {0x10});
      Reg(out, 0x00, {hi});
      Reg(out, 0x01, {lo});
      break;
    case 8:
    case 13:
      Reg(out, 0x03, {hi});
      Reg(out, 0x04, {lo});
      break;
    case 9:
      Reg(out, 0x00, {(p >> 6) & 0xFF});
      // The modulo keeps this value below 510 before its low byte is taken.
      Reg(out, 0x01, {((p >> 5) % 510) & 0xFF});
      Reg(out, 0x02, {0});
      break;
    case 10:
    case 11: Reg(out, 0x03, {hi, lo}); break;
    case 12: Raw(out, {(hi & 3) | 0xC0, lo}); break;
    case 14:
      Reg(out, 0x02, {0x00});
      Reg(out, 0x06, {0x11});
      Reg(out, 0x03, {hi});
      Reg(out, 0x04, {lo});
      break;
    case 15:
      Reg(out, 0x00, {(p >> 6) & 0xFF});
      Reg(out, 0x01, {((p >> 4) & 3) << 6});
      Reg(out, 0x02, {0});
      break;
    case 16: Reg(out, 0x84, {hi, lo}); break;
    // Types above 16 leave `out` as the empty frame set at the top.
    default: return false;
  }
  return true;
}

void AfFrameBuilder::InitFrame(uint8_t type, AfFrame* out) {
  *out = AfFrame{};
  // Any type other than 11 or 16 gets the empty frame, with count 0 and no pause.
  if (type == 11) {
    Reg(out, 0x02, {1});
    Reg(out, 0x02, {0});
    Reg(out, 0x11, {0xAC});
    Reg(out, 0x1B, {0x00});
    Reg(out, 0x17, {0x03});
    // The pause applies after the last write of this frame.
    out->pauseMs = 10;
  } else if (type == 16) {
    Reg(out, 0x96, {1});
    Reg(out, 0xE0, {1});
    Reg(out, 0x84, {0x03, 0xE8});
  }
}
