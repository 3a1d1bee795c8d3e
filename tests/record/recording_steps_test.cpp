// The display thread's recording steps: on their own (folder, first frame, faults), and
// end to end while the camera plays live through the real SDK and plug-in over the
// simulated board, asked for with messages 0x21 and 0x22 as the video dialog asks.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "app/config/sensor_file.h"
#include "app/record/video_recording.h"
#include "platform/clock.h"
#include "tests/common/sim_hook.h"
#include "tests/record/decode.h"
#include "tests/record/probe.h"
#include "tests/session/live_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr double kTimeScaleForTests = CMp4Recorder::kTimeScale;

// What the steps tell the operator, as the window would show it.
class ObserverLog : public RecordingObserver {
 public:
  void RecordingOpened(const fs::path& file) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    opened.push_back(file);
  }
  void RecordingStopping() override {
    std::lock_guard<std::mutex> lock(m_Lock);
    ++stopping;
  }
  void RecordingFailed(RecordingFault fault, const std::string& detail) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    faults.push_back(fault);
    details.push_back(detail);
  }
  void RecordingClosed(const RecorderStats& stats, const RecordingEnd& end) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    closed.push_back(stats);
    ends.push_back(end);
  }
  std::vector<RecordingEnd> Ends() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return ends;
  }
  std::vector<RecorderStats> Closed() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return closed;
  }
  std::vector<fs::path> Opened() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return opened;
  }
  std::vector<RecordingFault> Faults() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return faults;
  }
  int Stopping() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return stopping;
  }

 private:
  std::mutex m_Lock;
  std::vector<fs::path> opened;
  std::vector<RecordingFault> faults;
  std::vector<std::string> details;
  std::vector<RecorderStats> closed;
  std::vector<RecordingEnd> ends;
  int stopping = 0;
};

// The frame hooks as the main window gives them: the recording steps.
class RecordingHooks : public LiveFrameHooks {
 public:
  explicit RecordingHooks(VideoRecording& steps) : m_Steps(steps) {}
  int RecordStep(const uint8_t* rgb, int w, int h, int64_t arrivalUs, uint64_t sequence, bool bottomUp) override {
    return m_Steps.RecordFrame(w, h, rgb, arrivalUs,
                               bottomUp ? CMp4Recorder::RowOrder::kBottomUp : CMp4Recorder::RowOrder::kTopDown,
                               sequence);
  }
  void StopRecording() override { m_Steps.StopRecording(); }
  void RecordRequest(bool on, uint64_t published, int64_t atUs) override { m_Steps.Request(on, published, atUs); }
  bool RecorderBehind() const override { return m_Steps.Behind(); }
  bool RecordWantsPicture(int64_t arrivalUs) const override { return m_Steps.WantsPicture(arrivalUs); }
  int RecordOpen(int w, int h) override { return m_Steps.OpenNow(w, h); }
  void RecordFrameSize(int w, int h) override { m_Steps.FrameSize(w, h); }

 protected:
  VideoRecording& m_Steps;
};

// The recorder's clock in the tests that set it: the time the test says it is.
std::atomic<int64_t> g_NowUs{0};
int64_t TestClock() { return g_NowUs.load(); }

// Hands frame `sequence`, grabbed at `arrivalUs`, to the steps as the display thread does
// (once the recorder has room: nothing is dropped for want of it here).
void Hand(VideoRecording& steps, const std::vector<uint8_t>& frame, uint64_t sequence, int64_t arrivalUs) {
  if (steps.Recorder().IsRecording()) {
    ASSERT_TRUE(steps.Recorder().WaitForFreeSlot(10000));
  }
  ASSERT_EQ(steps.RecordFrame(96, 64, frame.data(), arrivalUs, CMp4Recorder::RowOrder::kTopDown, sequence), 0);
}

