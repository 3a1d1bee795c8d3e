/*
 * Stores the table of MIPI packet groups and sizes what it describes. Set copies the caller's
 * groups, totals their sizes, lays them end to end by giving each output record its start offset,
 * and grows a group's output buffer only when it is too small. GrabFrameSize and MinVideoSize
 * derive, from the stored groups, the bytes the board sends and the bytes the converted groups
 * need; both answer 0 unless the table is enabled and holds groups. TargetFormatBytes gives bytes
 * per pixel as a fraction, so TargetImageBytes multiplies before it divides.
 */
#include "driver/device/mipi_packet_groups.h"

#include <new>

#include "driver/link/u3v_block.h"

// The product is taken in 64 bits, so 16384 x 16384 cannot overflow. Example: type 6 at 1920 x
// 1080 gives 2073600 x 5 / 4 = 2592000 bytes. Any unlisted type counts one byte a pixel.
uint64_t MipiPacketGroupTable::ExpectedGroupBytes(uint32_t type, uint32_t width, uint32_t height) {
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  switch (type) {
    case 2: case 3: case 5: case 8: case 9: case 10: return pixels * 2;
    case 6: return pixels * 5 / 4;
    case 7: return pixels * 3 / 2;
    case 11: return pixels * 7 / 4;
    case 12: return pixels * 5 / 2;
    case 13: return pixels * 3;
    default: return pixels;
  }
}

int MipiPacketGroupTable::Set(const MipiPgRequest& request, bool collect, std::vector<int>* mismatches) {
  // Both refusals return before any member changes, so the table keeps its earlier request.
  if (request.count > kMaxGroups) return -4;
  if (request.count > 0 && request.groups == nullptr) return -4;
  m_enable = request.enable;
  m_packetsPerFrame = request.packetsPerFrame;
  m_groups.assign(request.groups, request.groups + request.count);
  m_total = 0;
  for (uint32_t i = 0; i < request.count; ++i) {
    const MipiPacketGroup& g = m_groups[i];
    // A mismatch is only reported; the group keeps its given size, and the total below uses it.
    if (mismatches && ExpectedGroupBytes(g.type, g.width, g.height) != g.size) mismatches->push_back(static_cast<int>(i));
    m_total += g.size;
  }
  m_collectPos = 0;
  m_collectCount = 0;
  // A disabled request stores the groups and total but leaves the output records and buffers as
  // they were.
  if (!m_enable) return 1;
  uint64_t start = 0;
  for (uint32_t i = 0; i < request.count; ++i) {
    const MipiPacketGroup& g = m_groups[i];
    MipiPgOutput& o = m_outputs[i];
    o.vc = static_cast<uint8_t>(g.vc);
    o.dataId = static_cast<uint8_t>(g.dataId);
    o.counter = 0;
    o.value0 = o.value1 = 0;
    o.flag = 0;
    // The start is the running sum of the earlier sizes: sizes 1000 and 500 give starts 0 and
    // 1000.
    o.startPos = static_cast<uint32_t>(start);
    start += g.size;
    // A buffer is reused when large enough. A zero-size group still gets one byte, so its buffer
    // is not null. On -1200, the earlier groups keep their new records.
    if (!o.buffer || o.capacity < g.size) {
      o.buffer.reset();
      o.capacity = 0;
      o.buffer.reset(new (std::nothrow) uint8_t[g.size ? g.size : 1]);
      if (!o.buffer) return -1200;
      o.capacity = g.size;
    }
  }
  // The collection buffer holds the total plus 0x100000 bytes. It only grows, and a failed
  // allocation leaves it empty.
  if (collect && m_collection.size() < m_total + 0x100000) {
    try {
      m_collection.assign(m_total + 0x100000, 0);
    } catch (const std::bad_alloc&) {
      m_collection.clear();
      return -1200;
    }
  }
  return 1;
}

uint64_t MipiPacketGroupTable::GrabFrameSize() const {
  if (!Enabled()) return 0;
  uint64_t total = 0;
  for (const MipiPacketGroup& g : m_groups) {
    const uint64_t pixels = static_cast<uint64_t>(g.width) * g.height;
    // The pixel count is clamped to 32 bits before the byte count, and 6 bytes are added for each
    // line.
    const uint32_t bytes = BytesForPixels(g.type, pixels > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(pixels));
    total += bytes + 6ull * g.height;
  }
  return total;
}

uint64_t MipiPacketGroupTable::MinVideoSize() const {
  if (!Enabled()) return 0;
  uint64_t total = 0;
  for (const MipiPacketGroup& g : m_groups)
    total += TargetImageBytes(g.extra[0] ? g.extra[0] : g.type, g.type, g.width, g.height);
  return total;
}

void MipiPacketGroupTable::ResetCollection() {
  m_collectPos = 0;
  m_collectCount = 0;
  for (MipiPgOutput& o : m_outputs) {
    o.counter = 0;
    o.value0 = o.value1 = 0;
  }
}

void TargetFormatBytes(uint32_t format, uint32_t sourceFormat, uint32_t* num, uint32_t* den) {
  *num = 1;
  *den = 1;
  switch (format) {
    case 2: case 3: case 5: case 8: case 36: case 37: case 38: case 41: *num = 2; break;
    case 6: *num = 5; *den = 4; break;
    case 7: *num = 3; *den = 2; break;
    case 9: case 12: *num = 5; *den = 2; break;
    case 10: case 13: case 64: *num = 3; break;
    // Format 32 stays one byte a pixel only when the source is also 32; otherwise it takes three.
    case 32: *num = sourceFormat == 32 ? 1 : 3; break;
    case 11: *num = 7; *den = 4; break;
    case 33: *num = 4; break;
    default: break;
  }
}

uint64_t TargetImageBytes(uint32_t format, uint32_t sourceFormat, uint32_t width, uint32_t height) {
  uint32_t num = 1, den = 1;
  TargetFormatBytes(format, sourceFormat, &num, &den);
  // Multiplying first keeps fractions exact: format 6 at 1000 x 3 gives 3000 x 5 / 4 = 3750.
  return static_cast<uint64_t>(width) * height * num / den;
}
