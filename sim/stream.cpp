#include "sim/stream.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "sim/board.h"
#include "sim/mipi_status.h"

namespace sim {
namespace {

constexpr uint32_t kLeaderMagic = 0x4C563355;   // "U3VL"
constexpr uint32_t kTrailerMagic = 0x54563355;  // "U3VT"
constexpr uint32_t kLeaderSize = 52;
constexpr uint32_t kTrailerSize = 32;
constexpr uint64_t kMinPeriodMicros = 1000;
// The simulated board's memory for pictures waiting for the host: "frames of
// buffering" frames as long as they fit (at least kMinWaitingFrames).
constexpr size_t kBoardMemoryBytes = size_t{128} << 20;
constexpr size_t kMinWaitingFrames = 4;
// Pictures' storage kept for reuse.
constexpr size_t kSpareImages = 4;
// How often a transfer waiting for the host's reads looks whether streaming stopped.
constexpr uint32_t kPollMicros = 2000;
// How often a paced sensor looks whether the host is ready for its next frame.
constexpr uint32_t kPacedPollMicros = 500;

using platform::PutLe16;
using platform::PutLe32;
using platform::PutLe64;

// A frame the sensor delivered, waiting on the board to be sent.
struct CapturedFrame {
  uint32_t counter = 0;
  uint64_t blockId = 0;
  uint64_t start = 0;  // board time
  // The source's picture, taken when the sensor delivered the frame (at the sensor's
  // pace); free running, no source: the picture is taken when the frame is built.
  std::shared_ptr<FrameSource> source;
  std::vector<uint8_t> image;
  // Paced: the picture is read out of the sensor while the frame is sent, band by band.
  bool readOutOnSend = false;
};

}  // namespace

struct BoardStream::State {
  mutable std::mutex mutex;
  std::condition_variable cv;
  bool attached = true;
  bool stop = false;
  std::shared_ptr<FrameSource> source;

  // Stream interface.
  uint32_t siControl = 0;
  uint32_t maxLeader = kLeaderSize;
  uint32_t payloadSize = 0x100000;
  uint32_t payloadCount = 0;
  uint32_t final1 = 0;
  uint32_t final2 = 0;
  uint32_t maxTrailer = kTrailerSize;
  // Acquisition.
  uint32_t acquisition = 0;
  bool hold = false;
  uint32_t skip = 0;
  // Video path.
  uint32_t width = 0, height = 0, imageFormat = 0, windowCount = 1;
  uint32_t offsetX = 0, offsetY = 0, right = 0, bottom = 0, roiEnable = 0;
  uint32_t bufferFrames = 3, bufferMode = 1, testWindowMode = 0;
  uint32_t testWindows[4][4] = {};  // byte length, line count, byte offset, first line
  // Board clock.
  uint64_t timeBase = platform::MonotonicMicros();
  int64_t timeOffset = 0;
  uint32_t timeHighLatch = 0;
  uint32_t timeHighWritten = 0;

  bool freeRunning = false;
  bool paced = PacedFromEnvironment();
  uint32_t readOutPauseMicros = 0;  // SetSlowReadOut
  uint64_t blockId = 0;
  uint32_t frameCounter = 1;
  uint64_t sent = 0, dropped = 0;
  std::vector<StreamFault> faults;
  std::vector<StreamVirtualChannel> channels;
  std::vector<uint32_t> faulted;

  // The board's memory: frames the sensor delivered, oldest first, a frame whose
  // picture the sensor thread is taking, and the frame on the wire. Together they hold
  // at most BacklogLimitLocked() frames; a frame that finds them full is dropped.
  std::deque<CapturedFrame> waiting;
  bool sensorBusy = false;
  bool onWire = false;
  std::vector<std::vector<uint8_t>> spareImages;  // pictures' storage, kept for reuse

  void RecycleLocked(std::vector<uint8_t>& image) {
    if (image.capacity() && spareImages.size() < kSpareImages) spareImages.push_back(std::move(image));
    image = {};
  }
  // Stopping acquisition discards what waits (a hold keeps it for the restart).
  void DiscardWaitingLocked() {
    dropped += waiting.size();
    for (CapturedFrame& f : waiting) RecycleLocked(f.image);
    waiting.clear();
  }
  // A delivered frame the board drops at once, counted: an injected drop or one a
  // restart asked to skip.
  bool DropOnDeliveryLocked(uint32_t counter) {
    if (TakeFault(StreamFaultKind::kDropFrame, nullptr)) {
      faulted.push_back(counter);
      ++dropped;
      return true;
    }
    if (skip > 0) {
      --skip;
      ++dropped;
      return true;
    }
    return false;
  }
  bool StoppedLocked() const { return stop || !attached || !(siControl & 1) || !acquisition; }
  // "Frames of buffering", as far as the pictures fit the board's memory.
  size_t BacklogLimitLocked() const {
    const size_t pictureBytes =
        freeRunning || !source ? 0 : source->LineBytes() * static_cast<size_t>(std::max(source->Height(), 0));
    const size_t fit = pictureBytes ? std::max(kBoardMemoryBytes / pictureBytes, kMinWaitingFrames) : SIZE_MAX;
    return std::min<size_t>(std::max<uint32_t>(bufferFrames & 0xFF, 1), fit);
  }

