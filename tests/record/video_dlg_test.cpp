// The video settings dialog offscreen in this build's language (its settings in base.ini,
// the messages it posts, its elapsed time, a PNG of it), and the main window's side of
// recording: the VIDEO button, the settings handed over with 0x21, and the recording's
// news brought to the UI thread.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/config/settings_file.h"
#include "app/dialogs/video_dlg.h"
#include "app/main/preview_widget.h"
#include "app/session/app_text.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"
#include "platform/clock.h"
#include "tests/record/probe.h"

namespace {

#ifdef OSTREVO_CHS
constexpr const char* kShotName = "video-chs.png";
#else
constexpr const char* kShotName = "video.png";
#endif

struct Posted {
  int n;
  intptr_t wParam, lParam;
};

// The dialog with its chooser and message boxes replaced.
class QuietVideo : public CVideo {
 public:
  explicit QuietVideo(std::vector<Posted>* posted)
      : CVideo(nullptr, [posted](int n, intptr_t w, intptr_t l) { posted->push_back({n, w, l}); }) {}
  QString folder;
  std::vector<std::string> errors;

 protected:
  QString ChooseFolder(const QString&) override { return folder; }
  void ShowError(const std::string& text) override { errors.push_back(text); }
};

class VideoDialogTest : public ::testing::Test {
 protected:
  VideoDialogTest() : folder_(dir_.path()) { TestApplication(); }
  std::string Text(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
    return {};
  }
  void SetText(CVideo& d, int id, const char* text) { qobject_cast<QLineEdit*>(d.Control(id))->setText(text); }
  void Click(CVideo& d, int id) { qobject_cast<QAbstractButton*>(d.Control(id))->click(); }

  testfiles::TempDir dir_;
  testfiles::ScopedProgramFolder folder_;
  std::vector<Posted> posted_;
};

TEST_F(VideoDialogTest, WithoutBaseIniTheDefaultsShowAndExitWritesThem) {
  QuietVideo d(&posted_);
  EXPECT_EQ(d.PathVideo, GetModuleDirNoSlash());
  EXPECT_EQ(Text(d.Control(IDC_VIDEO_FPS)), "30");
  EXPECT_EQ(Text(d.Control(IDC_VIDEO_CRF)), "30");
  EXPECT_EQ(Text(d.Control(IDC_VIDEO_PATH)), GetModuleDirNoSlash());

  d.folder = QString::fromStdString(dir_ / "clips/");
  Click(d, IDC_VIDEO_LOAD);
  EXPECT_EQ(d.PathVideo, dir_ / "clips");  // without the trailing separator
  d.folder.clear();
  Click(d, IDC_VIDEO_LOAD);  // cancelled: nothing changes
  EXPECT_EQ(d.PathVideo, dir_ / "clips");
  SetText(d, IDC_VIDEO_FPS, "25");
  SetText(d, IDC_VIDEO_CRF, " 23 ");
  d.show();
  Click(d, IDC_VIDEO_EXIT);
  EXPECT_FALSE(d.isVisible());
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].n, 0x22);
  EXPECT_EQ(posted_[0].wParam, reinterpret_cast<intptr_t>(&d));
  const SettingsFile base(dir_ / "base.ini");
  EXPECT_EQ(base.GetString("SetttingVideo", "PathVideo", ""), dir_ / "clips");
  EXPECT_EQ(base.GetInt("SetttingVideo", "FpsVideo", 0), 25);
  EXPECT_EQ(base.GetInt("SetttingVideo", "CrfRate", 0), 23);
  EXPECT_EQ(GetProfilePath(), dir_ / "vgset.ini");  // the current settings file stays vgset.ini

  QuietVideo again(&posted_);  // the next dialog reads them back
  EXPECT_EQ(again.PathVideo, dir_ / "clips");
  EXPECT_EQ(again.FpsVideo, 25);
  EXPECT_EQ(again.CrfRate, 23);
}

