// How the program ends and whose settings it writes: a termination signal closes it as
// EXIT does, both wait for the pictures SAVE queued, a second program from the same folder leaves the settings to the first, and a
// worker waiting for a message box never holds up the UI thread's stop of the workers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "app/main/termination_signals.h"
#include "app/session/app_text.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"
#include "tests/session/live_fake_sdk.h"

namespace {

class MainCloseTest : public ::testing::Test {
 protected:
  void SetUp() override { TestApplication(); }
  std::filesystem::path Vgset() const { return std::filesystem::path(dir.path()) / "vgset.ini"; }

  testfiles::TempDir dir{"main_close"};
  testfiles::ScopedProgramFolder folder{dir.path()};
};

TEST_F(MainCloseTest, TerminationSignalsCloseAsExitDoes) {
  for (int sig : {SIGTERM, SIGINT}) {
    QuietDialog dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    TerminationSignals onTermination([&dlg] { dlg.OnTerminationSignal(); });
    std::filesystem::remove(Vgset());
    ASSERT_EQ(::kill(::getpid(), sig), 0);
    EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(Vgset()); }, 10)) << "signal " << sig;
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
  }
}

TEST_F(MainCloseTest, SecondProgramOfAFolderLeavesTheSettingsToTheFirst) {
  auto first = std::make_unique<QuietDialog>();
  ASSERT_TRUE(first->OnInitDialog());
  EXPECT_TRUE(first->boxes.empty());
  {
    QuietDialog second;
    ASSERT_TRUE(second.OnInitDialog());
    ASSERT_EQ(second.boxes.size(), 1u);
    EXPECT_NE(second.boxes[0].find(std::string(Tx(TextId::kSettingsInUse)).substr(0, 10)), std::string::npos)
        << second.boxes[0];
    EXPECT_TRUE(second.Session().KeepsSettingsFile());
    std::filesystem::remove(Vgset());
    second.OnBnClickedExit();
    EXPECT_FALSE(std::filesystem::exists(Vgset())) << "the second program wrote the settings";
  }
  first->OnBnClickedExit();
  EXPECT_TRUE(std::filesystem::exists(Vgset()));
  first.reset();
  // The lock went with the first program: the next one owns the settings.
  QuietDialog third;
  ASSERT_TRUE(third.OnInitDialog());
  EXPECT_FALSE(third.Session().KeepsSettingsFile());
  third.OnBnClickedExit();
}

// A frame step on the display thread asks for a message box (which runs on the UI thread)
// while the UI thread stops the workers and waits for them: the box answers Cancel and
// the stop ends.
class BoxOnFrame : public LiveFrameHooks {
 public:
  explicit BoxOnFrame(SessionHost& host) : m_Host(host) {}
  int EngineStep(const uint8_t*, const uint8_t*, int, int) override {
    if (!asked.exchange(true)) answer = m_Host.ShowMessage("engine needs a decision", "", 1);
    return 2;
  }
  std::atomic<bool> asked{false};
  std::atomic<int> answer{0};

 private:
  SessionHost& m_Host;
};

TEST_F(MainCloseTest, WorkerWaitingForABoxDoesNotHoldUpTheStop) {
  FakeSdk sdk;
  QuietDialog dlg(nullptr, &sdk);
  CameraSession& s = dlg.Session();
  BoxOnFrame hooks(dlg);
  s.SetFrameHooks(&hooks);
  s.m_uFrameWidth = 16;
  s.m_uFrameHeight = 8;
  s.m_GrabSize = 16 * 8;
  ASSERT_TRUE(s.m_Frames.Allocate(s.RequiredFrameBytes()));
  ASSERT_TRUE(s.StartWorkerThreads());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!hooks.asked && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(hooks.asked);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the worker waits for its box now
  // A deadlock would hang the test program: a watchdog ends it with a clear failure.
  std::promise<void> stopped;
  std::thread watchdog([f = stopped.get_future()]() mutable {
    if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      std::fputs("StopWorkerThreads deadlocked with a worker waiting for a message box\n", stderr);
      std::abort();
    }
  });
  s.StopWorkerThreads();
  stopped.set_value();
  watchdog.join();
  EXPECT_FALSE(s.WorkersRunning());
  EXPECT_EQ(hooks.answer, 2) << "the box answers Cancel";
  EXPECT_TRUE(dlg.boxes.empty()) << "a cancelled box is never shown later";
  QCoreApplication::processEvents();
  EXPECT_TRUE(dlg.boxes.empty());
  s.SetFrameHooks(nullptr);
}

}  // namespace

