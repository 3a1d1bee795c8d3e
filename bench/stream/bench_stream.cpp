// The host stream path on one core: the blocks of a 4208x3120 RAW10 frame (lines
// padded to 16 bytes, 256-byte frame information block behind the image) as the board
// sends them in reads of a given size are classified, placed into a ring buffer without
// the line padding, committed, taken and returned. Beside it, memcpy of the same bytes
// into the same kind of ring buffer, handed out and given back the same way. Rounds are
// interleaved (each round times a frame of each side), the inputs rotate over several
// frames so neither side reads a frame it has just read, every page of both sides is
// touched before the first timed round, and the median and the best round are printed.
//
//   bench_stream [--rounds=N] [--smoke]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr int kInputs = 3;  // frames the inputs rotate over

using platform::PutLe16;
using platform::PutLe32;

struct Block {
  const uint8_t* data;
  uint32_t length;
};

// Frames as the board sends them, cut into reads of readSize bytes; built once.
struct Stream {
  std::vector<uint8_t> leader, trailer;
  std::vector<uint8_t> payload[kInputs];
  std::vector<Block> blocks[kInputs];  // leader, payload blocks, trailer
  uint32_t payloadBytes = 0;
  uint32_t frameBytes = 0;  // unpadded image plus information block

  explicit Stream(uint32_t readSize) {
    const uint32_t line = BytesForPixels(kRaw10, kWidth);
    const uint32_t padded = (line + kAlign - 1) / kAlign * kAlign;
    payloadBytes = padded * kHeight + kInfoBlock;
    frameBytes = line * kHeight + kInfoBlock;
    leader.assign(u3v::kLeaderSize, 0);
    PutLe32(leader.data(), u3v::kLeaderMagic);
    PutLe16(leader.data() + 6, u3v::kLeaderSize);
    PutLe16(leader.data() + 18, 1);
    trailer.assign(u3v::kTrailerSize, 0);
    PutLe32(trailer.data(), u3v::kTrailerMagic);
    PutLe16(trailer.data() + 6, u3v::kTrailerSize);
    uint32_t x = 12345;
    for (int k = 0; k < kInputs; ++k) {
      payload[k].resize(payloadBytes);
      for (auto& v : payload[k]) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 24);
      }
      blocks[k].push_back({leader.data(), u3v::kLeaderSize});
      for (uint32_t at = 0; at < payloadBytes; at += readSize)
        blocks[k].push_back({payload[k].data() + at, std::min(readSize, payloadBytes - at)});
      blocks[k].push_back({trailer.data(), u3v::kTrailerSize});
    }
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Touches every page of every buffer of the ring, so no timed round pays a first touch.
bool Prefault(CZQFrameBuffer& ring) {
  std::vector<uint8_t*> held;
  int capacity = 0;
  while (uint8_t* b = ring.GetFreeBuffer(&capacity)) {
    std::memset(b, 0, static_cast<size_t>(capacity));
    held.push_back(b);
    if (held.size() > CZQFrameBuffer::kMaxEntries) break;
  }
  for (uint8_t* b : held) ring.ReturnProducerBuffer(b);
  return !held.empty();
}

class StreamSide {
 public:
  StreamSide(const Stream& s, CZQFrameBuffer& ring) : s_(s), ring_(ring) {
    decoder_.SetGeometry(kWidth, kHeight, kRaw10, kAlign);
  }
  // One frame through the decoder and the ring; false when something went wrong.
  bool Frame(int input) {
    uint8_t* buffer = ring_.GetFreeBuffer(nullptr);
    if (!buffer) return false;
    uint32_t received = 0, writePos = 0;
    for (const Block& b : s_.blocks[input]) {
      switch (decoder_.U3VBlockDecode(b.length, b.data, 0, lost_, errors_)) {
        case U3V_LEADER_OK:
          received = writePos = 0;
          break;
        case U3V_PAYLOAD:
          writePos = decoder_.CopyPayloadSingle(buffer, received, b.data, b.length);
          received += b.length;
          break;
        case U3V_TRAILER_OK:
          ring_.PutFrame(buffer, static_cast<int>(writePos), frames_++);
          break;
        default:
          ring_.ReturnProducerBuffer(buffer);
          return false;
      }
    }
    uint8_t* got = nullptr;
    int size = 0;
    ring_.TakeFrame(&got, &size, nullptr, nullptr);
    if (!got || static_cast<uint32_t>(size) != s_.frameBytes) return false;
    sink_ += got[size / 2];
    return ring_.ReturnFrame(got) == 1;
  }
  unsigned Sink() const { return sink_; }