TEST_F(VideoDialogTest, StartPostsTheRequestOnlyWithNumbersTheRecorderTakes) {
  QuietVideo d(&posted_);
  const struct {
    const char* fps;
    const char* crf;
  } bad[] = {{"0", "30"}, {"241", "30"}, {"30x", "30"}, {"", "30"}, {"30", "0"}, {"30", "52"}, {"30", "2.5"}};
  for (const auto& b : bad) {
    SCOPED_TRACE(std::string(b.fps) + " / " + b.crf);
    SetText(d, IDC_VIDEO_FPS, b.fps);
    SetText(d, IDC_VIDEO_CRF, b.crf);
    d.errors.clear();
    Click(d, IDC_VIDEO_START);
    EXPECT_TRUE(posted_.empty());
    EXPECT_EQ(d.m_bRecording, 0);
    ASSERT_EQ(d.errors.size(), 1u);
    EXPECT_EQ(d.FpsVideo, 30);  // a refused number keeps the member
    EXPECT_EQ(d.CrfRate, 30);
  }
  SetText(d, IDC_VIDEO_FPS, "15");
  SetText(d, IDC_VIDEO_CRF, "51");
  Click(d, IDC_VIDEO_START);
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].n, 0x21);
  EXPECT_EQ(posted_[0].wParam, 1);
  EXPECT_EQ(d.m_bRecording, 1);
  EXPECT_EQ(d.FpsVideo, 15);
  EXPECT_EQ(d.CrfRate, 51);
}

TEST_F(VideoDialogTest, StopPostsAndShowsTheTimes) {
  QuietVideo d(&posted_);
  Click(d, IDC_VIDEO_STOP);  // without a recording too
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].n, 0x22);
  EXPECT_EQ(posted_[0].wParam, 0);
  EXPECT_EQ(Text(d.Control(IDC_VIDEO_TIME)), Tx(TextId::kVideoZeroSeconds));
  EXPECT_EQ(Text(d.Control(IDC_RECORDING_TIME)), "");  // no recording yet

  EXPECT_EQ(CVideo::ElapsedText(5), "05秒");
  EXPECT_EQ(CVideo::ElapsedText(125), "125秒");
}

// The elapsed time counts from the moment the file opened (as the file's own time does),
// not from StartVideo, and ends at StopVideo: Video_Time goes back to 00 there and stays
// (no tick of the timer brings the count back), Recording_Time keeps the length, and the
// next StartVideo shows 00 at once, not the last count, and no length (the last one's is
// not this recording's) while its file opens.
TEST_F(VideoDialogTest, TheElapsedTimeRunsFromTheFilesOpeningToStopVideo) {
  QuietVideo d(&posted_);
  std::atomic<int64_t> opened{-1};
  d.SetRecordingReadout([&] { return CVideo::Readout{opened.load(), 0, false}; });
  Click(d, IDC_VIDEO_START);
  EXPECT_EQ(Text(d.Control(IDC_VIDEO_TIME)), "00秒");
  // The file opened 7.5 s ago (an opening that took long): the main window says so later.
  opened = static_cast<int64_t>(platform::MonotonicMicros()) - 7500000;
  d.StartElapsedTimer();
  EXPECT_TRUE(d.ElapsedTimerActive());
  EXPECT_EQ(Text(d.Control(IDC_VIDEO_TIME)), "07秒");
  Click(d, IDC_VIDEO_STOP);
  EXPECT_FALSE(d.ElapsedTimerActive()) << "a tick still due would show the count again";
  EXPECT_EQ(Text(d.Control(IDC_VIDEO_TIME)), "00秒");
  EXPECT_EQ(Text(d.Control(IDC_RECORDING_TIME)), "07秒");
  d.StopElapsedTimer();  // the recording closes
  d.RecordingClosed({});

  opened = -1;
  Click(d, IDC_VIDEO_START);  // the next recording, not open yet
  EXPECT_EQ(Text(d.Control(IDC_VIDEO_TIME)), "00秒");
  EXPECT_EQ(Text(d.Control(IDC_RECORDING_TIME)), "");  // not the last recording's length
  EXPECT_EQ(Text(d.Control(IDC_VIDEO_DROPPED)), Tx(TextId::kVideoOpening));  // nor its count
}

