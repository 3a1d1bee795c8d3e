#include "driver/link/u3v_block.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"
#include "platform/stream_copy.h"

namespace {

using platform::GetLe16;
using platform::GetLe32;
using platform::GetLe64;

unsigned long long Ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// Copies a line into the frame. A frame is many times larger than the caches and is
// read later, by another thread: long lines go with streaming stores (the widest form
// the processor runs), which leave the caches to the data still on the way in (the
// read buffers and the board's side). StreamingStoresDone follows before the frame is
// handed on.
void LineCopy(uint8_t* dst, const uint8_t* src, size_t n) {
  if (n >= 256)
    platform::CopyStreaming(dst, src, n);
  else
    std::memcpy(dst, src, n);
}

// Copies a stream whose lines of lineBytes arrive padded to a multiple of align into
// frame with the padding removed. received is the padded offset of the block's first
// byte; the data behind the last line follow it directly. Returns the frame position
// behind the placed data.
uint32_t PlaceUnpadded(uint8_t* frame, uint32_t received, const uint8_t* src, uint32_t left, uint32_t lineBytes,
                       uint32_t align, uint32_t height) {
  if (align == 0 || lineBytes == 0 || lineBytes % align == 0) {
    LineCopy(frame + received, src, left);
    platform::StreamingStoresDone();
    return received + left;
  }
  const uint32_t paddedLine = (lineBytes + align - 1) / align * align;
  const uint64_t imageEnd = static_cast<uint64_t>(paddedLine) * height;
  const uint64_t imageBytes = static_cast<uint64_t>(lineBytes) * height;
  if (received >= imageEnd) {
    const uint64_t pos = imageBytes + (received - imageEnd);
    if (left) std::memcpy(frame + pos, src, left);
    return static_cast<uint32_t>(pos + left);
  }
  uint32_t line = received / paddedLine;
  uint32_t off = received % paddedLine;
  uint64_t pos = static_cast<uint64_t>(line) * lineBytes + std::min(off, lineBytes);
  while (left > 0) {
    if (line >= height) {  // data behind the image
      std::memcpy(frame + pos, src, left);
      pos += left;
      break;
    }
    if (off < lineBytes) {
      const uint32_t n = std::min(lineBytes - off, left);
      LineCopy(frame + pos, src, n);
      pos += n;
      src += n;
      left -= n;
      off += n;
    }
    if (left > 0 && off >= lineBytes) {  // skip the padding
      const uint32_t n = std::min(paddedLine - off, left);
      src += n;
      left -= n;
      off += n;
    }
    if (off == paddedLine) {
      off = 0;
      ++line;
    }
  }
  platform::StreamingStoresDone();
  return static_cast<uint32_t>(pos);
}

}  // namespace

// ---------------------------------------------------------------------------------
// Conversions

void PixelFormatRatio(uint32_t type, uint32_t* bytes, uint32_t* pixels) {
  uint32_t e = 1, d = 1;
  switch (type) {
    case 0: case 6: e = 5; d = 4; break;
    case 2: case 3: case 4: case 5: case 8: e = 2; d = 1; break;
    case 7: e = 3; d = 2; break;
    case 9: e = 5; d = 2; break;
    case 10: e = 3; d = 1; break;
    case 11: e = 7; d = 4; break;
    default: break;  // 1 and 12 and above
  }
  if (bytes) *bytes = e;
  if (pixels) *pixels = d;
}

uint32_t BytesForPixels(uint32_t type, uint32_t p) {
  switch (type) {
    case 0: case 6: return p * 5 / 4;
    case 2: case 3: case 4: case 5: case 8: return p * 2;
    case 7: return p * 3 / 2;
    case 9: return p * 10 / 4;
    case 10: return p * 3;
    case 11: return p * 7 / 4;
    default: return p;  // 1 and 12 and above
  }
}

uint32_t PixelsForBytes(uint32_t type, uint32_t b) {
  switch (type) {
    case 0: case 6: return 4 * b / 5;
    case 2: case 4: case 5: case 8: return b / 2;
    case 7: return 2 * b / 3;
    case 9: return (4 * b / 5) / 2;
    case 10: return (2 * b / 3) / 2;
    case 11: return 4 * b / 7;
    default: return b;  // 1, 3 (two bytes per pixel, yet unchanged), 12 and above
  }
}