// The recording answers for every frame the camera gave from the request to its
// withdrawal: each is in the file or counted lost (the frame that opened it, one grabbed
// while it was opening, one the display thread left behind, one grabbed after the last
// taken and before the withdrawal); a frame published before the request or after the
// withdrawal is not the recording's. The file starts when the recording opened (a stalled
// opening is no frame's duration) and ends at the withdrawal, whenever it is closed.
TEST(RecordingSteps, EveryFrameOfTheRequestIsInTheFileOrCountedLost) {
  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed (package ffmpeg)";
  testfiles::TempDir dir;
  ObserverLog log;
  VideoRecording steps(&log);
  steps.SetSettings({dir.path(), 25, 28});
  steps.Recorder().SetClock(TestClock);
  std::vector<uint8_t> frame(96 * 64 * 3, 0x50);
  g_NowUs = 1000000;
  steps.Request(true, 10, 1000000);  // the frames numbered above 10 are the recording's
  Hand(steps, frame, 9, 990000);      // published before the request, taken late
  EXPECT_FALSE(steps.Recorder().IsRecording());
  g_NowUs = 4200000;  // the opening takes 3.2 s
  Hand(steps, frame, 11, 1010000);  // opens the recording
  ASSERT_TRUE(steps.Recorder().IsRecording());
  EXPECT_EQ(steps.Recorder().Stats().openedUs, 4200000);
  // The one grabbed while it was opening is handed over without its picture, which
  // nothing records: the display thread spares its conversion.
  EXPECT_FALSE(steps.WantsPicture(4150000));
  ASSERT_EQ(steps.RecordFrame(96, 64, nullptr, 4150000, CMp4Recorder::RowOrder::kTopDown, 12), 0);
  EXPECT_TRUE(steps.WantsPicture(4250000));
  Hand(steps, frame, 13, 4250000);  // the file's first frame, from its opening
  Hand(steps, frame, 15, 4350000);  // 14 was left behind
  for (uint64_t n = 16; n <= 18; ++n) Hand(steps, frame, n, 4400000 + (n - 16) * 40000);
  EXPECT_EQ(VideoRecording::FramesLost(steps.Stats()), 3) << "11, 12 and 14 so far, as the dialog reads it";
  steps.Request(false, 19, 4600000);  // 19 was grabbed, and not taken before the withdrawal
  Hand(steps, frame, 20, 4620000);    // after it: not recorded
  g_NowUs = 9000000;                  // the display thread closes it later
  EXPECT_EQ(steps.StopRecording(), 0);
  ASSERT_EQ(log.Opened().size(), 1u);
  EXPECT_EQ(log.Opened()[0].parent_path(), fs::path(dir.path()) / "Video");  // PathVideo / "Video"
  EXPECT_EQ(log.Stopping(), 1);
  EXPECT_TRUE(log.Faults().empty());
  ASSERT_EQ(log.Closed().size(), 1u);
  const RecorderStats closed = log.Closed()[0];
  EXPECT_EQ(closed.grabbed, 9);  // 11 to 19
  EXPECT_EQ(closed.samples, 5);  // 13, 15, 16, 17, 18
  EXPECT_EQ(closed.lost, 4);     // 11, 12, 14, 19
  EXPECT_EQ(VideoRecording::FramesLost(closed), 4);
  EXPECT_EQ(VideoRecording::FramesLost(steps.Stats()), 4);  // what the dialog reads after the close
  EXPECT_EQ(closed.recordedUs, 400000);                     // from the opening to the withdrawal
  const ProbedVideo v = ProbeVideo(log.Opened()[0].string());
  EXPECT_EQ(v.frames, 5);
  EXPECT_NEAR(v.duration, 0.4, 1.0 / kTimeScaleForTests);
  ASSERT_EQ(v.packets.size(), 5u);
  EXPECT_EQ(v.packets[0].pts, 0);
  EXPECT_TRUE(v.packets[0].key);
  EXPECT_EQ(v.packets[1].pts, 13500);  // frame 15, 0.15 s after the opening
}

// StopVideo and StartVideo again before the display thread saw the first request
// withdrawn: the first recording ends with its withdrawal's frames, the next frame opens
// the second, and each answers for its own frames.
TEST(RecordingSteps, ARequestMadeBeforeTheLastRecordingClosedFollowsIt) {
  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed (package ffmpeg)";
  testfiles::TempDir dir;
  ObserverLog log;
  VideoRecording steps(&log);
  steps.SetSettings({dir.path(), 25, 28});
  steps.Recorder().SetClock(TestClock);
  std::vector<uint8_t> frame(96 * 64 * 3, 0x50);
  g_NowUs = 1000000;
  steps.Request(true, 0, 1000000);
  for (uint64_t n = 1; n <= 3; ++n) Hand(steps, frame, n, 1000000 + static_cast<int64_t>(n) * 40000);
  steps.Request(false, 4, 1170000);
  steps.Request(true, 4, 1180000);
  g_NowUs = 1300000;
  for (uint64_t n = 5; n <= 8; ++n) Hand(steps, frame, n, 1200000 + static_cast<int64_t>(n) * 40000);
  steps.Request(false, 8, 1530000);
  EXPECT_EQ(steps.StopRecording(), 0);
  ASSERT_EQ(log.Closed().size(), 2u);
  ASSERT_EQ(log.Opened().size(), 2u);
  EXPECT_EQ(log.Closed()[0].grabbed, 4);  // 1 to 4: 1 opened it, 4 was never taken
  EXPECT_EQ(log.Closed()[0].samples, 2);
  EXPECT_EQ(log.Closed()[0].lost, 2);
  EXPECT_EQ(log.Closed()[1].grabbed, 4);  // 5 to 8: 5 opened it
  EXPECT_EQ(log.Closed()[1].samples, 3);
  EXPECT_EQ(log.Closed()[1].lost, 1);
  EXPECT_EQ(ProbeVideo(log.Opened()[0].string()).frames, 2);
  EXPECT_EQ(ProbeVideo(log.Opened()[1].string()).frames, 3);
}