// Saves the dialog as it stands to a PNG named `name` in this build's language.
void SaveShot(CVideo& d, const std::string& name) {
  d.show();
  QApplication::processEvents();
  QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
  const QString path = QString(OSTREVO_SCREENSHOT_DIR) + "/" + QString::fromStdString(name) + "-" + kShotName;
  EXPECT_TRUE(d.grab().save(path, "PNG")) << path.toStdString();
}

// What the recorder does is always on the dialog: the file opening after StartVideo, the
// file recorded into, the file that closed when play stopped during the recording (the
// request stands: Video_Time back to 00, Recording_Time its length, the dialog waiting for
// PLAY), the new file at the next PLAY, and the last file once StopVideo closed it. A
// request that ends without a recording says why.
TEST_F(VideoDialogTest, TheDialogSaysWhatTheRecorderDoes) {
  QuietVideo d(&posted_);
  std::atomic<int64_t> opened{-1};
  std::atomic<int64_t> lost{0};
  d.SetRecordingReadout([&] { return CVideo::Readout{opened.load(), lost.load(), false}; });
  QWidget* state = d.Control(IDC_VIDEO_DROPPED);
  QWidget* file = d.Control(IDC_VIDEO_FILE);
  ASSERT_NE(file, nullptr);
  auto fileLine = [](TextId format, const char* name, const std::string& more = {}) {
    char text[256];
    snprintf(text, sizeof(text), Tx(format), name);
    return more.empty() ? std::string(text) : std::string(text) + Tx(TextId::kVideoSeparator) + more;
  };

  Click(d, IDC_VIDEO_START);
  EXPECT_EQ(Text(state), Tx(TextId::kVideoOpening));
  EXPECT_EQ(Text(file), "");
  SaveShot(d, "opening");

  opened = static_cast<int64_t>(platform::MonotonicMicros()) - 5200000;
  d.RecordingOpened("/clips/Video/20240305-141502.mp4");
  EXPECT_EQ(Text(d.Control(IDC_VIDEO_TIME)), "05秒");
  EXPECT_EQ(Text(state), CVideo::DroppedText(0));
  EXPECT_EQ(Text(file), fileLine(TextId::kVideoRecordingInto, "20240305-141502.mp4"));

  // STOP during the recording: the file closes, the request stands.
  lost = 1;
  d.RecordingClosed({1, false, "/clips/Video/20240305-141502.mp4", 5400000, true});
  EXPECT_FALSE(d.ElapsedTimerActive());
  EXPECT_EQ(Text(d.Control(IDC_VIDEO_TIME)), "00秒");
  EXPECT_EQ(Text(d.Control(IDC_RECORDING_TIME)), "05秒");
  EXPECT_EQ(Text(state), Tx(TextId::kVideoWaitingForPlay));
  EXPECT_EQ(Text(file), fileLine(TextId::kVideoFileSaved, "20240305-141502.mp4", CVideo::DroppedText(1)));
  EXPECT_EQ(d.m_bRecording, 1);
  SaveShot(d, "waiting");

  // The next PLAY records into a new file, counted from its own opening.
  lost = 0;
  opened = static_cast<int64_t>(platform::MonotonicMicros()) - 2100000;
  d.RecordingOpened("/clips/Video/20240305-141520.mp4");
  EXPECT_TRUE(d.ElapsedTimerActive());
  EXPECT_EQ(Text(d.Control(IDC_VIDEO_TIME)), "02秒");
  EXPECT_EQ(Text(d.Control(IDC_RECORDING_TIME)), "");
  EXPECT_EQ(Text(state), CVideo::DroppedText(0));
  EXPECT_EQ(Text(file), fileLine(TextId::kVideoRecordingInto, "20240305-141520.mp4"));

  Click(d, IDC_VIDEO_STOP);
  EXPECT_EQ(Text(d.Control(IDC_RECORDING_TIME)), "02秒");
  EXPECT_EQ(Text(state), Tx(TextId::kVideoStillWriting));
  d.RecordingClosed({2, false, "/clips/Video/20240305-141520.mp4", 2300000, false});
  EXPECT_EQ(Text(state), CVideo::DroppedText(2));
  EXPECT_EQ(Text(file), fileLine(TextId::kVideoFileSaved, "20240305-141520.mp4"));

  // Withdrawn before a frame reached a file: no file, its frames counted.
  Click(d, IDC_VIDEO_START);
  Click(d, IDC_VIDEO_STOP);
  EXPECT_EQ(Text(state), "");
  d.RecordingClosed({3, false, "", 0, false});
  EXPECT_EQ(Text(state), CVideo::DroppedText(3));
  EXPECT_EQ(Text(file), Tx(TextId::kVideoNoFile));

  // A request that ends without a recording.
  Click(d, IDC_VIDEO_START);
  d.RequestEnded(Tx(TextId::kVideoNotPlaying));
  EXPECT_EQ(d.m_bRecording, 0);
  EXPECT_EQ(Text(state), Tx(TextId::kVideoNotPlaying));
  EXPECT_EQ(Text(d.Control(IDC_VIDEO_TIME)), "00秒");
}

