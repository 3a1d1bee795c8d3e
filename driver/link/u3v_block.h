// Stream blocks of the board's bulk stream pipe: each completed read is one block, a
// frame being a leader ("U3VL"), payload blocks and a trailer ("U3VT"). CZqU3Stream
// classifies blocks and keeps the block-id bookkeeping (U3VBlockDecode), holds the
// stream geometry set by the device object, and places payload into a frame buffer:
// line padding removed (CopyPayloadSingle), virtual-channel regions (CopyPayloadVc)
// and test windows (TestWindowFillRoiBlock). The USB 3 link owns one and drives it from
// its grab thread. Also here: the pixel/byte conversions by image type.
#pragma once
#include <cstddef>
#include <cstdint>

#include "driver/link/u3v_protocol.h"

// The decoder's names for the block layout of the protocol header.
constexpr uint32_t kU3VLeaderMagic = u3v::kLeaderMagic;
constexpr uint32_t kU3VTrailerMagic = u3v::kTrailerMagic;
constexpr uint32_t kU3VLeaderSize = u3v::kLeaderSize;
constexpr uint32_t kU3VTrailerSize = u3v::kTrailerSize;
constexpr uint32_t kU3VTrailerExtSize = u3v::kTrailerExtSize;
constexpr uint32_t kTestWindowEndMarker = u3v::kTestWindowEndMarker;

// Results of U3VBlockDecode. The grab thread treats 1, 3 and 5 alike: the frame being
// assembled is abandoned.
enum U3VBlockResult : int {
  U3V_LEADER_OK = 0,
  U3V_BLOCK_CORRUPTED = 1,  // corrupted leader or trailer, block-id mismatch, or a
                            // trailer without a good leader before it
  U3V_TRAILER_OK = 2,
  U3V_PAYLOAD_DISCARDED = 3,  // payload outside a frame (after a corrupted leader or
                              // trailer, or before the first leader): not to be placed
  U3V_PAYLOAD = 4,
};


// Pixel/byte conversions by image type (unsigned 32-bit, truncating).
uint32_t BytesForPixels(uint32_t type, uint32_t pixels);
uint32_t PixelsForBytes(uint32_t type, uint32_t bytes);
// Bytes:pixels ratio e:d of a type.
void PixelFormatRatio(uint32_t type, uint32_t* bytes, uint32_t* pixels);
// Byte range of a line for the pixel range [x, x + width): start and length rounded out
// to the type's 16-byte-multiple unit, length cut at limit (the padded line length).
// Returns 0.
int PixelFormatFactors(uint32_t type, uint32_t x, uint32_t width, uint32_t* offset, uint32_t* length,
                       uint32_t limit);

// A test window as given (pixels and lines).
struct U3VTestWindow {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

// A test window's byte range, as the board sends it.
struct U3VTestWindowBlock {
  uint32_t byteOffset = 0;  // in a line
  uint32_t firstLine = 0;
  uint32_t byteLength = 0;
  uint32_t lineCount = 0;
};

struct U3VVirtualChannel {
  uint8_t type = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t received = 0;  // bytes received in this frame
  uint32_t expected = 0;  // bytes still expected in this frame
};

// Values of the last leader and trailer; kept as the last block information only.
struct U3VLeaderInfo {
  uint64_t timestamp = 0;
  uint32_t pixelFormat = 0;
  uint32_t sizeX = 0, sizeY = 0;
  uint32_t offsetX = 0, offsetY = 0;
  uint16_t paddingX = 0;
  uint16_t payloadType = 0;
};

struct U3VTrailerInfo {
  uint16_t status = 0;
  uint32_t sizeY = 0;
  uint32_t extFlags = 0;
  bool has100 = false, has200 = false, has400 = false, has800 = false, has1000 = false;
  uint32_t ext100[2] = {};
  uint32_t ext200[4] = {};
  uint32_t ext400[2] = {};
  uint32_t ext800[2] = {};
  uint64_t ext1000 = 0;
};

class CZqU3Stream {
 public:
  static constexpr int kMaxTestWindows = 4;
  static constexpr int kMaxVirtualChannels = 32;