int PixelFormatFactors(uint32_t type, uint32_t x, uint32_t width, uint32_t* offset, uint32_t* length,
                       uint32_t limit) {
  uint32_t e = 1, d = 1;
  PixelFormatRatio(type, &e, &d);
  uint32_t unit = 16;
  while (unit % e != 0) unit += 16;
  uint32_t start = x * e / d;
  uint32_t len = width * e / d;
  if (start % unit != 0) {
    len += start % unit;
    start -= start % unit;
  }
  len = (len + unit - 1) / unit * unit;
  if (static_cast<uint64_t>(start) + len > limit) len = start < limit ? limit - start : 0;
  if (offset) *offset = start;
  if (length) *length = len;
  return 0;
}

// ---------------------------------------------------------------------------------
// Block classification

int CZqU3Stream::U3VBlockDecode(uint32_t length, const uint8_t* block, uint32_t framesCommitted, uint32_t& lostFrames,
                                uint32_t& frameErrors) {
  if (length == 0) return U3V_PAYLOAD;
  if (!block) return U3V_PAYLOAD_DISCARDED;
  // The magic and size fields are read only from a block long enough to hold them.
  if (length >= 8) {
    const uint32_t magic = GetLe32(block);
    const uint16_t rsv = GetLe16(block + 4);
    const uint16_t size = GetLe16(block + 6);
    if (magic == u3v::kLeaderMagic && size == length && length >= u3v::kLeaderSize) {
      const uint64_t id = GetLe64(block + 8);
      if (framesCommitted == 0) {
        if (id != 0) ZQ_LOG(ZQDBG_GRAB, ZQDBG_ERROR, m_pszName, "U3VLeader: first block id: %llu\r\n", Ull(id));
        m_uBaseBlockId = id;
      } else if (rsv != 0) {
        ZQ_LOG(ZQDBG_GRAB, ZQDBG_ERROR, m_pszName,
               "U3VLeader: corrupted, cur block id: %llu, last block id:%llu, rsv:0x%04x\r\n", Ull(id),
               Ull(m_uLastBlockId), rsv);
        m_uLastBlockId = id;
        m_bInFrame = false;
        return U3V_BLOCK_CORRUPTED;
      } else if (id != m_uLastBlockId + 1) {
        if (id <= m_uLastBlockId) {
          // The board counts its ids from a new start: go on counting from here, nothing lost.
          m_uBaseBlockId = id - (m_uLastBlockId - m_uBaseBlockId + 1);
        } else {
          // k frames missing since the counters were cleared count as k + 1; ids count
          // from the first leader after the clearing, and the count never wraps.
          const uint64_t rel = std::min<uint64_t>(id - m_uBaseBlockId, 1ull << 40);
          const int64_t lost = static_cast<int64_t>(frameErrors) - static_cast<int64_t>(framesCommitted) +
                               static_cast<int64_t>(rel) + 1;
          const uint32_t clamped = static_cast<uint32_t>(std::clamp<int64_t>(lost, 0, 0xFFFFFFFFll));
          lostFrames = std::max(lostFrames, clamped);
        }
      }
      m_uLastBlockId = id;
      m_Leader.timestamp = GetLe64(block + 20);
      m_Leader.pixelFormat = GetLe32(block + 28);
      m_Leader.sizeX = GetLe32(block + 32);
      m_Leader.sizeY = GetLe32(block + 36);
      m_Leader.offsetX = GetLe32(block + 40);
      m_Leader.offsetY = GetLe32(block + 44);
      m_Leader.paddingX = GetLe16(block + 48);
      m_Leader.payloadType = GetLe16(block + 18);
      if (m_Leader.payloadType != 1)
        ZQ_LOG(ZQDBG_GRAB, ZQDBG_WARN, m_pszName, "U3VLeader: payload type(0x%04x) is not corrected\r\n",
               m_Leader.payloadType);
      m_bInFrame = true;
      return U3V_LEADER_OK;
    }
    if (magic == u3v::kTrailerMagic && size == length && length >= u3v::kTrailerSize) {
      const uint64_t id = GetLe64(block + 8);
      m_Trailer.status = GetLe16(block + 16);
      if (rsv != 0) {
        ZQ_LOG(ZQDBG_GRAB, ZQDBG_ERROR, m_pszName,
               "U3VTrailer: corrupted, cur block id: %llu, last block id:%llu, rsv:0x%04x\r\n", Ull(id),
               Ull(m_uLastBlockId), rsv);
        m_uLastBlockId = id;
        m_bInFrame = false;
        return U3V_BLOCK_CORRUPTED;
      }
      if (id != m_uLastBlockId) {
        ZQ_LOG(ZQDBG_GRAB, ZQDBG_ERROR, m_pszName, "BLOCK ID error, header block id :%llu, trailer block id:%llu\r\n",
               Ull(m_uLastBlockId), Ull(id));
        frameErrors += 1;
        m_uLastBlockId = id;
        m_bInFrame = false;
        return U3V_BLOCK_CORRUPTED;
      }
      if (!m_bInFrame) {
        // The leader of this frame was bad or never came: nothing of it may be committed.
        ZQ_LOG(ZQDBG_GRAB, ZQDBG_WARN, m_pszName, "U3VTrailer: no good leader before it, block id:%llu\r\n", Ull(id));
        return U3V_BLOCK_CORRUPTED;
      }
      m_Trailer.sizeY = GetLe32(block + 28);
      m_Trailer.has100 = false;
      m_Trailer.has200 = false;
      m_Trailer.has1000 = false;
      if (length == u3v::kTrailerExtSize) {
        const uint32_t flags = GetLe32(block + 32);
        m_Trailer.extFlags = flags;
        if (flags & 0x100) {
          m_Trailer.has100 = true;
          for (int i = 0; i < 2; ++i) m_Trailer.ext100[i] = GetLe32(block + 40 + 4 * i);
        }
        if (flags & 0x200) {
          m_Trailer.has200 = true;
          for (int i = 0; i < 4; ++i) m_Trailer.ext200[i] = GetLe32(block + 52 + 4 * i);
        }
        if (flags & 0x400) {
          m_Trailer.has400 = true;
          for (int i = 0; i < 2; ++i) m_Trailer.ext400[i] = GetLe32(block + 68 + 4 * i);
        }
        if (flags & 0x800) {
          m_Trailer.has800 = true;
          for (int i = 0; i < 2; ++i) m_Trailer.ext800[i] = GetLe32(block + 76 + 4 * i);
        }
        if (flags & 0x1000) {
          m_Trailer.has1000 = true;
          m_Trailer.ext1000 = GetLe32(block + 84);
        }
      }
      m_bInFrame = false;
      return U3V_TRAILER_OK;
    }
    if (length == u3v::kLeaderSize || length == u3v::kTrailerSize) {
      ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszName, "U3VBlockDecode magic:0x%x,rsv:0x%x,info_size:%d,usize:%d\r\n",
             magic, rsv, size, static_cast<int>(length));
      if (length == u3v::kLeaderSize)
        ZQ_LOG(ZQDBG_GRAB, ZQDBG_WARN, m_pszName, "Find %d-bytes block,it may be the corrupted leader\r\n",
               static_cast<int>(length));
      else
        ZQ_LOG(ZQDBG_GRAB, ZQDBG_WARN, m_pszName, "Find %d-bytes block,it may be the corrupted trailer\r\n",
               static_cast<int>(length));
    }
  }
  return m_bInFrame ? U3V_PAYLOAD : U3V_PAYLOAD_DISCARDED;
}

