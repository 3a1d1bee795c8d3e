#include "driver/device/frame_info_block.h"

#include <algorithm>
#include <climits>

#include "driver/device/pixel_bytes.h"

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
  // The device's one table of line bytes and pixels (3-byte formats such as 13 included).
  if (type > 0xFF) return lineBytes;
  const int bytes = static_cast<int>(std::min<uint32_t>(lineBytes, INT32_MAX));
  return static_cast<uint32_t>(pixel_bytes::LineBytesToPixels(bytes, static_cast<uint8_t>(type)));
}

double FrameRateBetween(uint64_t id, double start, uint64_t lastId, double lastStart) {
  if (id <= lastId || !(start > lastStart)) return 0.0;
  return static_cast<double>(id - lastId) * 1000000.0 / (start - lastStart);
}
