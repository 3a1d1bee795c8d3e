#include "app/record/mp4_recorder.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <future>
#include <system_error>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}
#include "app/record/bgr_to_i420.h"
#include "app/record/encoder_params.h"
#include "platform/clock.h"

namespace fs = std::filesystem;

namespace {

// H.264 levels (Table A-1): level, macroblocks a second, macroblocks a frame.
struct LevelLimit {
  int level;
  int64_t mbPerSecond;
  int64_t mbPerFrame;
};
constexpr LevelLimit kLevels[] = {
    {10, 1485, 99},        {11, 3000, 396},       {12, 6000, 396},        {13, 11880, 396},
    {20, 11880, 396},      {21, 19800, 792},      {22, 20250, 1620},      {30, 40500, 1620},
    {31, 108000, 3600},    {32, 216000, 5120},    {40, 245760, 8192},     {41, 245760, 8192},
    {42, 522240, 8704},    {50, 589824, 22080},   {51, 983040, 36864},    {52, 2073600, 36864},
    {60, 4177920, 139264}, {61, 8355840, 139264}, {62, 16711680, 139264},
};

int64_t MonotonicClock() { return static_cast<int64_t>(platform::MonotonicMicros()); }

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// x264 asks the kernel for huge pages for its picture buffers, which it fills in over the
// first frames. The first touches of them (the kernel clearing 2 MB at a time, and
// compacting memory first when it is short of free 2 MB runs) held the encoder for one to
// three seconds at the start of a full-size recording, against a queue of a fifth of a
// second, and the frames meanwhile were dropped. In small pages the same buffers cost a
// few milliseconds a frame over the first frames. The choice is the process's: while any
// recording's encoder exists (prepared or open), memory touched anew comes in small pages
// (so it does in a program started meanwhile, which inherits the setting); the first
// encoder made turns this on, the last to go puts back what was set before.
class SmallPagesWhileRecording {
 public:
  SmallPagesWhileRecording() {
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_nHolders++ == 0) {
      // -1: the kernel has no such setting; 1: already set by someone else.
      s_nBefore = prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0);
      if (s_nBefore == 0) prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    }
  }
  ~SmallPagesWhileRecording() {
    std::lock_guard<std::mutex> lock(s_Lock);
    if (--s_nHolders == 0 && s_nBefore == 0) prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
  }
  SmallPagesWhileRecording(const SmallPagesWhileRecording&) = delete;
  SmallPagesWhileRecording& operator=(const SmallPagesWhileRecording&) = delete;

 private:
  static inline std::mutex s_Lock;
  static inline int s_nHolders = 0;
  static inline int s_nBefore = -1;
};

}  // namespace

bool RecorderEncoderParams(x264_param_t* p, int width, int height, int fps, int crf) {
  x264_param_default(p);
  if (x264_param_default_preset(p, "ultrafast", "film") < 0) return false;
  p->i_log_level = X264_LOG_ERROR;
  p->i_width = width;
  p->i_height = height;
  p->i_csp = X264_CSP_I420;
  p->b_annexb = 1;
  p->b_repeat_headers = 0;  // the sequence and picture parameter sets go into the track header
  p->b_cabac = 0;
  // Two threads on the slices of each frame rather than on two frames at once: the same
  // speed on two cores, and each frame comes back from its own call instead of the next
  // one's, so it reaches the file a frame sooner. No frames held back for the lookahead
  // either, which decides nothing at this preset (no B-frames, no scene cuts, no macroblock
  // tree).
  p->i_threads = 2;
  p->b_sliced_threads = 1;
  p->i_sync_lookahead = 0;
  // x264 holds each frame back until the next one comes when it reads the frames' rate from
  // their time stamps; the recorder writes its own times, so the rate is the nominal one and
  // nothing waits inside the encoder.
  p->b_vfr_input = 0;
  p->i_fps_num = static_cast<uint32_t>(fps);
  p->i_fps_den = 1;
  p->i_timebase_num = 1;
  p->i_timebase_den = static_cast<uint32_t>(fps);
  p->i_keyint_max = 2 * fps;  // the recorder forces key frames sooner, by time (kKeyFrameUs)
  p->rc.b_mb_tree = 0;
  p->rc.i_rc_method = X264_RC_CRF;
  p->rc.f_rf_constant = static_cast<float>(crf);
  p->rc.f_rf_constant_max = 51.0f;
  p->i_level_idc = CMp4Recorder::H264Level(width, height, fps);
  p->vui.i_colmatrix = 6;  // BT.601, as the conversion uses
  // The profile call's answer counts: a stream it refuses is not baseline.
  return x264_param_apply_profile(p, "baseline") >= 0;
}

