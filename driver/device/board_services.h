// Words, tables and plans of the device object's board services: the identity
// memory's serial number, the MIPI receiver's settings and virtual-channel entries,
// the clock chip's register values and PLL2 program, and the ROM slots' chunking.
#pragma once
#include <cstdint>

namespace board_services {

// --- identity memory (I2C bus 0, slave 0xA2; 16-bit words, high byte first) --------
constexpr uint8_t kEepromBus = 0;
constexpr uint8_t kEepromSlave = 0xA2;
constexpr uint32_t kRegEepromWriteProtect = 0x01001300;
constexpr uint16_t kEepromHwVersion = 2048;
constexpr uint16_t kEepromHwInfo = 2064;
constexpr uint16_t kEepromSerial = 2128;
constexpr uint16_t kEepromUserArea2 = 2144;
constexpr uint16_t kEepromUserArea = 2176;
constexpr uint16_t kEepromUserArea3 = 2192;
constexpr uint16_t kEepromNameHeader = 2560;
constexpr uint16_t kEepromName = 2562;
constexpr uint16_t kEepromNameFlag = 2688;
constexpr uint8_t kNameMarker = 0xAB;
constexpr int kNameLengthMax = 126;
constexpr int kSerialTextBytes = 32;

// The serial text of words W0..W3: "%02u-%02u-%02u-%02u-%08u" of year (W0 low byte),
// month (W0 high), day (W1 low), hour (W1 high) and sequence (W2 + W3 * 65536) when
// 13 <= year <= 32, 1 <= month <= 12, 1 <= day <= 31 and 1 <= hour <= 23; otherwise
// empty. `out` is zero-filled. Returns whether the serial is valid.
bool FormatSerial(const uint16_t words[4], char out[kSerialTextBytes]);

// --- MIPI receiver ------------------------------------------------------------------
constexpr uint32_t kRegMipiPhyType = 0x010000E0;
constexpr uint32_t kRegMipiLaneCount = 0x010000E4;
constexpr uint32_t kRegMipiCtrlA = 0x010000E8;
constexpr uint32_t kRegMipiCtrlB = 0x010000EC;
constexpr uint32_t kRegMipiSettleTime = 0x01000100;
constexpr uint32_t kRegMipiOpRate = 0x01000104;
constexpr uint32_t kRegMipiVcCount = 0x01001FFC;
constexpr uint32_t kMipiVcTable = 0x01002000;
constexpr uint32_t kMipiVcEntryBytes = 28;

// Lanes the receiver takes: at most 3 on physical-layer type 2, else at most 4.
uint8_t ClampLaneCount(uint8_t phyType, uint8_t lanes);
// Bits per pixel of a virtual-channel entry by image type.
uint8_t VcBitsPerPixel(uint32_t type);
// The 28-byte board entry of one virtual channel.
void PutVcEntry(uint8_t out[kMipiVcEntryBytes], uint8_t vc, uint8_t dataId, uint32_t width, uint32_t height,
                uint32_t type);

// --- clock chip (I2C bus 1, slave 0xD0) -------------------------------------------------
constexpr uint8_t kClockBus = 1;
constexpr uint8_t kClockSlave = 0xD0;
constexpr uint8_t kClockRegPllCtrl = 0x1C;
constexpr uint8_t kClockRegOutputs = 0x1D;
extern const uint8_t kClockInit[64];

struct Pll2Program {
  uint16_t divider;   // integer feedback divider: low byte to 0x11, high byte to 0x10
  uint16_t fraction;  // fractional feedback divider: low byte to 0x12, high byte to 0x13
  uint8_t rangeCode;  // to 0x1B
};
// The PLL2 program of a requested value (ranges 61-120, 121-250, 251-450, 451-850,
// 851-1199; anything else takes divider 0x1E0, fraction 0, code 0xF0).
Pll2Program ProgramPll2(uint32_t value);

// --- ROM slots ------------------------------------------------------------------------
constexpr uint32_t kRomWindow = 0x01640000;
constexpr uint32_t kRegRomWindowErase = 0x00050024;
constexpr uint32_t kRegRomWindowFinish = 0x00050030;
constexpr uint32_t kRomWindowBlock = 256;
constexpr uint32_t kRomSmallChunk = 768;
constexpr uint32_t kRomWriteBound = 64484;
constexpr uint32_t kRomReadBound = 64504;

// Size of the next flash chunk with `remaining` bytes to move: small chunks while more
// than `bound` bytes remain, then the rest in one.
inline uint32_t RomChunk(uint32_t remaining, uint32_t bound) { return remaining > bound ? kRomSmallChunk : remaining; }
// Window blocks of a transfer of `length` bytes (0 for none).
inline uint32_t RomWindowBlocks(uint32_t length) { return length == 0 ? 0 : (length - 1) / kRomWindowBlock + 1; }

}  // namespace board_services
