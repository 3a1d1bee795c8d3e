// The device object's checks on raw frames (the board's frame information block and the
// rules that skip a frame), the MIPI packet-group table, and frame conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "driver/device/frame_convert.h"
#include "driver/device/frame_info_block.h"
#include "driver/device/mipi_packet_groups.h"
#include "platform/byte_order.h"
#include "sim/board.h"
#include "sim/frame_source.h"
#include "sim/stream.h"

namespace {

// The simulated board appends a frame information block after the padded lines of the payload, so
// parsing starts kFrameInfoBlockSize bytes before the payload's end.
TEST(FrameInfoBlockTest, ReadsWhatTheSimulatedBoardAppends) {
  auto board = std::make_shared<sim::Board>(9);
  auto source = std::make_shared<sim::PatternSource>(60, 8, 75, sim::FrameFormat::kRaw10, 1000);
  sim::BoardStream stream(board, source);
  const std::vector<uint8_t> payload = stream.BuildPayload(0x12345678, 0x100000002ull, 0x300000004ull);
  // The payload is eight padded lines of 80 bytes each, followed directly by the block.
  ASSERT_EQ(payload.size(), 80u * 8 + kFrameInfoBlockSize);
  const FrameInfoBlock f = ParseFrameInfoBlock(payload.data() + payload.size() - kFrameInfoBlockSize);
  EXPECT_EQ(f.magic, kFrameInfoMagic);
  EXPECT_EQ(f.frameCounter, 0x12345678u);
  EXPECT_EQ(f.startTime, 0x100000002ull);
  EXPECT_EQ(f.endTime, 0x300000004ull);
  EXPECT_EQ(f.lineBytes, 80);  // 75 bytes padded to 16
  EXPECT_EQ(f.lineCount, 8);
  EXPECT_EQ(f.byteCount, 80u * 8);
  // OR-ing the two CRC fields checks that both are zero.
  EXPECT_EQ(f.crc1 | f.crc2, 0u);
}

TEST(FrameInfoBlockTest, SkipRulesInOrder) {
  // A baseline that passes every check. Each case below changes only the fields that one rule
  // looks at.
  FrameCheck good;
  good.frameId = 10;
  good.lastId = 9;
  good.ringId = 5;
  good.delivered = 4;
  good.dataSize = 1000;
  // 1256 is the 1000 data bytes plus the 256-byte information block. The "block count differs"
  // case (1300) and the "shorter than the block" case (100) both break this agreement.
  good.receivedSize = 1256;
  // The grab buffer leaves room above dataSize, so only the "above the grab buffer" case, which
  // sets a 4096 limit for 5000 data bytes, trips kTooLarge.
  good.grabBufferSize = 1000 + 0x100000;
  good.startTime = 500;
  // startTime 500 is after filterTime 400. The "outdated" case sets startTime to 300, which is
  // before the filter time, and gets kOutdated unless outdatedFilter is off.
  good.filterTime = 400;
  good.expectedDataSize = 1000;
  struct Case {
    const char* name;
    void (*change)(FrameCheck&);
    FrameVerdict verdict;
  } cases[] = {
      {"good", [](FrameCheck&) {}, FrameVerdict::kDeliver},
      {"gap in ids", [](FrameCheck& c) { c.frameId = 15; }, FrameVerdict::kDeliver},
      {"repeated id", [](FrameCheck& c) { c.frameId = 9; }, FrameVerdict::kRepeated},
      {"older id", [](FrameCheck& c) { c.frameId = 3; }, FrameVerdict::kRepeated},
      {"first frame of the stream", [](FrameCheck& c) { c.frameId = 0, c.lastId = 0, c.ringId = 0, c.delivered = 0; },
       FrameVerdict::kDeliver},
      {"ring's first frame after a newer one", [](FrameCheck& c) { c.frameId = 3, c.ringId = 0; },
       FrameVerdict::kRepeated},
      {"block count differs from the bytes received", [](FrameCheck& c) { c.receivedSize = 1300; },
       FrameVerdict::kTrailerMismatch},
      {"shorter than the block", [](FrameCheck& c) { c.receivedSize = 100; }, FrameVerdict::kTrailerMismatch},
      {"above the grab buffer", [](FrameCheck& c) { c.dataSize = 5000, c.receivedSize = 5256, c.grabBufferSize = 4096; },
       FrameVerdict::kTooLarge},
      {"CRC error", [](FrameCheck& c) { c.crc2 = 1; }, FrameVerdict::kCrcError},
      {"CRC error, check off", [](FrameCheck& c) { c.crc1 = 3, c.crcCheck = false; }, FrameVerdict::kDeliver},
      {"outdated", [](FrameCheck& c) { c.startTime = 300; }, FrameVerdict::kOutdated},
      {"outdated, filter off", [](FrameCheck& c) { c.startTime = 300, c.outdatedFilter = false; },
       FrameVerdict::kDeliver},
      {"not the expected size", [](FrameCheck& c) { c.expectedDataSize = 2000; }, FrameVerdict::kUserSizeMismatch},
      {"not the expected size, check off", [](FrameCheck& c) { c.expectedDataSize = 2000, c.sizeCheck = false; },
       FrameVerdict::kDeliver},
      {"packet groups size themselves", [](FrameCheck& c) { c.expectedDataSize = 2000, c.packetGroups = true; },
       FrameVerdict::kDeliver},
  };
  // Each case starts from a fresh copy of the baseline, so changes don't carry from one case to
  // the next. The case name goes into the failure message.
  for (const Case& c : cases) {
    FrameCheck f = good;
    c.change(f);
    EXPECT_EQ(CheckRawFrame(f), c.verdict) << c.name;
  }
}

// Each format divides the line's bytes by its own bytes per pixel. For example, format 6 gives
// 5260 * 4 / 5 = 4208, format 7 gives 6312 / 1.5, format 3 gives 8416 / 2, format 12 gives 10520 /
// 2.5, and formats 10 and 13 give 12624 / 3.
TEST(FrameInfoBlockTest, WidthFromLineBytesAndRate) {
  EXPECT_EQ(WidthFromLineBytes(6, 5260), 4208u);
  EXPECT_EQ(WidthFromLineBytes(7, 6312), 4208u);
  EXPECT_EQ(WidthFromLineBytes(11, 7364), 4208u);
  EXPECT_EQ(WidthFromLineBytes(3, 8416), 4208u);
  EXPECT_EQ(WidthFromLineBytes(10, 12624), 4208u);
  EXPECT_EQ(WidthFromLineBytes(13, 12624), 4208u);  // 3-byte 12-bit raw
  EXPECT_EQ(WidthFromLineBytes(12, 10520), 4208u);
  EXPECT_EQ(WidthFromLineBytes(1, 4208), 4208u);
  // Two frames (ids 12 minus 10) over 50000 time units give 40, so the rate is per million units:
  // 2 * 1e6 / 50000.
  EXPECT_DOUBLE_EQ(FrameRateBetween(12, 100000, 10, 50000), 40.0);
  // When no time has passed, the result is 0 instead of a division by zero.
  EXPECT_EQ(FrameRateBetween(12, 500, 10, 500), 0.0);  // no time passed
  // When the ids are equal, no frames are counted, so the rate is 0.
  EXPECT_EQ(FrameRateBetween(10, 900, 10, 500), 0.0);
}

// Builds a packet group with a fixed dataId. The target goes into extra[0], and only the third
// group in the next test sets it.
MipiPacketGroup Group(uint32_t vc, uint32_t w, uint32_t h, uint32_t type, uint32_t size, uint32_t target = 0) {
  MipiPacketGroup g{};
  g.vc = vc;
  g.dataId = 0x2B;
  g.width = w;
  g.height = h;
  g.type = type;
  g.size = size;
  g.extra[0] = target;
  return g;
}

TEST(MipiPacketGroupTest, PlacesGroupsBackToBackAndSizesTheFrame) {
  MipiPacketGroupTable t;
  const MipiPacketGroup groups[3] = {Group(0, 640, 480, 6, 640 * 480 * 5 / 4), Group(1, 320, 240, 1, 1000),
                                     Group(2, 64, 8, 3, 64 * 8 * 2, 0x20)};
  std::vector<int> mismatched;
  // Group 1 declares 1000 bytes, not the 320 * 240 that its type gives, so Set reports index 1 as
  // mismatched but still returns 1.
  ASSERT_EQ(t.Set(MipiPgRequest{groups, 3, 7, 1, 0}, true, &mismatched), 1);
  EXPECT_EQ(mismatched, std::vector<int>{1});  // kept with its given size
  EXPECT_TRUE(t.Enabled());
  EXPECT_EQ(t.Output(0).startPos, 0u);
  // Groups are placed back to back by their given sizes: 384000 for group 0, then 384000 + 1000
  // for group 2.
  EXPECT_EQ(t.Output(1).startPos, 640u * 480 * 5 / 4);
  EXPECT_EQ(t.Output(2).startPos, 640u * 480 * 5 / 4 + 1000);
  EXPECT_EQ(t.Output(1).capacity, 1000u);
  EXPECT_EQ(t.TotalSize(), 640u * 480 * 5 / 4 + 1000 + 1024);
  // The grab size uses each group's computed size, so group 1 counts as 76800 here rather than
  // 1000, plus 6 bytes per line. The total is 384000 + 2880 + 76800 + 1440 + 1024 + 48 = 466192.
  EXPECT_EQ(t.GrabFrameSize(), 640u * 480 * 5 / 4 + 6 * 480 + 320 * 240 + 6 * 240 + 64 * 8 * 2 + 6 * 8);
  // Group 2, with target 0x20, counts at 3 bytes a pixel here (1536) instead of its 1024.
  EXPECT_EQ(t.MinVideoSize(), 640u * 480 * 5 / 4 + 320 * 240 + 64 * 8 * 3);

  // 33 groups are refused before anything changes.
  std::vector<MipiPacketGroup> many(33, Group(0, 8, 8, 1, 64));
  EXPECT_EQ(t.Set(MipiPgRequest{many.data(), 33, 1, 1, 0}, false), -4);
  EXPECT_EQ(t.Count(), 3u);
  // Disabled: no sizes derive from it.
  ASSERT_EQ(t.Set(MipiPgRequest{nullptr, 0, 0, 0, 0}, false), 1);
  EXPECT_FALSE(t.Enabled());
  EXPECT_EQ(t.GrabFrameSize(), 0u);
}

// --- conversion ---

// 10-bit MIPI packing of samples (4 pixels in 5 bytes).
std::vector<uint8_t> PackRaw10(const std::vector<uint16_t>& samples) {
  // Samples past the last whole group of four are dropped.
  std::vector<uint8_t> out(samples.size() / 4 * 5);
  for (size_t g = 0; g < samples.size() / 4; ++g) {
    uint8_t low = 0;
    for (int k = 0; k < 4; ++k) {
      // Bytes 0 to 3 of each group hold the high 8 bits of each sample. For example, 0x3FF gives
      // 0xFF.
      out[g * 5 + k] = static_cast<uint8_t>(samples[g * 4 + k] >> 2);
      // The fifth byte collects each sample's low 2 bits, with sample k's bits at bit 2k.
      low |= static_cast<uint8_t>((samples[g * 4 + k] & 3) << (2 * k));
    }
    out[g * 5 + 4] = low;
  }
  return out;
}

struct Scratchpad {
  std::vector<std::unique_ptr<uint8_t[]>> buffers;
  size_t size;
  int taken = 0, given = 0;
  // take allocates a new buffer of `size` bytes on every call and keeps it alive inside the pad.
  // give only counts, so the test can check that every buffer taken was given back.
  ConvertOptions Options() {
    ConvertOptions o;
    o.take = [this](int* capacity) {
      buffers.emplace_back(new uint8_t[size]);
      *capacity = static_cast<int>(size);
      ++taken;
      return buffers.back().get();
    };
    o.give = [this](uint8_t*) { ++given; };
    return o;
  }
};

TEST(FrameConvertTest, FullSizeRaw10ToRaw8KeepsTheHighBits) {
  constexpr uint32_t W = 4208, H = 3120;
  std::vector<uint16_t> samples(static_cast<size_t>(W) * H);
  // Values are masked to 10 bits. The i / W term shifts the pattern from row to row.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>((i * 37 + i / W) & 0x3FF);
  std::vector<uint8_t> packed = PackRaw10(samples);
  std::vector<uint8_t> out(samples.size());
  ImageDescriptor src{6, 0, W, H, packed.data(), static_cast<uint32_t>(packed.size())};
  ImageDescriptor dst{1, 0, W, H, out.data(), 0};
  ASSERT_EQ(ConvertFrameImage(src, &dst, nullptr, 0, ConvertOptions{}), 1);
  EXPECT_EQ(dst.size, W * H);
  size_t wrong = 0;
  // The raw 8-bit result must equal each sample's high 8 bits.
  for (size_t i = 0; i < samples.size(); ++i) wrong += out[i] != (samples[i] >> 2);
  EXPECT_EQ(wrong, 0u);
}

TEST(FrameConvertTest, DemosaicThroughAScratchImageAndTheErrors) {
  constexpr uint32_t W = 16, H = 8;
  // 512 >> 2 gives 128, which is the value every output byte is expected to hold.
  std::vector<uint16_t> samples(W * H, 512);  // flat mid grey
  std::vector<uint8_t> packed = PackRaw10(samples);
  std::vector<uint8_t> rgb(W * H * 3, 0);
  // The pad hands out one byte per pixel as the scratch image for this conversion.
  Scratchpad pad{{}, W * H};
  ImageDescriptor src{6, 0, W, H, packed.data(), static_cast<uint32_t>(packed.size())};
  ImageDescriptor dst{32, 0, W, H, rgb.data(), 0};
  ASSERT_EQ(ConvertFrameImage(src, &dst, nullptr, 0, pad.Options()), 1);
  EXPECT_EQ(dst.size, W * H * 3);
  EXPECT_EQ(pad.taken, 1);
  // Exactly one scratch buffer was taken and returned for the whole image.
  EXPECT_EQ(pad.given, 1);
  for (uint8_t v : rgb) ASSERT_EQ(v, 128);

  // Only the listed windows are written.
  std::vector<uint8_t> raw8(W * H, 0);
  ImageDescriptor dst8{1, 0, W, H, raw8.data(), 0};
  // Windows are {x, y, width, height}. raw8[5] (x = 5) lies outside the first window, and raw8[7 *
  // W + 7] lies left of the second window, so both keep their 0.
  const ConvertWindow windows[2] = {{0, 0, 4, 2}, {8, 4, 8, 4}};
  ASSERT_EQ(ConvertFrameImage(src, &dst8, windows, 2, ConvertOptions{}), 1);
  EXPECT_EQ(raw8[0], 128);
  EXPECT_EQ(raw8[5], 0);
  EXPECT_EQ(raw8[4 * W + 8], 128);
  EXPECT_EQ(raw8[7 * W + 15], 128);
  EXPECT_EQ(raw8[7 * W + 7], 0);

  ImageDescriptor small{1, 0, W / 2, H, raw8.data(), 0};
  // A destination of half the width fails with -4.
  EXPECT_EQ(ConvertFrameImage(src, &small, nullptr, 0, ConvertOptions{}), -4);  // sizes differ
  const ConvertWindow outside{12, 0, 8, 2};
  // This window ends at 12 + 8 = 20, past the 16-pixel width, so it fails with -4.
  EXPECT_EQ(ConvertFrameImage(src, &dst8, &outside, 1, ConvertOptions{}), -4);
  ImageDescriptor yuv{2, 0, W, H, raw8.data(), 0};
  EXPECT_EQ(ConvertFrameImage(src, &yuv, nullptr, 0, ConvertOptions{}), -29);  // no such conversion
  // The same RGB conversion fails with -1200 when the options have no take callback to supply the
  // scratch image.
  EXPECT_EQ(ConvertFrameImage(src, &dst, nullptr, 0, ConvertOptions{}), -1200);  // no scratch buffer
}

// The first-step format: source 6 goes through 1 on its way to 0x20, 0x28 and 1. Source 1 goes
// straight to 0x20, and source 3 stays at 3 toward 0x29.
TEST(FrameConvertTest, StepFormats) {
  EXPECT_EQ(ConversionStepFormat(6, 0x20), 1);
  EXPECT_EQ(ConversionStepFormat(1, 0x20), 0x20);
  EXPECT_EQ(ConversionStepFormat(3, 0x29), 3);
  EXPECT_EQ(ConversionStepFormat(6, 0x28), 1);
  EXPECT_EQ(ConversionStepFormat(6, 1), 1);
}

}  // namespace