struct CMp4Recorder::Encoder {
  // First, so that it lasts until x264 is closed and its buffers are freed.
  SmallPagesWhileRecording smallPages;
  x264_param_t param{};
  x264_t* x264 = nullptr;
  x264_picture_t picIn{}, picOut{};  // picIn's planes point into the queue slot being encoded
  AVFormatContext* format = nullptr;
  AVStream* stream = nullptr;
  AVPacket* packet = nullptr;
  bool headerWritten = false;
  int width = 0, height = 0;  // encoded size (even)
  int srcStride = 0;          // bytes a row of the handed frames
  int64_t nextPts = 0;        // x264's time stamp of the next frame it takes
  int64_t firstPts = 0;       // the recording's first frame's (those before warmed x264 up)
  std::vector<uint8_t> headers;  // the sequence and picture parameter sets, for the track
  int64_t firstUs = -1;       // the recording's time zero: the opening, or the first frame's arrival
  int64_t lastTicks = -1;     // start of the last frame taken, ticks after time zero
  // The starts of the last frames handed to x264, by time stamp: a frame's sample lasts
  // until the next frame's start, which is known once that frame was taken.
  static constexpr int kStarts = 16;
  int64_t starts[kStarts] = {};
  // The sample held back until the next one's start tells its duration. Its buffer is
  // reserved at the open and grows only for a sample larger than any before.
  std::vector<uint8_t> held;
  int64_t heldTicks = -1;
  bool heldKey = false;
  int64_t keptTicks = 0;      // the file holds every sample before this for certain
  int64_t keptBytes = 0;      // and its bytes up to here: the end of the last whole fragment
  int64_t lastKeyTicks = -1;  // start of the last frame x264 was told to make a key frame
  int framesSinceKey = 0;     // frames handed to x264 since then
  int keyFrames = 60;         // a key frame at least every this many frames (2 x fps)
  int64_t frameTicks = 0;     // one frame at the nominal rate
  int64_t lastDurTicks = 0;   // duration of the last sample written
  int64_t pendingStart = -1;  // the start of a frame the encoder refused, for the next one
  // The last gaps between frames taken, ticks: the longest tells how far off the next
  // frame may be when none waits in the queue.
  static constexpr int kGaps = 8;
  int64_t gaps[kGaps] = {};
  int gapAt = 0;
  int gapCount = 0;  // gaps measured so far (the first kGaps fill the ring)

  ~Encoder() {
    if (x264) x264_encoder_close(x264);
    av_packet_free(&packet);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
};

CMp4Recorder::CMp4Recorder() : m_pClock(MonotonicClock) {}

CMp4Recorder::~CMp4Recorder() {
  CloseRecording();
  DropPrepared();
  ReapRetired(true);
}

std::string CMp4Recorder::VideoFileName(const std::tm& t, int n) {
  char name[64];
  if (n > 1)
    snprintf(name, sizeof(name), "%04d%02d%02d-%02d%02d%02d-%d.mp4", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec, n);
  else
    snprintf(name, sizeof(name), "%04d%02d%02d-%02d%02d%02d.mp4", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec);
  return name;
}

int CMp4Recorder::H264Level(int width, int height, int fps) {
  const int64_t mbW = (std::max(width, 1) + 15) / 16, mbH = (std::max(height, 1) + 15) / 16;
  const int64_t mbs = mbW * mbH;
  for (const LevelLimit& l : kLevels) {
    // The frame size limit holds for either side too: no side above sqrt(8 * MaxFS).
    if (mbs <= l.mbPerFrame && mbW * mbW <= 8 * l.mbPerFrame && mbH * mbH <= 8 * l.mbPerFrame &&
        mbs * std::max(fps, 1) <= l.mbPerSecond)
      return l.level;
  }
  return kLevels[std::size(kLevels) - 1].level;
}

void CMp4Recorder::SetClock(ClockFn clock) {
  if (!m_bRecording) m_pClock = clock ? clock : MonotonicClock;
}

fs::path CMp4Recorder::FileName() const {
  std::lock_guard<std::mutex> lock(m_InfoLock);
  return m_FileName;
}

RecorderStats CMp4Recorder::Stats() const {
  std::lock_guard<std::mutex> lock(m_InfoLock);
  return m_Stats;
}

std::string CMp4Recorder::LastError() const {
  std::lock_guard<std::mutex> lock(m_InfoLock);
  return m_strError;
}

void CMp4Recorder::Fail(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_InfoLock);
  if (m_strError.empty()) m_strError = text;  // the first failure is the cause
}

void CMp4Recorder::HoldEncoder(bool hold) {
  {
    std::lock_guard<std::mutex> lock(m_QueueLock);
    m_bHold = hold;
  }
  m_QueueChanged.notify_all();
}

bool CMp4Recorder::WaitForFreeSlot(int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_QueueLock);
  return m_QueueChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return !m_bRecording || !m_Free.empty(); });
}

bool CMp4Recorder::WaitForEncoded(int64_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_QueueLock);
  return m_QueueChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    if (!m_bRecording) return true;
    const int64_t encoded = Stats().encoded;
    // The newest frame waits for the next one: it counts once nothing else is left to do.
    return encoded >= count || (m_bWaiting && m_Ready.size() == 1 && encoded + 1 >= count);
  });
}