 private:
  const Stream& s_;
  CZQFrameBuffer& ring_;
  CZqU3Stream decoder_;
  uint32_t lost_ = 0, errors_ = 0;
  uint64_t frames_ = 0;
  unsigned sink_ = 0;
};

// memcpy of the payload blocks into a buffer of the ring, given back unused.
bool CopyFrame(const Stream& s, CZQFrameBuffer& ring, int input, unsigned& sink) {
  uint8_t* buffer = ring.GetFreeBuffer(nullptr);
  if (!buffer) return false;
  uint32_t at = 0;
  const std::vector<Block>& blocks = s.blocks[input];
  for (size_t i = 1; i + 1 < blocks.size(); ++i) {
    std::memcpy(buffer + at, blocks[i].data, blocks[i].length);
    at += blocks[i].length;
  }
  sink += buffer[at / 2];
  return ring.ReturnProducerBuffer(buffer) == 1;
}

bool ParseInt(const char* text, int lo, int hi, int* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

int Usage(FILE* to) {
  std::fprintf(to,
               "usage: bench_stream [--rounds=N] [--smoke]\n"
               "  --rounds=N  timed rounds, 3..1000 (default 41)\n"
               "  --smoke     one short round of each read size (a check that it runs)\n");
  return to == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 41;
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") return Usage(stdout);
    if (a == "--smoke") {
      smoke = true;
    } else if (a.rfind("--rounds=", 0) == 0 && ParseInt(argv[i] + 9, 3, 1000, &rounds)) {
    } else {
      std::fprintf(stderr, "bench_stream: bad argument '%s'\n", argv[i]);
      return Usage(stderr);
    }
  }
  if (smoke) rounds = 1;
  std::printf("Host stream path, %ux%u RAW10 (lines padded to %u bytes), one thread, %d interleaved rounds\n",
              kWidth, kHeight, kAlign, rounds);
  std::printf("  %-34s %10s %10s %9s %9s %7s\n", "", "median ms", "best ms", "GB/s med", "GB/s best", "x memcpy");
  int status = 0;
  for (const uint32_t readSize : {256000u, 1048576u}) {
    const Stream s(readSize);
    CZQFrameBuffer pathRing(s.payloadBytes + 0x100000, 4, 0, "ZqUSB");
    CZQFrameBuffer copyRing(s.payloadBytes + 0x100000, 4, 0, "ZqUSB");
    if (!pathRing.IsConstructed() || !copyRing.IsConstructed() || !Prefault(pathRing) || !Prefault(copyRing)) {
      std::fprintf(stderr, "bench_stream: no memory for the rings\n");
      return 1;
    }
    StreamSide path(s, pathRing);
    unsigned sink = 0;
    // Warm-up: every input through both sides once.
    for (int k = 0; k < kInputs; ++k) {
      if (!path.Frame(k) || !CopyFrame(s, copyRing, k, sink)) {
        std::fprintf(stderr, "bench_stream: a frame was lost or a buffer refused\n");
        return 1;
      }
    }
    std::vector<double> pathMs, copyMs;
    for (int r = 0; r < rounds; ++r) {
      const int input = r % kInputs;
      auto t0 = std::chrono::steady_clock::now();
      const bool a = path.Frame(input);
      auto t1 = std::chrono::steady_clock::now();
      const bool b = CopyFrame(s, copyRing, (input + 1) % kInputs, sink);
      auto t2 = std::chrono::steady_clock::now();
      if (!a || !b) {
        std::fprintf(stderr, "bench_stream: a frame was lost or a buffer refused\n");
        return 1;
      }
      pathMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      copyMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    const double pm = Median(pathMs), pb = *std::min_element(pathMs.begin(), pathMs.end());
    const double cm = Median(copyMs), cb = *std::min_element(copyMs.begin(), copyMs.end());
    const double bytes = s.payloadBytes;
    char name[64];
    std::snprintf(name, sizeof name, "stream path, %u-byte reads", readSize);
    std::printf("  %-34s %10.3f %10.3f %9.2f %9.2f %7.2f\n", name, pm, pb, bytes / pm / 1e6, bytes / pb / 1e6, cm / pm);
    std::snprintf(name, sizeof name, "memcpy, %u-byte blocks", readSize);
    std::printf("  %-34s %10.3f %10.3f %9.2f %9.2f %7.2f\n", name, cm, cb, bytes / cm / 1e6, bytes / cb / 1e6, 1.0);
    if (sink == 0xFFFFFFFFu || path.Sink() == 0xFFFFFFFFu) status = 0;  // keeps the reads
  }
  return status;
}
