// SAVE end to end: the real SDK and plug-in over the simulated board, the session stopping
// its threads, the saver grabbing fresh frames in the sensor's format and writing them on
// its own thread, and the live view running again. The pictures read back in an
// independent reader equal the frame the live view showed (the board's noise frozen, so
// every frame is the same).
#include <gtest/gtest.h>

#include <dirent.h>
#include <array>
#include <sys/stat.h>

#include "app/config/sensor_file.h"
#include "app/save/image_saver.h"
#include "sim/scene/sim_sensor.h"
#include "tests/common/sim_hook.h"
#include "tests/save/read_back.h"
#include "tests/session/live_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr char kSaveSection[] = "Save 0:BMP 1:JPG 2:raw8 3:P10 4:P12 5:P14 6:raw16";

class SaverHost : public LiveViewHost {
 public:
  explicit SaverHost(ImageSaver& saver) : m_Saver(saver) {}
  int SaveFrames(const SaveSetup& setup) override {
    ++saves;
    if (dialogPath.empty()) return m_Saver.Save(setup, {});
    return m_Saver.Save(setup, [this](const std::string&, std::string* path, int* filter) {
      *path = dialogPath;
      *filter = 1;
      return true;
    });
  }
  int saves = 0;
  std::string dialogPath;  // the file dialog's answer

 private:
  ImageSaver& m_Saver;
};

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class SaveBoardTest : public LiveSessionTest {
 protected:
  void SetUp() override {
    LiveSessionTest::SetUp();
    Setting("Normal", "Quick Preview Mode", 0);  // the 1600 × 1200 centre window
    session.SetLiveViewHost(&host);
    session.SetFrameSink(&m_Sink);
  }
  void Start() {
    const std::string path = std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini";
    ASSERT_EQ(LoadSensorConfigFile(path, &session.m_FileBuffers, &session.m_SensorFile), 1);
    session.m_Settings.normal.PIN_Channel = 0;
    ASSERT_EQ(session.StartPlay(10), 1) << session.Status();
    auto hook = testhook::PluginSimBoard(1);
    ASSERT_TRUE(hook);
    sensor = hook->parts.rig.sensor;
    sim::scene::Scene scene = sensor->GetScene();
    original = scene;
    scene.noise.frozen = true;
    sensor->SetScene(scene);
  }
  void TearDown() override {
    if (session.m_nRunState != kRunStateStop) session.OnBnClickedPlay();
    if (sensor) sensor->SetScene(original);
    session.SetLiveViewHost(nullptr);
    session.Sdk().CloseDevice(session.m_nDeviceId);
    LiveSessionTest::TearDown();
  }

  ZqSdk sdk;
  std::vector<std::string> messages;
  ImageSaver saver{sdk, [this](const std::string& text) { messages.push_back(text); }};
  SaverHost host{saver};
  CameraSession session{sdk, m_Host};
  std::shared_ptr<sim::SimSensor> sensor;
  sim::scene::Scene original;
};

TEST_F(SaveBoardTest, SavedFramesEqualTheLiveViewAndItRunsOn) {
  // Stopped: nothing to save.
  session.OnBnClickedSave();
  ASSERT_EQ(m_Host.Messages(), std::vector<std::string>{"Camera is closed!Please Open it."});
  EXPECT_EQ(host.saves, 0);

  Start();
  if (HasFatalFailure()) return;
  const int w = session.m_uFrameWidth, h = session.m_uFrameHeight;
  // Frames rendered after the noise froze.
  ASSERT_TRUE(m_Sink.WaitPictures(m_Sink.Pictures() + 5, 60s));

  // A BMP, a JPEG and a 16-bit raw file of the packed 10-bit sensor.
  for (int type : {0, 1, 3}) {
    WriteProfileInt(kSaveSection, "m_SaveEanble", 1);
    WriteProfileInt(kSaveSection, "m_Savecount", 1);
    WriteProfileInt(kSaveSection, "m_SaveType", type);
    const int before = m_Sink.Pictures();
    session.OnBnClickedSave();
    EXPECT_TRUE(session.WorkersRunning());
    EXPECT_EQ(session.m_nRunState, kRunStateRun);
    EXPECT_TRUE(session.Controls().saveEnabled);
    EXPECT_TRUE(m_Sink.WaitPictures(before + 3, 60s)) << "the live view runs on";
  }
  ASSERT_TRUE(saver.WaitIdle(60000));
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(host.saves, 3);

  const std::string folder = m_Dir.path() + "/SaveImage/";
  const auto files = FilesIn(folder);
  ASSERT_EQ(files.size(), 3u);
  int sw = 0, sh = 0;
  const std::vector<uint8_t> shown = m_Sink.Last(&sw, &sh);
  ASSERT_EQ(sw, w);
  ASSERT_EQ(sh, h);
  for (const std::string& name : files) {
    const std::string path = folder + name;
    EXPECT_EQ(name.substr(0, 1), "P");
    EXPECT_NE(name.find("--1."), std::string::npos) << name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".raw") {
      struct stat st;
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(static_cast<size_t>(st.st_size), static_cast<size_t>(w) * h * 2) << "16-bit samples";
      continue;
    }
    if (!readback::ReaderAvailable()) continue;
    int rw = 0, rh = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(readback::ReadPicture(path, &rw, &rh, &rgb)) << name;
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    double sum = 0;
    for (size_t i = 0; i + 2 < shown.size(); i += 3)
      for (int c = 0; c < 3; ++c) sum += std::abs(static_cast<int>(shown[i + c]) - static_cast<int>(rgb[i + 2 - c]));
    const double mean = sum / static_cast<double>(shown.size());
    EXPECT_LT(mean, name.find(".bmp") != std::string::npos ? 0.5 : 3.0) << name << " differs from the shown frame";
  }
}

}  // namespace