// The operator sees the frames the recording dropped while it runs (read with the elapsed
// time) and when it ends; after StopVideo, until the main window says the recording is
// closed, the dialog says the file is still being written.
TEST_F(VideoDialogTest, DroppedFramesShowAndTheFileIsStillBeingWrittenUntilItIsClosed) {
  QuietVideo d(&posted_);
  std::atomic<int64_t> lost{0};
  std::atomic<bool> behind{false};
  d.SetRecordingReadout([&] { return CVideo::Readout{-1, lost.load(), behind.load()}; });
  QWidget* dropped = d.Control(IDC_VIDEO_DROPPED);
  ASSERT_NE(dropped, nullptr);
  Click(d, IDC_VIDEO_STOP);  // no recording: nothing is being written
  EXPECT_EQ(Text(dropped), "");

  Click(d, IDC_VIDEO_START);
  d.StartElapsedTimer();  // the recording opened
  EXPECT_EQ(Text(dropped), CVideo::DroppedText(0));
  lost = 3;
  EXPECT_TRUE(PumpUntil([&] { return Text(dropped) == CVideo::DroppedText(3); }, 10)) << Text(dropped);
  Click(d, IDC_VIDEO_STOP);
  EXPECT_EQ(Text(dropped), Tx(TextId::kVideoStillWriting));
  lost = 4;
  d.StopElapsedTimer();  // the recording is being closed
  QApplication::processEvents();
  EXPECT_EQ(Text(dropped), Tx(TextId::kVideoStillWriting));
  d.RecordingClosed({4, false, "/v/Video/x.mp4", 0, false});
  EXPECT_EQ(Text(dropped), CVideo::DroppedText(4));
  // An encoder slower than the camera's frames: the dialog says so beside the count.
  behind = true;
  Click(d, IDC_VIDEO_START);
  d.StartElapsedTimer();
  EXPECT_EQ(Text(dropped), CVideo::DroppedText(4, true));
  EXPECT_NE(Text(dropped).find(Tx(TextId::kVideoEncoderBehind)), std::string::npos) << Text(dropped);
#ifndef OSTREVO_CHS
  EXPECT_EQ(CVideo::DroppedText(1), "1 frame dropped");
  EXPECT_EQ(CVideo::DroppedText(0), "0 frames dropped");
  EXPECT_EQ(CVideo::DroppedText(12), "12 frames dropped");
  EXPECT_EQ(CVideo::DroppedText(12, true), "12 frames dropped (the encoder cannot keep up at this size)");
#else
  EXPECT_EQ(CVideo::DroppedText(1), "丢弃了 1 帧");
#endif
}