  uint64_t NowLocked() const { return BoardTimeAt(platform::MonotonicMicros()); }
  // The board time at a moment of the monotonic clock.
  uint64_t BoardTimeAt(uint64_t monotonic) const {
    return static_cast<uint64_t>(static_cast<int64_t>(monotonic - timeBase) + timeOffset);
  }
  bool StreamingLocked() const {
    return attached && (siControl & 1) && acquisition && !hold && source != nullptr;
  }
  // Takes one frame's use of the first fault of that kind.
  bool TakeFault(StreamFaultKind kind, StreamFault* out) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      if (it->kind != kind) continue;
      if (out) *out = *it;
      if (--it->count == 0) faults.erase(it);
      return true;
    }
    return false;
  }
  static bool PacedFromEnvironment() {
    const char* env = std::getenv("TESTRIG_SIM_PACED");
    return env != nullptr && std::strcmp(env, "1") == 0;
  }
};

namespace {

// What one frame is built from, copied under the state's lock.
struct FrameConfig {
  std::shared_ptr<FrameSource> source;
  uint32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
  bool testWindows = false;
  uint32_t windowCount = 0;
  uint32_t windows[4][4] = {};
  std::vector<StreamVirtualChannel> channels;
  uint32_t payloadSize = 0;
  size_t sourceLineBytes = 0;
  int sourceHeight = 0;
};

FrameConfig Snapshot(const BoardStream::State& s) {
  FrameConfig c;
  c.source = s.source;
  c.width = s.width;
  c.height = s.height;
  c.offsetX = s.offsetX;
  c.offsetY = s.offsetY;
  c.testWindows = s.testWindowMode != 0 && s.windowCount >= 1;
  c.windowCount = std::min<uint32_t>(s.windowCount, 4);
  memcpy(c.windows, s.testWindows, sizeof(c.windows));
  c.channels = s.channels;
  c.payloadSize = s.payloadSize;
  if (c.source) {
    c.sourceLineBytes = c.source->LineBytes();
    c.sourceHeight = c.source->Height();
  }
  return c;
}

// Builds the payload (image part and information block) into `out`; `image` is a work
// buffer for the source's frame. Returns the pixel width and line count sent.
struct Built {
  uint32_t sizeX = 0, sizeY = 0, padding = 0;
};

void StampInfoBlock(uint8_t* info, uint32_t frameCounter, uint64_t startTime, uint64_t endTime, uint32_t crc1,
                    uint32_t crc2) {
  PutLe32(info + 8, static_cast<uint32_t>(startTime >> 32));
  PutLe32(info + 12, static_cast<uint32_t>(startTime));
  PutLe32(info + 16, static_cast<uint32_t>(endTime >> 32));
  PutLe32(info + 20, static_cast<uint32_t>(endTime));
  PutLe32(info + 24, crc1);
  PutLe32(info + 28, crc2);
  PutLe32(info + 32, frameCounter);
}

// Takes the source's picture of frame `frameCounter` into `image` (sized to the source's
// frame); all zero when the source gives none, and then false.
bool TakePicture(FrameSource& source, uint32_t frameCounter, std::vector<uint8_t>& image) {
  image.resize(source.LineBytes() * static_cast<size_t>(std::max(source.Height(), 0)));
  if (image.empty() || source.Render(frameCounter, image.data(), image.size()) != image.size()) {
    std::fill(image.begin(), image.end(), 0);
    return false;
  }
  return true;
}

// The part of the source's frame the window registers select (pixels converted by the
// source's own bytes-per-pixel ratio); no window, or one outside the frame, sends it whole.
struct Crop {
  size_t x0 = 0, lineBytes = 0, y0 = 0, lines = 0;
  uint32_t sizeX = 0;
};

Crop CropOf(const FrameConfig& c, size_t srcLine, int srcWidth, size_t srcHeight) {
  Crop k;
  k.lineBytes = srcLine;
  k.lines = srcHeight;
  k.sizeX = static_cast<uint32_t>(std::max(srcWidth, 0));
  if (c.width && c.height && srcWidth > 0 && c.offsetX + c.width <= static_cast<uint32_t>(srcWidth) &&
      c.offsetY + c.height <= srcHeight) {
    k.x0 = static_cast<size_t>(c.offsetX) * srcLine / static_cast<size_t>(srcWidth);
    k.lineBytes = static_cast<size_t>(c.width) * srcLine / static_cast<size_t>(srcWidth);
    k.y0 = c.offsetY;
    k.lines = c.height;
    k.sizeX = c.width;
  }
  return k;
}

// The frame information block at `info` for an image part of `byteCount` bytes.
void FillInfoBlock(uint8_t* info, uint32_t frameCounter, uint64_t startTime, uint64_t endTime, uint32_t crc1,
                   uint32_t crc2, uint32_t lineBytesSent, uint32_t lineCount, uint32_t byteCount) {
  memset(info, 0, BoardStream::kInfoBlockSize);
  PutLe32(info + 0, BoardStream::kInfoMagic);
  StampInfoBlock(info, frameCounter, startTime, endTime, crc1, crc2);
  PutLe16(info + 44, static_cast<uint16_t>(lineBytesSent));
  PutLe16(info + 46, static_cast<uint16_t>(lineCount));
  PutLe32(info + 48, byteCount);
}

// `imageReady`: `image` already holds the source's frame (taken when the sensor
// delivered it); it is rendered here when not, or when its size does not fit.
Built BuildPayloadInto(const FrameConfig& c, uint32_t frameCounter, uint64_t startTime, uint64_t endTime,
                       uint32_t crc1, uint32_t crc2, std::vector<uint8_t>& image, std::vector<uint8_t>& out,
                       bool imageReady = false) {
  Built b;
  out.clear();
  uint32_t lineBytesSent = 0, lineCount = 0;
  if (!c.channels.empty()) {
    for (size_t k = 0; k < c.channels.size(); ++k) {
      const StreamVirtualChannel& ch = c.channels[k];
      const size_t padded = PaddedLineBytes(ch.lineBytes);
      const size_t at = out.size();
      out.resize(at + padded * static_cast<size_t>(std::max(ch.lines, 0)), 0);
      for (int y = 0; y < ch.lines; ++y)
        for (size_t x = 0; x < ch.lineBytes; ++x)
          out[at + static_cast<size_t>(y) * padded + x] =
              PatternSource::PatternByte(static_cast<uint64_t>(frameCounter) * 8 + k, x, static_cast<size_t>(y));
      lineCount += static_cast<uint32_t>(std::max(ch.lines, 0));
    }
    lineBytesSent = c.channels.empty() ? 0 : static_cast<uint32_t>(PaddedLineBytes(c.channels[0].lineBytes));
    b.sizeY = lineCount;
  } else if (c.source) {
    const size_t srcLine = c.source->LineBytes();
    const int srcWidth = c.source->Width();
    const size_t srcHeight = static_cast<size_t>(std::max(c.source->Height(), 0));
    if (!imageReady || image.size() != srcLine * srcHeight) TakePicture(*c.source, frameCounter, image);
    const Crop crop = CropOf(c, srcLine, srcWidth, srcHeight);
    const size_t x0 = crop.x0, lineBytes = crop.lineBytes, y0 = crop.y0, lines = crop.lines;
    const uint32_t sizeX = crop.sizeX;
    const size_t padded = PaddedLineBytes(lineBytes);
    auto lineAt = [&](size_t y, size_t x) -> uint8_t {  // byte x of padded line y
      if (y >= lines || x >= lineBytes) return 0;
      return image[(y0 + y) * srcLine + x0 + x];
    };
    if (c.testWindows) {
      for (uint32_t k = 0; k < c.windowCount; ++k) {
        const uint32_t length = c.windows[k][0], count = c.windows[k][1], offset = c.windows[k][2],
                       first = c.windows[k][3];
        // Host-written: only what lies inside the frame is sent.
        const uint64_t yEnd = std::min<uint64_t>(uint64_t{first} + count, lines);
        const uint64_t xEnd = std::min<uint64_t>(uint64_t{offset} + length, padded);
        for (uint64_t y = first; y < yEnd; ++y)
          for (uint64_t x = offset; x < xEnd; ++x) out.push_back(lineAt(y, x));
      }
    } else {
      out.resize(padded * lines, 0);
      for (size_t y = 0; y < lines; ++y) memcpy(out.data() + y * padded, image.data() + (y0 + y) * srcLine + x0, lineBytes);
    }
    lineBytesSent = static_cast<uint32_t>(padded);
    lineCount = static_cast<uint32_t>(lines);
    b.sizeX = sizeX;
    b.sizeY = lineCount;
    b.padding = static_cast<uint32_t>(padded - lineBytes);
  }
  const uint32_t byteCount = static_cast<uint32_t>(out.size());
  const size_t at = out.size();
  out.resize(at + BoardStream::kInfoBlockSize, 0);
  FillInfoBlock(out.data() + at, frameCounter, startTime, endTime, crc1, crc2, lineBytesSent, lineCount, byteCount);
  return b;
}

// A frame read out of its source band by band while it is sent: the payload is laid out
// whole at the start (image part sized, information block filled), and each band of
// lines is placed into it just before the transfer that carries it goes out.
class BandedReadOut {
 public:
  // False when the source gives no lines for this frame (its line 0 included): the frame
  // is then read out whole, or not at all.
  bool Begin(const FrameConfig& c, uint32_t frameCounter, std::vector<uint8_t>& band, std::vector<uint8_t>& out,
             Built* built) {
    if (!c.source || !c.channels.empty() || c.testWindows) return false;
    source_ = c.source.get();
    counter_ = frameCounter;
    band_ = &band;
    out_ = &out;
    srcLine_ = source_->LineBytes();
    const int srcHeight = std::max(source_->Height(), 0);
    crop_ = CropOf(c, srcLine_, source_->Width(), static_cast<size_t>(srcHeight));
    padded_ = PaddedLineBytes(crop_.lineBytes);
    if (crop_.lines == 0 || srcLine_ == 0) return false;
    done_ = 0;
    // Line 0 of the frame is asked for first, whatever the window: the source's frame is
    // read out from its top.
    if (!ReadSourceLines(0, 1)) return false;
    sourceLinesRead_ = 1;
    out.resize(padded_ * crop_.lines + BoardStream::kInfoBlockSize);
    built->sizeX = crop_.sizeX;
    built->sizeY = static_cast<uint32_t>(crop_.lines);
    built->padding = static_cast<uint32_t>(padded_ - crop_.lineBytes);
    return true;
  }
  size_t ImageBytes() const { return padded_ * crop_.lines; }
  uint32_t LineBytesSent() const { return static_cast<uint32_t>(padded_); }
  uint32_t LineCount() const { return static_cast<uint32_t>(crop_.lines); }
  // Places every line that the payload's first `end` bytes hold; false when the source
  // failed part-way (the frame is cut short).
  bool ReadOutTo(size_t end) {
    const size_t want = std::min(crop_.lines, (std::min(end, ImageBytes()) + padded_ - 1) / padded_);
    while (done_ < want) {
      const size_t n = want - done_;
      // Source lines before the window's first are read out (and not sent) first.
      const size_t from = crop_.y0 + done_;
      if (sourceLinesRead_ < from && !Skip(from)) return false;
      const size_t fromBand = sourceLinesRead_ - from;  // line `from` may be read already
      if (fromBand == 0 && !ReadSourceLines(from, n)) return false;
      if (fromBand == 1 && n > 1 && !ReadSourceLines(from + 1, n - 1, 1)) return false;
      sourceLinesRead_ = std::max(sourceLinesRead_, from + n);
      uint8_t* dst = out_->data() + done_ * padded_;
      for (size_t y = 0; y < n; ++y) {
        memcpy(dst + y * padded_, band_->data() + y * srcLine_ + crop_.x0, crop_.lineBytes);
        memset(dst + y * padded_ + crop_.lineBytes, 0, padded_ - crop_.lineBytes);
      }
      done_ += n;
    }
    return true;
  }