namespace {

// The program's log (its standard error) going to a file while the object lives; what it
// caught goes on to the real standard error as the object goes (a checker's report
// among it).
class LogCapture {
 public:
  explicit LogCapture(std::string path) : m_Path(std::move(path)) {
    std::fflush(stderr);
    m_Saved = ::dup(2);
    const int fd = ::open(m_Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 2);
      ::close(fd);
    }
  }
  ~LogCapture() {
    std::fflush(stderr);
    ::dup2(m_Saved, 2);
    ::close(m_Saved);
    const std::string caught = testfiles::ReadAll(m_Path);
    std::fwrite(caught.data(), 1, caught.size(), stderr);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string Text() const {
    std::fflush(stderr);
    return testfiles::ReadAll(m_Path);
  }

 private:
  std::string m_Path;
  int m_Saved = -1;
};

// The numbers n of the pictures "P…--n.bmp" in `folder` that log lines beginning with
// `failed` name.
std::set<int> PicturesNamed(const std::string& log, const std::string& failed, const std::string& folder) {
  std::set<int> named;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(failed + " " + folder + "/P", 0) != 0) continue;
    const size_t dash = line.find("--", failed.size());
    if (dash != std::string::npos) named.insert(std::atoi(line.c_str() + dash + 2));
  }
  return named;
}

}  // namespace

// SAVE, then EXIT or a termination signal while the saver still holds the pictures: the
// close waits for them (the status line says so) before the board closes, and every
// picture is written whole. What fails on the way (a full disk) is shown without a box of
// its own, so the close never waits for a click: after EXIT in one box at the end, after a
// signal in the status line and the log only. A second EXIT or signal cuts the wait short:
// that is what is said (not "failed to save!"), and the saver still tries the pictures as
// the program ends (with the board closed a conversion fails). Every picture that is not
// written whole is named in the log, also those that fail after the window closed.
TEST_F(MainCloseTest, ExitAndSignalWaitForTheSavedPictures) {
  const std::error_code ec = InstallDemoLibrary(dir.path());
  ASSERT_FALSE(ec) << ec.message();
  struct Way {
    const char* name;
    bool bySignal, full, cutShort;
  };
  const Way ways[] = {{"EXIT", false, false, false},
                      {"SIGTERM", true, false, false},
                      {"EXIT, disk full", false, true, false},
                      {"SIGTERM, disk full", true, true, false},
                      {"EXIT, second EXIT", false, false, true},
                      {"SIGTERM, second SIGTERM", true, false, true},
                      {"SIGTERM, second SIGTERM, disk full", true, true, true}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const std::string cutShort = Tx(way.bySignal ? TextId::kSaveWaitEndedBySignal : TextId::kSaveWaitCutShort);
    const std::filesystem::path saved = std::filesystem::path(dir.path()) / "SaveImage";
    std::filesystem::remove_all(saved);
    testfiles::WriteAll(Vgset().string(),
                        "[NORMAL]\nPIN Channel=0\n[Save 0:BMP 1:JPG 2:raw8 3:P10 4:P12 5:P14 6:raw16]\n"
                        "m_SaveEanble=1\nm_Savecount=2\nm_SaveType=0\n");
    auto log = std::make_unique<LogCapture>((std::filesystem::path(dir.path()) / "log.txt").string());
    auto dlg = std::make_unique<QuietDialog>();
    ASSERT_TRUE(dlg->OnInitDialog());
    dlg->show();
    qobject_cast<QPushButton*>(dlg->Control(IDC_PLAY))->click();
    ASSERT_TRUE(PumpUntil([&] { return dlg->Session().m_nFramesGood > 0; }, 120)) << dlg->Session().Status();
    // A slow disk: the writer takes nothing until the close is waiting for it.
    dlg->Saver().HoldWriter(true);
    qobject_cast<QPushButton*>(dlg->Control(IDC_SAVE))->click();
    // Once the status line says what the close waits for, the writer goes on, or (cut
    // short) the close is asked for once more while the writer still holds the pictures.
    bool statusSeen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (statusSeen || dlg->Session().Status().rfind(Tx(TextId::kWritingSavedPictures), 0) != 0) return;
      statusSeen = true;
      if (!way.cutShort)
        dlg->Saver().HoldWriter(false);
      else if (way.bySignal)
        ::kill(::getpid(), SIGTERM);
      else
        dlg->OnBnClickedExit();
    });
    watch.start(0);
    {
      // Room for the settings, none for a picture.
      testfiles::ScopedFileSizeLimit disk(way.full ? 1 << 20 : RLIM_INFINITY);
      ASSERT_TRUE(disk.Set());
      if (way.bySignal) {
        TerminationSignals onTermination([&dlg] { dlg->OnTerminationSignal(); });
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        ASSERT_TRUE(PumpUntil([&] { return !dlg->isVisible(); }, 60));
      } else {
        dlg->OnBnClickedExit();
      }
    }
    watch.stop();
    EXPECT_TRUE(statusSeen);
    QCoreApplication::processEvents();
    std::vector<std::string> reports;
    if (way.full && !way.cutShort) reports = {"failed to save!", "failed to save!"};
    if (way.cutShort) reports = {cutShort};
    EXPECT_EQ(dlg->CloseReports(), reports);
    if (way.bySignal || reports.empty()) {
      EXPECT_TRUE(dlg->boxes.empty()) << dlg->boxes.front();
    } else {
      ASSERT_EQ(dlg->boxes.size(), 1u) << "one box, after the close";
      EXPECT_EQ(dlg->boxes[0], way.full ? "failed to save!\nfailed to save!" : cutShort);
    }
    {
      // What the saver still holds is written now, the window gone (on the full disk still).
      testfiles::ScopedFileSizeLimit disk(way.full ? 1 << 20 : RLIM_INFINITY);
      ASSERT_TRUE(disk.Set());
      dlg->Saver().HoldWriter(false);
      dlg.reset();
    }
    std::set<int> whole;
    std::error_code dirError;
    for (const auto& e : std::filesystem::directory_iterator(saved, dirError))
      if (e.path().extension() == ".bmp" && e.file_size() == 54ull + 4208ull * 3 * 3120)
        whole.insert(std::atoi(e.path().filename().string().c_str() + e.path().filename().string().find("--") + 2));
    const std::string logText = log->Text();
    log.reset();
    const std::set<int> named = PicturesNamed(logText, "failed to save!", saved.string());
    if (!way.cutShort) {
      EXPECT_EQ(whole.size(), way.full ? 0u : 2u);
    }
    // Each picture is written whole or named in the log as failed, never both.
    std::set<int> all = whole;
    all.insert(named.begin(), named.end());
    EXPECT_EQ(all, (std::set<int>{1, 2})) << logText;
    EXPECT_EQ(whole.size() + named.size(), 2u) << logText;
    if (way.cutShort) {
      EXPECT_NE(logText.find(cutShort), std::string::npos) << logText;
    }
  }
}