TEST_F(VideoDialogTest, PictureOfTheDialog) {
  QuietVideo d(&posted_);
  // A recording running for 12 s at the sensor's full size: frames dropped, and why.
  const int64_t opened = static_cast<int64_t>(platform::MonotonicMicros()) - 12300000;
  d.SetRecordingReadout([opened] { return CVideo::Readout{opened, 313, true}; });
  Click(d, IDC_VIDEO_START);
  d.StartElapsedTimer();
  d.show();
  QApplication::processEvents();
  for (int id : {IDC_VIDEO_LOAD, IDC_VIDEO_START, IDC_VIDEO_STOP, IDC_VIDEO_EXIT}) {
    auto* b = qobject_cast<QAbstractButton*>(d.Control(id));
    EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << id;
  }
  QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
  const QString path = QString(OSTREVO_SCREENSHOT_DIR) + "/" + kShotName;
  ASSERT_TRUE(d.grab().save(path, "PNG")) << path.toStdString();
}

// The main window's side, over the simulated board but without playing.
class MainVideoTest : public VideoDialogTest {
 protected:
  MainVideoTest() {
    dlg_ = std::make_unique<QuietDialog>();
    dlg_->OnInitDialog();
    dlg_->show();
    QApplication::processEvents();
  }
  ~MainVideoTest() override {
    dlg_->Session().m_nRunState = kRunStateStop;
    dlg_.reset();
    ResetProfilePath();
  }
  void Video() { qobject_cast<QAbstractButton*>(dlg_->Control(IDC_VIDEO))->click(); }
  std::unique_ptr<QuietDialog> dlg_;
};

TEST_F(MainVideoTest, VideoOpensOneDialogOnlyWhileRunningWithoutATest) {
  Video();  // stopped: nothing
  EXPECT_EQ(dlg_->VideoDialog(), nullptr);
  EXPECT_TRUE(dlg_->boxes.empty());

  dlg_->Session().m_nRunState = kRunStateRun;  // as a run would set it
  dlg_->Session().m_Settings.normal.Test_Selection = 1;
  Video();
  EXPECT_EQ(dlg_->VideoDialog(), nullptr);
  ASSERT_EQ(dlg_->boxes.size(), 1u);
  EXPECT_EQ(dlg_->boxes[0], "Please change the Test mode to No Test");

  dlg_->Session().m_Settings.normal.Test_Selection = 0;
  Video();
  CVideo* first = dlg_->VideoDialog();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  first->hide();
  Video();
  EXPECT_EQ(dlg_->VideoDialog(), first);  // the same dialog, shown again
  EXPECT_TRUE(first->isVisible());

  // StartVideo: the request and the dialog's settings reach the session and the recorder.
  qobject_cast<QLineEdit*>(first->Control(IDC_VIDEO_FPS))->setText("12");
  qobject_cast<QAbstractButton*>(first->Control(IDC_VIDEO_START))->click();
  QApplication::processEvents();
  EXPECT_EQ(dlg_->Session().m_bRecordRequest, 1);
  EXPECT_EQ(dlg_->Session().m_bTestEnabled, 0);
  EXPECT_EQ(dlg_->Recording().Settings().fpsVideo, 12);
  EXPECT_EQ(dlg_->Recording().Settings().pathVideo, first->PathVideo);
  qobject_cast<QAbstractButton*>(first->Control(IDC_VIDEO_STOP))->click();
  QApplication::processEvents();
  EXPECT_EQ(dlg_->Session().m_bRecordRequest, 0);
  dlg_->Session().m_bTestEnabled = 1;

  // StartVideo once play stopped: the session takes no request, and the dialog says why
  // rather than that a file is opening.
  dlg_->Session().m_nRunState = kRunStateStop;
  qobject_cast<QAbstractButton*>(first->Control(IDC_VIDEO_START))->click();
  QApplication::processEvents();
  EXPECT_EQ(dlg_->Session().m_bRecordRequest, 0);
  EXPECT_EQ(first->m_bRecording, 0);
  EXPECT_EQ(qobject_cast<QLabel*>(first->Control(IDC_VIDEO_DROPPED))->text().toStdString(),
            Tx(TextId::kVideoNotPlaying));
}

