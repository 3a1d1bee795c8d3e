// The host stream path on one core: the blocks of a 4208x3120 RAW10 frame (lines
// padded to 16 bytes, 256-byte frame information block behind the image) as the board
// sends them in 256000-byte reads are classified, placed into a ring buffer without the
// line padding, committed, taken and returned. Printed beside memcpy of the same bytes
// into the same kind of buffer, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/link/frame_buffer.h"
#include "driver/link/u3v_block.h"
#include "platform/byte_order.h"

namespace {

constexpr uint16_t kWidth = 4208;
constexpr uint16_t kHeight = 3120;
constexpr uint8_t kRaw10 = 6;  // 5 bytes per 4 pixels
constexpr uint8_t kAlign = 16;
constexpr uint32_t kInfoBlock = 256;
constexpr uint32_t kReadSize = 256000;

using platform::PutLe16;
using platform::PutLe32;

struct Block {
  const uint8_t* data;
  uint32_t length;
};

// One frame as the board sends it, cut into reads; built once.
struct Stream {
  std::vector<uint8_t> leader, trailer, payload;
  std::vector<Block> blocks;  // leader, payload blocks, trailer
  uint32_t payloadBytes = 0;
  uint32_t frameBytes = 0;  // unpadded image plus information block

  Stream() {
    const uint32_t line = BytesForPixels(kRaw10, kWidth);
    const uint32_t padded = (line + kAlign - 1) / kAlign * kAlign;
    payloadBytes = padded * kHeight + kInfoBlock;
    frameBytes = line * kHeight + kInfoBlock;
    payload.resize(payloadBytes);
    uint32_t x = 12345;
    for (auto& v : payload) {
      x = x * 1103515245u + 12345u;
      v = static_cast<uint8_t>(x >> 24);
    }
    leader.assign(u3v::kLeaderSize, 0);
    PutLe32(leader.data(), u3v::kLeaderMagic);
    PutLe16(leader.data() + 6, u3v::kLeaderSize);
    PutLe16(leader.data() + 18, 1);
    trailer.assign(u3v::kTrailerSize, 0);
    PutLe32(trailer.data(), u3v::kTrailerMagic);
    PutLe16(trailer.data() + 6, u3v::kTrailerSize);
    blocks.push_back({leader.data(), u3v::kLeaderSize});
    for (uint32_t at = 0; at < payloadBytes; at += kReadSize)
      blocks.push_back({payload.data() + at, std::min(kReadSize, payloadBytes - at)});
    blocks.push_back({trailer.data(), u3v::kTrailerSize});
  }
};

const Stream& TheStream() {
  static const Stream s;
  return s;
}

void BM_StreamPath(benchmark::State& state) {
  const Stream& s = TheStream();
  CZQFrameBuffer ring(s.payloadBytes + 0x100000, 4, 0, "ZqUSB");
  if (!ring.IsConstructed()) {
    state.SkipWithError("no memory for the ring");
    return;
  }
  CZqU3Stream decoder;
  decoder.SetGeometry(kWidth, kHeight, kRaw10, kAlign);
  uint32_t lost = 0, errors = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    uint8_t* buffer = ring.GetFreeBuffer(nullptr);
    uint32_t received = 0, writePos = 0;
    for (const Block& b : s.blocks) {
      switch (decoder.U3VBlockDecode(b.length, b.data, 0, lost, errors)) {
        case U3V_LEADER_OK:
          received = writePos = 0;
          break;
        case U3V_PAYLOAD:
          writePos = decoder.CopyPayloadSingle(buffer, received, b.data, b.length);
          received += b.length;
          break;
        case U3V_TRAILER_OK:
          ring.PutFrame(buffer, static_cast<int>(writePos), frames++);
          break;
        default:
          state.SkipWithError("unexpected block");
          return;
      }
    }
    uint8_t* got = nullptr;
    int size = 0;
    ring.TakeFrame(&got, &size, nullptr, nullptr);
    if (!got || static_cast<uint32_t>(size) != s.frameBytes) {
      state.SkipWithError("frame lost");
      return;
    }
    benchmark::DoNotOptimize(got);
    ring.ReturnFrame(got);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.payloadBytes);
}

void BM_Memcpy(benchmark::State& state) {
  const Stream& s = TheStream();
  CZQFrameBuffer ring(s.payloadBytes + 0x100000, 4, 0, "ZqUSB");
  if (!ring.IsConstructed()) {
    state.SkipWithError("no memory for the ring");
    return;
  }
  for (auto _ : state) {
    uint8_t* buffer = ring.GetFreeBuffer(nullptr);
    uint32_t at = 0;
    for (size_t i = 1; i + 1 < s.blocks.size(); ++i) {
      std::memcpy(buffer + at, s.blocks[i].data, s.blocks[i].length);
      at += s.blocks[i].length;
    }
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
    ring.ReturnFrame(buffer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.payloadBytes);
}

BENCHMARK(BM_StreamPath)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the rates so main can print the comparison.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (!r.error_occurred && it != r.counters.end()) rates[r.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto path = reporter.rates.find("BM_StreamPath");
  const auto copy = reporter.rates.find("BM_Memcpy");
  if (path != reporter.rates.end() && copy != reporter.rates.end() && copy->second > 0) {
    std::printf("stream path: %.2f GB/s, memcpy of the same bytes: %.2f GB/s, ratio %.2f (targets: >= 1.2 GB/s, >= 0.50)\n",
                path->second / 1e9, copy->second / 1e9, path->second / copy->second);
  }
  return 0;
}