 private:
  // Reads source lines [first, first + n) into the band from line `at` of it (the lines
  // before `at` stay as they are).
  bool ReadSourceLines(size_t first, size_t n, size_t at = 0) {
    if (band_->size() < (at + n) * srcLine_) band_->resize((at + n) * srcLine_);
    const size_t bytes = n * srcLine_;
    return source_->RenderLines(counter_, static_cast<int>(first), static_cast<int>(n), band_->data() + at * srcLine_,
                                bytes) == bytes;
  }
  // Reads (and drops) the source lines up to `line`, in bands of the window's height.
  bool Skip(size_t line) {
    while (sourceLinesRead_ < line) {
      const size_t n = std::min(line - sourceLinesRead_, std::max<size_t>(crop_.lines, 1));
      if (!ReadSourceLines(sourceLinesRead_, n)) return false;
      sourceLinesRead_ += n;
    }
    return true;
  }

  FrameSource* source_ = nullptr;
  uint32_t counter_ = 0;
  std::vector<uint8_t>* band_ = nullptr;
  std::vector<uint8_t>* out_ = nullptr;
  size_t srcLine_ = 0, padded_ = 0;
  Crop crop_;
  size_t done_ = 0;             // window lines placed in the payload
  size_t sourceLinesRead_ = 0;  // source lines read out so far
};

// Free running: the payload of the last frame is sent again while nothing that shapes
// it changed (only its information block is stamped anew).
bool SamePayload(const FrameConfig& a, const FrameConfig& b) {
  return a.source == b.source && a.width == b.width && a.height == b.height && a.offsetX == b.offsetX &&
         a.offsetY == b.offsetY && a.testWindows == b.testWindows && a.windowCount == b.windowCount &&
         memcmp(a.windows, b.windows, sizeof(a.windows)) == 0 && a.channels.empty() && b.channels.empty() &&
         a.sourceLineBytes == b.sourceLineBytes && a.sourceHeight == b.sourceHeight;
}

}  // namespace

