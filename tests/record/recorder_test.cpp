// The MP4 recorder on its own: what a player reads from the file (ffprobe, libavcodec),
// the timing of the samples, the picture's orientation, dropped and refused frames, names,
// levels, the settings it refuses and memory once it runs.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/record/encoder_params.h"
#include "app/record/mp4_recorder.h"
#include "tests/common/test_files.h"
#include "tests/record/decode.h"
#include "tests/record/probe.h"

namespace fs = std::filesystem;

namespace {

// A grey-bar chart with seeded noise (none with `noise` 0), B, G, R bytes, top row first.
std::vector<uint8_t> NoisyChart(int w, int h, unsigned seed, int noise = 13) {
  std::vector<uint8_t> img(static_cast<size_t>(w) * h * 3);
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const int bar = ((x * 8 / w) & 1) ? 200 : 40;
      uint8_t* p = &img[(static_cast<size_t>(y) * w + x) * 3];
      const int v = bar + (y * 40 / h) + (noise ? static_cast<int>(state % noise) - noise / 2 : 0);
      p[0] = static_cast<uint8_t>(std::clamp(v - 20, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(v + 20, 0, 255));
    }
  return img;
}

// The recorder's clock in the tests that set it: the time the test says it is.
std::atomic<int64_t> g_NowUs{0};
int64_t TestClock() { return g_NowUs.load(); }

// Microseconds of frame i at `fps`, rounded up: it starts on tick i * 90000 / fps exactly.
int64_t FrameUs(int64_t i, int fps) { return (i * 1000000 + fps - 1) / fps; }

std::vector<fs::path> FilesIn(const std::string& folder) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
  return files;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed (package ffmpeg)";
    g_NowUs = 0;
  }
  // Opens a recording of w x h at fps into the test folder.
  bool Open(int w, int h, int fps = 30, int crf = 30) {
    rec.m_nWidth = w;
    rec.m_nHeight = h;
    rec.m_nFps = fps;
    rec.m_nCrf = crf;
    rec.m_Folder = dir.path();
    return rec.OpenRecording();
  }
  // Hands over `count` frames, each once a slot is free (nothing dropped); frame i arrives
  // at arrivalUs(i) (kNow: the recorder's clock).
  template <class Arrival>
  void Feed(int count, int w, int h, Arrival arrivalUs) {
    std::vector<uint8_t> a = NoisyChart(w, h, 1), b = NoisyChart(w, h, 2);
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(rec.WaitForFreeSlot(10000));
      ASSERT_TRUE(rec.EncodeFrame((i & 1) ? b.data() : a.data(), w, h, arrivalUs(i)));
    }
  }
  void Feed(int count, int w, int h) {
    Feed(count, w, h, [](int) { return CMp4Recorder::kNow; });
  }
  // Frames at exactly `fps` on the test's clock, which then reads the end of the last one.
  void FeedAt(int count, int w, int h, int fps) {
    rec.SetClock(TestClock);
    Feed(count, w, h, [&](int i) { return FrameUs(i, fps); });
    g_NowUs = FrameUs(count, fps);
  }

  testfiles::TempDir dir;
  CMp4Recorder rec;
};

TEST_F(RecorderTest, SixtyFiveFramesAtThirtyMakeABaselineTrackWithAKeyFrameEachSecond) {
  rec.SetClock(TestClock);
  ASSERT_TRUE(Open(640, 480)) << rec.LastError();
  EXPECT_TRUE(rec.IsRecording());
  FeedAt(65, 640, 480, 30);
  const fs::path file = rec.FileName();
  EXPECT_EQ(rec.CloseRecording(), 0) << rec.LastError();
  EXPECT_FALSE(rec.IsRecording());
  const RecorderStats stats = rec.Stats();
  EXPECT_EQ(stats.offered, 65);
  EXPECT_EQ(stats.dropped, 0);
  EXPECT_EQ(stats.samples, 65);  // the frames the encoder held back were flushed at close

  const ProbedVideo v = ProbeVideo(file.string());
  ASSERT_TRUE(v.ok) << file;
  EXPECT_EQ(v.codec, "h264");
  EXPECT_EQ(v.profile, "Constrained Baseline");
  EXPECT_EQ(v.width, 640);
  EXPECT_EQ(v.height, 480);
  EXPECT_EQ(v.level, 30);
  EXPECT_EQ(v.frames, 65);
  EXPECT_NEAR(v.duration, 65.0 / 30.0, 0.002);
  ASSERT_EQ(v.packets.size(), 65u);
  for (size_t i = 0; i < v.packets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v.packets[i].pts, static_cast<long long>(i) * 3000);
    EXPECT_EQ(v.packets[i].key, i % 30 == 0);  // only IDR samples are sync samples
  }
}

