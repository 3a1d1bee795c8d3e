// The MP4 recorder on its own: what a player reads from the file (ffprobe), the timing of
// the samples, dropped and refused frames, names, levels and the settings it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <thread>
#include <vector>

#include "app/record/mp4_recorder.h"
#include "tests/common/test_files.h"
#include "tests/record/probe.h"

namespace fs = std::filesystem;

namespace {

// A grey-bar chart with seeded noise, B, G, R bytes, top row first.
std::vector<uint8_t> NoisyChart(int w, int h, unsigned seed) {
  std::vector<uint8_t> img(static_cast<size_t>(w) * h * 3);
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const int bar = ((x * 8 / w) & 1) ? 200 : 40;
      uint8_t* p = &img[(static_cast<size_t>(y) * w + x) * 3];
      const int v = bar + (y * 40 / h) + static_cast<int>(state % 13) - 6;
      p[0] = static_cast<uint8_t>(std::clamp(v - 20, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(v + 20, 0, 255));
    }
  return img;
}

std::vector<fs::path> FilesIn(const std::string& folder) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
  return files;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed (package ffmpeg)";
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
  // Hands over `count` frames, each once a slot is free (nothing dropped).
  void Feed(int count, int w, int h) {
    std::vector<uint8_t> a = NoisyChart(w, h, 1), b = NoisyChart(w, h, 2);
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(rec.WaitForFreeSlot(10000));
      ASSERT_TRUE(rec.EncodeFrame((i & 1) ? b.data() : a.data(), w, h));
    }
  }

  testfiles::TempDir dir;
  CMp4Recorder rec;
};

TEST_F(RecorderTest, SixtyFiveFramesAtThirtyMakeABaselineTrackWithKeyFramesAtZeroAndSixty) {
  ASSERT_TRUE(Open(640, 480)) << rec.LastError();
  EXPECT_TRUE(rec.IsRecording());
  Feed(65, 640, 480);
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
    EXPECT_EQ(v.packets[i].duration, 3000);
    EXPECT_EQ(v.packets[i].key, i == 0 || i == 60);  // only IDR samples are sync samples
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
  ASSERT_TRUE(Open(64, 48, 7)) << rec.LastError();
  const std::vector<uint8_t> frame = NoisyChart(64, 48, 3);
  rec.HoldEncoder(true);
  int taken = 0;
  for (int i = 0; i < CMp4Recorder::kQueueSlots + 2; ++i) taken += rec.EncodeFrame(frame.data(), 64, 48) ? 1 : 0;
  EXPECT_EQ(taken, CMp4Recorder::kQueueSlots);
  rec.HoldEncoder(false);
  Feed(2, 64, 48);
  const fs::path file = rec.FileName();
  ASSERT_EQ(rec.CloseRecording(), 0) << rec.LastError();
  EXPECT_EQ(rec.Stats().dropped, 2);
  EXPECT_EQ(rec.Stats().offered, CMp4Recorder::kQueueSlots + 4);

  // Frames 0 .. N-1 queued (N slots), N and N+1 dropped, N+2 and N+3 recorded; at 7 frames
  // a second frame n starts at floor(n * 90000 / 7), and frame N-1 lasts until N+2.
  const int n = CMp4Recorder::kQueueSlots;
  auto start = [](long long i) { return i * 90000 / 7; };
  std::vector<long long> frames;
  for (int i = 0; i < n; ++i) frames.push_back(i);
  frames.push_back(n + 2);
  frames.push_back(n + 3);
  const ProbedVideo v = ProbeVideo(file.string());
  ASSERT_EQ(v.packets.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const long long next = i + 1 < frames.size() ? frames[i + 1] : frames[i] + 1;
    EXPECT_EQ(v.packets[i].pts, start(frames[i]));
    EXPECT_EQ(v.packets[i].duration, start(next) - start(frames[i]));
  }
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

TEST(RecorderTiming, SampleStartsAndLevels) {
  EXPECT_EQ(CMp4Recorder::SampleStart(0, 30), 0);
  EXPECT_EQ(CMp4Recorder::SampleStart(1, 30), 3000);
  EXPECT_EQ(CMp4Recorder::SampleStart(65, 30), 195000);
  EXPECT_EQ(CMp4Recorder::SampleStart(1, 7), 12857);
  EXPECT_EQ(CMp4Recorder::SampleStart(7, 7), 90000);
  EXPECT_EQ(CMp4Recorder::SampleStart(2, 25), 7200);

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