// A recording that could not be written whole as the program closes (the close stops
// the run, the recorder tells on its own thread, or on the UI thread): the log has it at
// once, and no box waits for a click; the close's report lists it.
TEST_F(MainCloseTest, ARecordingThatFailsAtTheCloseIsLogged) {
  auto log = std::make_unique<LogCapture>((std::filesystem::path(dir.path()) / "log.txt").string());
  QuietDialog dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.OnBnClickedExit();
  std::thread([&] { dlg.RecordingFailed(RecordingFault::kFileIncomplete, "the disk is full"); }).join();
  const std::string logText = log->Text();
  dlg.RecordingFailed(RecordingFault::kFileIncomplete, "no room left");
  const std::string logText2 = log->Text();
  QCoreApplication::processEvents();
  log.reset();
  char first[256], second[256];
  std::snprintf(first, sizeof(first), Tx(TextId::kVideoFileIncomplete), "the disk is full");
  std::snprintf(second, sizeof(second), Tx(TextId::kVideoFileIncomplete), "no room left");
  for (char* text : {first, second})
    for (char* c = text; *c; ++c)
      if (*c == '\n') *c = ' ';
  EXPECT_NE(logText.find(first), std::string::npos) << logText;
  EXPECT_NE(logText2.find(second), std::string::npos) << logText2;
  EXPECT_TRUE(dlg.boxes.empty()) << dlg.boxes.front();
  EXPECT_EQ(dlg.CloseReports().size(), 2u);
}

// A termination signal while a box or a dialog waits for the operator: it is closed as
// cancelled and the program closes; nothing waits for a click.
TEST_F(MainCloseTest, SignalClosesWindowsThatWaitForTheOperator) {
  QuietDialog dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.show();
  TerminationSignals onTermination([&dlg] { dlg.OnTerminationSignal(); });
  QMessageBox box(QMessageBox::Question, "question", "waits for a click", QMessageBox::Yes | QMessageBox::No, &dlg);
  QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
  // A watchdog turns a box that is never closed into a failure, not a hang.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  bool timedOut = false;
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    timedOut = true;
    box.done(QMessageBox::No);
  });
  watchdog.start(30000);
  box.exec();
  EXPECT_FALSE(timedOut);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}
