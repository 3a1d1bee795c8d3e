// Two parts, each printed beside memcpy of the same frame measured in the same run.
//
// End to end (P1): the simulated board free-running full-size 4208x3120 RAW10 frames
// (the picture rendered once) through the USB layer, the link's grab thread and the
// device object's stream stage to GrabFrameDirect, no conversion (target RAW10), each
// frame given back with ReleaseFrame. Video stays open through every round, so the
// rings are built and touched before the first timed round. Beside it, memcpy of the
// frame's bytes into a ring of as many buffers as the link's (pre-touched), on two
// threads as the path runs on two, with video closed so that the board and the grab
// thread are stopped. The path's bytes cross main memory (the board writes the host's
// reads with streaming stores, as a controller's DMA does, and the link writes its ring
// the same way), so the reference the goal is set against copies from and to main
// memory: the frame and its target buffer are evicted from the caches before each copy
// (untimed). A large last-level cache would otherwise keep the reference's whole ring
// and its source cached. The cache-warm copy is printed beside it. A round times a
// batch of frames of each, interleaved (video reopens and takes a few untimed frames
// before each path batch). Run it pinned, e.g. `taskset -c 0,1 bench_stream`: every
// thread of the run shares those cores.
//
// Host side: the blocks of a 4208x3120 RAW10 frame (lines
// padded to 16 bytes, 256-byte frame information block behind the image) as the board
// sends them in reads of a given size are classified, placed into a ring buffer without
// the line padding, committed, taken and returned. Beside it, memcpy of the same bytes
// into the same kind of ring buffer, handed out and given back the same way. Rounds are
// interleaved (each round times a frame of each side), the inputs rotate over several
// frames so neither side reads a frame it has just read, every page of both sides is
// touched before the first timed round, and the median and the best round are printed.
//
//   bench_stream [--rounds=N] [--smoke]
//
// --smoke: one short round of each (a check that the program runs to its end).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include "bench/common/machine.h"
#include "bench/common/sim_raw10_board.h"
#include "driver/device/frame_record.h"
#include "driver/device/zq_qbase.h"
#include "driver/link/frame_buffer.h"
#include "driver/link/u3v_block.h"
#include "driver/link/zq_u3_device.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/stream_copy.h"
#include "sim/board.h"
#include "sim/sensor_source.h"
#include "sim/stream.h"
#include "usb/sim_boards.h"
#include "zq_device.h"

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


// The simulated board streaming to a device object opened on it.
class EndToEnd {
 public:
  ~EndToEnd() {
    if (m_open) m_rig.dev->CloseVideo();
    m_rig.Close();
  }
  bool Start() {
    if (const char* failed = m_rig.Open(kWidth, kHeight)) return Fail(failed);
    m_rig.dev->SetTargetFormat(kRaw10);
    return OpenVideo();
  }
  // Video opens and closes between rounds, so that the reference copies with the board
  // and the grab thread stopped.
  bool OpenVideo() {
    if (m_rig.dev->OpenVideo(FrameBytes()) != ZQ_OK) return Fail("OpenVideo");
    m_open = true;
    m_lastId = 0;
    return true;
  }
  void CloseVideo() {
    if (m_open) m_rig.dev->CloseVideo();
    m_open = false;
  }
  static unsigned FrameBytes() { return static_cast<unsigned>(BytesForPixels(kRaw10, kWidth)) * kHeight; }
  // Takes `count` frames; false on a failure or a frame of the wrong size.
  bool Frames(int count, unsigned& sink) {
    FrameRecord r{};
    for (int k = 0; k < count; ++k) {
      int ret = ZQ_ERROR_TIME_OUT;
      for (int t = 0; t < 5 && ret == ZQ_ERROR_TIME_OUT; ++t) ret = m_rig.dev->GrabFrameDirect(&r);
      if (ret != ZQ_OK) return Fail("GrabFrameDirect");
      if (r.dataSize != FrameBytes() || r.frameId <= m_lastId) return Fail("frame size or id");
      m_lastId = r.frameId;
      sink += r.data[r.dataSize / 2];
      m_rig.dev->ReleaseFrame(&r);
    }
    return true;
  }
  // Takes the frames that are ready already (the rings fill while the other side of a
  // round runs), until a take had to wait for a frame made afresh, so that a timed
  // batch starts from an empty pipeline.
  bool Drain(unsigned& sink) {
    for (int k = 0; k < 64; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      if (!Frames(1, sink)) return false;
      if (std::chrono::steady_clock::now() - t0 > std::chrono::microseconds(200)) return true;
    }
    return true;
  }
  uint64_t BoardDropped() const { return m_rig.parts->stream->FramesDropped(); }
  uint64_t BoardSent() const { return m_rig.parts->stream->FramesSent(); }
  void SetFreeRunning(bool on) { m_rig.parts->stream->SetFreeRunning(on); }
  double SensorRate() const { return m_rig.parts->rig.sensor->FrameRate(); }
  // Frames taken for `seconds`, timed from the first one taken; frames per second.
  bool Paced(double seconds, unsigned& sink, double* rate) {
    if (!Frames(1, sink)) return false;
    const auto t0 = std::chrono::steady_clock::now();
    int frames = 0;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(seconds)) {
      if (!Frames(1, sink)) return false;
      ++frames;
    }
    *rate = frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return true;
  }
  LinkStatistics Link() { return m_rig.dev->Link()->GrabStatistics(); }

 private:
  static bool Fail(const char* what) {
    std::fprintf(stderr, "bench_stream: %s failed\n", what);
    return false;
  }
  bench::SimRaw10Board m_rig;
  bool m_open = false;
  uint64_t m_lastId = 0;
};