BoardStream::BoardStream(std::shared_ptr<Board> board, std::shared_ptr<FrameSource> source)
    : m_board(std::move(board)), m_state(std::make_shared<State>()) {
  m_state->source = std::move(source);
  std::shared_ptr<State> s = m_state;
  MemoryMap& m = m_board->Memory();
  std::lock_guard<std::recursive_mutex> boardLock(m_board->Lock());

  // Plain read/write registers mirrored into the state.
  struct Plain {
    uint32_t address;
    uint32_t State::*field;
  };
  const Plain plain[] = {
      {kRegSiControl, &State::siControl},   {kRegSiMaxLeader, &State::maxLeader},
      {kRegSiPayloadSize, &State::payloadSize}, {kRegSiPayloadCount, &State::payloadCount},
      {kRegSiFinal1, &State::final1},       {kRegSiFinal2, &State::final2},
      {kRegSiMaxTrailer, &State::maxTrailer}, {kRegAcquisition, &State::acquisition},
      {kRegWidth, &State::width},           {kRegHeight, &State::height},
      {kRegImageFormat, &State::imageFormat}, {kRegWindowCount, &State::windowCount},
      {kRegOffsetX, &State::offsetX},       {kRegOffsetY, &State::offsetY},
      {kRegRight, &State::right},           {kRegBottom, &State::bottom},
      {kRegRoiEnable, &State::roiEnable},   {kRegBufferFrames, &State::bufferFrames},
      {kRegBufferMode, &State::bufferMode}, {kRegTestWindowMode, &State::testWindowMode},
  };
  for (const Plain& p : plain) {
    auto field = p.field;
    m.AddRegister(
        p.address,
        [s, field] {
          std::lock_guard<std::mutex> lock(s->mutex);
          return (*s).*field;
        },
        [s, field](uint32_t v) {
          {
            std::lock_guard<std::mutex> lock(s->mutex);
            (*s).*field = v;
          }
          s->cv.notify_all();
        });
  }
  for (uint32_t k = 0; k < 4; ++k)
    for (uint32_t f = 0; f < 4; ++f)
      m.AddRegister(
          kRegTestWindow0 + 16 * k + 4 * f,
          [s, k, f] {
            std::lock_guard<std::mutex> lock(s->mutex);
            return s->testWindows[k][f];
          },
          [s, k, f](uint32_t v) {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->testWindows[k][f] = v;
          });
  m.AddRegister(kRegSiLeaderSize, [] { return kLeaderSize; }, [](uint32_t) {});
  m.AddRegister(kRegSiTrailerSize, [] { return kTrailerSize; }, [](uint32_t) {});
  m.AddRegister(
      kRegHold, [] { return 0u; },
      [s](uint32_t v) {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (v & 1) s->hold = true;
      });
  m.AddRegister(
      kRegRestart, [] { return 0u; },
      [s](uint32_t) {
        {
          std::lock_guard<std::mutex> lock(s->mutex);
          s->hold = false;
        }
        s->cv.notify_all();
      });
  m.AddRegister(
      kRegRestartSkip, [] { return 0u; },
      [s](uint32_t v) {
        {
          std::lock_guard<std::mutex> lock(s->mutex);
          s->hold = false;
          s->skip = v;
        }
        s->cv.notify_all();
      });
  // Board time: reading the low word latches the high word; writing the low word sets
  // the clock from the high word written before it.
  m.AddRegister(
      kRegTimeLow,
      [s] {
        std::lock_guard<std::mutex> lock(s->mutex);
        const uint64_t now = s->NowLocked();
        s->timeHighLatch = static_cast<uint32_t>(now >> 32);
        return static_cast<uint32_t>(now);
      },
      [s](uint32_t v) {
        std::lock_guard<std::mutex> lock(s->mutex);
        const uint64_t want = static_cast<uint64_t>(s->timeHighWritten) << 32 | v;
        s->timeOffset = static_cast<int64_t>(want) - static_cast<int64_t>(platform::MonotonicMicros() - s->timeBase);
        s->timeHighLatch = s->timeHighWritten;
      });
  m.AddRegister(
      kRegTimeHigh,
      [s] {
        std::lock_guard<std::mutex> lock(s->mutex);
        return s->timeHighLatch;
      },
      [s](uint32_t v) {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->timeHighWritten = v;
      });

  m_board->StreamPipe().SetZeroLengthPackets(false);
  std::thread([this] { ProducerMain(); }).swap(m_thread);
  std::thread([this] { SensorMain(); }).swap(m_sensorThread);
}