// A request withdrawn before any frame of it reached a file leaves no file: withdrawn
// before the display thread handed over a frame of it, it opens none; opened and withdrawn
// before its first frame, the empty file is removed. Either way its frames are counted lost.
TEST(RecordingSteps, AWithdrawnRequestLeavesNoFileAndCountsItsFrames) {
  testfiles::TempDir dir;
  std::vector<uint8_t> frame(96 * 64 * 3, 0x50);
  const int64_t now = static_cast<int64_t>(platform::MonotonicMicros());
  {
    SCOPED_TRACE("withdrawn before a frame of it was handed over");
    ObserverLog log;
    VideoRecording steps(&log);
    steps.SetSettings({dir.path(), 25, 28});
    steps.Request(true, 10, now);
    steps.Request(false, 12, now + 50000);  // 11 and 12 were grabbed
    EXPECT_EQ(steps.RecordFrame(96, 64, frame.data(), now + 40000, CMp4Recorder::RowOrder::kTopDown, 11), 0);
    EXPECT_EQ(steps.OpenNow(96, 64), 0);
    EXPECT_FALSE(steps.Recorder().IsRecording());
    EXPECT_EQ(steps.StopRecording(), 0);
    EXPECT_TRUE(log.Opened().empty());
    ASSERT_EQ(log.Closed().size(), 1u);
    EXPECT_EQ(log.Closed()[0].grabbed, 2);
    EXPECT_EQ(log.Closed()[0].lost, 2);
    EXPECT_TRUE(log.Ends()[0].file.empty());
    EXPECT_FALSE(log.Ends()[0].requestStands);
    EXPECT_EQ(VideoRecording::FramesLost(steps.Stats()), 2);  // as the dialog reads it
  }
  {
    SCOPED_TRACE("opened and withdrawn before its first frame");
    ObserverLog log;
    VideoRecording steps(&log);
    steps.SetSettings({dir.path(), 25, 28});
    steps.Request(true, 20, now);
    ASSERT_EQ(steps.OpenNow(96, 64), 0);
    ASSERT_TRUE(steps.Recorder().IsRecording());
    ASSERT_EQ(log.Opened().size(), 1u);
    steps.Request(false, 21, static_cast<int64_t>(platform::MonotonicMicros()));  // 21 never taken
    EXPECT_EQ(steps.StopRecording(), 0);
    EXPECT_FALSE(fs::exists(log.Opened()[0]));
    ASSERT_EQ(log.Closed().size(), 1u);
    EXPECT_EQ(log.Closed()[0].grabbed, 1);
    EXPECT_EQ(log.Closed()[0].lost, 1);
    EXPECT_TRUE(log.Ends()[0].file.empty());
    EXPECT_TRUE(log.Faults().empty());
  }
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    EXPECT_NE(e.path().extension(), ".mp4") << e.path();
}

// While the video dialog is open an encoder is kept ready for its settings at the display
// thread's frame size, and the recording opens with it. An edit made before StartVideo
// still reaches the recording (the encoder is prepared anew for it), and once the
// recording closed the next one's is prepared; the dialog's Exit drops it.
TEST(RecordingSteps, AnEncoderKeptReadyOpensTheRecordingAndAnEditStillReachesIt) {
  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed (package ffmpeg)";
  testfiles::TempDir dir;
  ObserverLog log;
  VideoRecording steps(&log);
  steps.KeepReady(true, {dir.path(), 25, 28});
  EXPECT_FALSE(steps.Recorder().WaitPrepared(0)) << "nothing is prepared before the frame size is known";
  steps.FrameSize(96, 64);
  ASSERT_TRUE(steps.Recorder().WaitPrepared(60000));
  // StartVideo with the frame rate edited since the dialog opened.
  steps.SetSettings({dir.path(), 12, 28});
  steps.Request(true, 0, static_cast<int64_t>(platform::MonotonicMicros()));
  ASSERT_EQ(steps.OpenNow(96, 64), 0);
  ASSERT_TRUE(steps.Recorder().IsRecording());
  EXPECT_TRUE(steps.Recorder().Stats().prepared);
  std::vector<uint8_t> frame(96 * 64 * 3, 0x60);
  for (uint64_t n = 1; n <= 3; ++n) Hand(steps, frame, n, CMp4Recorder::kNow);
  steps.Request(false, 3, static_cast<int64_t>(platform::MonotonicMicros()));
  EXPECT_EQ(steps.StopRecording(), 0);
  ASSERT_EQ(log.Opened().size(), 1u);
  ASSERT_EQ(log.Closed().size(), 1u);
  EXPECT_EQ(log.Ends()[0].file, log.Opened()[0]);
  EXPECT_EQ(log.Closed()[0].grabbed, 3);
  EXPECT_EQ(log.Closed()[0].lost, 0);
  const DecodedFile d = DecodeFile(log.Opened()[0].string());
  EXPECT_EQ(d.pictures, 3);
  EXPECT_EQ(d.nominalRate.num, 12);
  EXPECT_EQ(d.nominalRate.den, 1);
  EXPECT_TRUE(steps.Recorder().WaitPrepared(60000)) << "the next recording's encoder";
  steps.KeepReady(false);
  EXPECT_FALSE(steps.Recorder().WaitPrepared(0));
}