// memcpy of the frame into a ring of pre-touched buffers, on two threads as the path runs
// on two (the board's and the grab thread): each copies half of every frame. The helper
// thread lives for the whole run, so a timed batch starts no thread and allocates nothing.
class TwoThreadCopy {
 public:
  TwoThreadCopy() : m_helper([this] { Serve(); }) {}
  ~TwoThreadCopy() {
    m_quit.store(true);
    m_job.fetch_add(1);
    m_job.notify_one();
    m_helper.join();
  }
  // `count` frames into the ring from `next` on; the milliseconds the copies took. With
  // `fromMemory`, the frame and the buffer it goes to are evicted from every cache level
  // before each copy (untimed), so that the copy reads and writes main memory.
  double Frames(const std::vector<uint8_t>& frame, std::vector<std::vector<uint8_t>>& ring, int count, size_t& next,
                unsigned& sink, bool fromMemory) {
    double ms = 0;
    for (int k = 0; k < count; ++k) {
      std::vector<uint8_t>& to = ring[next++ % ring.size()];
      if (fromMemory) {
        bench::EvictFromCaches(frame.data(), frame.size());
        bench::EvictFromCaches(to.data(), to.size());
      }
      const auto t0 = std::chrono::steady_clock::now();
      const size_t half = frame.size() / 2;
      m_src = frame.data() + half;
      m_dst = to.data() + half;
      m_bytes = frame.size() - half;
      m_done.store(false);
      m_job.fetch_add(1);
      m_job.notify_one();
      std::memcpy(to.data(), frame.data(), half);
      while (!m_done.load()) m_done.wait(false);
      ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      sink += to[to.size() / 2];
    }
    return ms;
  }

 private:
  void Serve() {
    unsigned seen = 0;
    for (;;) {
      m_job.wait(seen);
      seen = m_job.load();
      if (m_quit.load()) return;
      std::memcpy(m_dst, m_src, m_bytes);
      m_done.store(true);
      m_done.notify_one();
    }
  }
  const uint8_t* m_src = nullptr;
  uint8_t* m_dst = nullptr;
  size_t m_bytes = 0;
  std::atomic<unsigned> m_job{0};
  std::atomic<bool> m_done{true}, m_quit{false};
  std::thread m_helper;
};

std::string AllowedCpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return "?";
  std::string cpus;
  int n = 0;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus += (n++ ? "," : "") + std::to_string(c);
  return cpus;
}