// Key frames at most a second of arrivals apart and at least every 2 x fps frames,
// whichever comes first: a frame is a key frame when the next one would start more than a
// second after the last key frame. Each sample is on disk as soon as the encoder took the
// next frame, so a process killed at any moment loses the frame being encoded only.
TEST_F(RecorderTest, KeyFramesAtMostASecondApartAndEverySampleButTheLastOnDisk) {
  struct Case {
    const char* what;
    int fps;         // the operator's rate
    int64_t stepUs;  // frames arrive this far apart
    int frames;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"4 frames a second recorded at 30", 30, 250000, 13, {0, 4, 8, 12}},
      {"3 frames a second, unevenly spaced", 30, 333334, 10, {0, 3, 6, 9}},
      {"a frame each 300 ms: 0.9 s apart, not 1.2", 30, 300000, 10, {0, 3, 6, 9}},
      {"30 frames a second recorded at 5", 5, 33334, 25, {0, 10, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec.SetClock(TestClock);
    ASSERT_TRUE(Open(160, 120, c.fps)) << rec.LastError();
    Feed(c.frames, 160, 120, [&](int i) { return i * c.stepUs; });
    ASSERT_TRUE(rec.WaitForEncoded(c.frames, 60000));
    // Before the close: every sample but the last (whose end the next frame would tell).
    const RecorderStats open = rec.Stats();
    EXPECT_EQ(open.keptSamples, c.frames - 1);
    EXPECT_EQ(open.keptUs, CMp4Recorder::Ticks((c.frames - 1) * c.stepUs) * 1000000 / CMp4Recorder::kTimeScale);
    g_NowUs = c.frames * c.stepUs;
    const fs::path file = rec.FileName();
    ASSERT_EQ(rec.CloseRecording(), 0) << rec.LastError();
    const ProbedVideo v = ProbeVideo(file.string());
    ASSERT_EQ(v.packets.size(), static_cast<size_t>(c.frames));
    std::vector<int> keys;
    for (int i = 0; i < c.frames; ++i)
      if (v.packets[i].key) keys.push_back(i);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(DecodeFile(file.string()).decodeErrors, 0);
  }
}

// A frame that comes late after frames 100 ms apart: when it waits in the queue already
// as the frame before it is encoded, that frame becomes the key frame, so that key frames
// stay within a second of each other across the gap.
TEST_F(RecorderTest, ALateFrameWaitingInTheQueueMakesTheFrameBeforeItAKeyFrame) {
  rec.SetClock(TestClock);
  ASSERT_TRUE(Open(160, 120, 30)) << rec.LastError();
  std::vector<uint8_t> frame = NoisyChart(160, 120, 3);
  auto hand = [&](int64_t us) {
    ASSERT_TRUE(rec.WaitForFreeSlot(10000));
    ASSERT_TRUE(rec.EncodeFrame(frame.data(), 160, 120, us));
  };
  for (int i = 0; i < 8; ++i) {
    hand(i * 100000);
    ASSERT_TRUE(rec.WaitForEncoded(i + 1, 60000));
  }
  rec.HoldEncoder(true);
  hand(800000);   // frame 8
  hand(1300000);  // frame 9, half a second later
  rec.HoldEncoder(false);
  for (int i = 10; i < 20; ++i) hand(1300000 + (i - 9) * 100000);
  g_NowUs = 2400000;
  const fs::path file = rec.FileName();
  ASSERT_EQ(rec.CloseRecording(), 0) << rec.LastError();
  const ProbedVideo v = ProbeVideo(file.string());
  ASSERT_EQ(v.packets.size(), 20u);
  std::vector<int> keys;
  long long last = -1, longest = 0;
  for (int i = 0; i < 20; ++i)
    if (v.packets[i].key) {
      keys.push_back(i);
      if (last >= 0) longest = std::max(longest, v.packets[i].pts - last);
      last = v.packets[i].pts;
    }
  // 8, whose successor waited in the queue; none before it (the frames were 0.1 s apart).
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(keys[0], 0);
  EXPECT_EQ(keys[1], 8);
  EXPECT_LE(longest, CMp4Recorder::kTimeScale);
}

// Frames that come unevenly, handed over one at a time as a busy machine gives them (no
// frame waits behind another): the key frames stay within a second of each other although
// the next frame comes later than any of the last ones did, even suddenly, since a frame is
// encoded once the next one tells its time. Frames over a second apart, across which no key
// frame can be within a second, are counted.
TEST_F(RecorderTest, UnevenFramesKeepKeyFramesWithinASecondAndLongGapsAreCounted) {
  struct Case {
    const char* what;
    std::vector<int64_t> arrivalsMs;
    int64_t longGaps;
  };
  const Case cases[] = {
      // At 0.88 s the last gaps were 80 and 120 ms: the next frame, 150 ms later, passes
      // the second, so 0.88 s is keyed, not 1.03 s.
      {"80 and 120 ms in turn, then 150", {0, 80, 200, 280, 400, 480, 600, 680, 800, 880, 1030, 1110, 1230}, 0},
      {"one frame 1.5 s after the one before", {0, 100, 200, 1700, 1800, 1900}, 1},
      // 100 ms gaps, then one of 700 ms that nothing foretold: 0.5 s is keyed, not 1.2 s.
      {"100 ms apart, then 700 ms at once", {0, 100, 200, 300, 400, 500, 1200, 1300, 1400}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec.SetClock(TestClock);
    ASSERT_TRUE(Open(160, 120, 30)) << rec.LastError();
    const std::vector<uint8_t> frame = NoisyChart(160, 120, 5);
    for (size_t i = 0; i < c.arrivalsMs.size(); ++i) {
      ASSERT_TRUE(rec.EncodeFrame(frame.data(), 160, 120, c.arrivalsMs[i] * 1000));
      ASSERT_TRUE(rec.WaitForEncoded(static_cast<int64_t>(i) + 1, 60000));
    }
    g_NowUs = (c.arrivalsMs.back() + 100) * 1000;
    const fs::path file = rec.FileName();
    ASSERT_EQ(rec.CloseRecording(), 0) << rec.LastError();
    EXPECT_EQ(rec.Stats().longGaps, c.longGaps);
    const ProbedVideo v = ProbeVideo(file.string());
    ASSERT_EQ(v.packets.size(), c.arrivalsMs.size());
    long long last = -1;
    for (size_t i = 0; i < v.packets.size(); ++i) {
      if (!v.packets[i].key) continue;
      const bool acrossLongGap = i > 0 && c.arrivalsMs[i] - c.arrivalsMs[i - 1] > 1000;
      if (last >= 0 && !acrossLongGap) {
        EXPECT_LE(v.packets[i].pts - last, CMp4Recorder::kTimeScale) << i;
      }
      last = v.packets[i].pts;
    }
  }
}

// x264 gives each frame back from the call that took it: none waits inside the encoder for
// the next one, which a kill would lose with it.
TEST(RecorderEncoder, EachFrameComesBackFromItsOwnCall) {
  x264_param_t p;
  ASSERT_TRUE(RecorderEncoderParams(&p, 64, 48, 30, 30));
  x264_t* x = x264_encoder_open(&p);
  ASSERT_NE(x, nullptr);
  std::vector<uint8_t> yuv(64 * 48 * 3 / 2, 100);
  x264_picture_t in, out;
  x264_picture_init(&in);
  x264_picture_init(&out);
  in.img.i_csp = X264_CSP_I420;
  in.img.i_plane = 3;
  in.img.i_stride[0] = 64;
  in.img.i_stride[1] = in.img.i_stride[2] = 32;
  in.img.plane[0] = yuv.data();
  in.img.plane[1] = yuv.data() + 64 * 48;
  in.img.plane[2] = yuv.data() + 64 * 48 * 5 / 4;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    in.i_pts = i;
    yuv[static_cast<size_t>(i) * 7] ^= 0x5a;
    x264_nal_t* nals = nullptr;
    int count = 0;
    EXPECT_GT(x264_encoder_encode(x, &nals, &count, &in, &out), 0);
    EXPECT_EQ(out.i_pts, i);
    EXPECT_EQ(x264_encoder_delayed_frames(x), 0);
  }
  x264_encoder_close(x);
}

// The last sample lasts until the close, but no longer than the frames before it were
// apart (at least a frame at the nominal rate, at most a second): frames that stopped
// coming long before the close (a pulled module, a grab that waited for its time-out) do
// not stretch the file.
TEST_F(RecorderTest, TheLastSampleEndsAtTheLastFrameNotAtALateClose) {
  struct Case {
    const char* what;
    int64_t stepUs;   // frames arrive this far apart
    int64_t closeUs;  // the close, after the last frame's arrival
    int64_t lastUs;   // how long the last sample lasts
  };
  const Case cases[] = {
      {"close 12 s after the last of 30 a second", 33334, 12000000, 33334},
      {"close 12 s after the last of 5 a second", 200000, 12000000, 200000},
      {"close 12 s after frames 3 s apart", 3000000, 12000000, 1000000},
      {"close before the next frame was due", 100000, 60000, 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec.SetClock(TestClock);
    ASSERT_TRUE(Open(160, 120, 30)) << rec.LastError();
    Feed(4, 160, 120, [&](int i) { return i * c.stepUs; });
    g_NowUs = 3 * c.stepUs + c.closeUs;
    const fs::path file = rec.FileName();
    ASSERT_EQ(rec.CloseRecording(), 0) << rec.LastError();
    const int64_t end = 3 * c.stepUs + c.lastUs;
    EXPECT_NEAR(static_cast<double>(rec.Stats().recordedUs), static_cast<double>(end), 20.0);
    const ProbedVideo v = ProbeVideo(file.string());
    EXPECT_NEAR(v.duration, end / 1e6, 0.001);
  }
}

// The whole sensor frame, a few frames: the level follows the size (6.0 at 4208 x 3120).
TEST_F(RecorderTest, FullSizeFramesRecordAtTheirSize) {
  ASSERT_TRUE(Open(4208, 3120)) << rec.LastError();
  Feed(2, 4208, 3120);
  const fs::path file = rec.FileName();
  ASSERT_EQ(rec.CloseRecording(), 0) << rec.LastError();
  const ProbedVideo v = ProbeVideo(file.string());
  EXPECT_EQ(v.profile, "Constrained Baseline");
  EXPECT_EQ(v.width, 4208);
  EXPECT_EQ(v.height, 3120);
  EXPECT_EQ(v.level, 60);
  EXPECT_EQ(v.frames, 2);
}

// Frames the full queue could not take are counted, and the sample before them lasts
// until the next frame that was recorded, so the video keeps the live timing.
TEST_F(RecorderTest, DroppedFramesLengthenThePreviousSample) {
  rec.SetClock(TestClock);
  ASSERT_TRUE(Open(64, 48, 7)) << rec.LastError();
  const std::vector<uint8_t> frame = NoisyChart(64, 48, 3);
  rec.HoldEncoder(true);
  int taken = 0;
  for (int i = 0; i < CMp4Recorder::kQueueSlots + 2; ++i)
    taken += rec.EncodeFrame(frame.data(), 64, 48, FrameUs(i, 7)) ? 1 : 0;
  EXPECT_EQ(taken, CMp4Recorder::kQueueSlots);
  rec.HoldEncoder(false);
  Feed(2, 64, 48, [](int i) { return FrameUs(CMp4Recorder::kQueueSlots + 2 + i, 7); });
  g_NowUs = FrameUs(CMp4Recorder::kQueueSlots + 4, 7);
  const fs::path file = rec.FileName();
  ASSERT_EQ(rec.CloseRecording(), 0) << rec.LastError();
  EXPECT_EQ(rec.Stats().dropped, 2);
  EXPECT_EQ(rec.Stats().offered, CMp4Recorder::kQueueSlots + 4);

  // Frames 0 .. N-1 queued (N slots), N and N+1 dropped, N+2 and N+3 recorded; at 7 frames
  // a second frame n starts at its arrival, n / 7 s, and frame N-1 lasts until N+2.
  const int n = CMp4Recorder::kQueueSlots;
  auto start = [](long long i) { return CMp4Recorder::Ticks(FrameUs(i, 7)); };
  std::vector<long long> frames;
  for (int i = 0; i < n; ++i) frames.push_back(i);
  frames.push_back(n + 2);
  frames.push_back(n + 3);
  const ProbedVideo v = ProbeVideo(file.string());
  ASSERT_EQ(v.packets.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(v.packets[i].pts, start(frames[i])) << i;
  EXPECT_NEAR(v.duration, (n + 4) / 7.0, 0.001);
}

TEST_F(RecorderTest, FramesOfAnotherSizeAreRefusedAndOddSidesAreCut) {
  ASSERT_TRUE(Open(65, 49)) << rec.LastError();
  const std::vector<uint8_t> small = NoisyChart(64, 48, 4);
  EXPECT_FALSE(rec.EncodeFrame(small.data(), 64, 48));  // would be read past its end otherwise
  EXPECT_EQ(rec.Stats().refused, 1);
  EXPECT_TRUE(rec.IsRecording());
  Feed(3, 65, 49);
  const fs::path file = rec.FileName();
  ASSERT_EQ(rec.CloseRecording(), 0);
  const ProbedVideo v = ProbeVideo(file.string());
  EXPECT_EQ(v.width, 64);
  EXPECT_EQ(v.height, 48);
  EXPECT_EQ(v.frames, 3);
}

TEST_F(RecorderTest, BadSettingsAreRefusedAndLeaveNoFile) {
  struct Case {
    const char* what;
    int w, h, fps, crf;
    bool folder;
  };
  const Case cases[] = {
      {"frame rate 0", 64, 48, 0, 30, true},    {"frame rate 241", 64, 48, 241, 30, true},
      {"rate factor 0 (lossless)", 64, 48, 30, 0, true}, {"rate factor 52", 64, 48, 30, 52, true},
      {"one pixel wide", 1, 48, 30, 30, true},  {"no size", 0, 0, 30, 30, true},
      {"missing folder", 64, 48, 30, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec.m_nWidth = c.w;
    rec.m_nHeight = c.h;
    rec.m_nFps = c.fps;
    rec.m_nCrf = c.crf;
    rec.m_Folder = c.folder ? fs::path(dir.path()) : fs::path(dir.path()) / "absent";
    EXPECT_FALSE(rec.OpenRecording());
    EXPECT_FALSE(rec.IsRecording());
    EXPECT_FALSE(rec.LastError().empty());
    EXPECT_FALSE(rec.EncodeFrame(NoisyChart(64, 48, 5).data(), 64, 48));
    EXPECT_EQ(rec.CloseRecording(), -1);
  }
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

TEST_F(RecorderTest, CloseWithoutARecordingAnswersMinusOne) {
  EXPECT_EQ(rec.CloseRecording(), -1);
  ASSERT_TRUE(Open(64, 48));
  EXPECT_EQ(rec.CloseRecording(), 0);
  EXPECT_EQ(rec.CloseRecording(), -1);
}

TEST_F(RecorderTest, RecordingsOfOneSecondGetNamesOfTheirOwn) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 15;
  t.tm_sec = 2;
  EXPECT_EQ(CMp4Recorder::VideoFileName(t), "20240305-141502.mp4");
  EXPECT_EQ(CMp4Recorder::VideoFileName(t, 2), "20240305-141502-2.mp4");

  std::vector<fs::path> names;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Open(64, 48));
    Feed(1, 64, 48);
    names.push_back(rec.FileName());
    ASSERT_EQ(rec.CloseRecording(), 0);
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_NE(names[1], names[2]);
  EXPECT_NE(names[0], names[2]);
  for (const fs::path& n : names) {
    EXPECT_EQ(ProbeVideo(n.string()).frames, 1) << n;  // none overwritten
    EXPECT_EQ(n.filename().string().substr(8, 1), "-");
  }
}

// The live view shows fewer frames than the operator's rate when the machine is busy: a
// recording at a nominal 30 frames a second that is handed about 10 a second, unevenly,
// for 3 s lasts 3 s, holds every frame handed over at its own time, and its stream still
// states 30 frames a second.
TEST_F(RecorderTest, SamplesKeepTheirFramesArrivalWhateverTheDisplayRate) {
  rec.SetClock(TestClock);
  g_NowUs = 5000000;  // any start: times count from the first frame
  ASSERT_TRUE(Open(160, 120, 30)) << rec.LastError();
  std::vector<int64_t> arrival;
  for (int64_t t = 0; t < 3000000; t += 100000) arrival.push_back(t + (arrival.size() % 3) * 17000);  // jitter
  Feed(static_cast<int>(arrival.size()), 160, 120, [&](int i) { return 5000000 + arrival[i]; });
  g_NowUs = 5000000 + 3000000;  // the operator stops 3 s after the first frame
  const fs::path file = rec.FileName();
  ASSERT_EQ(rec.CloseRecording(), 0) << rec.LastError();
  EXPECT_EQ(rec.Stats().recordedUs, 3000000);
  EXPECT_EQ(rec.Stats().keptUs, 3000000);

  // Each sample starts at its frame's arrival and lasts until the next one's; the last one
  // until the stop. (The packets' durations ffprobe shows for a fragmented file are the
  // nominal rate's; the file's are the starts' differences.)
  const ProbedVideo v = ProbeVideo(file.string());
  EXPECT_NEAR(v.duration, 3.0, 0.001);
  EXPECT_EQ(v.frames, static_cast<long long>(arrival.size()));
  ASSERT_EQ(v.packets.size(), arrival.size());
  for (size_t i = 0; i < arrival.size(); ++i) EXPECT_EQ(v.packets[i].pts, CMp4Recorder::Ticks(arrival[i])) << i;
  const DecodedFile d = DecodeFile(file.string());
  EXPECT_EQ(d.pictures, static_cast<int>(arrival.size()));
  EXPECT_EQ(d.nominalRate.num, 30);
  EXPECT_EQ(d.nominalRate.den, 1);
}

// The recording's picture has the picture's top row first, whichever order the rows were
// handed over in (a bottom-up frame is read from its last row), odd sizes too: a red band
// across the picture's top eighth decodes at the top.
TEST_F(RecorderTest, ThePicturesTopRowIsTheRecordingsTopRow) {
  struct Case {
    const char* what;
    int w, h;
    CMp4Recorder::RowOrder order;
  };
  const Case cases[] = {
      {"top-down", 64, 48, CMp4Recorder::RowOrder::kTopDown},
      {"bottom-up", 64, 48, CMp4Recorder::RowOrder::kBottomUp},
      {"bottom-up, odd sides", 65, 49, CMp4Recorder::RowOrder::kBottomUp},
      {"top-down, odd sides", 65, 49, CMp4Recorder::RowOrder::kTopDown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The picture: grey, its top eighth red; stored in the case's row order.
    std::vector<uint8_t> frame(static_cast<size_t>(c.w) * c.h * 3, 128);
    for (int y = 0; y < c.h / 8; ++y) {
      const int row = c.order == CMp4Recorder::RowOrder::kBottomUp ? c.h - 1 - y : y;
      for (int x = 0; x < c.w; ++x) {
        uint8_t* p = &frame[(static_cast<size_t>(row) * c.w + x) * 3];
        p[0] = 40, p[1] = 40, p[2] = 220;
      }
    }
    ASSERT_TRUE(Open(c.w, c.h, 30, 10)) << rec.LastError();
    ASSERT_TRUE(rec.EncodeFrame(frame.data(), c.w, c.h, CMp4Recorder::kNow, c.order));
    const fs::path file = rec.FileName();
    ASSERT_EQ(rec.CloseRecording(), 0) << rec.LastError();
    const DecodedFile d = DecodeFile(file.string());
    ASSERT_EQ(d.pictures, 1);
    const double at = DecodedColourRowAt(d);
    EXPECT_NEAR(at, 1.0 / 16, 0.04) << "the colour band decodes at " << at << " of the height";
  }
}

// Once a recording runs, a frame costs no new memory: nothing is allocated (or touched
// for the first time) per frame, at the sensor's full size. The frames arrive half a
// second apart on the test's clock, so every second frame is a key frame and the frames
// measured span several fragments, however long the machine takes over each (on the
// machine's clock a loaded machine made every frame a key frame, and the fragments that
// much larger); the frames have little detail, so that the file writer's buffer of a
// fragment (allocated anew for each fragment, as large as the fragment's samples) stays a
// few pages.
TEST_F(RecorderTest, AFullSizeRecordingTakesNoNewMemoryPerFrame) {
  const int w = 4208, h = 3120;
  // Memory counted in small pages: a huge page would count a frame's worth as a few.
  prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  struct RestoreThp {
    ~RestoreThp() { prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0); }
  } restore;
  rec.SetClock(TestClock);
  ASSERT_TRUE(Open(w, h, 1)) << rec.LastError();
  const std::vector<uint8_t> a = NoisyChart(w, h, 1, 0), b = NoisyChart(w, h, 2, 3);
  int64_t handed = 0;
  auto feed = [&](int count) {
    for (int i = 0; i < count; ++i, ++handed) {
      ASSERT_TRUE(rec.WaitForFreeSlot(60000));
      ASSERT_TRUE(rec.EncodeFrame((i & 1) ? b.data() : a.data(), w, h, handed * 500000));
    }
    // Every frame through the encoder and written.
    ASSERT_TRUE(rec.WaitForEncoded(rec.Stats().offered, 60000));
  };
  feed(16);  // the encoder's own buffers and the first fragments settle
  if (HasFatalFailure()) return;
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  feed(8);
  getrusage(RUSAGE_SELF, &after);
  if (HasFatalFailure()) return;
  const long faults = after.ru_minflt - before.ru_minflt;
  // Bookkeeping and the writer's fragment buffers touch a few pages; one frame's worth of
  // new memory would be 4800 pages a frame.
  EXPECT_LE(faults, 256) << faults << " pages touched for the first time over 8 frames";
  const fs::path file = rec.FileName();
  g_NowUs = handed * 500000;
  ASSERT_EQ(rec.CloseRecording(), 0) << rec.LastError();
  EXPECT_EQ(ProbeVideo(file.string()).frames, 24);
}

// While a recording is open the process takes small pages (x264's buffers in huge pages
// held the encoder for seconds at a recording's start); the setting is the process's, so
// it stays on while any recording is open and goes back to what it was after the last.
TEST(RecorderPages, SmallPagesWhileAnyRecordingIsOpen) {
  if (prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) < 0) GTEST_SKIP() << "the kernel has no huge page setting";
  struct RestoreThp {
    ~RestoreThp() { prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0); }
  } restore;
  testfiles::TempDir dir;
  CMp4Recorder a, b;
  for (CMp4Recorder* r : {&a, &b}) {
    r->m_nWidth = 64;
    r->m_nHeight = 48;
    r->m_Folder = dir.path();
  }
  auto smallPages = [] { return prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0); };
  for (const int before : {0, 1}) {
    SCOPED_TRACE(before);
    prctl(PR_SET_THP_DISABLE, before, 0, 0, 0);
    ASSERT_TRUE(a.OpenRecording()) << a.LastError();
    EXPECT_EQ(smallPages(), 1);
    ASSERT_TRUE(b.OpenRecording()) << b.LastError();
    EXPECT_EQ(a.CloseRecording(), 0);
    EXPECT_EQ(smallPages(), 1);  // b still records
    EXPECT_EQ(b.CloseRecording(), 0);
    EXPECT_EQ(smallPages(), before);
  }
}