TEST(RecordingSteps, AnOpeningThatFailsIsReportedOnceAndTheStopAfterItIsQuiet) {
  testfiles::TempDir dir;
  testfiles::WriteAll(dir / "file", "not a folder");
  struct Case {
    const char* what;
    VideoSettings settings;
  };
  const Case cases[] = {
      {"base folder is a file", {dir / "file", 30, 30}},
      {"frame rate 0", {dir.path(), 0, 30}},
      {"rate factor 0", {dir.path(), 30, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObserverLog log;
    VideoRecording steps(&log);
    steps.SetSettings(c.settings);
    std::vector<uint8_t> frame(32 * 32 * 3, 0);
    EXPECT_EQ(steps.RecordFrame(32, 32, frame.data()), -1);
    EXPECT_EQ(steps.StopRecording(), 0);  // nothing was open: no stop fault
    ASSERT_EQ(log.Faults().size(), 1u);
    EXPECT_EQ(log.Faults()[0], RecordingFault::kOpenFailed);
    EXPECT_TRUE(log.Opened().empty());
  }
}

void StartFromConfigurationFile(CameraSession& s) {
  const std::string path = std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini";
  ASSERT_EQ(LoadSensorConfigFile(path, &s.m_FileBuffers, &s.m_SensorFile), 1);
  s.m_Settings.normal.PIN_Channel = 0;  // SIM4208 is a MIPI sensor
  ASSERT_EQ(s.StartPlay(10), 1) << s.Status();
  ASSERT_TRUE(s.WorkersRunning());
}

// One live run recorded through the real SDK, wired as the main window wires it: the
// recording steps (with what they tell the operator) writing into `folder` at the rate
// factor `rateFactor`, the frame hooks that feed them and a session drawing into `sink`.
// The recording steps outlive the session, whose display thread calls them.
template <class Hooks = RecordingHooks>
struct LiveRecording {
  LiveRecording(RecordingHost& host, CountingSink& sink, const fs::path& folder, int rateFactor) : s(sdk, host) {
    steps.SetSettings({folder, 30, rateFactor});
    s.SetFrameSink(&sink);
    s.SetFrameHooks(&hooks);
  }
  ObserverLog log;
  VideoRecording steps{&log};
  Hooks hooks{steps};
  ZqSdk sdk;
  CameraSession s;
};

template <class F>
bool WaitFor(F done, std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Records two frames or more of the playing run `r` and stops the recording (0x21, 0x22);
// once the tests are back, the live picture `sink` last showed into `live`, its size into
// `width` and `height`.
template <class Hooks>
void RecordAFewFrames(LiveRecording<Hooks>& r, CountingSink& sink, std::vector<uint8_t>* live, int* width,
                      int* height) {
  r.s.OnUserMessage(0x21, 1, 0);
  ASSERT_TRUE(WaitFor([&] { return r.steps.Recorder().Stats().offered >= 2; }, 120s)) << r.s.Status();
  r.s.OnUserMessage(0x22, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return r.s.m_bTestEnabled.load() == 1; }, 120s));
  *live = sink.Last(width, height);
}

// The live chart recorded while it plays: the live view keeps showing frames, the file
// holds the frames at the play size, the tests come back after the stop, and a play stop
// in the middle of a recording leaves a complete file.
TEST_F(LiveSessionTest, RecordingWhilePlayingLive) {
  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed (package ffmpeg)";
  Setting("Normal", "Quick Preview Mode", 0);
  LiveRecording<> r(m_Host, m_Sink, m_Dir.path(), 30);
  StartFromConfigurationFile(r.s);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_Sink.WaitPictures(3, 120s));

  r.s.OnUserMessage(0x21, 1, 0);
  EXPECT_EQ(r.s.m_bTestEnabled, 0);
  // (Few frames: the sanitizer builds play a few frames a second.)
  ASSERT_TRUE(WaitFor([&] { return r.steps.Recorder().Stats().offered >= 10; }, 120s))
      << r.steps.Recorder().Stats().offered << " frames; status " << r.s.Status();
  const int shownWhileRecording = m_Sink.Pictures();
  ASSERT_TRUE(WaitFor([&] { return m_Sink.Pictures() >= shownWhileRecording + 3; }, 120s));
  r.s.OnUserMessage(0x22, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return r.s.m_bTestEnabled.load() == 1; }, 120s));
  EXPECT_FALSE(r.steps.Recorder().IsRecording());
  ASSERT_EQ(r.log.Opened().size(), 1u);
  EXPECT_TRUE(r.log.Faults().empty());
  const RecorderStats stats = r.steps.Recorder().Stats();
  const ProbedVideo v = ProbeVideo(r.log.Opened()[0].string());
  EXPECT_EQ(v.codec, "h264");
  EXPECT_EQ(v.profile, "Constrained Baseline");
  EXPECT_EQ(v.width, r.s.m_uFrameWidth);
  EXPECT_EQ(v.height, r.s.m_uFrameHeight);
  EXPECT_EQ(v.frames, stats.samples);
  // Frames the encoder could not keep up with (a loaded machine) were dropped and
  // counted; every other one is in the file.
  EXPECT_EQ(stats.samples, stats.offered - stats.dropped);
  EXPECT_GE(v.frames, 2);
  ASSERT_FALSE(v.packets.empty());
  EXPECT_TRUE(v.packets[0].key);

  // Recording again, then STOP while it runs: the file is closed complete.
  r.s.OnUserMessage(0x21, 1, 0);
  ASSERT_TRUE(WaitFor([&] { return r.log.Opened().size() == 2 && r.steps.Recorder().Stats().offered >= 2; }, 120s));
  EXPECT_TRUE(FinishesWithin([&] { r.s.OnBnClickedPlay(); }, 120s));
  EXPECT_FALSE(r.s.WorkersRunning());
  EXPECT_FALSE(r.steps.Recorder().IsRecording());
  // The request stands across the stop: the operator is told the file that closed and
  // that the recording goes on at the next PLAY.
  ASSERT_EQ(r.log.Ends().size(), 2u);
  EXPECT_FALSE(r.log.Ends()[0].requestStands);
  EXPECT_TRUE(r.log.Ends()[1].requestStands);
  EXPECT_EQ(r.log.Ends()[1].file, r.log.Opened()[1]);
  EXPECT_EQ(r.s.m_bRecordRequest, 1);
  const ProbedVideo second = ProbeVideo(r.log.Opened()[1].string());
  EXPECT_EQ(second.codec, "h264");
  EXPECT_GE(second.frames, 1);
  EXPECT_TRUE(r.log.Faults().empty());
  r.s.SetFrameHooks(nullptr);
  r.s.Sdk().CloseDevice(r.s.m_nDeviceId);
}