namespace {

// Mean of each channel of an R, G, B picture.
std::array<double, 3> ChannelMeans(const std::vector<uint8_t>& rgb) {
  std::array<double, 3> sum{};
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    for (int c = 0; c < 3; ++c) sum[c] += rgb[i + c];
  for (double& v : sum) v /= static_cast<double>(rgb.size() / 3);
  return sum;
}

// A preview with a red gain of 1.5 set as the ISP dialog sets it: the automatic save
// converts through the session's ISP and carries the gain, as the preview does; the
// dialog save of a raw sensor converts without it (the SDK's plain transform).
TEST_F(SaveBoardTest, AutomaticSaveCarriesThePreviewsIspSettings) {
  if (!readback::ReaderAvailable()) GTEST_SKIP() << "python3 with Pillow is not installed";
  Start();
  if (HasFatalFailure()) return;
  ASSERT_EQ(session.Sdk().SetDigitalGain(1.5f, 1.0f, 1.0f, session.m_nDeviceId), 1);
  ASSERT_TRUE(m_Sink.WaitPictures(m_Sink.Pictures() + 5, 60s));
  int sw = 0, sh = 0;
  std::vector<uint8_t> shownBgr = m_Sink.Last(&sw, &sh);
  std::vector<uint8_t> shown(shownBgr.size());
  for (size_t i = 0; i + 2 < shown.size(); i += 3)
    for (int c = 0; c < 3; ++c) shown[i + c] = shownBgr[i + 2 - c];

  WriteProfileInt(kSaveSection, "m_SaveEanble", 1);
  WriteProfileInt(kSaveSection, "m_Savecount", 1);
  WriteProfileInt(kSaveSection, "m_SaveType", 0);
  session.OnBnClickedSave();
  WriteProfileInt(kSaveSection, "m_SaveEanble", 0);
  host.dialogPath = m_Dir / "dialog.bmp";
  session.OnBnClickedSave();
  ASSERT_TRUE(saver.WaitIdle(60000));
  EXPECT_TRUE(messages.empty()) << messages.front();
  const auto files = FilesIn(m_Dir.path() + "/SaveImage/");
  ASSERT_EQ(files.size(), 1u);

  auto read = [](const std::string& path) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(readback::ReadPicture(path, &w, &h, &rgb)) << path;
    return rgb;
  };
  const auto preview = ChannelMeans(shown);
  const auto automatic = ChannelMeans(read(m_Dir.path() + "/SaveImage/" + files[0]));
  const auto dialog = ChannelMeans(read(host.dialogPath));
  EXPECT_NEAR(preview[0] / preview[1], 1.5, 0.1) << "the preview carries the gain";
  EXPECT_NEAR(automatic[0] / automatic[1], preview[0] / preview[1], 0.02);
  EXPECT_NEAR(automatic[2] / automatic[1], preview[2] / preview[1], 0.02);
  EXPECT_NEAR(dialog[0] / dialog[1], 1.0, 0.1) << "the dialog save converts without the ISP";
}

}  // namespace