TEST(RecorderTiming, TicksAndLevels) {
  EXPECT_EQ(CMp4Recorder::Ticks(0), 0);
  EXPECT_EQ(CMp4Recorder::Ticks(FrameUs(1, 30)), 3000);
  EXPECT_EQ(CMp4Recorder::Ticks(FrameUs(65, 30)), 195000);
  EXPECT_EQ(CMp4Recorder::Ticks(FrameUs(1, 7)), 12857);
  EXPECT_EQ(CMp4Recorder::Ticks(1000000), 90000);
  EXPECT_EQ(CMp4Recorder::Ticks(11), 0);  // under a tick

  struct Level {
    int w, h, fps, level;
  };
  const Level levels[] = {
      {176, 144, 15, 10},  {640, 480, 30, 30},   {1280, 720, 30, 31},   {1920, 1080, 30, 40},
      {1920, 1080, 60, 42}, {3840, 2160, 30, 51}, {4208, 3120, 30, 60}, {8192, 4320, 120, 62},
      {16, 4096, 1, 40},  // a thin frame: one side bounds the level
  };
  for (const Level& l : levels)
    EXPECT_EQ(CMp4Recorder::H264Level(l.w, l.h, l.fps), l.level) << l.w << "x" << l.h << "@" << l.fps;
}

}  // namespace
