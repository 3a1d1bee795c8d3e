#include "driver/device/frame_info_block.h"

#include "platform/byte_order.h"

using platform::GetLe16;
using platform::GetLe32;

FrameInfoBlock ParseFrameInfoBlock(const uint8_t* b) {
  FrameInfoBlock f;
  f.magic = GetLe32(b + 0);
  f.startTime = static_cast<uint64_t>(GetLe32(b + 8)) << 32 | GetLe32(b + 12);
  f.endTime = static_cast<uint64_t>(GetLe32(b + 16)) << 32 | GetLe32(b + 20);
  f.crc1 = GetLe32(b + 24);
  f.crc2 = GetLe32(b + 28);
  f.frameCounter = GetLe32(b + 32);
  f.lineBytes = GetLe16(b + 44);
  f.lineCount = GetLe16(b + 46);
  f.byteCount = GetLe32(b + 48);
  return f;
}

FrameVerdict CheckRawFrame(const FrameCheck& c) {
  // Only the first frame of a stream may carry any id. The ring's first frame is not
  // always that: a newest-first ring hands it out after newer ones.
  if (c.frameId <= c.lastId && (c.ringId != 0 || c.delivered != 0)) return FrameVerdict::kRepeated;
  if (c.receivedSize < kFrameInfoBlockSize || c.dataSize != c.receivedSize - kFrameInfoBlockSize)
    return FrameVerdict::kTrailerMismatch;
  if (c.dataSize > c.grabBufferSize) return FrameVerdict::kTooLarge;
  if ((c.crc1 != 0 || c.crc2 != 0) && c.crcCheck) return FrameVerdict::kCrcError;
  if (c.outdatedFilter && c.startTime < c.filterTime) return FrameVerdict::kOutdated;
  if (c.sizeCheck && !c.packetGroups && c.dataSize != c.expectedDataSize) return FrameVerdict::kUserSizeMismatch;
  return FrameVerdict::kDeliver;
}

uint32_t WidthFromLineBytes(uint32_t type, uint32_t lineBytes) {
  switch (type) {
    case 11: return lineBytes * 4 / 7;
    case 7: return lineBytes * 2 / 3;
    case 0:
    case 6: return lineBytes * 4 / 5;
    case 9: return lineBytes * 2 / 5;
    case 10: return lineBytes / 3;
    case 2:
    case 3:
    case 4:
    case 5:
    case 8: return lineBytes / 2;
    default: return lineBytes;
  }
}

double FrameRateBetween(uint64_t id, double start, uint64_t lastId, double lastStart) {
  if (id <= lastId || !(start > lastStart)) return 0.0;
  return static_cast<double>(id - lastId) * 1000000.0 / (start - lastStart);
}
