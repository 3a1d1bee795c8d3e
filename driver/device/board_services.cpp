/*
 * Pure helpers for the board services: they format the identity memory's serial text, clamp MIPI
 * lane counts, pack virtual-channel entries and choose PLL2 programs. These functions only compute
 * values; the caller writes the results to the board.
 */
#include "driver/device/board_services.h"

#include <cstdio>
#include <cstring>

#include "platform/byte_order.h"

namespace board_services {

bool FormatSerial(const uint16_t words[4], char out[kSerialTextBytes]) {
  memset(out, 0, kSerialTextBytes);
  const unsigned year = words[0] & 0xFF, month = words[0] >> 8;
  const unsigned day = words[1] & 0xFF, hour = words[1] >> 8;
  // W3 supplies the high half, so W2 = 1 and W3 = 2 give 131073. The longest text is 22 characters
  // plus the terminator, which fits in 32 bytes.
  const uint32_t sequence = static_cast<uint32_t>(words[2]) + static_cast<uint32_t>(words[3]) * 65536u;
  const bool valid = year >= 13 && year <= 32 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 1 &&
                     hour <= 23;
  // When the fields are invalid, `out` stays all zeros, which is an empty string.
  if (valid) snprintf(out, kSerialTextBytes, "%02u-%02u-%02u-%02u-%08u", year, month, day, hour, sequence);
  return valid;
}

uint8_t ClampLaneCount(uint8_t phyType, uint8_t lanes) {
  // For example, 4 lanes on physical-layer type 2 become 3.
  const uint8_t most = phyType == 2 ? 3 : 4;
  return lanes < most ? lanes : most;
}

uint8_t VcBitsPerPixel(uint32_t type) {
  switch (type) {
    case 1: return 8;
    case 2:
    case 3: return 16;
    case 7: return 12;
    case 11: return 14;
    default: return 10;
  }
}

void PutVcEntry(uint8_t out[kMipiVcEntryBytes], uint8_t vc, uint8_t dataId, uint32_t width, uint32_t height,
                uint32_t type) {
  // Bytes 2..11 and 21..27 stay zero; width and height are stored little-endian.
  memset(out, 0, kMipiVcEntryBytes);
  out[0] = vc;
  out[1] = dataId;
  platform::PutLe32(out + 12, width);
  platform::PutLe32(out + 16, height);
  out[20] = VcBitsPerPixel(type);
}

const uint8_t kClockInit[64] = {
    0x00, 0x00, 0x11, 0x05, 0x60, 0x08, 0x6C, 0x03, 0x32, 0xE9, 0xF3, 0x06, 0x63, 0x1E, 0xFD, 0x23,
    0x01, 0xF7, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x24, 0x19, 0x23, 0x0F, 0x08, 0x20, 0x04,
    0x00, 0x00, 0xC4, 0x44, 0x98, 0x7D, 0x61, 0xE1, 0xA0, 0xEF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xF3, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC3, 0xC2, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00,
};

Pll2Program ProgramPll2(uint32_t v) {
  // The last decimal digit is scaled to a 16-bit fraction for every range. For example, v = 855
  // gives f = 32768 and divider 427 with code 0x20.
  const uint16_t f = static_cast<uint16_t>((v % 10) * 65536 / 10);
  if (v >= 851 && v <= 1199) return {static_cast<uint16_t>(v / 2), f, 0x20};
  if (v >= 451 && v <= 850) return {static_cast<uint16_t>(v), f, 0x60};
  if (v >= 251 && v <= 450) return {static_cast<uint16_t>(2 * v), f, 0xA0};
  if (v >= 121 && v <= 250) return {static_cast<uint16_t>(4 * v), f, 0xE0};
  if (v >= 61 && v <= 120) return {static_cast<uint16_t>(8 * v), f, 0xF0};
  // Values below 61 or above 1199 reach this fixed program.
  return {0x1E0, 0, 0xF0};
}

}  // namespace board_services