BoardStream::~BoardStream() {
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->stop = true;
    m_state->attached = false;
  }
  m_state->cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
  if (m_sensorThread.joinable()) m_sensorThread.join();
}

void BoardStream::SetSource(std::shared_ptr<FrameSource> source) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->source = std::move(source);
  m_state->cv.notify_all();
}

void BoardStream::SetZeroLengthPackets(bool on) { m_board->StreamPipe().SetZeroLengthPackets(on); }

void BoardStream::InjectFault(const StreamFault& fault) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  if (fault.count) m_state->faults.push_back(fault);
}

void BoardStream::SetFreeRunning(bool on) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->freeRunning = on;
  m_state->cv.notify_all();
}

void BoardStream::SetPaced(bool on) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->paced = on;
  m_state->cv.notify_all();
}

void BoardStream::SetSlowReadOut(uint32_t microsPerTransfer) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->readOutPauseMicros = microsPerTransfer;
}

bool BoardStream::Paced() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->paced;
}

void BoardStream::ClearFaults() {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->faults.clear();
}

void BoardStream::SetVirtualChannels(const std::vector<StreamVirtualChannel>& channels) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->channels = channels;
}

uint64_t BoardStream::BoardTime() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->NowLocked();
}

uint64_t BoardStream::FramesSent() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->sent;
}