void CMp4Recorder::ReleaseEncoder() {
  m_pEnc.reset();
  m_Slots.clear();
  m_Slots.shrink_to_fit();
  m_Ready.clear();
  m_Free.clear();
}

namespace {

// Why settings cannot be recorded; empty when they can.
std::string SettingsError(int w, int h, int fps, int crf) {
  // 4:2:0 needs even sides: an odd last column or row is left out.
  const int ew = w & ~1, eh = h & ~1;
  if (w < 2 || h < 2 || w > 16384 || h > 16384 || ew < 2 || eh < 2)
    return "frame size " + std::to_string(w) + " x " + std::to_string(h) + " cannot be recorded";
  if (fps < CMp4Recorder::kMinFps || fps > CMp4Recorder::kMaxFps)
    return "frame rate " + std::to_string(fps) + " is outside " + std::to_string(CMp4Recorder::kMinFps) + ".." +
           std::to_string(CMp4Recorder::kMaxFps);
  if (crf < CMp4Recorder::kMinCrf || crf > CMp4Recorder::kMaxCrf)
    return "rate factor " + std::to_string(crf) + " is outside " + std::to_string(CMp4Recorder::kMinCrf) + ".." +
           std::to_string(CMp4Recorder::kMaxCrf);
  return {};
}

size_t SlotBytes(int w, int h) { return static_cast<size_t>(w & ~1) * (h & ~1) * 3 / 2; }

}  // namespace

struct CMp4Recorder::Prepared {
  int width = 0, height = 0, fps = 0, crf = 0;
  std::unique_ptr<Encoder> enc;
  std::vector<std::unique_ptr<uint8_t[]>> slots;
  std::atomic<bool> cancel{false};
  bool done = false;  // the set-up ended (the recorder's m_PrepLock)
  bool ok = false;    // and worked; written by its thread before `done`
  std::thread thread;
  bool Fits(int w, int h, int f, int c) const { return width == w && height == h && fps == f && crf == c; }
  ~Prepared() {
    cancel = true;  // a set-up still running ends at its next step
    if (thread.joinable()) thread.join();
  }
};

std::unique_ptr<CMp4Recorder::Encoder> CMp4Recorder::MakeEncoder(int w, int h, int fps, int crf) {
  auto enc = std::make_unique<Encoder>();
  enc->width = w & ~1;
  enc->height = h & ~1;
  enc->srcStride = w * 3;
  enc->keyFrames = 2 * fps;
  enc->frameTicks = std::max<int64_t>(kTimeScale / fps, 1);
  if (!RecorderEncoderParams(&enc->param, enc->width, enc->height, fps, crf)) return nullptr;
  return enc;
}

void CMp4Recorder::Retire(std::unique_ptr<Prepared> p) {
  if (!p) return;
  p->cancel = true;
  m_Retired.push_back(std::move(p));
}

void CMp4Recorder::ReapRetired(bool all) {
  std::vector<std::unique_ptr<Prepared>> ended;
  {
    std::lock_guard<std::mutex> lock(m_PrepLock);
    for (auto& p : m_Retired)
      if (all || p->done) ended.push_back(std::move(p));
    m_Retired.erase(std::remove(m_Retired.begin(), m_Retired.end(), nullptr), m_Retired.end());
  }
  ended.clear();  // joined outside the lock
}

void CMp4Recorder::Prepare(int width, int height, int fps, int crf) {
  const bool valid = SettingsError(width, height, fps, crf).empty();
  ReapRetired(false);
  {
    std::lock_guard<std::mutex> lock(m_PrepLock);
    if (valid && m_pPrepared && m_pPrepared->Fits(width, height, fps, crf)) return;
    Retire(std::move(m_pPrepared));
  }
  m_PrepChanged.notify_all();
  if (!valid) return;
  auto p = std::make_unique<Prepared>();
  p->width = width, p->height = height, p->fps = fps, p->crf = crf;
  p->enc = MakeEncoder(width, height, fps, crf);
  if (!p->enc) return;  // the open reports it
  Prepared* raw = p.get();
  std::lock_guard<std::mutex> lock(m_PrepLock);
  if (m_pPrepared) return;  // prepared by another call meanwhile
  raw->thread = std::thread([this, raw] {
    pthread_setname_np(pthread_self(), "ostrevo-prepare");
    std::string error;
    raw->ok = SetUpEncoder(*raw->enc, &raw->slots, SlotBytes(raw->width, raw->height), raw->cancel, &error);
    {
      std::lock_guard<std::mutex> done(m_PrepLock);
      raw->done = true;
    }
    m_PrepChanged.notify_all();
  });
  m_pPrepared = std::move(p);
}

void CMp4Recorder::DropPrepared() {
  {
    std::lock_guard<std::mutex> lock(m_PrepLock);
    Retire(std::move(m_pPrepared));
  }
  m_PrepChanged.notify_all();
  ReapRetired(false);
}

bool CMp4Recorder::WaitPrepared(int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_PrepLock);
  m_PrepChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return !m_pPrepared || m_pPrepared->done; });
  return m_pPrepared && m_pPrepared->done && m_pPrepared->ok;
}