// ---------------------------------------------------------------------------------
// Geometry and test windows

void CZqU3Stream::CopyLayout(const CZqU3Stream& from) {
  m_uWidth = from.m_uWidth;
  m_uHeight = from.m_uHeight;
  m_byImageType = from.m_byImageType;
  m_byLineAlign = from.m_byLineAlign;
  m_bTestWindowMode = from.m_bTestWindowMode;
  m_byVcNum = from.m_byVcNum;
  for (int k = 0; k < kMaxVirtualChannels; ++k) {
    m_Vc[k].type = from.m_Vc[k].type;
    m_Vc[k].width = from.m_Vc[k].width;
    m_Vc[k].height = from.m_Vc[k].height;
  }
  m_uTestWindowCount = from.m_uTestWindowCount;
  for (int k = 0; k < kMaxTestWindows; ++k) {
    m_TestWindows[k] = from.m_TestWindows[k];
    m_TestBlocks[k] = from.m_TestBlocks[k];
  }
}

void CZqU3Stream::SetGeometry(uint16_t width, uint16_t height, uint8_t imageType, uint8_t lineAlign) {
  m_uWidth = width;
  m_uHeight = height;
  m_byImageType = imageType;
  m_byLineAlign = lineAlign;
}

int CZqU3Stream::SetTestWindowBlocks(uint32_t count, const U3VTestWindow* windows) {
  if (!windows || count == 0) return 1;
  if (count > kMaxTestWindows) count = kMaxTestWindows;
  for (uint32_t k = 0; k < count; ++k) {
    const U3VTestWindow& w = windows[k];
    const bool inside = w.width > 0 && w.height > 0 && static_cast<uint64_t>(w.x) + w.width <= m_uWidth &&
                        static_cast<uint64_t>(w.y) + w.height <= m_uHeight;
    if (!inside) {
      ZQ_LOG(ZQDBG_GRAB, ZQDBG_ERROR, m_pszName,
             "SetTestWindowBlocks: window %u (%u,%u %ux%u) is not inside the stream %ux%u\r\n", k, w.x, w.y,
             w.width, w.height, m_uWidth, m_uHeight);
      return -4;
    }
  }
  uint32_t limit = BytesForPixels(m_byImageType, m_uWidth);
  limit = (limit + 15) / 16 * 16;
  m_uTestWindowCount = count;
  for (uint32_t k = 0; k < count; ++k) {
    m_TestWindows[k] = windows[k];
    U3VTestWindowBlock& b = m_TestBlocks[k];
    PixelFormatFactors(m_byImageType, windows[k].x, windows[k].width, &b.byteOffset, &b.byteLength, limit);
    b.firstLine = windows[k].y;
    b.lineCount = windows[k].height;
  }
  return 1;
}