size_t BoardStream::FramesWaiting() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->waiting.size() + (m_state->sensorBusy ? 1 : 0) + (m_state->onWire ? 1 : 0);
}

uint64_t BoardStream::FramesDropped() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->dropped;
}

uint32_t BoardStream::NextFrameCounter() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->frameCounter;
}

std::vector<uint32_t> BoardStream::FaultedFrames() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->faulted;
}

bool BoardStream::Streaming() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->StreamingLocked();
}

std::vector<uint8_t> BoardStream::BuildPayload(uint32_t frameCounter, uint64_t startTime, uint64_t endTime) {
  FrameConfig c;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    c = Snapshot(*m_state);
  }
  std::vector<uint8_t> image, out;
  BuildPayloadInto(c, frameCounter, startTime, endTime, 0, 0, image, out);
  return out;
}

// The sensor's clock: every frame period that passes delivers a frame, also while the
// board is busy sending (it then waits on the board or is dropped). The picture is taken
// here, at the sensor's pace, so the sending side never waits for it. Paced, a frame is
// delivered only into a board that holds none waiting, when the host has a read queued,
// and its picture is read out by the sending side as the frame goes out.
void BoardStream::SensorMain() {
  State& s = *m_state;
  InPipe& pipe = m_board->StreamPipe();
  uint64_t nextTick = 0;  // monotonic time of the sensor's next frame (0: not running)
  std::unique_lock<std::mutex> lock(s.mutex);
  // Takes frame f's picture outside the lock (rendering can take a while); the frame
  // counts against the board's memory meanwhile.
  // False when the sensor gave no picture (it stopped streaming since it was asked): the
  // board has no frame to send then.
  auto takePicture = [&](CapturedFrame& f) {
    if (f.image.capacity() == 0 && !s.spareImages.empty()) {
      f.image = std::move(s.spareImages.back());
      s.spareImages.pop_back();
    }
    s.sensorBusy = true;
    lock.unlock();
    const bool delivered = TakePicture(*f.source, f.counter, f.image);
    lock.lock();
    s.sensorBusy = false;
    return delivered;
  };
  while (!s.stop) {
    const bool more = s.StreamingLocked() && !s.freeRunning && s.source->HasFrame();
    if (!more) {
      nextTick = 0;
      s.cv.wait_for(lock, std::chrono::milliseconds(5));
      continue;
    }
    const uint64_t period = std::max<uint64_t>(s.source->FramePeriodMicros(), kMinPeriodMicros);
    const uint64_t now = platform::MonotonicMicros();
    if (nextTick == 0) nextTick = now;
    if (nextTick > now) {
      s.cv.wait_for(lock, std::chrono::microseconds(nextTick - now));
      continue;
    }
    if (s.paced && (!s.waiting.empty() || pipe.QueuedReads() == 0)) {
      // The host is not ready for another frame: it is made when it is (neither the
      // board's queue nor the host's reads tell the sensor, so it looks again shortly).
      s.cv.wait_for(lock, std::chrono::microseconds(kPacedPollMicros));
      continue;
    }
    // Paced, the frame is made now and the next one a period later: a slow host is owed
    // no frames.
    const uint64_t due = s.paced ? now : nextTick;
    nextTick = due + period;
    // The frame's counter and block id are used up whether it is sent or not.
    const uint32_t counter = s.frameCounter++;
    const uint64_t blockId = s.blockId++;
    const size_t backlog = s.BacklogLimitLocked();
    if (!s.paced && now - due >= period * std::max<size_t>(backlog, 2)) {
      // The simulation itself fell behind the sensor's clock (a loaded machine): the
      // frames it owes are delivered with their own times while they could still be
      // waiting on a board; older ones are dropped and counted, so the clock and the
      // board's time stay together.
      ++s.dropped;
      continue;
    }
    if (s.DropOnDeliveryLocked(counter)) continue;
    if (!s.paced && s.waiting.size() + (s.onWire ? 1 : 0) >= backlog) {
      ++s.dropped;
      continue;
    }
    CapturedFrame f;
    f.counter = counter;
    f.blockId = blockId;
    f.start = s.BoardTimeAt(due);
    f.source = s.source;
    if (s.paced) {
      // Read out while it is sent: the host sees the frame's leader and its first lines
      // as soon as they are made, however slow the rest of the picture is to make.
      f.readOutOnSend = true;
    } else if (!takePicture(f) || s.StoppedLocked() || !s.source) {
      ++s.dropped;
      s.RecycleLocked(f.image);
      continue;
    }
    s.waiting.push_back(std::move(f));
    s.cv.notify_all();
  }
}