std::unique_ptr<CMp4Recorder::Prepared> CMp4Recorder::TakePrepared(int width, int height, int fps, int crf) {
  std::unique_ptr<Prepared> p;
  {
    std::lock_guard<std::mutex> lock(m_PrepLock);
    p = std::move(m_pPrepared);
    // One for other settings (an edit made since) is dropped, its set-up cut short.
    if (p && !p->Fits(width, height, fps, crf)) Retire(std::move(p));
  }
  m_PrepChanged.notify_all();
  ReapRetired(false);
  if (!p) return nullptr;
  // A set-up still running is waited for: the open would do the same work.
  if (p->thread.joinable()) p->thread.join();
  return p;
}

bool CMp4Recorder::OpenRecording() {
  if (m_bRecording) {
    std::lock_guard<std::mutex> lock(m_InfoLock);
    m_strError = "a recording is already open";
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_InfoLock);
    m_Stats = {};
    m_strError.clear();
    m_FileName.clear();
  }
  const int w = m_nWidth, h = m_nHeight, fps = m_nFps, crf = m_nCrf;
  const std::string bad = SettingsError(w, h, fps, crf);
  if (!bad.empty()) {
    Fail(bad);
    return false;
  }
  std::error_code ec;
  if (m_Folder.empty() || !fs::is_directory(m_Folder, ec)) {
    Fail("folder " + m_Folder.string() + " does not exist");
    return false;
  }
  std::unique_ptr<Prepared> prepared = TakePrepared(w, h, fps, crf);
  std::unique_ptr<Encoder> enc;
  const bool ready = prepared && prepared->ok;
  if (ready) {
    enc = std::move(prepared->enc);
    m_Slots = std::move(prepared->slots);
  } else {
    enc = MakeEncoder(w, h, fps, crf);
    m_Slots.clear();
  }
  prepared.reset();
  if (!enc) {
    Fail("the encoder refused the baseline profile");
    return false;
  }

  // A name of its own: a second recording within the same second gets "-2", "-3", ….
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  fs::path file;
  for (int n = 1; n < 1000 && file.empty(); ++n) {
    const fs::path candidate = m_Folder / VideoFileName(local, n);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      file = candidate;
    } else if (errno != EEXIST) {
      Fail("cannot create " + candidate.string() + ": " + std::strerror(errno));
      m_Slots.clear();
      return false;
    }
  }
  if (file.empty()) {
    Fail("no free file name in " + m_Folder.string());
    m_Slots.clear();
    return false;
  }

  m_nSlotBytes = SlotBytes(w, h);
  m_Ready.clear();
  m_Ready.reserve(kQueueSlots);
  m_Free.clear();
  for (int i = 0; i < kQueueSlots; ++i) m_Free.push_back(i);
  m_bStop = false;
  m_bHold = false;
  m_bWaiting = false;

  m_pEnc = std::move(enc);
  m_nOpenWidth = w;
  m_nOpenHeight = h;
  m_nOpenFps = fps;
  m_nEndUs = 0;
  m_bEndGiven = false;
  {
    std::lock_guard<std::mutex> lock(m_InfoLock);
    m_FileName = file;
    m_Stats.prepared = ready;
  }
  // The encoder thread sets up x264 (unless it was prepared) and the file itself and says
  // whether that worked. It and x264's threads run at the priority of the thread that set
  // them up (the display thread or the one that prepared them, which run at the same):
  // what is saved is not starved before what is shown.
  std::promise<bool> started;
  std::future<bool> result = started.get_future();
  m_Thread = std::thread([this, file, ready, started = std::move(started)]() mutable {
    pthread_setname_np(pthread_self(), "ostrevo-record");
    bool ok = ready;
    if (!ok) {
      const std::atomic<bool> never{false};
      std::string error;
      ok = SetUpEncoder(*m_pEnc, &m_Slots, m_nSlotBytes, never, &error);
      if (!ok) Fail(error);
    }
    ok = ok && SetUpFile(file);
    started.set_value(ok);
    if (ok) EncoderThread();
  });
  if (!result.get()) {
    m_Thread.join();
    ReleaseEncoder();
    fs::remove(file, ec);
    return false;
  }
  // Open from now: the recording's time zero when it counts from its opening.
  const int64_t opened = Now();
  if (m_bTimeFromOpen) m_pEnc->firstUs = opened;  // before any frame can reach the encoder
  {
    std::lock_guard<std::mutex> lock(m_InfoLock);
    m_Stats.openedUs = opened;
  }
  m_bRecording = true;
  return true;
}