// The recording steps with the arrival of each frame handed to the open recording noted
// (the one that opens it, and those grabbed while it opened, are not recorded), and a wait
// for a span of them.
class TimedHooks : public RecordingHooks {
 public:
  using RecordingHooks::RecordingHooks;
  int RecordStep(const uint8_t* rgb, int w, int h, int64_t arrivalUs, uint64_t sequence, bool bottomUp) override {
    // (Frames grabbed while the file was opening are not recorded either.)
    if (!m_Steps.Recorder().IsRecording() || arrivalUs < m_Steps.Recorder().Stats().openedUs)
      return RecordingHooks::RecordStep(rgb, w, h, arrivalUs, sequence, bottomUp);
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      if (m_nFirstUs < 0) m_nFirstUs = arrivalUs;
      m_nLastUs = arrivalUs;
      ++m_nFrames;
    }
    m_Changed.notify_all();
    return RecordingHooks::RecordStep(rgb, w, h, arrivalUs, sequence, bottomUp);
  }
  // Waits until frames arriving `spanUs` after the first were handed over.
  bool WaitSpan(int64_t spanUs, std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, timeout, [&] { return m_nFirstUs >= 0 && m_nLastUs - m_nFirstUs >= spanUs; });
  }
  int Frames() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nFrames;
  }
  int64_t SpanUs() {  // from the first frame's arrival to the last one's
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nLastUs - m_nFirstUs;
  }
  int64_t LastUs() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nLastUs;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  int64_t m_nFirstUs = -1, m_nLastUs = -1;
  int m_nFrames = 0;
};

// The live view showing about 10 frames a second (the sensor slowed to 10) while the
// operator records at 30: a recording of 3 s of frames lasts the time recorded (from the
// first frame to the close) within a frame interval, holds every frame handed over and
// still states 30 frames a second.
TEST_F(LiveSessionTest, ARecordingLastsTheTimeRecordedAtTheDisplaysRate) {
  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed (package ffmpeg)";
  Setting("Normal", "Quick Preview Mode", 0);
  LiveRecording<TimedHooks> r(m_Host, m_Sink, m_Dir.path(), 30);
  StartFromConfigurationFile(r.s);
  if (HasFatalFailure()) return;
  // 10 frames a second: three times the frame length of 30 (0x0C4E lines).
  ASSERT_EQ(r.sdk.WriteSensorReg(0x6C, 0x0340, 0x24, 3, r.s.m_nDeviceId), 1);
  ASSERT_EQ(r.sdk.WriteSensorReg(0x6C, 0x0341, 0xEA, 3, r.s.m_nDeviceId), 1);
  const int before = m_Sink.Pictures();
  ASSERT_TRUE(m_Sink.WaitPictures(before + 3, 120s));

  r.s.OnUserMessage(0x21, 1, 0);
  ASSERT_TRUE(r.hooks.WaitSpan(3000000, 120s)) << r.s.Status();
  r.s.OnUserMessage(0x22, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return r.s.m_bTestEnabled.load() == 1; }, 120s));
  EXPECT_TRUE(FinishesWithin([&] { r.s.OnBnClickedPlay(); }, 120s));
  r.s.SetFrameHooks(nullptr);
  r.s.Sdk().CloseDevice(r.s.m_nDeviceId);

  ASSERT_EQ(r.log.Opened().size(), 1u);
  const RecorderStats stats = r.steps.Recorder().Stats();
  EXPECT_GE(stats.recordedUs, 3000000);
  EXPECT_EQ(stats.offered, r.hooks.Frames());
  const double rate = r.hooks.Frames() / (stats.recordedUs / 1e6);
  EXPECT_LT(rate, 15) << "the frames came at about 10 a second";
  const ProbedVideo v = ProbeVideo(r.log.Opened()[0].string());
  EXPECT_NEAR(v.duration, stats.recordedUs / 1e6, 1.0 / 30);
  EXPECT_GT(v.duration, r.hooks.SpanUs() / 1e6) << "the file covers every frame's time";
  EXPECT_EQ(v.frames, stats.offered - stats.dropped);
  const DecodedFile d = DecodeFile(r.log.Opened()[0].string());
  EXPECT_EQ(d.nominalRate.num, 30);
  EXPECT_EQ(d.nominalRate.den, 1);
}

