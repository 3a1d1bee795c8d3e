// The board's frame information block (the last 256 bytes of every frame's payload)
// and the rules by which the device object delivers or skips a raw frame.
#pragma once
#include <cstdint>

constexpr uint32_t kFrameInfoBlockSize = 256;
constexpr uint32_t kFrameInfoMagic = 0xFF00FF00;

struct FrameInfoBlock {
  uint32_t magic = 0;
  uint64_t startTime = 0;  // board clock
  uint64_t endTime = 0;
  uint32_t crc1 = 0, crc2 = 0;
  uint32_t frameCounter = 0;
  uint16_t lineBytes = 0;
  uint16_t lineCount = 0;
  uint32_t byteCount = 0;  // the image as sent, without this block
};

// Reads the fields of a 256-byte block (little-endian words).
FrameInfoBlock ParseFrameInfoBlock(const uint8_t* block);

// Why a raw frame is not delivered, in the order the checks run.
enum class FrameVerdict {
  kDeliver,
  kRepeated,           // id not above the last delivered one
  kTrailerMismatch,    // data size is not what was received less the block
  kTooLarge,           // data size above the grab buffer
  kCrcError,           // a CRC counter is nonzero and the CRC check is on
  kOutdated,           // started before the frame filter time (filter on)
  kUserSizeMismatch,   // data size is not the size the device expects (size check on)
};

struct FrameCheck {
  uint64_t frameId = 0;
  uint64_t lastId = 0;
  uint64_t ringId = 0;          // the link ring's id; 0 for its first frame
  uint64_t delivered = 0;       // frames delivered since video opened
  uint64_t dataSize = 0;
  uint64_t receivedSize = 0;    // bytes the link committed, block included
  uint64_t grabBufferSize = 0;
  uint32_t crc1 = 0, crc2 = 0;
  bool crcCheck = true;
  double startTime = 0, filterTime = 0;
  bool outdatedFilter = true;
  uint64_t expectedDataSize = 0;  // the device's expectation of the data size
  bool sizeCheck = true;
  bool packetGroups = false;    // MIPI packet groups make their own sizes
};

FrameVerdict CheckRawFrame(const FrameCheck& c);

// The image width from the block's line length by image type.
uint32_t WidthFromLineBytes(uint32_t type, uint32_t lineBytes);

// Frame rate between two frames (ids and board start times), or 0 when it cannot be
// computed (no time passed, or ids not increasing).
double FrameRateBetween(uint64_t id, double start, uint64_t lastId, double lastStart);