// Board to GrabFrameDirect beside memcpy of the frame; 0 when it ran through.
int RunEndToEnd(int rounds, bool smoke) {
  const int batch = smoke ? 2 : 20;  // frames a round times on each side
  std::printf("End to end: simulated board -> GrabFrameDirect, %ux%u RAW10, board free-running, CPUs %s, load %s, "
              "%d interleaved rounds of %d frames, streaming copies: %s\n",
              kWidth, kHeight, AllowedCpus().c_str(), bench::LoadAverage().c_str(), rounds, batch,
              platform::StreamCopyFormName(platform::StreamCopyFormInUse()));
  EndToEnd rig;
  if (!rig.Start()) return 1;
  const size_t bytes = EndToEnd::FrameBytes();
  std::vector<uint8_t> frame(bytes);
  for (size_t i = 0; i < bytes; ++i) frame[i] = static_cast<uint8_t>(i * 131 >> 3);
  std::vector<std::vector<uint8_t>> ring(4, std::vector<uint8_t>(bytes, 1));  // as many as the link's ring
  unsigned sink = 0;
  size_t next = 0;
  TwoThreadCopy copier;
  // Warm-up: the board's first picture, every buffer of both sides touched.
  if (!rig.Frames(smoke ? 2 : 10, sink)) return 1;
  copier.Frames(frame, ring, static_cast<int>(ring.size()), next, sink, false);
  std::vector<double> pathMs, copyMs, warmMs;  // per frame
  uint64_t frameErrors = 0, framesLost = 0;
  for (int r = 0; r < rounds; ++r) {
    // Video open, its rings touched again by a few untimed frames, then a timed batch.
    if (r > 0 && (!rig.OpenVideo() || !rig.Frames(smoke ? 1 : 4, sink))) return 1;
    if (!rig.Drain(sink)) return 1;
    auto t0 = std::chrono::steady_clock::now();
    if (!rig.Frames(batch, sink)) return 1;
    auto t1 = std::chrono::steady_clock::now();
    // Video closed: the board and the grab thread stopped, the reference has the two
    // cores to itself, as the path had.
    const LinkStatistics ls = rig.Link();  // each opening counts afresh
    frameErrors += ls.frameErrors;
    framesLost += ls.framesLost;
    rig.CloseVideo();
    // The two references in turn, in alternate order from round to round.
    const bool memoryFirst = r % 2 == 0;
    const double c1 = copier.Frames(frame, ring, batch, next, sink, memoryFirst);
    const double c2 = copier.Frames(frame, ring, batch, next, sink, !memoryFirst);
    pathMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count() / batch);
    copyMs.push_back((memoryFirst ? c1 : c2) / batch);
    warmMs.push_back((memoryFirst ? c2 : c1) / batch);
  }
  const double pm = Median(pathMs), pb = *std::min_element(pathMs.begin(), pathMs.end());
  const double cm = Median(copyMs), cb = *std::min_element(copyMs.begin(), copyMs.end());
  const double wm = Median(warmMs), wb = *std::min_element(warmMs.begin(), warmMs.end());
  const double b = static_cast<double>(bytes);
  std::printf("  %-34s %10s %10s %9s %9s %7s\n", "", "ms/frame", "best", "GB/s med", "GB/s best", "x memcpy");
  std::printf("  %-34s %10.3f %10.3f %9.2f %9.2f %7.2f\n", "board -> GrabFrameDirect", pm, pb, b / pm / 1e6,
              b / pb / 1e6, cm / pm);
  std::printf("  %-34s %10.3f %10.3f %9.2f %9.2f %7.2f\n", "memcpy, 2 threads, main memory", cm, cb, b / cm / 1e6,
              b / cb / 1e6, 1.0);
  std::printf("  %-34s %10.3f %10.3f %9.2f %9.2f %7.2f\n", "memcpy, 2 threads, cache-warm", wm, wb, b / wm / 1e6,
              b / wb / 1e6, cm / wm);
  std::printf("  best against best: %.2f x memcpy from and to main memory (targets: >= 1.2 GB/s, >= 0.50 x); "
              "%.2f x the cache-warm copy\n",
              cb / pb, wb / pb);
  std::printf("  link: %llu frame errors, %llu lost; board: %llu frames dropped\n",
              static_cast<unsigned long long>(frameErrors), static_cast<unsigned long long>(framesLost),
              static_cast<unsigned long long>(rig.BoardDropped()));
  if (!rig.OpenVideo() || !rig.Frames(2, sink)) return 1;
  // At the sensor's own pace the board keeps its clock: the caller gets every frame
  // the sensor makes, and any it could not send would show as dropped.
  // The sensor's first paced frames fill its picture cache (renders of the scene take
  // a while): that run-in is not measured.
  rig.SetFreeRunning(false);
  double runIn = 0;
  if (!rig.Paced(smoke ? 0.3 : 1.5, sink, &runIn) || !rig.Drain(sink)) return 1;
  const uint64_t droppedBefore = rig.BoardDropped(), sentBefore = rig.BoardSent();
  double rate = 0;
  if (!rig.Paced(smoke ? 0.5 : 3.0, sink, &rate)) return 1;
  std::printf("  paced by the sensor (%.1f frames/s): %.1f frames/s taken; board sent %llu, dropped %llu meanwhile\n",
              rig.SensorRate(), rate, static_cast<unsigned long long>(rig.BoardSent() - sentBefore),
              static_cast<unsigned long long>(rig.BoardDropped() - droppedBefore));
  if (sink == 0xFFFFFFFFu) std::printf(" \n");  // keeps the reads
  return 0;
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
  if (RunEndToEnd(smoke ? 1 : std::min(rounds, 15), smoke) != 0) return 1;
  std::printf("\n");
  std::printf("Host stream path, %ux%u RAW10 (lines padded to %u bytes), one thread, load %s, %d interleaved rounds\n",
              kWidth, kHeight, kAlign, bench::LoadAverage().c_str(), rounds);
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
