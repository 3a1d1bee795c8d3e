// Stream block decoder, pixel/byte conversions and payload placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "driver/link/u3v_block.h"
#include "platform/byte_order.h"

namespace {

using platform::PutLe16;
using platform::PutLe32;
using platform::PutLe64;

std::vector<uint8_t> Leader(uint64_t id, uint16_t rsv = 0, uint16_t payloadType = 1) {
  std::vector<uint8_t> b(52, 0);
  PutLe32(b.data(), u3v::kLeaderMagic);
  PutLe16(b.data() + 4, rsv);
  PutLe16(b.data() + 6, 52);
  PutLe64(b.data() + 8, id);
  PutLe16(b.data() + 18, payloadType);
  PutLe64(b.data() + 20, 0x1122334455667788ull);
  PutLe32(b.data() + 32, 4208);
  PutLe32(b.data() + 36, 3120);
  return b;
}

std::vector<uint8_t> Trailer(uint64_t id, size_t length = 32, uint16_t rsv = 0, uint32_t flags = 0) {
  std::vector<uint8_t> b(length, 0);
  PutLe32(b.data(), u3v::kTrailerMagic);
  PutLe16(b.data() + 4, rsv);
  PutLe16(b.data() + 6, static_cast<uint16_t>(length));
  PutLe64(b.data() + 8, id);
  PutLe16(b.data() + 16, 0x55);
  PutLe32(b.data() + 28, 3120);
  if (length >= 96) {
    PutLe32(b.data() + 32, flags);
    PutLe32(b.data() + 40, 0xA1);
    PutLe32(b.data() + 44, 0xA2);
    for (int i = 0; i < 4; ++i) PutLe32(b.data() + 52 + 4 * i, 0xB0 + i);
    PutLe32(b.data() + 68, 0xC1);
    PutLe32(b.data() + 76, 0xD1);
    PutLe32(b.data() + 84, 0xE1);
  }
  return b;
}

struct Counters {
  uint32_t committed = 0, lost = 0, errors = 0;
};

int Decode(CZqU3Stream& s, const std::vector<uint8_t>& b, Counters& c) {
  return s.U3VBlockDecode(static_cast<uint32_t>(b.size()), b.data(), c.committed, c.lost, c.errors);
}

// ---------------------------------------------------------------------------------
// Decoder

TEST(U3VBlockDecode, FirstLeaderTakesAnyIdAndReservedValue) {
  CZqU3Stream s;
  Counters c;
  EXPECT_EQ(Decode(s, Leader(17, 0x1234), c), U3V_LEADER_OK);
  EXPECT_EQ(s.m_uLastBlockId, 17u);
  EXPECT_EQ(s.m_Leader.sizeX, 4208u);
  EXPECT_EQ(s.m_Leader.timestamp, 0x1122334455667788ull);
  EXPECT_EQ(c.lost, 0u);
}

TEST(U3VBlockDecode, Table) {
  // Each row runs on a decoder that already streamed frame 5 (one frame committed).
  struct Row {
    const char* what;
    std::vector<uint8_t> block;
    int result;
    uint64_t lastId;
    uint32_t lost, errors;
  };
  std::vector<uint8_t> shortSize = Leader(6);
  PutLe16(shortSize.data() + 6, 40);  // size field differs from the length: payload
  std::vector<uint8_t> shortLeader(20, 0);  // leader magic and a matching size, too short to be one
  PutLe32(shortLeader.data(), u3v::kLeaderMagic);
  PutLe16(shortLeader.data() + 6, 20);
  const std::vector<Row> rows = {
      {"next leader", Leader(6), U3V_LEADER_OK, 6, 0, 0},
      {"leader after a jump", Leader(9), U3V_LEADER_OK, 9, 3 + 1, 0},  // 6, 7 and 8 lost
      {"leader with reserved bits", Leader(6, 1), U3V_BLOCK_CORRUPTED, 6, 0, 0},
      {"leader size field not the length", shortSize, U3V_PAYLOAD, 5, 0, 0},
      {"leader shorter than a leader", shortLeader, U3V_PAYLOAD, 5, 0, 0},
      {"payload type 2 still a leader", Leader(6, 0, 2), U3V_LEADER_OK, 6, 0, 0},
      {"trailer of the frame", Trailer(5), U3V_TRAILER_OK, 5, 0, 0},
      {"trailer, other id", Trailer(4), U3V_BLOCK_CORRUPTED, 4, 0, 1},
      {"trailer with reserved bits", Trailer(5, 32, 7), U3V_BLOCK_CORRUPTED, 5, 0, 0},
      {"96-byte trailer", Trailer(5, 96), U3V_TRAILER_OK, 5, 0, 0},
      {"trailer of 40 bytes, size 32", [] { auto t = Trailer(5); t.resize(40); return t; }(), U3V_PAYLOAD, 5, 0, 0},
      {"plain payload", std::vector<uint8_t>(256000, 0x5A), U3V_PAYLOAD, 5, 0, 0},
      {"52 bytes of payload", std::vector<uint8_t>(52, 0x5A), U3V_PAYLOAD, 5, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CZqU3Stream s;
    Counters c;
    ASSERT_EQ(Decode(s, Leader(5), c), U3V_LEADER_OK);
    c.committed = 1;
    EXPECT_EQ(Decode(s, r.block, c), r.result);
    EXPECT_EQ(s.m_uLastBlockId, r.lastId);
    EXPECT_EQ(c.lost, r.lost);
    EXPECT_EQ(c.errors, r.errors);
  }
}

TEST(U3VBlockDecode, ShortAndEmptyBlocksArePayload) {
  CZqU3Stream s;
  Counters c;
  ASSERT_EQ(Decode(s, Leader(0), c), U3V_LEADER_OK);
  EXPECT_EQ(s.U3VBlockDecode(0, nullptr, 0, c.lost, c.errors), U3V_PAYLOAD);
  const std::vector<uint8_t> magic = Leader(0);
  for (uint32_t n = 1; n < 8; ++n) {
    // Exactly n bytes, so a read of the size field would run past the block.
    std::vector<uint8_t> b(magic.begin(), magic.begin() + n);
    EXPECT_EQ(s.U3VBlockDecode(n, b.data(), 0, c.lost, c.errors), U3V_PAYLOAD) << n;
  }
}

TEST(U3VBlockDecode, CorruptedLeaderDiscardsUntilNextGoodLeader) {
  CZqU3Stream s;
  Counters c;
  ASSERT_EQ(Decode(s, Leader(0), c), U3V_LEADER_OK);
  ASSERT_EQ(Decode(s, Trailer(0), c), U3V_TRAILER_OK);
  c.committed = 1;
  EXPECT_EQ(Decode(s, Leader(1, 0x8000), c), U3V_BLOCK_CORRUPTED);
  const std::vector<uint8_t> payload(1000, 1);
  EXPECT_EQ(Decode(s, payload, c), U3V_PAYLOAD_DISCARDED);
  // The trailer carries the bad leader's id: its frame must still not be committed.
  EXPECT_EQ(Decode(s, Trailer(1), c), U3V_BLOCK_CORRUPTED);
  EXPECT_EQ(Decode(s, payload, c), U3V_PAYLOAD_DISCARDED);
  EXPECT_EQ(Decode(s, Leader(2), c), U3V_LEADER_OK);
  EXPECT_EQ(Decode(s, payload, c), U3V_PAYLOAD);
  EXPECT_EQ(Decode(s, Trailer(2), c), U3V_TRAILER_OK);
  // Between a trailer and the next leader nothing belongs to a frame.
  EXPECT_EQ(Decode(s, payload, c), U3V_PAYLOAD_DISCARDED);
}

// k frames missing count as k + 1, with ids counted from the first leader after the
// counters were cleared; ids that start again from 0 lose nothing; the count never wraps.
TEST(U3VBlockDecode, LostFramesFromIdJumps) {
  struct Step {
    uint64_t id;
    bool commit;      // the frame's trailer is committed
    uint32_t lost;    // lost-frame count after its leader
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  auto run = [](uint64_t first, int n, uint32_t lost = 0) {
    std::vector<Step> v;
    for (int k = 0; k < n; ++k) v.push_back({first + static_cast<uint64_t>(k), true, lost});
    return v;
  };
  auto join = [](std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      {"consecutive ids", run(0, 6)},
      {"three lost after five", join(run(0, 5), {{8, true, 4}, {9, true, 4}})},
      // After a restart the counters are cleared while the board's ids go on.
      {"one lost after a restart near 500", join(run(500, 3), {{504, true, 2}})},
      {"ids start again at 0", join(run(0, 10), join(run(0, 3), {{4, true, 2}}))},
      {"an uncommitted frame counts too", join(run(0, 2), {{2, false, 0}, {4, true, 0 + 1 - 2 + 4 + 1}})},
      {"a jump beyond 32 bits saturates", join(run(0, 5), {{0x100000008ull, true, 0xFFFFFFFFu}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CZqU3Stream s;
    Counters n;
    for (const Step& st : c.steps) {
      ASSERT_EQ(Decode(s, Leader(st.id), n), U3V_LEADER_OK) << st.id;
      EXPECT_EQ(n.lost, st.lost) << "id " << st.id;
      if (st.commit) {
        ASSERT_EQ(Decode(s, Trailer(st.id), n), U3V_TRAILER_OK);
        n.committed++;
      } else {
        n.errors++;  // as the grab thread counts a damaged frame
      }
    }
  }
}

TEST(U3VBlockDecode, TrailerExtension) {
  CZqU3Stream s;
  Counters c;
  ASSERT_EQ(Decode(s, Leader(0), c), U3V_LEADER_OK);
  ASSERT_EQ(Decode(s, Trailer(0, 96, 0, 0x100 | 0x400 | 0x1000), c), U3V_TRAILER_OK);
  EXPECT_TRUE(s.m_Trailer.has100);
  EXPECT_EQ(s.m_Trailer.ext100[1], 0xA2u);
  EXPECT_FALSE(s.m_Trailer.has200);
  EXPECT_TRUE(s.m_Trailer.has400);
  EXPECT_EQ(s.m_Trailer.ext400[0], 0xC1u);
  EXPECT_TRUE(s.m_Trailer.has1000);
  EXPECT_EQ(s.m_Trailer.ext1000, 0xE1u);
  EXPECT_EQ(s.m_Trailer.status, 0x55);
  EXPECT_EQ(s.m_Trailer.sizeY, 3120u);

  // Flags 0: nothing recorded; 0x100 and 0x1000 forgotten, 0x400 stays once seen.
  ASSERT_EQ(Decode(s, Leader(1), c), U3V_LEADER_OK);
  ASSERT_EQ(Decode(s, Trailer(1, 96, 0, 0), c), U3V_TRAILER_OK);
  EXPECT_FALSE(s.m_Trailer.has100);
  EXPECT_FALSE(s.m_Trailer.has1000);
  EXPECT_TRUE(s.m_Trailer.has400);

  // A 32-byte trailer, exactly 32 bytes long: offset 32 is never read.
  ASSERT_EQ(Decode(s, Leader(2), c), U3V_LEADER_OK);
  std::vector<uint8_t> t = Trailer(2, 32);
  EXPECT_EQ(s.U3VBlockDecode(32, t.data(), c.committed, c.lost, c.errors), U3V_TRAILER_OK);
}

// ---------------------------------------------------------------------------------
// Conversions

TEST(PixelConversions, Table) {
  struct Row {
    uint32_t type;
    uint32_t bytesFor1000, pixelsFor1000, e, d;
  };
  const Row rows[] = {
      {0, 1250, 800, 5, 4},  {1, 1000, 1000, 1, 1}, {2, 2000, 500, 2, 1},  {3, 2000, 1000, 2, 1},
      {4, 2000, 500, 2, 1},  {5, 2000, 500, 2, 1},  {6, 1250, 800, 5, 4},  {7, 1500, 666, 3, 2},
      {8, 2000, 500, 2, 1},  {9, 2500, 400, 5, 2},  {10, 3000, 333, 3, 1}, {11, 1750, 571, 7, 4},
      {12, 1000, 1000, 1, 1}, {40, 1000, 1000, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    EXPECT_EQ(BytesForPixels(r.type, 1000), r.bytesFor1000);
    EXPECT_EQ(PixelsForBytes(r.type, 1000), r.pixelsFor1000);
    uint32_t e = 0, d = 0;
    PixelFormatRatio(r.type, &e, &d);
    EXPECT_EQ(e, r.e);
    EXPECT_EQ(d, r.d);
  }
  // Truncation: 4208 RAW10 pixels are 5260 bytes; 3 RAW10 pixels 3 bytes.
  EXPECT_EQ(BytesForPixels(6, 4208), 5260u);
  EXPECT_EQ(BytesForPixels(6, 3), 3u);
  EXPECT_EQ(PixelsForBytes(9, 7), 2u);  // (28 / 5) / 2
}

TEST(PixelConversions, FactorsRoundToTheUnit) {
  struct Row {
    uint32_t type, x, width, limit, offset, length;
  };
  const Row rows[] = {
      {1, 0, 100, 4096, 0, 112},     // unit 16
      {1, 20, 100, 4096, 16, 112},   // start rounded down, length grows by 4 then up
      {6, 10, 100, 5264, 0, 160},    // 5:4, unit 80: start 12 -> 0, length 125 + 12 -> 160
      {7, 64, 32, 4096, 96, 48},     // 3:2, unit 48
      {11, 64, 64, 8192, 112, 112},  // 7:4, unit 112
      {6, 4200, 8, 5264, 5200, 64},  // cut at the line limit
      {1, 5000, 8, 4096, 4992, 0},   // beyond the limit: nothing left
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.type << " x" << r.x << " w" << r.width);
    uint32_t off = 1, len = 1;
    EXPECT_EQ(PixelFormatFactors(r.type, r.x, r.width, &off, &len, r.limit), 0);
    EXPECT_EQ(off, r.offset);
    EXPECT_EQ(len, r.length);
  }
}

TEST(TestWindowBlocks, StoresClampsAndRefuses) {
  CZqU3Stream s;
  s.SetGeometry(640, 480, 1, 16);
  U3VTestWindow w[6];
  for (int k = 0; k < 6; ++k) w[k] = {static_cast<uint32_t>(20 * k + 4), static_cast<uint32_t>(10 * k), 30, 5};
  EXPECT_EQ(s.SetTestWindowBlocks(6, w), 1);
  EXPECT_EQ(s.m_uTestWindowCount, 4u);
  EXPECT_EQ(s.m_TestBlocks[1].byteOffset, 16u);
  EXPECT_EQ(s.m_TestBlocks[1].byteLength, 48u);
  EXPECT_EQ(s.m_TestBlocks[3].firstLine, 30u);
  EXPECT_EQ(s.m_TestBlocks[3].lineCount, 5u);

  EXPECT_EQ(s.SetTestWindowBlocks(0, w), 1);  // nothing changes
  EXPECT_EQ(s.SetTestWindowBlocks(2, nullptr), 1);
  EXPECT_EQ(s.m_uTestWindowCount, 4u);

  const U3VTestWindow outside[] = {{600, 0, 41, 10}, {0, 470, 10, 11}, {0, 0, 0, 5}, {0xFFFFFFF0u, 0, 32, 1}};
  for (const auto& bad : outside) {
    U3VTestWindow two[2] = {w[0], bad};
    EXPECT_EQ(s.SetTestWindowBlocks(2, two), -4);
    EXPECT_EQ(s.m_uTestWindowCount, 4u);
    EXPECT_EQ(s.m_TestBlocks[1].byteOffset, 16u);
  }
}

// ---------------------------------------------------------------------------------
// Placement

struct Geometry {
  uint8_t type;
  uint16_t width, height;
  uint8_t align;
};

// A frame as the board sends it (lines padded to the alignment, then tail bytes), and
// the frame as the buffer must hold it (lines unpadded, tail right behind).
struct WireFrame {
  std::vector<uint8_t> wire, expected;
};

WireFrame MakeFrame(const Geometry& g, uint32_t tail, std::mt19937& rng) {
  const uint32_t line = BytesForPixels(g.type, g.width);
  const uint32_t padded = g.align ? (line + g.align - 1) / g.align * g.align : line;
  WireFrame f;
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint32_t y = 0; y < g.height; ++y) {
    for (uint32_t x = 0; x < line; ++x) {
      const uint8_t v = static_cast<uint8_t>(byte(rng));
      f.wire.push_back(v);
      f.expected.push_back(v);
    }
    for (uint32_t x = line; x < padded; ++x) f.wire.push_back(0xEE);
  }
  for (uint32_t i = 0; i < tail; ++i) {
    const uint8_t v = static_cast<uint8_t>(byte(rng));
    f.wire.push_back(v);
    f.expected.push_back(v);
  }
  return f;
}

// Random cuts, with zero-length blocks and cuts next to line ends and inside padding.
std::vector<uint32_t> RandomCuts(uint32_t total, uint32_t line, uint32_t padded, std::mt19937& rng) {
  std::vector<uint32_t> cuts = {0};
  std::uniform_int_distribution<uint32_t> step(0, std::max<uint32_t>(3 * padded, 8));
  std::uniform_int_distribution<int> kind(0, 5);
  uint32_t pos = 0;
  while (pos < total) {
    uint32_t next;
    switch (kind(rng)) {
      case 0: next = pos; break;  // zero-length block
      case 1: {                   // inside the padding of the current or next line
        const uint32_t base = (pos / padded) * padded + line;
        next = base + (padded > line ? static_cast<uint32_t>(rng() % (padded - line)) : 0);
        if (next <= pos) next = pos + padded;
        break;
      }
      default: next = pos + 1 + step(rng); break;
    }
    pos = std::min(next, total);
    cuts.push_back(pos);
  }
  return cuts;
}

TEST(CopyPayloadSingle, RandomSplitsGiveTheUnpaddedFrame) {
  const Geometry geometries[] = {
      {6, 4208 / 16, 12, 16},  // RAW10: 1315-byte lines padded to 1328
      {6, 3, 7, 16},           // 3-byte lines in 16: more padding than data
      {7, 50, 9, 16},          // 75-byte lines
      {11, 20, 5, 16},         // 35-byte lines
      {6, 100, 9, 0},          // alignment 0: no padding
      {1, 64, 9, 16},          // aligned lines: copied as they come
      {2, 1, 3, 16},           // 2-byte lines
  };
  std::mt19937 rng(1234);
  for (const Geometry& g : geometries) {
    SCOPED_TRACE(testing::Message() << "type " << int(g.type) << " " << g.width << "x" << g.height << " align "
                                    << int(g.align));
    const uint32_t line = BytesForPixels(g.type, g.width);
    const uint32_t padded = g.align ? (line + g.align - 1) / g.align * g.align : line;
    CZqU3Stream s;
    s.SetGeometry(g.width, g.height, g.type, g.align);
    for (int round = 0; round < 40; ++round) {
      const WireFrame f = MakeFrame(g, 256 + (round % 3) * 50, rng);
      const std::vector<uint32_t> cuts = RandomCuts(static_cast<uint32_t>(f.wire.size()), line, padded, rng);
      std::vector<uint8_t> buffer(f.wire.size() + 64, 0xCC);
      uint32_t writePos = 0;
      for (size_t i = 1; i < cuts.size(); ++i) {
        writePos = s.CopyPayloadSingle(buffer.data(), cuts[i - 1], f.wire.data() + cuts[i - 1], cuts[i] - cuts[i - 1]);
      }
      ASSERT_EQ(writePos, f.expected.size()) << "round " << round;
      ASSERT_EQ(0, std::memcmp(buffer.data(), f.expected.data(), f.expected.size())) << "round " << round;
      ASSERT_EQ(buffer[f.expected.size()], 0xCC);
    }
  }
}

// A full-size RAW10 frame in the board's 1 MiB transfers, and in reads cut at odd
// places, into buffers starting at every alignment: the same bytes as the frame.
TEST(CopyPayloadSingle, FullSizeFrameInLargeBlocksAtEveryBufferAlignment) {
  const Geometry g{6, 4208, 3120, 16};
  std::mt19937 rng(99);
  const WireFrame f = MakeFrame(g, 256, rng);
  CZqU3Stream s;
  s.SetGeometry(g.width, g.height, g.type, g.align);
  const uint32_t total = static_cast<uint32_t>(f.wire.size());
  std::vector<uint8_t> storage(f.expected.size() + 64 + 16);
  for (const uint32_t block : {1048576u, 256000u, 777777u}) {
    for (const size_t shift : {size_t{0}, size_t{1}, size_t{7}, size_t{13}}) {
      SCOPED_TRACE(testing::Message() << "blocks of " << block << ", buffer at +" << shift);
      std::fill(storage.begin(), storage.end(), 0xCC);
      uint8_t* buffer = storage.data() + shift;
      uint32_t writePos = 0;
      for (uint32_t at = 0; at < total; at += block)
        writePos = s.CopyPayloadSingle(buffer, at, f.wire.data() + at, std::min(block, total - at));
      ASSERT_EQ(writePos, f.expected.size());
      ASSERT_EQ(0, std::memcmp(buffer, f.expected.data(), f.expected.size()));
      EXPECT_EQ(buffer[f.expected.size()], 0xCC);
      if (shift) {
        EXPECT_EQ(buffer[-1], 0xCC);
      }
    }
  }
}

TEST(CopyPayloadSingle, BlockEndingInsidePaddingReportsTheLineEnd) {
  CZqU3Stream s;
  s.SetGeometry(8, 4, 6, 16);  // 10-byte lines padded to 16
  std::vector<uint8_t> wire(64, 1), buffer(64, 0);
  EXPECT_EQ(s.CopyPayloadSingle(buffer.data(), 0, wire.data(), 12), 10u);
  EXPECT_EQ(s.CopyPayloadSingle(buffer.data(), 12, wire.data() + 12, 2), 10u);
  EXPECT_EQ(s.CopyPayloadSingle(buffer.data(), 14, wire.data() + 14, 5), 13u);
}

TEST(CopyPayloadVc, ChannelsFillTheirRegions) {
  CZqU3Stream s;
  s.SetGeometry(0, 0, 6, 16);
  s.m_byVcNum = 2;
  s.m_Vc[0] = {6, 8, 3, 0, 0};   // 10-byte lines padded to 16
  s.m_Vc[1] = {1, 16, 2, 0, 0};  // 16-byte lines
  s.StartVcFrame();
  EXPECT_EQ(s.m_Vc[0].expected, 48u);
  EXPECT_EQ(s.m_Vc[1].expected, 32u);
  EXPECT_EQ(s.VcRegionOffset(1), 30u);

  std::mt19937 rng(7);
  const WireFrame a = MakeFrame({6, 8, 3, 16}, 0, rng);
  const WireFrame b = MakeFrame({1, 16, 2, 16}, 0, rng);
  std::vector<uint8_t> frame(128, 0);
  uint8_t* r1 = frame.data() + s.VcRegionOffset(1);
  EXPECT_EQ(s.CopyPayloadVc(6, 8, 3, frame.data(), 0, a.wire.data(), 21), 15u);
  EXPECT_EQ(s.CopyPayloadVc(6, 8, 3, frame.data(), 21, a.wire.data() + 21, 27), 30u);
  EXPECT_EQ(s.CopyPayloadVc(1, 16, 2, r1, 0, b.wire.data(), 32), 32u);
  EXPECT_EQ(0, std::memcmp(frame.data(), a.expected.data(), 30));
  EXPECT_EQ(0, std::memcmp(r1, b.expected.data(), 32));

  s.m_byLineAlign = 0;  // unpadded board: channels expect their plain sizes
  s.StartVcFrame();
  EXPECT_EQ(s.m_Vc[0].expected, 30u);
}

// Test-window stream: each window's byte range of each of its lines, the marker, then
// the data behind the image. RAW10 lines of 150 bytes: ranges are cut at the padded
// line (160), so some run 10 bytes into the padding.
struct WindowFixture {
  CZqU3Stream s;
  uint32_t lineBytes = 150;
  uint32_t height = 16;
  std::vector<uint8_t> image, wire, tail;

  WindowFixture() {
    s.SetGeometry(120, 16, 6, 16);
    // Bottom-most first; the second starts the frame at position 0; the fourth's last
    // line is followed by the third's first, placed before it.
    const U3VTestWindow w[4] = {{0, 10, 120, 3}, {0, 0, 8, 2}, {0, 6, 8, 2}, {64, 2, 16, 4}};
    EXPECT_EQ(s.SetTestWindowBlocks(4, w), 1);
    std::mt19937 rng(99);
    image.resize(lineBytes * height);
    for (auto& v : image) v = static_cast<uint8_t>(rng());
    for (uint32_t k = 0; k < 4; ++k) {
      const U3VTestWindowBlock& b = s.m_TestBlocks[k];
      for (uint32_t y = b.firstLine; y < b.firstLine + b.lineCount; ++y)
        for (uint32_t x = b.byteOffset; x < b.byteOffset + b.byteLength; ++x)
          wire.push_back(x < lineBytes ? image[y * lineBytes + x] : 0xEE);
    }
    tail = {0x00, 0xFF, 0x00, 0xFF};
    for (int i = 0; i < 40; ++i) tail.push_back(static_cast<uint8_t>(i));
    wire.insert(wire.end(), tail.begin(), tail.end());
  }
};

TEST(TestWindowFillRoiBlock, RandomSplitsFillTheWindowsAndTheTail) {
  WindowFixture fx;
  ASSERT_EQ(fx.s.m_TestBlocks[0].byteLength, 160u);  // 150 rounded up to the unit, cut at 160
  ASSERT_EQ(fx.s.m_TestBlocks[1].byteLength, 80u);
  ASSERT_EQ(fx.s.m_TestBlocks[3].byteOffset, 80u);
  std::mt19937 rng(5);
  const uint32_t imageBytes = fx.lineBytes * fx.height;
  const uint32_t capacity = imageBytes + 256;
  for (int round = 0; round < 100; ++round) {
    std::vector<uint8_t> frame(capacity, 0);
    int window = 0;
    uint32_t writePos = 0, received = 0;
    const std::vector<uint32_t> cuts = RandomCuts(static_cast<uint32_t>(fx.wire.size()), 150, 160, rng);
    for (size_t i = 1; i < cuts.size(); ++i) {
      const uint32_t n = cuts[i] - cuts[i - 1];
      writePos = fx.s.TestWindowFillRoiBlock(window, frame.data(), capacity, writePos, received,
                                             fx.wire.data() + cuts[i - 1], n);
      received += n;
      if (received) {
        ASSERT_NE(writePos, 0u) << "round " << round << " block " << i;
      }
    }
    EXPECT_EQ(window, 4);
    EXPECT_EQ(writePos, imageBytes + fx.tail.size());
    for (uint32_t k = 0; k < 4; ++k) {
      const U3VTestWindowBlock& b = fx.s.m_TestBlocks[k];
      const uint32_t kept = std::min(b.byteLength, fx.lineBytes - b.byteOffset);
      for (uint32_t y = b.firstLine; y < b.firstLine + b.lineCount; ++y)
        ASSERT_EQ(0, std::memcmp(frame.data() + y * fx.lineBytes + b.byteOffset,
                                 fx.image.data() + y * fx.lineBytes + b.byteOffset, kept))
            << "round " << round << " window " << k << " line " << y;
    }
    EXPECT_EQ(0, std::memcmp(frame.data() + imageBytes, fx.tail.data(), fx.tail.size()));
  }
}

TEST(TestWindowFillRoiBlock, Failures) {
  WindowFixture fx;
  const uint32_t imageBytes = fx.lineBytes * fx.height;
  std::vector<uint8_t> frame(4096, 0);
  const uint32_t all = static_cast<uint32_t>(fx.wire.size());
  int window = 0;
  // A later block with no write position (an earlier block failed).
  EXPECT_EQ(fx.s.TestWindowFillRoiBlock(window, frame.data(), 4096, 0, 100, fx.wire.data(), 10), 0u);
  // No marker behind the last window.
  std::vector<uint8_t> bad = fx.wire;
  const uint32_t markerAt = all - static_cast<uint32_t>(fx.tail.size());
  bad[markerAt + 2] = 0x12;
  EXPECT_EQ(fx.s.TestWindowFillRoiBlock(window, frame.data(), 4096, 0, 0, bad.data(), all), 0u);
  // ... also when the block ends inside the marker.
  EXPECT_NE(fx.s.TestWindowFillRoiBlock(window, frame.data(), 4096, 0, 0, bad.data(), markerAt + 2), 0u);
  EXPECT_EQ(fx.s.TestWindowFillRoiBlock(window, frame.data(), 4096, 1, markerAt + 2, bad.data() + markerAt + 2, 4),
            0u);
  // A window line past the buffer's end.
  EXPECT_EQ(fx.s.TestWindowFillRoiBlock(window, frame.data(), 10 * fx.lineBytes + 16, 0, 0, fx.wire.data(), 64),
            0u);
  // The tail past the buffer's end.
  EXPECT_EQ(fx.s.TestWindowFillRoiBlock(window, frame.data(), imageBytes + 8, 0, 0, fx.wire.data(), all), 0u);
}

}  // namespace
