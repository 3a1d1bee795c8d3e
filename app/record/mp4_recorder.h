// CMp4Recorder: turns live RGB24 frames (B, G, R bytes, rows packed) into an H.264
// Constrained Baseline video in a fragmented MP4 file.
//
// The display thread opens the recording, hands it frames and closes it. A handed frame is
// converted to I420 (BT.601, limited range) as it is copied into a free slot of a small
// queue, in one pass, and the call returns; the recorder's own encoder thread encodes the
// slot with x264 and writes it into the MP4 file. When the encoder or the disk falls behind
// and no slot is free, the frame is dropped and counted, never waited for. Closing drains
// the queue, flushes the frames the encoder still holds and always closes the file.
//
// Timing: the recording's time zero is its first frame's arrival, or, when the owner asks
// for it (m_bTimeFromOpen), the moment the recording opened, where its first sample then
// starts. Every later sample starts at its frame's own arrival time and lasts until the
// next recorded frame arrived; the last one lasts until the end of the recording (the
// time the owner gives the close, else the close itself). A file therefore lasts the time
// recorded, whatever rate the frames came at; the stream keeps the operator's frame rate
// as its nominal rate.
//
// The encoder takes a frame once the frame after it has come (or the recording ends), so
// that what depends on the next frame's time is known, not guessed: frames on a busy
// machine come unevenly, a few hundred milliseconds apart at times, with no warning.
// Key frames come at most a second of recording time apart (by the frames' own times)
// and at least every 2 x fps frames: a frame is made a key frame when the frame after it
// starts more than a second after the last one. Recorded frames over a second apart are
// counted (longGaps): across them no rule keeps key frames within a second. The file is
// written in fragments, each sample in a fragment of its own that goes to disk as soon as
// it is encoded (x264 gives each frame back from its own call; the next frame's start,
// known by then, is its end): a process that is killed leaves a file that plays up to the
// frame being encoded, which it lacks with the newest frame and any waiting in the queue.
// When a write fails (a full disk), the close cuts the file back to the end of its last
// whole fragment, so that what it keeps decodes without error.
//
// Without an end given, the last sample lasts until the close, but no longer than the
// frames before it were apart (at least one frame at the nominal rate, at most a second):
// a recording whose frames stopped coming (a pulled module) ends at its last frame, not
// when it is closed.
//
// Setting up the encoder at a large size takes seconds on a busy machine (x264's own
// set-up, its first pictures, which take many times a later one's time, and the queue's
// memory). An owner that knows the size and settings of the next recording before it is
// asked for has it prepared (Prepare): a thread of its own sets the encoder up and encodes
// a few pictures of its own, thrown away, and the open that matches it then only creates
// the file. An open without a matching prepared encoder does the same set-up itself.
//
// Once a recording is open nothing is allocated per frame: the queue's slots and the
// buffer of the sample held back (to learn its duration) are allocated with the encoder.
// While any recording is open or an encoder prepared, the process takes no transparent
// huge pages for memory it touches anew (a fault on one may wait seconds for the kernel to
// compact memory, which held the encoder at each recording's start); the last of them to
// go puts the setting back.
//
// Threads: OpenRecording, EncodeFrame and CloseRecording are called from one thread at a
// time (the display thread while play runs, the UI thread while it is stopped); the rest
// may be read from any thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RecorderStats {
  int64_t offered = 0;       // frames handed to EncodeFrame while open (dropped ones too)
  int64_t encoded = 0;       // frames the encoder took
  int64_t dropped = 0;       // frames dropped: the queue was full or the encoder refused them
  int64_t refused = 0;       // frames of another size than the recording's
  int64_t samples = 0;       // samples written into the file
  int64_t writeErrors = 0;   // samples or file parts that could not be written
  int64_t recordedUs = 0;    // from time zero to the end (or the last frame)
  int64_t keptUs = 0;        // of that, what the file holds for certain (complete fragments)
  int64_t keptSamples = 0;   // the samples of those complete fragments
  int64_t openedUs = -1;     // when the recording opened (the recorder's clock)
  int64_t firstFrameUs = -1; // the arrival of the first frame the recording took
  bool prepared = false;     // it opened with an encoder prepared for it
  int64_t encodeUs = 0;      // the encoder's time over the frames it took (wall clock)
  int64_t longGaps = 0;      // recorded frames over a second after the one before (key frames
                             // cannot be within a second of each other across such a gap)
  // Filled by the recording steps (VideoRecording), which know the camera's frames; 0 from
  // the recorder alone:
  int64_t grabbed = 0;       // frames the camera gave over the recording, from its request to its stop
  int64_t lost = 0;          // of those, the frames the file lacks (grabbed - keptSamples once closed)
  bool encoderBehind = false;  // the encoder took longer for a frame than the camera's frames were apart
};