bool CMp4Recorder::SetUpEncoder(Encoder& e, std::vector<std::unique_ptr<uint8_t[]>>* slots, size_t slotBytes,
                                const std::atomic<bool>& cancel, std::string* error) {
  // The queue's slots, allocated once for the whole recording. A slot holds one I420 frame
  // of the even size. Their pages are touched here, so that the display thread's first
  // hand-overs do not wait for the kernel to map them.
  try {
    slots->clear();
    for (int i = 0; i < kQueueSlots; ++i) {
      slots->push_back(std::unique_ptr<uint8_t[]>(new uint8_t[slotBytes]));
      memset(slots->back().get(), 0, slotBytes);
    }
    // Room for a key frame of a detailed picture at a low rate factor; a larger one grows it.
    e.held.reserve(slotBytes / 2);
  } catch (const std::bad_alloc&) {
    slots->clear();
    *error = "no memory for the frame queue";
    return false;
  }
  if (cancel) return false;
  // The input picture reads the queue's slots (x264 copies each picture it takes).
  x264_picture_init(&e.picIn);
  e.picIn.img.i_csp = X264_CSP_I420;
  e.picIn.img.i_plane = 3;
  e.picIn.img.i_stride[0] = e.width;
  e.picIn.img.i_stride[1] = e.picIn.img.i_stride[2] = e.width / 2;
  x264_picture_init(&e.picOut);
  e.x264 = x264_encoder_open(&e.param);
  if (!e.x264) {
    *error = "the encoder could not be opened";
    return false;
  }
  // The track header carries the sequence and picture parameter sets.
  x264_nal_t* nals = nullptr;
  int nalCount = 0;
  if (x264_encoder_headers(e.x264, &nals, &nalCount) < 0) {
    *error = "the encoder gave no stream headers";
    return false;
  }
  e.headers.clear();
  for (int i = 0; i < nalCount; ++i)
    if (nals[i].i_type == NAL_SPS || nals[i].i_type == NAL_PPS)
      e.headers.insert(e.headers.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
  return WarmUp(e, (*slots)[0].get(), slotBytes, cancel);
}

bool CMp4Recorder::SetUpFile(const fs::path& file) {
  Encoder& e = *m_pEnc;
  const std::vector<uint8_t>& headers = e.headers;
  if (avformat_alloc_output_context2(&e.format, nullptr, "mp4", file.c_str()) < 0 || !e.format) {
    Fail("the MP4 writer could not be set up");
    return false;
  }
  e.stream = avformat_new_stream(e.format, nullptr);
  e.packet = av_packet_alloc();
  if (!e.stream || !e.packet) {
    Fail("the MP4 writer could not be set up");
    return false;
  }
  AVCodecParameters* par = e.stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_H264;
  par->width = e.width;
  par->height = e.height;
  par->format = AV_PIX_FMT_YUV420P;
  par->extradata = static_cast<uint8_t*>(av_mallocz(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) {
    Fail("no memory for the track header");
    return false;
  }
  memcpy(par->extradata, headers.data(), headers.size());
  par->extradata_size = static_cast<int>(headers.size());
  e.stream->time_base = AVRational{1, kTimeScale};
  e.stream->avg_frame_rate = AVRational{m_nOpenFps, 1};
  int r = avio_open(&e.format->pb, file.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) {
    Fail("cannot open " + file.string() + ": " + AvError(r));
    return false;
  }
  // Fragments after an empty header, each ended by the recorder (a sample each): every
  // whole fragment plays when the file is cut short.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "frag_custom+empty_moov+default_base_moof", 0);
  r = avformat_write_header(e.format, &options);
  av_dict_free(&options);
  if (r < 0) {
    Fail("cannot write " + file.string() + ": " + AvError(r));
    return false;
  }
  e.headerWritten = true;
  // The header on disk at once: a file cut short before its first fragment still says
  // what it is, and the bytes it keeps for certain start after it.
  avio_flush(e.format->pb);
  if (e.format->pb->error < 0) {
    Fail("cannot write " + file.string() + ": " + AvError(e.format->pb->error));
    return false;
  }
  e.keptBytes = avio_tell(e.format->pb);
  return true;
}

bool CMp4Recorder::WarmUp(Encoder& e, uint8_t* y, size_t bytes, const std::atomic<bool>& cancel) {
  // x264 builds much of its working state over its first frames: the first three full-size
  // frames took ten times a later frame's time (half a second each on a busy machine), and
  // the frames behind them waited, which is what a kill would lose and what spaced the
  // first samples over a second apart. Encoded here, before the recording counts as open,
  // on a picture of our own; what they give is thrown away and the first frame of the
  // recording is an IDR frame, which refers to nothing before it.
  const size_t lumaBytes = static_cast<size_t>(e.width) * e.height;
  memset(y, 128, bytes);
  e.picIn.img.plane[0] = y;
  e.picIn.img.plane[1] = y + lumaBytes;
  e.picIn.img.plane[2] = y + lumaBytes + lumaBytes / 4;
  for (int k = 0; k < kWarmUpFrames; ++k) {
    if (cancel) return false;
    for (size_t i = 0; i < lumaBytes; i += 4093) y[i] = static_cast<uint8_t>(i * 31 + k * 16);
    e.picIn.i_pts = e.nextPts++;
    e.picIn.i_type = k == 0 ? X264_TYPE_IDR : X264_TYPE_AUTO;
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_encoder_encode(e.x264, &nals, &count, &e.picIn, &e.picOut);
  }
  e.firstPts = e.nextPts;
  return true;
}

bool CMp4Recorder::Behind() const {
  std::lock_guard<std::mutex> lock(m_QueueLock);
  // The newest frame waits in the queue for the next one's time: behind are frames beyond it.
  return m_bRecording.load() && (m_Free.empty() || static_cast<int>(m_Ready.size()) > kBehindFrames);
}

bool CMp4Recorder::EncodeFrame(const uint8_t* frame, int width, int height, int64_t arrivalUs, RowOrder order) {
  if (!m_bRecording || !frame) return false;
  if (width != m_nOpenWidth || height != m_nOpenHeight) {
    std::lock_guard<std::mutex> lock(m_InfoLock);
    ++m_Stats.refused;
    return false;
  }
  if (arrivalUs < 0) arrivalUs = Now();
  int slot = -1;
  {
    std::lock_guard<std::mutex> lock(m_QueueLock);
    if (!m_Free.empty()) {
      slot = m_Free.back();
      m_Free.pop_back();
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_InfoLock);
    ++m_Stats.offered;
    if (slot < 0) ++m_Stats.dropped;
    else if (m_Stats.firstFrameUs < 0) m_Stats.firstFrameUs = arrivalUs;
  }
  if (slot < 0) return false;
  // One pass over the frame: converted to I420 as it goes into the slot.
  const Encoder& e = *m_pEnc;
  uint8_t* y = m_Slots[slot].get();
  const size_t lumaBytes = static_cast<size_t>(e.width) * e.height;
  const I420Planes planes{y, y + lumaBytes, y + lumaBytes + lumaBytes / 4, e.width, e.width / 2, e.width / 2};
  // A bottom-up frame is read from its last row upwards: the picture's top row first, and
  // an odd last row (left out) is the picture's bottom one either way.
  if (order == RowOrder::kBottomUp)
    BgrToI420::Convert(frame + static_cast<ptrdiff_t>(m_nOpenHeight - 1) * e.srcStride, -e.srcStride, e.width,
                       e.height, planes);
  else
    BgrToI420::Convert(frame, e.srcStride, e.width, e.height, planes);
  {
    std::lock_guard<std::mutex> lock(m_QueueLock);
    m_Ready.push_back({slot, arrivalUs});
  }
  m_QueueChanged.notify_all();
  return true;
}

void CMp4Recorder::EncoderThread() {
  for (;;) {
    Queued q{};
    bool haveNext = false;
    int64_t nextUs = 0;
    {
      std::unique_lock<std::mutex> lock(m_QueueLock);
      // A frame is encoded once the frame after it came (or the recording ends): its key
      // decision and its sample's end then rest on that frame's real time, not on a guess.
      m_bWaiting = true;
      m_QueueChanged.notify_all();
      m_QueueChanged.wait(lock, [&] {
        return (!m_bHold && (m_Ready.size() >= 2 || (m_bStop && !m_Ready.empty()))) || (m_bStop && m_Ready.empty());
      });
      m_bWaiting = false;
      if (m_Ready.empty()) break;
      q = m_Ready.front();
      m_Ready.erase(m_Ready.begin());
      // The frame after it, when it waits already, tells where this one's sample ends.
      if (!m_Ready.empty()) {
        haveNext = true;
        nextUs = m_Ready.front().arrivalUs;
      }
    }
    EncodeOne(q.slot, q.arrivalUs, haveNext, nextUs);
  }
  Flush();
}

int64_t CMp4Recorder::StartTicks(int64_t arrivalUs) {
  Encoder& e = *m_pEnc;
  if (e.firstUs < 0) e.firstUs = arrivalUs;
  // The first sample starts at time zero; the others at their frame's arrival, a tick
  // apart at least (frames stamped alike, or before time zero).
  return e.lastTicks < 0 ? 0 : std::max(Ticks(arrivalUs - e.firstUs), e.lastTicks + 1);
}

void CMp4Recorder::EncodeOne(int slot, int64_t arrivalUs, bool haveNext, int64_t nextUs) {
  Encoder& e = *m_pEnc;
  const int64_t began = static_cast<int64_t>(platform::MonotonicMicros());
  uint8_t* y = m_Slots[slot].get();
  const size_t lumaBytes = static_cast<size_t>(e.width) * e.height;
  e.picIn.img.plane[0] = y;
  e.picIn.img.plane[1] = y + lumaBytes;
  e.picIn.img.plane[2] = y + lumaBytes + lumaBytes / 4;
  // A frame the encoder refused left its start to this one: no hole in the timeline.
  const int64_t ticks = e.pendingStart >= 0 ? e.pendingStart : StartTicks(arrivalUs);
  e.pendingStart = -1;
  if (e.lastTicks >= 0) {
    e.gaps[e.gapAt] = ticks - e.lastTicks;
    e.gapAt = (e.gapAt + 1) % Encoder::kGaps;
    ++e.gapCount;
    if (ticks - e.lastTicks > Ticks(kKeyFrameUs)) {
      // Frames over a second apart: the key frames around them cannot be within a second.
      std::lock_guard<std::mutex> lock(m_InfoLock);
      ++m_Stats.longGaps;
    }
  }
  e.lastTicks = ticks;
  // The sample held back lasts until this frame starts: it goes to disk now, before this
  // frame is encoded, in a fragment of its own.
  if (e.heldTicks >= 0) {
    WriteHeld(ticks);
    EndFragment(ticks);
  }
  // Key frames at most a second apart (in the recording's time, the frames' own) and at
  // least every 2 x fps frames: a frame is made a key frame when the frame after it (the
  // one waiting in the queue, or else one the longest of the last gaps away, and as much
  // again as those gaps varied: frames on a busy machine come unevenly) would start more
  // than a second after the last key frame.
  int64_t expected = e.frameTicks;
  if (e.gapCount > 0) {
    int64_t* end = e.gaps + std::min(e.gapCount, Encoder::kGaps);
    const auto [shortest, longest] = std::minmax_element(e.gaps, end);
    expected = std::max(expected, *longest + (*longest - *shortest));
  }
  const int64_t next = haveNext ? std::max(Ticks(nextUs - e.firstUs), ticks + 1) : ticks + expected;
  const bool key = e.lastKeyTicks < 0 || e.framesSinceKey >= e.keyFrames || next - e.lastKeyTicks > Ticks(kKeyFrameUs);
  if (key) {
    e.lastKeyTicks = ticks;
    e.framesSinceKey = 0;
  }
  ++e.framesSinceKey;
  // x264 counts frames; the start travels with the time stamp to the output.
  e.picIn.i_pts = e.nextPts++;
  e.starts[e.picIn.i_pts % Encoder::kStarts] = ticks;
  e.picIn.i_type = key ? X264_TYPE_IDR : X264_TYPE_AUTO;
  x264_nal_t* nals = nullptr;
  int count = 0;
  const int size = x264_encoder_encode(e.x264, &nals, &count, &e.picIn, &e.picOut);
  {
    // x264 has copied the picture: the slot is free again.
    std::lock_guard<std::mutex> lock(m_QueueLock);
    m_Free.push_back(slot);
  }
  m_QueueChanged.notify_all();
  if (size < 0) {
    e.pendingStart = ticks;
    if (key) e.lastKeyTicks = -1;  // the next frame is the key frame
  }
  if (size > 0 && count > 0) TakeOutput(nals[0].p_payload, size, e.picOut.i_pts, e.picOut.b_keyframe != 0);
  // The next frame's start is known: this frame's sample is whole and goes to disk now, in
  // a fragment of its own (the next frame starts where StartTicks will put it).
  if (haveNext && e.heldTicks >= 0 && size >= 0) {
    const int64_t end = std::max(Ticks(nextUs - e.firstUs), e.heldTicks + 1);
    WriteHeld(end);
    EndFragment(end);
  }
  {
    // Counted once what the encoder gave for it is written.
    std::lock_guard<std::mutex> queue(m_QueueLock);
    std::lock_guard<std::mutex> lock(m_InfoLock);
    ++m_Stats.encoded;
    m_Stats.encodeUs += static_cast<int64_t>(platform::MonotonicMicros()) - began;
    if (size < 0) ++m_Stats.dropped;  // the encoder refused the frame: it is lost
  }
  m_QueueChanged.notify_all();
}

void CMp4Recorder::Flush() {
  Encoder& e = *m_pEnc;
  while (x264_encoder_delayed_frames(e.x264) > 0) {
    x264_nal_t* nals = nullptr;
    int count = 0;
    const int size = x264_encoder_encode(e.x264, &nals, &count, nullptr, &e.picOut);
    if (size < 0) break;
    if (size > 0 && count > 0) TakeOutput(nals[0].p_payload, size, e.picOut.i_pts, e.picOut.b_keyframe != 0);
  }
  // The last sample lasts until the end of the recording. Without an end given, that is
  // the close, but no longer than the frames before it were apart (one frame at the
  // nominal rate at least, a second at most): frames that stopped coming long before the
  // close do not stretch it.
  if (e.heldTicks >= 0) {
    const int64_t end = e.firstUs >= 0 ? Ticks(m_nEndUs - e.firstUs) : 0;
    const int64_t pace = std::clamp<int64_t>(e.lastDurTicks, e.frameTicks, Ticks(kKeyFrameUs));
    WriteHeld(std::max(m_bEndGiven ? end : std::min(end, e.heldTicks + pace), e.heldTicks + 1));
  }
}

void CMp4Recorder::EndFragment(int64_t ticks) {
  Encoder& e = *m_pEnc;
  // Null: the writer ends the fragment it holds and writes it out.
  int r = e.format->pb ? av_write_frame(e.format, nullptr) : AVERROR(EIO);
  if (r >= 0) {
    avio_flush(e.format->pb);
    r = e.format->pb->error;
  }
  std::lock_guard<std::mutex> lock(m_InfoLock);
  if (r < 0) {
    ++m_Stats.writeErrors;
    if (m_strError.empty()) m_strError = "cannot write " + m_FileName.string() + ": " + AvError(r);
    return;
  }
  if (m_Stats.writeErrors > 0) return;  // the file was cut at the first failure
  e.keptTicks = ticks;
  e.keptBytes = avio_tell(e.format->pb);
  m_Stats.keptSamples = m_Stats.samples;
  m_Stats.keptUs = e.keptTicks * 1000000 / kTimeScale;
}

void CMp4Recorder::TakeOutput(const uint8_t* data, int size, int64_t pts, bool key) {
  Encoder& e = *m_pEnc;
  if (pts < e.firstPts) return;  // a warm-up frame: not the recording's
  const int64_t ticks = e.starts[pts % Encoder::kStarts];
  // The frame after it taken already (an encoder that holds frames back): its sample is
  // whole and goes to disk at once, in a fragment of its own.
  if (pts + 1 < e.nextPts) {
    const int64_t end = e.starts[(pts + 1) % Encoder::kStarts];
    WriteSample(data, size, ticks, end, key);
    EndFragment(end);
    return;
  }
  e.held.assign(data, data + size);  // within the reserved room: no allocation
  e.heldTicks = ticks;
  e.heldKey = key;
}

void CMp4Recorder::WriteHeld(int64_t endTicks) {
  Encoder& e = *m_pEnc;
  WriteSample(e.held.data(), static_cast<int>(e.held.size()), e.heldTicks, endTicks, e.heldKey);
  e.heldTicks = -1;
}

void CMp4Recorder::WriteSample(const uint8_t* data, int size, int64_t startTicks, int64_t endTicks, bool key) {
  // The payloads of one frame's units lie one after the other: one sample, start codes
  // and all (the writer turns them into length fields).
  Encoder& e = *m_pEnc;
  AVPacket* pkt = e.packet;
  pkt->data = const_cast<uint8_t*>(data);
  pkt->size = size;
  pkt->stream_index = 0;
  pkt->pts = av_rescale_q(startTicks, AVRational{1, kTimeScale}, e.stream->time_base);
  pkt->dts = pkt->pts;
  pkt->duration = av_rescale_q(endTicks - startTicks, AVRational{1, kTimeScale}, e.stream->time_base);
  pkt->flags = key ? AV_PKT_FLAG_KEY : 0;
  // The sample joins the fragment being built (which the caller ends).
  const int r = av_write_frame(e.format, pkt);
  av_packet_unref(pkt);
  e.lastDurTicks = endTicks - startTicks;
  std::lock_guard<std::mutex> lock(m_InfoLock);
  if (r < 0) {
    ++m_Stats.writeErrors;
    if (m_strError.empty()) m_strError = "cannot write " + m_FileName.string() + ": " + AvError(r);
  } else {
    ++m_Stats.samples;
  }
  m_Stats.recordedUs = endTicks * 1000000 / kTimeScale;
  m_Stats.keptUs = e.keptTicks * 1000000 / kTimeScale;
}

int CMp4Recorder::CloseRecording(int64_t endUs) {
  if (!m_bRecording) return -1;
  {
    std::lock_guard<std::mutex> lock(m_QueueLock);
    m_bEndGiven = endUs != kNow;
    m_nEndUs = m_bEndGiven ? endUs : Now();
    m_bStop = true;
    m_bHold = false;
  }
  m_QueueChanged.notify_all();
  if (m_Thread.joinable()) m_Thread.join();
  bool complete = true;
  Encoder& e = *m_pEnc;
  int r = av_write_trailer(e.format);
  if (r < 0) {
    complete = false;
    Fail("cannot finish " + FileName().string() + ": " + AvError(r));
  }
  if (e.format->pb) {
    avio_flush(e.format->pb);
    if (e.format->pb->error < 0) {
      complete = false;
      Fail("cannot write " + FileName().string() + ": " + AvError(e.format->pb->error));
    }
    r = avio_closep(&e.format->pb);
    if (r < 0) {
      complete = false;
      Fail("cannot close " + FileName().string() + ": " + AvError(r));
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_InfoLock);
    if (m_Stats.writeErrors > 0) complete = false;
  }
  // An incomplete file is cut back to the end of its last whole fragment: a fragment that
  // was written in part would not decode.
  if (!complete && ::truncate(FileName().c_str(), static_cast<off_t>(e.keptBytes)) != 0)
    Fail("cannot cut " + FileName().string() + " to its whole fragments: " + std::strerror(errno));
  {
    std::lock_guard<std::mutex> lock(m_InfoLock);
    // Complete: the file holds the whole recording.
    if (complete) {
      m_Stats.keptUs = m_Stats.recordedUs;
      m_Stats.keptSamples = m_Stats.samples;
    }
  }
  ReleaseEncoder();
  m_bRecording = false;
  return complete ? 0 : -3;
}