TEST_F(MainVideoTest, TheRecordingsNewsReachesTheWindowFromAnotherThread) {
  dlg_->Session().m_nRunState = kRunStateRun;
  Video();
  CVideo* video = dlg_->VideoDialog();
  ASSERT_NE(video, nullptr);
  std::thread([&] { dlg_->RecordingOpened("x.mp4"); }).join();
  QApplication::processEvents();
  EXPECT_TRUE(video->ElapsedTimerActive());
  ASSERT_NE(dlg_->Preview(), nullptr);
  EXPECT_TRUE(dlg_->Preview()->RecordingMark());
  dlg_->resize(900, 600);
  QApplication::processEvents();
  QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
  EXPECT_TRUE(dlg_->grab().save(QString(OSTREVO_SCREENSHOT_DIR) + "/rec-" + kShotName, "PNG"));

  std::thread([&] {
    dlg_->RecordingStopping();
    dlg_->RecordingFailed(RecordingFault::kOpenFailed, "folder /x/Video does not exist");
  }).join();
  QApplication::processEvents();
  EXPECT_FALSE(video->ElapsedTimerActive());
  EXPECT_FALSE(dlg_->Preview()->RecordingMark());
  ASSERT_EQ(dlg_->boxes.size(), 1u);
  EXPECT_EQ(dlg_->boxes[0], "视频录制失败\nfolder /x/Video does not exist");
  // The request was given up: the dialog does not go on saying the file is opening.
  EXPECT_EQ(qobject_cast<QLabel*>(video->Control(IDC_VIDEO_DROPPED))->text().toStdString(),
            Tx(TextId::kVideoRecordFailed));
  EXPECT_EQ(video->m_bRecording, 0);

  // The close, with the frames the recording dropped, reaches the video dialog.
  RecorderStats stats;
  stats.dropped = 5;
  stats.refused = 1;
  std::thread([&] { dlg_->RecordingClosed(stats, {"/v/Video/x.mp4", false}); }).join();
  QApplication::processEvents();
  EXPECT_EQ(qobject_cast<QLabel*>(video->Control(IDC_VIDEO_DROPPED))->text().toStdString(), CVideo::DroppedText(6));
}

// A disk that fills up during a recording (a file size limit here): the operator is told
// the file is incomplete and how much of the recording it keeps.
TEST_F(MainVideoTest, AFullDiskTellsHowMuchOfTheRecordingIsKept) {
  VideoRecording& rec = dlg_->Recording();
  rec.SetSettings({dir_.path(), 5, 23});
  const int w = 320, h = 240;
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3);
  uint32_t state = 7;
  // The first frame opens the recording; the frames after it come 0.2 s apart from then
  // on (a key frame every 5, each second).
  ASSERT_EQ(rec.RecordFrame(w, h, frame.data()), 0);
  ASSERT_TRUE(rec.Recorder().IsRecording());
  const int64_t start = static_cast<int64_t>(platform::MonotonicMicros());
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  struct sigaction ignore{}, oldAction{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &oldAction);
  rlimit limit = old;
  limit.rlim_cur = 2000000;  // noise frames: about 35 frames fit
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  int i = 0;
  for (; i < 400 && rec.Recorder().Stats().writeErrors == 0; ++i) {
    for (uint8_t& b : frame) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      b = static_cast<uint8_t>(state);
    }
    if (rec.Recorder().IsRecording()) {
      ASSERT_TRUE(rec.Recorder().WaitForFreeSlot(60000));
    }
    ASSERT_EQ(rec.RecordFrame(w, h, frame.data(), start + i * 200000), 0);
    ASSERT_TRUE(rec.Recorder().WaitForEncoded(rec.Recorder().Stats().offered, 60000));
  }
  rec.StopRecording();
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &oldAction, nullptr);
  const RecorderStats stats = rec.Recorder().Stats();
  ASSERT_GT(stats.writeErrors, 0) << "the limit was not reached in " << i << " frames";
  EXPECT_GT(stats.keptUs, 0);
  EXPECT_LT(stats.keptUs, stats.recordedUs);
  ASSERT_TRUE(PumpUntil([&] { return !dlg_->boxes.empty(); }, 10));
  char kept[256];
  snprintf(kept, sizeof(kept), Tx(TextId::kVideoKept), stats.keptUs / 1e6, stats.recordedUs / 1e6);
  EXPECT_NE(dlg_->boxes[0].find(kept), std::string::npos) << dlg_->boxes[0];
  EXPECT_EQ(dlg_->boxes[0].rfind(std::string(Tx(TextId::kVideoFileIncomplete)).substr(0, 10), 0), 0u)
      << dlg_->boxes[0];
}