// ---------------------------------------------------------------------------------
// Placement

uint32_t CZqU3Stream::CopyPayloadSingle(uint8_t* frame, uint32_t received, const uint8_t* block,
                                        uint32_t length) const {
  return PlaceUnpadded(frame, received, block, length, BytesForPixels(m_byImageType, m_uWidth), m_byLineAlign,
                       m_uHeight);
}

uint32_t CZqU3Stream::CopyPayloadVc(uint8_t type, uint32_t width, uint32_t height, uint8_t* region,
                                    uint32_t received, const uint8_t* block, uint32_t length) const {
  return PlaceUnpadded(region, received, block, length, BytesForPixels(type, width), m_byLineAlign, height);
}

void CZqU3Stream::StartVcFrame() {
  const int n = std::min<int>(m_byVcNum, kMaxVirtualChannels);
  for (int vc = 0; vc < n; ++vc) {
    U3VVirtualChannel& c = m_Vc[vc];
    uint32_t line = BytesForPixels(c.type, c.width);
    // Without padding (alignment 0) a channel's lines arrive as they are.
    if (m_byLineAlign) line = (line + m_byLineAlign - 1) / m_byLineAlign * m_byLineAlign;
    c.expected = line * c.height;
    c.received = 0;
  }
}

uint32_t CZqU3Stream::VcRegionBytes(int vc) const {
  if (vc < 0 || vc >= kMaxVirtualChannels) return 0;
  return BytesForPixels(m_Vc[vc].type, m_Vc[vc].width) * m_Vc[vc].height;
}

uint32_t CZqU3Stream::VcRegionOffset(int vc) const {
  uint32_t offset = 0;
  for (int k = 0; k < vc && k < kMaxVirtualChannels; ++k) offset += VcRegionBytes(k);
  return offset;
}