class CMp4Recorder {
 public:
  static constexpr int kTimeScale = 90000;  // MP4 ticks a second
  static constexpr int kQueueSlots = 3;     // frames waiting for the encoder
  static constexpr int kMinFps = 1, kMaxFps = 240;
  static constexpr int kMinCrf = 1, kMaxCrf = 51;
  // Key frames come at most this far apart, in recording time.
  static constexpr int64_t kKeyFrameUs = 1000000;

  CMp4Recorder();
  ~CMp4Recorder();  // closes a recording still open
  CMp4Recorder(const CMp4Recorder&) = delete;
  CMp4Recorder& operator=(const CMp4Recorder&) = delete;

  // Set by the owner before each open.
  int m_nWidth = 0, m_nHeight = 0;  // frame size in pixels
  int m_nFps = 30;                  // frames a second, kMinFps..kMaxFps
  int m_nCrf = 30;                  // constant rate factor, kMinCrf..kMaxCrf
  std::filesystem::path m_Folder;   // folder of the recordings (must exist)
  bool m_bTimeFromOpen = false;     // time zero is the opening, not the first frame's arrival

  // Names the file after the local time, opens the encoder (or takes the one prepared for
  // these settings, waiting for its preparation to end) and creates the MP4 file. False
  // (nothing left open, the reason in LastError) on a bad size, rate or rate factor, an
  // encoder that refuses the baseline profile, or a file that cannot be created.
  bool OpenRecording();
  // Prepares an encoder for the next open at width x height, fps and rate factor crf, on
  // a thread of its own, and returns at once; one prepared for other settings is dropped
  // first (nothing is kept for settings the open would refuse). It stays until an open
  // takes it, another is prepared or DropPrepared. Independent of a recording that is
  // open. Any thread.
  void Prepare(int width, int height, int fps, int crf);
  void DropPrepared();
  // Waits until the prepared encoder is ready (true) or failed, none is prepared, or
  // `timeoutMs` passed (false); for tests and benchmarks.
  bool WaitPrepared(int timeoutMs);
  // Rows of a handed frame: the picture's top row first, or its bottom row first (a
  // bitmap as a bottom-up display takes it).
  enum class RowOrder { kTopDown, kBottomUp };
  static constexpr int64_t kNow = -1;  // a frame's arrival: the recorder's clock at the hand-over

  // Queues one frame of width x height that arrived at `arrivalUs` (the monotonic clock's
  // microseconds, as platform::MonotonicMicros; kNow: now). The recording's picture is the
  // picture's top row first whatever `order` the rows come in. False when no recording is
  // open, the size is not the recording's (refused), or the queue is full (dropped).
  bool EncodeFrame(const uint8_t* frame, int width, int height, int64_t arrivalUs = kNow,
                   RowOrder order = RowOrder::kTopDown);
  // Ends the recording at `endUs` (the clock's microseconds; kNow: at the close, with the
  // last sample no longer than the frames were apart). 0 closed with the file complete; -1
  // no recording was open; -3 closed, but parts of the file could not be written (the file
  // is incomplete: Stats().keptUs says how much of it plays; LastError says why).
  int CloseRecording(int64_t endUs = kNow);

  // The clock of kNow and of the close, monotonic microseconds (tests replace it). Only
  // while no recording is open; null restores platform::MonotonicMicros.
  using ClockFn = int64_t (*)();
  void SetClock(ClockFn clock);

  bool IsRecording() const { return m_bRecording.load(); }
  // True while a recording is open and more than kBehindFrames frames wait for the encoder
  // (the newest always waits, for the time of the one after it):
  // a frame handed over now would wait behind them (or be dropped, with the queue full).
  // A caller that may skip frames hands none over meanwhile, which keeps the frames
  // waiting in memory, and so what a kill would lose, to a few (any thread).
  bool Behind() const;
  static constexpr int kBehindFrames = 1;
  std::filesystem::path FileName() const;  // the open or last recording's file
  RecorderStats Stats() const;             // of the open or last recording
  std::string LastError() const;  // the first failure of the open or last recording

  // Holds the encoder thread before it takes the next frame (true) or lets it go on; for
  // tests and benchmarks that stand in for a slow disk.
  void HoldEncoder(bool hold);
  // Waits until the queue has a free slot (true) or `timeoutMs` passed; for callers that
  // must not drop frames (tests, benchmarks). True at once while no recording is open.
  bool WaitForFreeSlot(int timeoutMs);
  // Waits until the encoder took `count` frames of this recording, the newest of them
  // excepted while it waits for the next one (true), or `timeoutMs` passed; for tests and
  // benchmarks.
  bool WaitForEncoded(int64_t count, int timeoutMs);