#ifndef OSTREVO_CHS  // (once is enough: the Chinese build's recording path is the same code)
// As the operator records the live chart: PLAY, VIDEO, a storage path, StartVideo, a few
// seconds, StopVideo; the MP4 in the path's Video folder holds the frames at the sensor's
// size, and the live view went on meanwhile.
TEST(MainWindowRecording, RecordingTheLiveChartFromTheWindow) {
  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed (package ffmpeg)";
  TestApplication();
  testfiles::TempDir dir{"main_record"};
  testfiles::ScopedProgramFolder folder{dir.path()};
  // The window makes this folder's vgset.ini the current settings file: the next test
  // starts from the default again.
  struct ResetProfile {
    ~ResetProfile() { ResetProfilePath(); }
  } resetProfile;
  testfiles::WriteAll(dir / "vgset.ini", "[NORMAL]\nPIN Channel=0\n");  // SIM4208 is a MIPI sensor
  std::error_code ec;
  std::filesystem::copy_file(OSTREVO_DEMO_LIBRARY, dir / "Quorvatex2.dat", ec);
  ASSERT_FALSE(ec) << ec.message();
  QuietDialog dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.show();
  auto click = [](QWidget* w) { qobject_cast<QAbstractButton*>(w)->click(); };
  click(dlg.Control(IDC_PLAY));
  ASSERT_TRUE(PumpUntil([&] { return dlg.Session().m_nRunState == kRunStateRun; }, 60)) << dlg.Session().Status();
  ASSERT_TRUE(PumpUntil([&] { return !dlg.Preview()->CurrentImage().isNull(); }, 120)) << dlg.Session().Status();
  const int w = dlg.Session().m_uFrameWidth, h = dlg.Session().m_uFrameHeight;

  click(dlg.Control(IDC_VIDEO));
  CVideo* video = dlg.VideoDialog();
  ASSERT_NE(video, nullptr) << "run state " << int(dlg.Session().m_nRunState) << "; status " << dlg.Session().Status()
                            << "; " << dlg.boxes.size() << " boxes" << (dlg.boxes.empty() ? "" : ": " + dlg.boxes[0]);
  qobject_cast<QLineEdit*>(video->Control(IDC_VIDEO_PATH))->setText(QString::fromStdString(dir.path()));
  click(video->Control(IDC_VIDEO_START));
  ASSERT_TRUE(PumpUntil([&] { return dlg.Recording().Recorder().Stats().offered >= 3; }, 120)) << dlg.Session().Status();
  EXPECT_TRUE(video->ElapsedTimerActive());
  EXPECT_TRUE(dlg.Preview()->RecordingMark());
  QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
  EXPECT_TRUE(dlg.grab().save(QString(OSTREVO_SCREENSHOT_DIR) + "/recording-" + kShotName, "PNG"));

  click(video->Control(IDC_VIDEO_STOP));
  ASSERT_TRUE(PumpUntil([&] { return dlg.Session().m_bTestEnabled.load() == 1; }, 60));
  EXPECT_TRUE(PumpUntil([&] { return !video->ElapsedTimerActive() && !dlg.Preview()->RecordingMark(); }, 10));
  EXPECT_FALSE(dlg.Recording().Recorder().IsRecording());
  EXPECT_TRUE(dlg.boxes.empty()) << dlg.boxes.front();
  // Once the file is whole the dialog says how many frames the recording dropped.
  const RecorderStats closed = dlg.Recording().Stats();
  const std::string lost = CVideo::DroppedText(VideoRecording::FramesLost(closed), closed.encoderBehind);
  auto* dropped = qobject_cast<QLabel*>(video->Control(IDC_VIDEO_DROPPED));
  EXPECT_TRUE(PumpUntil([&] { return dropped->text().toStdString() == lost; }, 10)) << dropped->text().toStdString();

  const std::filesystem::path first = dlg.Recording().Recorder().FileName();
  const ProbedVideo v = ProbeVideo(first.string());
  EXPECT_EQ(v.profile, "Constrained Baseline");
  EXPECT_EQ(v.width, w & ~1);
  EXPECT_EQ(v.height, h & ~1);
  EXPECT_GE(v.frames, 1);
  EXPECT_EQ(v.frames, dlg.Recording().Recorder().Stats().samples);

  // STOP during a recording: its file closes and the request stands. The dialog says
  // the recording waits for PLAY, names the file that closed, and its times do not stay
  // frozen; the next PLAY records into a new file, which the dialog names.
  auto* state = qobject_cast<QLabel*>(video->Control(IDC_VIDEO_DROPPED));
  auto* fileLine = qobject_cast<QLabel*>(video->Control(IDC_VIDEO_FILE));
  auto text = [](QWidget* l) { return qobject_cast<QLabel*>(l)->text().toStdString(); };
  click(video->Control(IDC_VIDEO_START));
  ASSERT_TRUE(PumpUntil(
      [&] {
        const CMp4Recorder& rec = dlg.Recording().Recorder();
        return rec.IsRecording() && rec.FileName() != first && rec.Stats().samples >= 1;
      },
      120))
      << dlg.Session().Status();
  const std::filesystem::path second = dlg.Recording().Recorder().FileName();
  EXPECT_TRUE(PumpUntil([&] { return text(fileLine).find(second.filename().string()) != std::string::npos; }, 10))
      << text(fileLine);
  click(dlg.Control(IDC_PLAY));
  ASSERT_EQ(dlg.Session().m_nRunState, kRunStateStop);
  EXPECT_TRUE(PumpUntil([&] { return text(state) == Tx(TextId::kVideoWaitingForPlay); }, 10)) << text(state);
  EXPECT_NE(text(fileLine).find(second.filename().string()), std::string::npos) << text(fileLine);
  EXPECT_EQ(text(video->Control(IDC_VIDEO_TIME)), Tx(TextId::kVideoZeroSeconds));
  EXPECT_NE(text(video->Control(IDC_RECORDING_TIME)), "");
  EXPECT_FALSE(video->ElapsedTimerActive());
  EXPECT_TRUE(video->grab().save(QString(OSTREVO_SCREENSHOT_DIR) + "/waiting-live-" + kShotName, "PNG"));
  click(dlg.Control(IDC_PLAY));
  ASSERT_TRUE(PumpUntil([&] { return dlg.Recording().Recorder().IsRecording() && dlg.Recording().Recorder().FileName() != second; }, 120))
      << dlg.Session().Status();
  const std::filesystem::path third = dlg.Recording().Recorder().FileName();
  EXPECT_TRUE(PumpUntil([&] { return text(fileLine).find(third.filename().string()) != std::string::npos; }, 10))
      << text(fileLine);
  EXPECT_TRUE(video->ElapsedTimerActive());
  EXPECT_NE(text(state), Tx(TextId::kVideoWaitingForPlay));
  click(video->Control(IDC_VIDEO_STOP));
  ASSERT_TRUE(PumpUntil([&] { return dlg.Session().m_bTestEnabled.load() == 1; }, 60));
  EXPECT_TRUE(dlg.boxes.empty()) << dlg.boxes.front();

  // Each file whole; none empty.
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(dir.path()) / "Video"))
    files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::filesystem::path> made{first, second};
  if (std::filesystem::exists(third)) made.push_back(third);  // (none when no frame reached it)
  std::sort(made.begin(), made.end());
  EXPECT_EQ(files, made);
  for (const auto& f : {first, second}) EXPECT_GE(ProbeVideo(f.string()).frames, 1) << f;

  click(dlg.Control(IDC_PLAY));
  EXPECT_EQ(dlg.Session().m_nRunState, kRunStateStop);
  dlg.OnBnClickedExit();
}
#endif

}  // namespace