uint32_t CZqU3Stream::TestWindowFillRoiBlock(int& window, uint8_t* frame, uint32_t capacity, uint32_t writePos,
                                             uint32_t received, const uint8_t* block, uint32_t length) const {
  static const char kFn[] = "CZqU3Device::TestWindowFillRoiBlock";
  const uint64_t lineBytes = BytesForPixels(m_byImageType, m_uWidth);
  const uint64_t imageBytes = lineBytes * m_uHeight;
  const int count = lineBytes ? static_cast<int>(std::min<uint32_t>(m_uTestWindowCount, kMaxTestWindows)) : 0;

  if (writePos == 0 && received != 0) {
    ZQ_LOG(ZQDBG_GRAB, ZQDBG_ERROR, m_pszName, "%s error,uSrcOffset:%d\r\n", kFn, static_cast<int>(received));
    return 0;
  }
  // Where the block starts is found from the bytes received since the leader: the
  // windows' line ranges come one after the other, then the marker and the data behind
  // the image. (A buffer position alone cannot tell this apart when a window's range
  // runs into the line padding.)
  int w = 0;
  uint64_t r = received;
  while (w < count) {
    const uint64_t total = static_cast<uint64_t>(m_TestBlocks[w].byteLength) * m_TestBlocks[w].lineCount;
    if (r < total) break;
    r -= total;
    ++w;
  }
  auto position = [&](int k, uint64_t offset) -> uint64_t {
    if (k >= count) return imageBytes + offset;
    const U3VTestWindowBlock& b = m_TestBlocks[k];
    return (b.firstLine + offset / b.byteLength) * lineBytes + b.byteOffset + offset % b.byteLength;
  };
  // An empty block leaves the write position where it was.
  uint64_t wp = writePos ? writePos : position(w, r);
  const uint8_t* src = block;
  uint64_t left = length;
  while (left > 0 && w < count) {
    const U3VTestWindowBlock& b = m_TestBlocks[w];
    const uint64_t in = r % b.byteLength;
    const uint64_t n = std::min<uint64_t>(b.byteLength - in, left);
    const uint64_t pos = position(w, r);
    // Bytes of the range behind the end of the line are its padding: consumed, not kept.
    const uint64_t lineRoom = lineBytes > b.byteOffset + in ? lineBytes - b.byteOffset - in : 0;
    const uint64_t keep = std::min(n, lineRoom);
    if (keep && pos + keep > capacity) {  // padding is not stored: it may lie past the buffer
      ZQ_LOG(ZQDBG_GRAB, ZQDBG_ERROR, m_pszName, "%s error,roi:%d, uDstOffset(%d) will be over m_uBufferSize:%d\r\n",
             kFn, w, static_cast<int>(pos + keep), static_cast<int>(capacity));
      return 0;
    }
    if (keep) std::memcpy(frame + pos, src, keep);
    src += n;
    left -= n;
    r += n;
    if (r == static_cast<uint64_t>(b.byteLength) * b.lineCount) {
      r = 0;
      ++w;
    }
    wp = pos + n;
  }
  if (left > 0) {
    // Behind the last window: the marker, then the data behind the image. A block may
    // end or start inside the marker.
    static const uint8_t kMarker[4] = {0x00, 0xFF, 0x00, 0xFF};
    if (r < 4) {
      const size_t check = static_cast<size_t>(std::min<uint64_t>(4 - r, left));
      if (std::memcmp(src, kMarker + r, check) != 0) {
        ZQ_LOG(ZQDBG_GRAB, ZQDBG_ERROR, m_pszName, "%s error, cannot find 0xff00ff00\r\n", kFn);
        return 0;
      }
    }
    wp = imageBytes + r;
    if (wp + left > capacity) {
      ZQ_LOG(ZQDBG_GRAB, ZQDBG_ERROR, m_pszName, "%s error,uDstOffset(%d) will be over m_uBufferSize:%d\r\n", kFn,
             static_cast<int>(wp + left), static_cast<int>(capacity));
      return 0;
    }
    std::memcpy(frame + wp, src, left);
    wp += left;
  }
  window = w;
  return static_cast<uint32_t>(wp);
}