void BoardStream::ProducerMain() {
  State& s = *m_state;
  InPipe& pipe = m_board->StreamPipe();
  std::vector<uint8_t> image, payload, block;
  bool cached = false;
  FrameConfig cachedConfig;
  Built cachedBuilt;

  // A transfer waiting for the host's reads is given up when streaming stops or the
  // board leaves the bus.
  const std::function<bool()> poll = [&] {
    {
      std::lock_guard<std::mutex> guard(s.mutex);
      if (s.StoppedLocked()) return true;
    }
    return m_board->Unplugged();
  };
  auto send = [&](const uint8_t* data, size_t length) {
    return pipe.Send(data, length, true, poll, kPollMicros) == InPipe::SendResult::kSent;
  };

  std::unique_lock<std::mutex> lock(s.mutex);
  while (!s.stop) {
    if (!s.StreamingLocked()) {
      if (s.StoppedLocked() || !s.source) s.DiscardWaitingLocked();
      s.cv.wait_for(lock, std::chrono::milliseconds(20));
      continue;
    }
    if (s.freeRunning && s.waiting.empty() && !s.sensorBusy && s.source->HasFrame()) {
      // Free running: a frame is made when the last one is off the wire and none waits;
      // its picture is taken when it is built.
      CapturedFrame f;
      f.counter = s.frameCounter++;
      f.blockId = s.blockId++;
      f.start = s.NowLocked();
      if (s.DropOnDeliveryLocked(f.counter)) continue;
      s.waiting.push_back(std::move(f));
    }
    if (s.waiting.empty()) {
      s.cv.wait_for(lock, std::chrono::milliseconds(s.source->HasFrame() ? 2 : 5));
      continue;
    }
    CapturedFrame frame = std::move(s.waiting.front());
    s.waiting.pop_front();
    const uint32_t counter = frame.counter;
    const uint64_t blockId = frame.blockId;
    const uint64_t period = std::max<uint64_t>(s.source->FramePeriodMicros(), kMinPeriodMicros);
    // A pipe failure fails reads the host has queued; while none are queued the frame
    // is held back, so that consecutive failures stay consecutive.
    const bool pipeFault = std::any_of(s.faults.begin(), s.faults.end(), [](const StreamFault& f) {
      return f.kind == StreamFaultKind::kGeneralFailure || f.kind == StreamFaultKind::kHaltedPipe;
    });
    if (pipeFault && pipe.QueuedReads() == 0) {
      ++s.dropped;
      s.RecycleLocked(frame.image);
      if (s.freeRunning) s.cv.wait_for(lock, std::chrono::milliseconds(1));  // no spinning through counters
      continue;
    }
    const FrameConfig config = Snapshot(s);
    StreamFault corrupt, badId, oversized, crc, general, halted, disconnect;
    const bool fCorrupt = s.TakeFault(StreamFaultKind::kCorruptLeader, &corrupt);
    const bool fBadId = s.TakeFault(StreamFaultKind::kBadTrailerId, &badId);
    const bool fOversized = s.TakeFault(StreamFaultKind::kOversizedBlock, &oversized);
    const bool fCrc = s.TakeFault(StreamFaultKind::kCrcErrors, &crc);
    const bool fGeneral = s.TakeFault(StreamFaultKind::kGeneralFailure, &general);
    const bool fHalted = s.TakeFault(StreamFaultKind::kHaltedPipe, &halted);
    const bool fDisconnect = s.TakeFault(StreamFaultKind::kDisconnectMidFrame, &disconnect);
    StreamFault infoCount;
    const bool fMagic = s.TakeFault(StreamFaultKind::kInfoBadMagic, nullptr);
    const bool fRepeat = s.TakeFault(StreamFaultKind::kInfoRepeatCounter, nullptr);
    const bool fCount = s.TakeFault(StreamFaultKind::kInfoByteCount, &infoCount);
    const bool fInfo = fMagic || fRepeat || fCount;
    if (fCorrupt || fBadId || fOversized || fCrc || fGeneral || fHalted || fDisconnect || fInfo)
      s.faulted.push_back(counter);
    const uint64_t start = frame.start;
    const uint64_t end = start + period * 9 / 10;
    const bool freeRunning = s.freeRunning;
    const uint32_t readOutPause = s.readOutPauseMicros;
    s.onWire = true;
    lock.unlock();

    bool sent = !m_board->Unplugged();
    if (sent && (fGeneral || fHalted)) {
      // The host's queued reads fail; this frame is lost with them.
      pipe.Fail(fHalted ? ReadStatus::kHalted : ReadStatus::kGeneralFailure);
      sent = false;
    }

    if (sent) {
      Built b;
      // The chunks the payload goes out in (fixed once the payload's size is known).
      size_t chunk = config.payloadSize;
      // A slow read-out (SetSlowReadOut): each transfer's worth of the picture takes
      // that much longer to make.
      auto slowReadOut = [&](size_t transfers) {
        if (readOutPause && transfers)
          std::this_thread::sleep_for(std::chrono::microseconds(uint64_t{readOutPause} * transfers));
      };
      auto transfersOf = [&](size_t bytes) { return chunk ? (bytes + chunk - 1) / chunk : size_t{1}; };
      BandedReadOut bands;
      bool banded = false;
      if (freeRunning && cached && SamePayload(config, cachedConfig) && payload.size() >= kInfoBlockSize) {
        b = cachedBuilt;
        StampInfoBlock(payload.data() + payload.size() - kInfoBlockSize, counter, start, end, fCrc ? crc.crc1 : 0,
                       fCrc ? crc.crc2 : 0);
      } else if (frame.readOutOnSend && frame.source == config.source &&
                 bands.Begin(config, counter, image, payload, &b)) {
        // Read out while it is sent: the image part is placed band by band below.
        banded = true;
        cached = false;
        FillInfoBlock(payload.data() + bands.ImageBytes(), counter, start, end, fCrc ? crc.crc1 : 0,
                      fCrc ? crc.crc2 : 0, bands.LineBytesSent(), bands.LineCount(),
                      static_cast<uint32_t>(bands.ImageBytes()));
      } else {
        // The picture taken when the sensor delivered the frame, if it came from this
        // source; one to be read out now is taken whole (a source that gives no lines),
        // and a sensor that gives none has no frame to send.
        bool ready = frame.source && frame.source == config.source;
        if (ready && frame.readOutOnSend) ready = TakePicture(*frame.source, counter, frame.image);
        if (frame.readOutOnSend && !ready) {
          sent = false;
        } else {
          if (ready) std::swap(image, frame.image);
          b = BuildPayloadInto(config, counter, start, end, fCrc ? crc.crc1 : 0, fCrc ? crc.crc2 : 0, image, payload,
                               ready);
          slowReadOut(transfersOf(payload.size()));
          cached = freeRunning;
          cachedConfig = config;
          cachedBuilt = b;
        }
      }
      if (!chunk) chunk = payload.size();
      if (sent) {
        NoteMipiFrame(*m_board, payload.size(), period, fCrc ? crc.crc1 + crc.crc2 : 0);
        if (fInfo && payload.size() >= kInfoBlockSize) {
          uint8_t* info = payload.data() + payload.size() - kInfoBlockSize;
          if (fMagic) PutLe32(info, 0x12345678);
          if (fRepeat) PutLe32(info + 32, counter - 1);
          if (fCount) PutLe32(info + 48, platform::GetLe32(info + 48) + infoCount.extraBytes);
          cached = false;  // the next frame is built afresh
        }

        uint8_t leader[kLeaderSize] = {};
        PutLe32(leader + 0, kLeaderMagic);
        PutLe16(leader + 4, fCorrupt ? 0x5A5A : 0);
        PutLe16(leader + 6, static_cast<uint16_t>(kLeaderSize));
        PutLe64(leader + 8, blockId);
        PutLe16(leader + 18, 1);
        PutLe64(leader + 20, start);
        PutLe32(leader + 32, b.sizeX);
        PutLe32(leader + 36, b.sizeY);
        PutLe32(leader + 40, config.offsetX);
        PutLe32(leader + 44, config.offsetY);
        PutLe16(leader + 48, static_cast<uint16_t>(b.padding));
        sent = send(leader, sizeof(leader));

        // Each transfer goes only into reads the host has queued, straight from the
        // payload; the board waits for them as long as streaming runs. Read out while
        // sent, a transfer's lines are made just before it goes out; a sensor that fails
        // part-way cuts the frame short.
        const size_t limit = fDisconnect ? payload.size() / 2 : payload.size();
        for (size_t at = 0; sent && at < limit; at += chunk) {
          const size_t n = std::min(chunk, limit - at);
          if (banded) {
            slowReadOut(1);
            if (!bands.ReadOutTo(at + n)) {
              sent = false;
              break;
            }
          }
          sent = send(payload.data() + at, n);
        }
        if (fDisconnect) {
          if (sent) m_board->Unplug();
          sent = false;
        } else if (sent) {
          if (fOversized) {
            block.assign(oversized.extraBytes, 0xEE);
            sent = send(block.data(), block.size());
          }
          uint8_t trailer[kTrailerSize] = {};
          PutLe32(trailer + 0, kTrailerMagic);
          PutLe16(trailer + 6, static_cast<uint16_t>(kTrailerSize));
          PutLe64(trailer + 8, fBadId ? blockId + 1000 : blockId);
          PutLe64(trailer + 20, payload.size());
          PutLe32(trailer + 28, b.sizeY);
          if (sent) sent = send(trailer, sizeof(trailer));
        }
      }
    }
    lock.lock();
    s.RecycleLocked(frame.image);
    s.onWire = false;
    if (sent)
      ++s.sent;
    else
      ++s.dropped;
  }
}

}  // namespace sim