// The whole chart recorded through the real SDK: the recording is the right way up, its
// colour patches decode on the rows where the live picture shows them (the device draws
// the live picture's rows bottom-up or top-down; the recorder reads them in that order).
TEST_F(LiveSessionTest, TheRecordingIsTheRightWayUpAsTheLivePicture) {
  Setting("Normal", "Quick Preview Mode", 7);  // the full frame: the colour row in view
  LiveRecording<> r(m_Host, m_Sink, m_Dir.path(), 30);
  StartFromConfigurationFile(r.s);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_Sink.WaitPictures(2, 120s));
  int pw = 0, ph = 0;
  std::vector<uint8_t> live;
  RecordAFewFrames(r, m_Sink, &live, &pw, &ph);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(FinishesWithin([&] { r.s.OnBnClickedPlay(); }, 120s));
  r.s.SetFrameHooks(nullptr);
  r.s.Sdk().CloseDevice(r.s.m_nDeviceId);

  ASSERT_EQ(r.log.Opened().size(), 1u);
  const DecodedFile d = DecodeFile(r.log.Opened()[0].string());
  ASSERT_GE(d.pictures, 1);
  EXPECT_EQ(d.width, pw & ~1);
  const double liveAt = PictureColourRowAt(live, pw, ph), recordedAt = DecodedColourRowAt(d);
  EXPECT_LT(liveAt, 0.4) << "the chart's colour row is near the top of the live picture";
  EXPECT_NEAR(recordedAt, liveAt, 0.05) << "live picture " << liveAt << ", recording " << recordedAt;
}

// The recording carries what the device draws into the live picture: with the centre cross
// switched on, its vertical and horizontal bands decode on the column and the row where the
// live picture shows them, over the whole picture. Mono Show greys the live view only: the
// recording keeps its colour row where the live picture (grey) had the chart's colour row
// in the first test.
TEST_F(LiveSessionTest, TheRecordingCarriesTheShownCrossAndStaysInColourUnderMonoShow) {
  Setting("Normal", "Quick Preview Mode", 7);
  LiveRecording<> r(m_Host, m_Sink, m_Dir.path(), 8);  // a low rate factor keeps a one-pixel band
  StartFromConfigurationFile(r.s);
  if (HasFatalFailure()) return;
  ASSERT_EQ(r.sdk.SetCrossOn(1, r.s.m_nDeviceId), 1);
  r.s.m_Settings.normal.Mono_Show = 1;
  r.s.PublishLiveOptions();
  const int before = m_Sink.Pictures();
  ASSERT_TRUE(m_Sink.WaitPictures(before + 2, 120s));
  int pw = 0, ph = 0;
  std::vector<uint8_t> live;
  RecordAFewFrames(r, m_Sink, &live, &pw, &ph);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(FinishesWithin([&] { r.s.OnBnClickedPlay(); }, 120s));
  r.sdk.SetCrossOn(0, r.s.m_nDeviceId);
  r.s.SetFrameHooks(nullptr);
  r.s.Sdk().CloseDevice(r.s.m_nDeviceId);

  ASSERT_GT(pw, 16);
  ASSERT_GT(ph, 16);
  auto livePx = [&](int x, int y) { return &live[(static_cast<size_t>(y) * pw + x) * 3]; };
  // The live picture is grey; its cross is the one column and the one row white all along.
  size_t coloured = 0;
  for (size_t i = 0; i + 2 < live.size(); i += 3) coloured += live[i] != live[i + 1] || live[i + 1] != live[i + 2];
  EXPECT_EQ(coloured, 0u) << "Mono Show greys the live picture";
  auto white = [&](int x, int y) { return livePx(x, y)[1] == 255; };
  int crossX = -1, crossY = -1;
  for (int x = 0; x < pw && crossX < 0; ++x) {
    int n = 0;
    for (int y = 0; y < ph; ++y) n += white(x, y);
    if (n == ph) crossX = x;
  }
  for (int y = 0; y < ph && crossY < 0; ++y) {
    int n = 0;
    for (int x = 0; x < pw; ++x) n += white(x, y);
    if (n == pw) crossY = y;
  }
  ASSERT_GE(crossX, 0) << "the live picture shows the cross's vertical band";
  ASSERT_GE(crossY, 0) << "the live picture shows the cross's horizontal band";

  ASSERT_EQ(r.log.Opened().size(), 1u);
  const DecodedFile d = DecodeFile(r.log.Opened()[0].string());
  ASSERT_GE(d.pictures, 1);
  ASSERT_EQ(d.width, pw & ~1);
  ASSERT_EQ(d.height, ph & ~1);
  auto luma = [&](int x, int y) { return static_cast<double>(d.y[static_cast<size_t>(y) * d.width + x]); };
  // White decodes near 235 along the whole band; the chart beside it does not.
  double column = 0, row = 0, besideColumn = 0, besideRow = 0;
  for (int y = 0; y < d.height; ++y) {
    column += luma(crossX, y);
    besideColumn += (luma(std::max(crossX - 4, 0), y) + luma(std::min(crossX + 4, d.width - 1), y)) / 2;
  }
  for (int x = 0; x < d.width; ++x) {
    row += luma(x, crossY);
    besideRow += (luma(x, std::max(crossY - 4, 0)) + luma(x, std::min(crossY + 4, d.height - 1))) / 2;
  }
  column /= d.height, besideColumn /= d.height, row /= d.width, besideRow /= d.width;
  EXPECT_GT(column, 215) << "the recording's column " << crossX << " (beside it " << besideColumn << ")";
  EXPECT_GT(column - besideColumn, 20);
  EXPECT_GT(row, 215) << "the recording's row " << crossY << " (beside it " << besideRow << ")";
  EXPECT_GT(row - besideRow, 20);
  const double recordedAt = DecodedColourRowAt(d);
  EXPECT_GT(recordedAt, 0) << "the recording is in colour";
  EXPECT_LT(recordedAt, 0.4) << "its colour row near the top, as the live picture has it in colour";
}

