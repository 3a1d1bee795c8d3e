// The ISP settings dialog over the real SDK: what it opens from, the order in which it
// writes its keys as it closes, "Skip ISP", the timed white balance, and a gain moved
// while SIM4208 streams showing on the next converted frames.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QThread>

#include "app/config/settings_file.h"
#include "app/dialogs/isp_settings.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"
#include "tests/dialogs/sim_module.h"
#include "tests/sdk/sdk_fixture.h"

namespace {

// Records every key the dialog writes as "section/key=value", in call order, and counts Beep calls
// instead of sounding them.
class RecordingIsp : public CZqISPSet {
 public:
  using CZqISPSet::CZqISPSet;
  std::vector<std::string> keys;
  int beeps = 0;

 protected:
  void WriteKey(const char* section, const char* key, int value) override {
    keys.push_back(std::string(section) + "/" + key + "=" + std::to_string(value));
    // The write is passed on to the base after it is recorded. That keeps vgset.ini in step with
    // the list, so GetProfileInt after a close reads the same values the list shows.
    CZqISPSet::WriteKey(section, key, value);
  }
  void Beep() override { ++beeps; }
};

// qobject_cast returns nullptr when the control with that id is of another type, so each helper
// must be given the id of a slider or a check box.
QSlider* Slider(CZqISPSet& d, int id) { return qobject_cast<QSlider*>(d.Control(id)); }
QCheckBox* Check(CZqISPSet& d, int id) { return qobject_cast<QCheckBox*>(d.Control(id)); }

class IspDialogTest : public SdkGrabTest {
 protected:
  // The profile path is reset before the base teardown, so the next test does not keep reading
  // this test's vgset.ini.
  void TearDown() override {
    ResetProfilePath();
    SdkGrabTest::TearDown();
  }
  // The fixture members, including the ScopedProgramFolder, are built before SetUp runs. The
  // profile path reset therefore resolves into the temporary folder, and it happens before the SDK
  // base opens dev and the module is powered. Each Set call returns 1 on success.
  void SetUp() override {
    TestApplication();
    ResetProfilePath();  // vgset.ini of this test's program folder
    SdkGrabTest::SetUp();
    PowerSimModule(dev);
    // A known ISP state of the board.
    ASSERT_EQ(SetGamma(100, dev), 1);
    ASSERT_EQ(SetContrast(100, dev), 1);
    ASSERT_EQ(SetSaturation(128, dev), 1);
    ASSERT_EQ(SetSharpness(0, dev), 1);
    ASSERT_EQ(SetNoiseReduction(0, dev), 1);
    ASSERT_EQ(SetDeadPixelsClean(0, dev), 1);
    ASSERT_EQ(SetRaw2RgbAlgorithm(0, dev), 1);
    ASSERT_EQ(SetDigitalGain(1.0f, 1.0f, 1.0f, dev), 1);
  }
  ZqSdk sdk;
  // dir is declared before folder, so folder is built from an existing path and is destroyed
  // before dir.
  testfiles::TempDir dir{"isp_dialog"};
  testfiles::ScopedProgramFolder folder{dir.path()};
};

TEST_F(IspDialogTest, OpensFromTheFileAndWritesItsKeysInOrderAsItCloses) {
  testfiles::WriteAll(dir / "vgset.ini",
                      "[NORMAL]\nSkip ISP=0\n[RAW]\nAlgrithm=2\nGammaEnable=1\nGamma=150\nR_DigitalGain=200\n");
  // The file has no threshold key. A slider value of 40 can therefore only have come from the SDK.
  ASSERT_EQ(SetHotCpth(40, dev), 1);
  RecordingIsp isp(nullptr, sdk, dev);
  EXPECT_EQ(qobject_cast<QComboBox*>(isp.Control(CZqISPSet::IDC_ALGORITHM))->currentIndex(), 2);
  EXPECT_EQ(Slider(isp, CZqISPSet::IDC_GAMMA)->value(), 150);
  EXPECT_TRUE(Slider(isp, CZqISPSet::IDC_GAMMA)->isEnabled());
  EXPECT_FALSE(Slider(isp, CZqISPSet::IDC_CONTRAST)->isEnabled()) << "its enable is clear";
  // G has no key in the file and shows 64, the slider value for gain 100.
  EXPECT_EQ(Slider(isp, CZqISPSet::IDC_R_GAIN)->value(), 128) << "200 x 64 / 100";
  EXPECT_EQ(Slider(isp, CZqISPSet::IDC_G_GAIN)->value(), 64);
  EXPECT_EQ(Slider(isp, CZqISPSet::IDC_HOT_CPTH)->value(), 40) << "the thresholds come from the SDK";
  EXPECT_FALSE(isp.Control(CZqISPSet::IDC_GPU)->isVisible());
  int gamma = 0;
  ASSERT_EQ(GetGamma(&gamma, dev), 1);
  EXPECT_EQ(gamma, 100) << "opening tells the SDK nothing";

  // Clicking the contrast enable before moving its slider makes the close write ContrastEnable=1
  // beside Contrast=90.
  Slider(isp, CZqISPSet::IDC_GAMMA)->setValue(120);
  Check(isp, CZqISPSet::IDC_CONTRAST_EN)->click();
  Slider(isp, CZqISPSet::IDC_CONTRAST)->setValue(90);
  // The close writes 96 as 150, because 96 × 100 / 64 = 150, the inverse of the opening
  // conversion.
  Slider(isp, CZqISPSet::IDC_B_GAIN)->setValue(96);
  // Any key written before the close is dropped, so the comparison covers only what accept writes.
  isp.keys.clear();
  isp.accept();
  // Both closes feed one list, so the expected list proves that the second close appends nothing.
  isp.reject();  // a second close writes nothing more
  // The expected order is Skip ISP first, then the seven enables, then the values, and the three
  // gains last.
  EXPECT_EQ(isp.keys, (std::vector<std::string>{
                          "NORMAL/Skip ISP=0", "RAW/GammaEnable=1", "RAW/ContrastEnable=1", "RAW/SaturationEnable=0",
                          "RAW/NoiseEnable=0", "RAW/SharpnessEnable=0", "RAW/MatrixEnable=0", "RAW/bDeadClear=0",
                          "RAW/Gamma=120", "RAW/Contrast=90", "RAW/Algrithm=0", "RAW/NoiseLevel=0", "RAW/Sharpness=0",
                          "RAW/Saturation=128", "RAW/R_DigitalGain=200", "RAW/G_DigitalGain=100",
                          "RAW/B_DigitalGain=150"}));
  EXPECT_EQ(GetProfileInt("RAW", "Contrast", -1), 90);
}

TEST_F(IspDialogTest, SkipIspSendsTheNeutralValuesAndAGainOfZeroIsNotStored) {
  testfiles::WriteAll(dir / "vgset.ini", "[RAW]\nGammaEnable=1\nSaturationEnable=1\nGamma=150\n");
  RecordingIsp isp(nullptr, sdk, dev);
  // With GammaEnable=1 from the file, the move goes straight to the SDK, as the read-back of 160
  // shows.
  Slider(isp, CZqISPSet::IDC_GAMMA)->setValue(160);
  Slider(isp, CZqISPSet::IDC_SATURATION)->setValue(180);
  int v = 0;
  ASSERT_EQ(GetGamma(&v, dev), 1);
  EXPECT_EQ(v, 160);
  // Clicking Skip ISP writes the key at once. It sends gamma 100 and saturation 128 to the SDK and
  // disables the ISP controls.
  Check(isp, CZqISPSet::IDC_SKIP_ISP)->click();
  EXPECT_EQ(GetProfileInt("NORMAL", "Skip ISP", -1), 1) << "written at once";
  ASSERT_EQ(GetGamma(&v, dev), 1);
  EXPECT_EQ(v, 100);
  ASSERT_EQ(GetSaturation(&v, dev), 1);
  EXPECT_EQ(v, 128);
  EXPECT_FALSE(Slider(isp, CZqISPSet::IDC_GAMMA)->isEnabled());
  EXPECT_FALSE(isp.Control(CZqISPSet::IDC_DEAD_CLEAN)->isEnabled());
  // The gains the SDK then holds include a zero: none of the three is written.
  ASSERT_EQ(SetDigitalGain(0.0f, 1.0f, 1.0f, dev), 1);
  isp.keys.clear();
  isp.accept();
  // Every recorded key is scanned. The test fixes only that no DigitalGain key is written, not the
  // rest of the order.
  for (const std::string& k : isp.keys) EXPECT_EQ(k.find("DigitalGain"), std::string::npos) << k;
  EXPECT_EQ(GetProfileInt("RAW", "GammaEnable", -1), 0);
  // After the skip the file holds the neutral state: the enable is cleared and Gamma is 100, not
  // the 160 the slider had.
  EXPECT_EQ(GetProfileInt("RAW", "Gamma", -1), 100);
}

TEST_F(IspDialogTest, WhiteBalanceWaitsOnATimerAndClosingCancelsIt) {
  RecordingIsp isp(nullptr, sdk, dev);
  auto* awb = qobject_cast<QPushButton*>(isp.Control(CZqISPSet::IDC_AWB));
  // One press beeps once, marks a pass as pending and disables the button until the pass ends.
  awb->click();
  EXPECT_EQ(isp.beeps, 1);
  EXPECT_TRUE(isp.AwbPending());
  EXPECT_FALSE(awb->isEnabled()) << "one pass at a time";
  ASSERT_EQ(SetDigitalGain(1.5f, 1.0f, 0.75f, dev), 1);  // what the pass found
  // OnAwbDone is called directly instead of waiting for the timer, so the result is taken from the
  // gains just set.
  isp.OnAwbDone();
  // 1.5 × 64 = 96 and 0.75 × 64 = 48. The R label shows the same number as text.
  EXPECT_EQ(Slider(isp, CZqISPSet::IDC_R_GAIN)->value(), 96);
  EXPECT_EQ(Slider(isp, CZqISPSet::IDC_B_GAIN)->value(), 48);
  EXPECT_EQ(qobject_cast<QLabel*>(isp.Control(CZqISPSet::IDC_R_TEXT))->text().toStdString(), "96");
  EXPECT_TRUE(awb->isEnabled());
  awb->click();
  isp.reject();
  // A pass is started and the dialog is closed while it waits. No pass is left pending afterwards.
  EXPECT_FALSE(isp.AwbPending()) << "closing cancels the wait";
}

// Mean of one colour channel (RGB24 as B, G, R) of the next converted live frame.
double ChannelMean(int dev, uint32_t grabSize, int w, int h, int channel) {
  // buf holds one raw grab of grabSize bytes. rgb holds 3 bytes per pixel, computed in size_t; at
  // 320 × 240 that is 230400 bytes.
  std::vector<uint8_t> buf(grabSize), rgb(static_cast<size_t>(w) * h * 3);
  ZqFrameInfo info{};
  uint32_t n = 0;
  // Three frames are grabbed and only the last is converted. Frames grabbed before a gain change
  // therefore do not decide the mean.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(GrabFrame(buf.data(), grabSize, &n, &info, dev), 1);
  EXPECT_EQ(ImageProcess(buf.data(), rgb.data(), w, h, &info, dev), 1);
  double sum = 0;
  // The loop steps by 3 from the channel's offset (0 is blue, 2 is red) and divides by the pixel
  // count, not by the byte count.
  for (size_t i = static_cast<size_t>(channel); i < rgb.size(); i += 3) sum += rgb[i];
  return sum / (static_cast<double>(w) * h);
}

TEST_F(IspDialogTest, AGainMovedInTheDialogShowsOnTheLiveFrames) {
  constexpr int W = 320, H = 240;
  StartVideo(W, H);
  RecordingIsp isp(nullptr, sdk, dev);
  isp.show();
  // These means are taken before any slider moves and serve as the baseline.
  const double red = ChannelMean(dev, grabSize, W, H, 2), blue = ChannelMean(dev, grabSize, W, H, 0);
  Slider(isp, CZqISPSet::IDC_R_GAIN)->setValue(128);  // gain 2.0
  Slider(isp, CZqISPSet::IDC_B_GAIN)->setValue(32);   // gain 0.5
  const double red2 = ChannelMean(dev, grabSize, W, H, 2), blue2 = ChannelMean(dev, grabSize, W, H, 0);
  // The limits 1.3 and 0.75 are looser than the 2.0 and 0.5 gains, which leaves room for clipping
  // at 255 and for rounding.
  EXPECT_GT(red2, red * 1.3) << red << " -> " << red2;
  EXPECT_LT(blue2, blue * 0.75) << blue << " -> " << blue2;
  isp.accept();
  // The close writes each gain × 100: slider 128 gives 128 × 100 / 64 = 200, and slider 32 gives
  // 50.
  EXPECT_EQ(GetProfileInt("RAW", "R_DigitalGain", -1), 200);
  EXPECT_EQ(GetProfileInt("RAW", "B_DigitalGain", -1), 50);
  EXPECT_EQ(CloseVideo(dev), 1);
}

}  // namespace
