// Stream blocks: a geometry (single stream or test windows) and a run of leaders,
// trailers and payload blocks go through the block decoder and the placement as the
// grab thread drives them. Every placed byte is checked against a plain model of where
// the board's bytes belong: padded lines lose their padding and the data behind the
// image follows the last line; test windows place each range of each line, padding
// dropped, then the marker and the data behind the image at the image's end.
#include <cstring>
#include <vector>

#include "driver/link/u3v_block.h"
#include "fuzz/fuzz_input.h"
#include "platform/byte_order.h"

namespace {

constexpr uint8_t kSentinel = 0xA5;
constexpr uint8_t kMarker[4] = {0x00, 0xFF, 0x00, 0xFF};

struct Geometry {
  uint32_t lineBytes = 0, paddedLine = 0, height = 0;
  uint64_t ImageBytes() const { return uint64_t{lineBytes} * height; }
  uint64_t PaddedImage() const { return uint64_t{paddedLine} * height; }
};

// Frame position of stream byte p of a single stream, or -1 for padding.
int64_t SinglePosition(const Geometry& g, uint64_t p) {
  if (g.paddedLine == g.lineBytes) return static_cast<int64_t>(p);
  if (p >= g.PaddedImage()) return static_cast<int64_t>(g.ImageBytes() + (p - g.PaddedImage()));
  const uint64_t line = p / g.paddedLine, off = p % g.paddedLine;
  return off < g.lineBytes ? static_cast<int64_t>(line * g.lineBytes + off) : -1;
}

// Frame position behind stream bytes [0, p) of a single stream.
uint64_t SingleEnd(const Geometry& g, uint64_t p) {
  if (g.paddedLine == g.lineBytes) return p;
  if (p >= g.PaddedImage()) return g.ImageBytes() + (p - g.PaddedImage());
  return p / g.paddedLine * g.lineBytes + std::min<uint64_t>(p % g.paddedLine, g.lineBytes);
}

// Where stream byte p of a test-window frame goes: -1 padding, -2 a marker byte that
// is wrong (checked by the caller), else the position.
int64_t WindowPosition(const CZqU3Stream& s, const Geometry& g, uint64_t p, uint8_t byte) {
  for (uint32_t k = 0; k < s.m_uTestWindowCount; ++k) {
    const U3VTestWindowBlock& b = s.m_TestBlocks[k];
    const uint64_t total = uint64_t{b.byteLength} * b.lineCount;
    if (p < total) {
      const uint64_t line = b.firstLine + p / b.byteLength, in = p % b.byteLength;
      if (b.byteOffset + in >= g.lineBytes) return -1;
      return static_cast<int64_t>(line * g.lineBytes + b.byteOffset + in);
    }
    p -= total;
  }
  if (p < 4 && byte != kMarker[p]) return -2;
  return static_cast<int64_t>(g.ImageBytes() + p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  static const uint8_t kTypes[] = {0, 1, 2, 3, 6, 7, 9, 10, 11, 12};
  CZqU3Stream s;
  const uint16_t width = static_cast<uint16_t>(in.Range(1, 200));
  const uint16_t height = static_cast<uint16_t>(in.Range(1, 24));
  const uint8_t type = kTypes[in.Byte() % sizeof kTypes];
  const uint8_t align = in.Bool() ? 16 : 0;
  s.SetGeometry(width, height, type, align);
  Geometry g;
  g.lineBytes = BytesForPixels(type, width);
  g.paddedLine = align && g.lineBytes % align ? (g.lineBytes + align - 1) / align * align : g.lineBytes;
  g.height = height;
  s.m_bTestWindowMode = in.Bool();
  if (s.m_bTestWindowMode) {
    U3VTestWindow windows[CZqU3Stream::kMaxTestWindows];
    const uint32_t count = in.Range(1, CZqU3Stream::kMaxTestWindows);
    for (uint32_t k = 0; k < count; ++k) {
      windows[k].x = in.Range(0, width - 1);
      windows[k].width = in.Range(1, width - windows[k].x);
      windows[k].y = in.Range(0, height - 1);
      windows[k].height = in.Range(1, height - windows[k].y);
    }
    if (in.Byte() == 0xFF) windows[0].width = width + 1;  // refused: nothing changes
    if (s.SetTestWindowBlocks(count, windows) != 1) return 0;
  }
  // The frame buffer: the image (padded in test-window mode as the ring is) and some
  // room behind it for the data after the image.
  const uint32_t capacity = static_cast<uint32_t>(g.PaddedImage()) + in.Range(0, 600);

  std::vector<uint8_t> frame(capacity), model(capacity);
  uint32_t received = 0, writePos = 0, committed = 0, lost = 0, errors = 0;
  int window = 0;
  bool inFrame = false, refused = false;
  uint64_t nextId = 0;
  std::vector<uint8_t> block;
  while (!in.Empty()) {
    const uint8_t kind = in.Byte() % 4;
    block.clear();
    if (kind == 0 || kind == 1) {
      block.assign(kind == 0 ? kU3VLeaderSize : kU3VTrailerSize, 0);
      platform::PutLe32(block.data(), kind == 0 ? kU3VLeaderMagic : kU3VTrailerMagic);
      platform::PutLe16(block.data() + 6, static_cast<uint16_t>(block.size()));
      platform::PutLe64(block.data() + 8, in.Byte() == 0x55 ? in.U32() : (kind == 0 ? nextId : nextId - 1));
      platform::PutLe16(block.data() + 18, 1);
      if (kind == 0) ++nextId;
    } else {
      block = in.Bytes(kind == 2 ? in.Range(1, 700) : in.Byte());
      if (block.empty()) continue;
    }
    const uint32_t n = static_cast<uint32_t>(block.size());
    const int result = s.U3VBlockDecode(n, block.data(), committed, lost, errors);
    if (result == U3V_LEADER_OK) {
      received = writePos = 0;
      window = 0;
      inFrame = true;
      refused = false;
      std::memset(frame.data(), kSentinel, frame.size());
      std::memset(model.data(), kSentinel, model.size());
      continue;
    }
    if (result == U3V_TRAILER_OK) {
      ++committed;
      inFrame = false;
      continue;
    }
    if (result != U3V_PAYLOAD || !inFrame) {
      inFrame = result == U3V_PAYLOAD_DISCARDED ? inFrame : false;
      continue;
    }
    if (uint64_t{received} + n > capacity) continue;  // the grab thread drops it as an overflow

    if (!s.m_bTestWindowMode) {
      const uint32_t end = s.CopyPayloadSingle(frame.data(), received, block.data(), n);
      for (uint32_t i = 0; i < n; ++i) {
        const int64_t pos = SinglePosition(g, uint64_t{received} + i);
        if (pos >= 0) {
          FUZZ_CHECK(static_cast<uint64_t>(pos) < capacity);
          model[pos] = block[i];
        }
      }
      FUZZ_CHECK(end == SingleEnd(g, uint64_t{received} + n));
      FUZZ_CHECK(frame == model);
    } else if (!refused) {
      bool modelFails = false;
      for (uint32_t i = 0; i < n; ++i) {
        const int64_t pos = WindowPosition(s, g, uint64_t{received} + i, block[i]);
        if (pos == -2 || pos >= static_cast<int64_t>(capacity)) modelFails = true;
        if (pos >= 0 && pos < static_cast<int64_t>(capacity)) model[pos] = block[i];
      }
      writePos = s.TestWindowFillRoiBlock(window, frame.data(), capacity, writePos, received, block.data(), n);
      if (writePos == 0) {
        FUZZ_CHECK(modelFails);  // refused only for a wrong marker or a full buffer
        refused = true;
      } else {
        FUZZ_CHECK(!modelFails);
        FUZZ_CHECK(frame == model);
      }
    }
    received += n;
  }
  return 0;
}