// Notes, for each frame the display thread hands the recording, whether it came with its
// picture and whether the recording would take that picture, and the frames handed before
// the recording was open.
class PictureHooks : public RecordingHooks {
 public:
  using RecordingHooks::RecordingHooks;
  int RecordStep(const uint8_t* rgb, int w, int h, int64_t arrivalUs, uint64_t sequence, bool bottomUp) override {
    const bool wanted = m_Steps.WantsPicture(arrivalUs);
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      ++(rgb ? (wanted ? m_nUsed : m_nWasted) : m_nBare);
      if (!m_Steps.Recorder().IsRecording()) ++m_nBeforeOpen;
    }
    return RecordingHooks::RecordStep(rgb, w, h, arrivalUs, sequence, bottomUp);
  }
  // Frames handed without a picture; with one the recording took; with one it did not.
  void Counts(int* bare, int* used, int* wasted, int* beforeOpen) {
    std::lock_guard<std::mutex> lock(m_Lock);
    *bare = m_nBare, *used = m_nUsed, *wasted = m_nWasted, *beforeOpen = m_nBeforeOpen;
  }

 private:
  std::mutex m_Lock;
  int m_nBare = 0, m_nUsed = 0, m_nWasted = 0, m_nBeforeOpen = 0;
};

// The display thread converts no frame that nothing records: the recording opens before
// a frame is taken (none is converted only to open it), and frames grabbed while it was
// opening reach it without their pictures. The count stays exact: each frame of the
// request is in the file or lost.
TEST_F(LiveSessionTest, TheRecordingConvertsNoFrameOnlyToCountItLost) {
  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed (package ffmpeg)";
  Setting("Normal", "Quick Preview Mode", 7);
  LiveRecording<PictureHooks> r(m_Host, m_Sink, m_Dir.path(), 30);
  StartFromConfigurationFile(r.s);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_Sink.WaitPictures(3, 120s));
  std::vector<uint8_t> live;
  int width = 0, height = 0;
  RecordAFewFrames(r, m_Sink, &live, &width, &height);
  if (HasFatalFailure()) return;
  int bare = 0, used = 0, wasted = 0, beforeOpen = 0;
  r.hooks.Counts(&bare, &used, &wasted, &beforeOpen);
  EXPECT_GE(used, 2);  // the two recorded
  EXPECT_EQ(wasted, 0);
  EXPECT_EQ(beforeOpen, 0) << "a frame handed over only to open the recording";
  ASSERT_EQ(r.log.Closed().size(), 1u);
  const RecorderStats closed = r.log.Closed()[0];
  EXPECT_EQ(ProbeVideo(r.log.Opened()[0].string()).frames, closed.samples);
  EXPECT_EQ(closed.grabbed, closed.samples + closed.lost);
  EXPECT_TRUE(FinishesWithin([&] { r.s.OnBnClickedPlay(); }, 120s));
  r.s.SetFrameHooks(nullptr);
  r.s.Sdk().CloseDevice(r.s.m_nDeviceId);
}