  // Device name for the log prefix (the pointer is kept; may be null).
  void SetName(const char* name) { m_pszName = name; }

  // Forget the frame in progress: until the next good leader, payload is discarded and
  // a trailer is corrupted. Called when a stream (re)starts.
  void ResetDecoder() { m_bInFrame = false; }
  bool InFrame() const { return m_bInFrame; }

  // Classifies one completed read of length bytes. framesCommitted is the link's count
  // since its statistics were cleared (0: the next leader may carry any block id);
  // lostFrames is set on a block-id jump, frameErrors counts trailer-id mismatches.
  int U3VBlockDecode(uint32_t length, const uint8_t* block, uint32_t framesCommitted, uint32_t& lostFrames,
                     uint32_t& frameErrors);

  // Copies the layout (geometry, test windows and their mode, virtual channels) of
  // another stream object; the decoder state and the channels' counters stay.
  void CopyLayout(const CZqU3Stream& from);

  // Stream geometry, set by the device object before streaming.
  void SetGeometry(uint16_t width, uint16_t height, uint8_t imageType, uint8_t lineAlign);

  // Stores up to 4 test windows (a larger count is cut to 4) and computes their byte
  // ranges. Windows that do not lie inside the stream, or are empty, are refused (-4,
  // nothing changes). Null or count 0 changes nothing. Returns 1.
  int SetTestWindowBlocks(uint32_t count, const U3VTestWindow* windows);

  // Single stream: places block (length bytes, received the received position before
  // it) into frame without the line padding. Returns the frame position behind the
  // placed data. The frame buffer must hold received + length bytes.
  uint32_t CopyPayloadSingle(uint8_t* frame, uint32_t received, const uint8_t* block, uint32_t length) const;
  // One virtual channel: region is the start of the channel's region in the frame
  // (frame + VcRegionOffset(vc)), received the channel's bytes received before this
  // block. Returns the region position behind the placed data.
  uint32_t CopyPayloadVc(uint8_t type, uint32_t width, uint32_t height, uint8_t* region, uint32_t received,
                         const uint8_t* block, uint32_t length) const;
  // At a leader with several channels: every channel's expected byte count := its
  // padded size, received := 0.
  void StartVcFrame();
  // Start of a channel's region: the unpadded sizes of all lower channels.
  uint32_t VcRegionOffset(int vc) const;
  // Unpadded bytes of a channel's region.
  uint32_t VcRegionBytes(int vc) const;

  // Test-window mode: the board sends each window's byte range of each of its lines, in
  // window order, then the marker 0xFF00FF00 and the data behind the image, which go to
  // the end of the image (width x height unpadded lines). writePos is the value the
  // previous block returned (0 at a leader), received the bytes received since the
  // leader before this block, capacity the frame buffer's size. Returns the frame
  // position behind the data placed (the frame size once the tail is in), or 0 when
  // the block cannot be placed; then the rest of the frame is refused too. window
  // receives the index of the window the next byte belongs to (the count when done).
  uint32_t TestWindowFillRoiBlock(int& window, uint8_t* frame, uint32_t capacity, uint32_t writePos,
                                  uint32_t received, const uint8_t* block, uint32_t length) const;

  // Stream geometry.
  uint16_t m_uWidth = 0;
  uint16_t m_uHeight = 0;
  uint8_t m_byImageType = 0;
  uint8_t m_byLineAlign = 16;  // 16, or 0 for boards that send unpadded lines
  bool m_bTestWindowMode = false;
  uint8_t m_byVcNum = 1;
  U3VVirtualChannel m_Vc[kMaxVirtualChannels];
  uint32_t m_uTestWindowCount = 0;
  U3VTestWindow m_TestWindows[kMaxTestWindows];
  U3VTestWindowBlock m_TestBlocks[kMaxTestWindows];

  // Decoder state.
  uint64_t m_uLastBlockId = 0;
  uint64_t m_uBaseBlockId = 0;  // id of the first leader after the counters were cleared
  U3VLeaderInfo m_Leader;
  U3VTrailerInfo m_Trailer;

 private:
  const char* m_pszName = nullptr;
  bool m_bInFrame = false;
};