  // The file name of a recording started at local time `t`: "%04d%02d%02d-%02d%02d%02d.mp4";
  // with `n` above 1 "-n" before ".mp4" (another recording of the same second).
  static std::string VideoFileName(const std::tm& t, int n = 1);
  // The lowest H.264 level whose frame size and macroblock rate take width x height at fps
  // (10 = 1.0 … 62 = 6.2); 62 when even that is too small.
  static int H264Level(int width, int height, int fps);
  // Microseconds after the first frame in MP4 ticks (rounded down).
  static int64_t Ticks(int64_t us) { return us * kTimeScale / 1000000; }

 private:
  struct Encoder;  // x264, swscale and libavformat state of one recording
  struct Prepared;  // an encoder and its queue set up ahead of an open, with its thread
  struct Queued {
    int slot;
    int64_t arrivalUs;
  };

  // x264 and the queue's slots for `e`, on the thread that prepares or opens; false with
  // the reason in `error`. `cancel`, when set meanwhile, ends the set-up early (false).
  static bool SetUpEncoder(Encoder& e, std::vector<std::unique_ptr<uint8_t[]>>* slots, size_t slotBytes,
                           const std::atomic<bool>& cancel, std::string* error);
  // The MP4 file of the open recording (on the encoder thread).
  bool SetUpFile(const std::filesystem::path& file);
  // Encodes kWarmUpFrames pictures of its own into `scratch` before the recording's first
  // frame and throws their output away (within the set-up).
  static bool WarmUp(Encoder& e, uint8_t* scratch, size_t bytes, const std::atomic<bool>& cancel);
  static constexpr int kWarmUpFrames = 3;
  // The encoder and settings an open of these settings gets (null: none fits).
  static std::unique_ptr<Encoder> MakeEncoder(int width, int height, int fps, int crf);
  std::unique_ptr<Prepared> TakePrepared(int width, int height, int fps, int crf);
  void EncoderThread();
  // Encodes the frame of `slot`; `nextUs`, when `haveNext`, is the arrival of the frame
  // waiting behind it.
  void EncodeOne(int slot, int64_t arrivalUs, bool haveNext, int64_t nextUs);
  // The start of the frame arriving at `arrivalUs`, ticks after time zero.
  int64_t StartTicks(int64_t arrivalUs);
  // An encoded frame (x264's time stamp `pts`): written at once when the frame after it
  // was taken already, else held back until it is.
  void TakeOutput(const uint8_t* data, int size, int64_t pts, bool key);
  // Writes the sample held back, lasting until `endTicks`.
  void WriteHeld(int64_t endTicks);
  void WriteSample(const uint8_t* data, int size, int64_t startTicks, int64_t endTicks, bool key);
  void Flush();
  // Ends the fragment of the samples written so far and puts it on disk; what the file
  // then holds for certain reaches `ticks`.
  void EndFragment(int64_t ticks);
  int64_t Now() const { return m_pClock(); }
  void Fail(const std::string& text);
  void ReleaseEncoder();

  std::atomic<bool> m_bRecording{false};
  std::unique_ptr<Encoder> m_pEnc;
  std::vector<std::unique_ptr<uint8_t[]>> m_Slots;  // kQueueSlots frames
  size_t m_nSlotBytes = 0;
  int m_nOpenWidth = 0, m_nOpenHeight = 0, m_nOpenFps = 30;
  ClockFn m_pClock;
  int64_t m_nEndUs = 0;  // the end's time, for the last sample (set before the stop)
  bool m_bEndGiven = false;  // the end was given: the last sample lasts until it

  mutable std::mutex m_QueueLock;  // guards the queue, the free list, the hold and stop flags
  std::condition_variable m_QueueChanged;
  std::vector<Queued> m_Ready;
  std::vector<int> m_Free;
  bool m_bStop = false, m_bHold = false;
  bool m_bWaiting = false;  // the encoder thread waits for a frame (or for the next one's time)
  std::thread m_Thread;

  std::mutex m_PrepLock;  // guards m_pPrepared and m_Retired (never held while a thread is joined)
  std::condition_variable m_PrepChanged;
  std::unique_ptr<Prepared> m_pPrepared;
  // Dropped while their set-up still ran: told to stop, and joined once it ended (at the
  // next call that drops or prepares, or by the destructor), so that no caller waits for
  // one to come to its next step.
  std::vector<std::unique_ptr<Prepared>> m_Retired;
  void Retire(std::unique_ptr<Prepared> p);  // m_PrepLock held
  void ReapRetired(bool all);

  mutable std::mutex m_InfoLock;  // guards the stats, the file name and the error text
  RecorderStats m_Stats;
  std::filesystem::path m_FileName;
  std::string m_strError;
};