// What is saved outranks what is shown: while the recorder is behind (its encoder held
// here, as a starved encoder or a slow disk would hold it), the display thread hands over
// no frame and the live view drops pictures instead, but for one frame a second so that
// the view never stops. Every frame the camera gave from StartVideo to StopVideo is in the
// file or counted in what the operator is told, the frames the display thread left behind
// meanwhile too; the file starts when the recording opened and lasts until StopVideo. At
// the sensor's full size.
TEST_F(LiveSessionTest, TheLiveViewDropsPicturesBeforeTheRecordingDropsFrames) {
  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed (package ffmpeg)";
  Setting("Normal", "Quick Preview Mode", 7);  // the whole 4208 x 3120 frame
  LiveRecording<> r(m_Host, m_Sink, m_Dir.path(), 30);
  StartFromConfigurationFile(r.s);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_Sink.WaitPictures(2, 120s));
  const uint64_t beforeStart = r.s.m_Frames.Published();
  r.s.OnUserMessage(0x21, 1, 0);
  const uint64_t afterStart = r.s.m_Frames.Published();
  ASSERT_TRUE(WaitFor([&] { return r.steps.Recorder().Stats().offered >= 1; }, 120s)) << r.s.Status();
  r.steps.Recorder().HoldEncoder(true);
  ASSERT_TRUE(WaitFor([&] { return r.steps.Behind(); }, 120s)) << r.s.Status();
  // Frames keep coming from the board while the recorder is behind.
  const auto t0 = std::chrono::steady_clock::now();
  const int64_t offered0 = r.steps.Recorder().Stats().offered;
  const int grabbed0 = r.s.m_nFramesGood.load();
  ASSERT_TRUE(WaitFor([&] { return r.s.m_nFramesGood.load() >= grabbed0 + 15; }, 120s)) << r.s.Status();
  const double behindS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const RecorderStats held = r.steps.Recorder().Stats();
  EXPECT_LE(held.offered - offered0, static_cast<int64_t>(behindS) + 1)
      << "frames handed to a full recorder over " << behindS << " s";
  r.steps.Recorder().HoldEncoder(false);
  ASSERT_TRUE(WaitFor([&] { return r.steps.Recorder().Stats().offered >= held.offered + 3; }, 120s));
  // The frames left behind meanwhile are counted while the recording runs (once a later
  // frame is taken), as the dialog reads it.
  EXPECT_GE(VideoRecording::FramesLost(r.steps.Stats()), 15 - (held.offered - offered0) - 1);
  const uint64_t beforeStop = r.s.m_Frames.Published();
  const int64_t stopUs = static_cast<int64_t>(platform::MonotonicMicros());
  r.s.OnUserMessage(0x22, 0, 0);
  const uint64_t afterStop = r.s.m_Frames.Published();
  ASSERT_TRUE(WaitFor([&] { return r.s.m_bTestEnabled.load() == 1 && !r.steps.Recorder().IsRecording(); }, 120s));
  EXPECT_TRUE(FinishesWithin([&] { r.s.OnBnClickedPlay(); }, 120s));
  r.s.SetFrameHooks(nullptr);
  r.s.Sdk().CloseDevice(r.s.m_nDeviceId);

  const RecorderStats stats = r.steps.Recorder().Stats();
  ASSERT_EQ(r.log.Opened().size(), 1u);
  ASSERT_EQ(r.log.Closed().size(), 1u);
  const RecorderStats told = r.log.Closed()[0];  // what the operator is told
  const ProbedVideo v = ProbeVideo(r.log.Opened()[0].string());
  EXPECT_EQ(v.frames, stats.samples);
  EXPECT_EQ(stats.samples, stats.offered - stats.dropped);
  // The camera's frames between the two messages, each in the file or counted.
  EXPECT_GE(told.grabbed, static_cast<int64_t>(beforeStop - afterStart));
  EXPECT_LE(told.grabbed, static_cast<int64_t>(afterStop - beforeStart));
  EXPECT_EQ(told.grabbed, v.frames + VideoRecording::FramesLost(told));
  EXPECT_GT(VideoRecording::FramesLost(told), stats.dropped) << "the frames left behind are counted";
  // From the opening to StopVideo.
  EXPECT_NEAR(v.duration, (stopUs - told.openedUs) / 1e6, 0.002);
  EXPECT_NEAR(told.recordedUs / 1e6, v.duration, 0.001);
  ASSERT_FALSE(v.packets.empty());
  EXPECT_EQ(v.packets[0].pts, 0);
  EXPECT_TRUE(v.packets[0].key);
}

// A module pulled during a recording: the run pauses and no frame comes any more; the
// recording closes then (its file whole, the elapsed time told to stop), not only when the
// operator stops play.
TEST_F(LiveSessionTest, APulledModuleClosesTheRecording) {
  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed (package ffmpeg)";
  Setting("Normal", "Quick Preview Mode", 0);
  LiveRecording<TimedHooks> r(m_Host, m_Sink, m_Dir.path(), 30);
  StartFromConfigurationFile(r.s);
  if (HasFatalFailure()) return;
  auto hook = testhook::PluginSimBoard(1);
  ASSERT_TRUE(hook && hook->parts.rig.sensor) << "the plug-in's simulated board is out of reach";
  r.s.OnUserMessage(0x21, 1, 0);
  ASSERT_TRUE(WaitFor([&] { return r.steps.Recorder().Stats().offered >= 3; }, 120s)) << r.s.Status();

  hook->parts.rig.sensor->SetPowered(false);
  EXPECT_TRUE(WaitFor([&] { return r.log.Stopping() == 1 && !r.steps.Recorder().IsRecording(); }, 120s))
      << "run state " << int(r.s.m_nRunState) << ", status " << r.s.Status();
  EXPECT_EQ(r.s.m_nRunState, kRunStatePause);  // the hot-plug watch waits for a module
  EXPECT_TRUE(r.log.Faults().empty());
  ASSERT_EQ(r.log.Opened().size(), 1u);
  const ProbedVideo v = ProbeVideo(r.log.Opened()[0].string());
  EXPECT_EQ(v.frames, r.steps.Recorder().Stats().samples);
  // The file runs from the opening and ends at its last frame (which lasts a frame
  // interval, a second at most), not when the grab gave up waiting for the next one and
  // the recording was closed.
  const double lastS = (r.hooks.LastUs() - r.steps.Recorder().Stats().openedUs) / 1e6;
  EXPECT_LE(v.duration, lastS + 1.0) << "the last frame " << lastS << " s after the opening";
  EXPECT_GT(v.duration, lastS);

  hook->parts.rig.sensor->SetPowered(true);
  EXPECT_TRUE(FinishesWithin([&] { r.s.OnBnClickedPlay(); }, 120s));
  EXPECT_EQ(r.log.Stopping(), 1);  // the recording was closed once
  r.s.SetFrameHooks(nullptr);
  r.s.Sdk().CloseDevice(r.s.m_nDeviceId);
}

}  // namespace
