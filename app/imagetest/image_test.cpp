/*
 * Runs the image tests on every fourth counted frame and publishes their results. RunCounted fills
 * the work copy, either through the caller's fill or by resetting the RGB tiles, clears the last
 * run's reasons and runs single or quick mode. Both modes route each test through RunTest, which
 * turns a settings refusal or a test's own refusal into NotRun, clearing that test's lines and
 * values. m_Live is written on the calling thread and copied into m_Published under m_Lock by
 * Publish, which Results reads.
 */
#include "app/imagetest/image_test.h"

#include <algorithm>
#include <iterator>

#include "app/imagetest/chart_detection.h"
#include "app/imagetest/patch_tests.h"
#include "app/imagetest/test_param_file.h"

// Any refusal leaves m_Work empty, and RunCounted then returns before any fill or test, so the
// empty buffer is never read.
CImageTest::CImageTest(const EngineBinding& b) : m_Binding(b) {
  const int order = b.format & 0xF;
  if (b.width <= 0 || b.height <= 0 || b.width > 0xFFFF || b.height > 0xFFFF)
    m_strRefusal = "Image tests: no frame size";
  else if (b.width % 2)
    m_strRefusal = "Image tests: a YUV 4:2:2 frame needs an even width";
  else if (order > 3)
    m_strRefusal = "Image tests: byte order " + std::to_string(order) + " is not a YUV 4:2:2 order";
  else if (b.format & 0x10)
    m_strRefusal = "Image tests: bit-gathered frames are not supported";  // 16 x W x H bytes a frame
  // Two bytes per pixel for YUV 4:2:2, sized in size_t so that 65535 x 65535 x 2 cannot overflow
  // int.
  if (m_strRefusal.empty()) m_Work.assign(static_cast<size_t>(b.width) * b.height * 2, 0);
  m_Live.message = m_strRefusal;
  Publish();
}

bool CImageTest::RunTestOnFrame(uint8_t item, const CcmTestParams& p, const FrameFill& fill) {
  return RunCounted(item, p, &fill, nullptr, false);
}

bool CImageTest::RunTestOnRgb(uint8_t item, const CcmTestParams& p, const uint8_t* bgr, bool bottomUp) {
  return RunCounted(item, p, nullptr, bgr, bottomUp);
}

YuvFrame CImageTest::Frame() {
  // A converted picture is of byte order 0.
  return m_bFromRgb ? YuvFrame{m_Work.data(), m_Binding.width, m_Binding.height, 0, &m_Tiles}
                    : YuvFrame{m_Work.data(), m_Binding.width, m_Binding.height, m_Binding.format & 3, nullptr};
}

bool CImageTest::RunCounted(uint8_t item, const CcmTestParams& p, const FrameFill* fill, const uint8_t* bgr,
                            bool bottomUp) {
  if (!TakesFrames(item, p)) return false;
  // Counting comes before the refusal test, so a refusing engine still counts frames: calls 1 to 3
  // return false, and the fourth resets the counter to 0 and goes on.
  if (++m_nFrameCounter < 4) return false;
  m_nFrameCounter = 0;
  if (!m_strRefusal.empty()) return false;
  // A null fill means an RGB picture; a null picture as well tests nothing, though the counter has
  // already been reset.
  m_bFromRgb = fill == nullptr;
  if (m_bFromRgb) {
    if (bgr == nullptr) return false;
    m_Tiles.Reset(bgr, bottomUp, m_Binding.width, m_Binding.height, m_Work.data());
  } else {
    (*fill)(m_Work.data());
  }
  // Clearing here keeps one run's not-run reasons out of the next run's results.
  m_Live.message.clear();
  m_Live.notRun = 0;
  for (std::string& why : m_Live.notRunWhy) why.clear();
  if (p.QuickTest_EN)
    RunQuickTest(item, p);
  else
    RunSingleTest(item, p);
  ++m_Live.runs;
  Publish();
  return true;
}

uint8_t CImageTest::RunTest(int item, const CcmTestParams& p) {
  // A setting outside its range (a hand-edited file) is not tested with: NG, and which.
  if (std::string refusal = TestParamRangeRefusal(item, p); !refusal.empty()) {
    m_Live.message = std::move(refusal);
    if (item == 1) m_Mtf.Forget();  // no block measured: none is smoothed with what it had
    return NotRun(item);
  }
  const YuvFrame f = Frame();
  bool refused = false;  // the test measured nothing
  uint8_t verdict;
  switch (item) {
    // The chart offset comes from the last quick detection; single mode never changes it.
    case 1: verdict = m_Mtf.Run(f, p, m_Binding.layout, m_nOffX, m_nOffY, m_Live, &refused); break;
    case 2: verdict = TestColor(f, p, m_nOffX, m_nOffY, m_Live, &refused); break;
    case 3: verdict = TestGrayScale(f, p, m_nOffX, m_nOffY, m_Live, &refused); break;
    case 4: verdict = TestSNR(f, p, m_nOffX, m_nOffY, m_Live, &refused); break;
    default:
      f.Need(0, 0, f.width, f.height);  // the defect tests read the whole frame
      verdict = m_Defects.Run(item, f, p, m_Live, &refused);
      break;
  }
  // A test that measured nothing is reported NG through NotRun, whatever verdict it returned.
  return refused ? NotRun(item) : verdict;
}

uint8_t CImageTest::NotRun(int item) {
  TestResults& r = m_Live;
  // Items reach 10, so the bit fits the 16-bit mask; a bit, once set, stays until the next
  // RunCounted clears notRun.
  r.notRun = static_cast<uint16_t>(r.notRun | 1u << item);
  r.notRunWhy[static_cast<size_t>(item)] = r.message;
  // The lines of the test just run are another test's until one runs again.
  for (int i = 0; i < kQuickMtfFirst; ++i) r.str[i].clear();
  auto clear = [&](int first, int count) {
    for (int i = first; i < first + count; ++i) r.str[i].clear();
  };
  switch (item) {
    case 1:
      clear(kQuickMtfFirst, 20);
      std::fill(std::begin(r.mtf), std::end(r.mtf), 0.0f);
      std::fill(std::begin(r.mtfBytes), std::end(r.mtfBytes), uint8_t{0});
      // Twenty set bits, one per MTF value, mark every MTF value as not run.
      r.mtfNotRun = (1u << 20) - 1;
      break;
    case 2: clear(kQuickColorFirst, 6); break;
    case 3: clear(kQuickGrayFirst, 6); break;
    case 4:
      clear(kQuickSnr, 1);
      r.snr = 0;
      break;
    case 5: clear(kQuickShadingFirst, 5); break;
    case 6:
      // The histogram and the scatter are the last run's: the AE/AWB panel plots nothing.
      clear(kQuickAeAwbFirst, 3);
      r.histogram.fill(0);
      r.scatter.clear();
      break;
    case 7:
    case 8:
      clear(kQuickSpotFirst, 20);
      r.spotCount = 0;
      break;
    case 9: r.pogParticles.clear(); break;
    case 10: r.podParticles.clear(); break;
    default: break;
  }
  if (item == 2 || item == 3) {
    for (auto& patch : r.yuv) patch[0] = patch[1] = patch[2] = 0;
    r.yuvMeasured = 0;
  }
  r.verdict = kVerdictNg;
  return kVerdictNg;
}

void CImageTest::RunSingleTest(uint8_t item, const CcmTestParams& p) {
  if (!m_Binding.noAuto && p.AutoChange_EN) {
    // A search area outside its range picks nothing: no test, and which key.
    int chart = 0;
    if (std::string refusal = TestParamRangeRefusal(kChartDetection, p); !refusal.empty()) {
      m_Live.message = std::move(refusal);
    } else {
      const YuvFrame f = Frame();
      chart = DetectChartSingle(f, p, m_Scratch);
    }
    // Detected chart class 1 maps to the MTF test, 2 to test 7, and anything else, including a
    // refused detection, to 0, which the range test below leaves unrun.
    item = chart == 1 ? 1 : chart == 2 ? 7 : 0;
    m_Live.detectedItem = item;
  }
  m_Live.testedItem = item;
  if (item >= 1 && item <= 10) RunTest(item, p);
}

void CImageTest::RunQuickTest(uint8_t item, const CcmTestParams& p) {
  for (int i = 0; i < 10; ++i) m_Live.str[i].clear();
  for (int i = 20; i < 50; ++i) m_Live.str[i].clear();
  for (int i = kQuickShadingFirst; i < kResultStrings; ++i) m_Live.str[i].clear();
  // Slots 2 and 3 are cleared only by ParamsChanged when their tests are switched off.
  m_Live.verdictSlots[0] = m_Live.verdictSlots[1] = 0;
  m_Live.spotCount = 0;

  // A search area outside its range finds no chart class and keeps the chart offset.
  QuickDetection d;
  if (std::string refusal = TestParamRangeRefusal(kChartDetection, p); !refusal.empty()) {
    m_Live.message = std::move(refusal);
    d.chartClass = 0;
  } else {
    const YuvFrame f = Frame();
    d = DetectChartQuick(f, p, m_Scratch);
  }
  m_Live.detectedItem = d.chartClass;
  // The offset is kept until a detection reports a change, so later runs keep measuring at the
  // last offset found.
  if (d.offsetChanged) {
    m_nOffX = d.offX;
    m_nOffY = d.offY;
    m_Live.offX = d.offX;
    m_Live.offY = d.offY;
  }
  // With automatic change off, the item is taken as the chart class: item 2, for example, runs the
  // white-chart tests.
  const int chart = p.AutoChange_EN ? d.chartClass : item;
  m_Live.testedItem = static_cast<uint8_t>(chart);
  // A slot's meaning depends on the chart: slot 1 holds Color on chart 1 but Shading on chart 2.
  uint8_t* slot = m_Live.verdictSlots;
  switch (chart) {
    case 1:
      if (p.MTF_EN) slot[0] = RunTest(1, p);
      if (p.Color_EN) slot[1] = RunTest(2, p);
      if (p.GrayScale_EN) slot[2] = RunTest(3, p);
      if (p.SNR_EN) slot[3] = RunTest(4, p);
      break;
    case 2:
      if (p.Blemish_EN) slot[0] = RunTest(7, p);
      if (p.Shading_EN) slot[1] = RunTest(5, p);
      if (p.AEAWB_EN) slot[2] = RunTest(6, p);
      break;
    case 3:
      if (p.DEAD_EN) slot[0] = RunTest(8, p);
      break;
    default:
      break;
  }
}

void CImageTest::ParamsChanged(const CcmTestParams& before, const CcmTestParams& now) {
  // Only a switch from on to off clears; the next quick run would otherwise show stale gray-scale
  // lines.
  if (before.GrayScale_EN && !now.GrayScale_EN) {
    for (int i = kQuickGrayFirst; i < kQuickGrayFirst + 6; ++i) m_Live.str[i].clear();
    m_Live.verdictSlots[2] = 0;
  }
  if (before.SNR_EN && !now.SNR_EN) {
    m_Live.str[kQuickSnr].clear();
    m_Live.verdictSlots[3] = 0;
  }
  Publish();
}

void CImageTest::Publish() {
  std::lock_guard<std::mutex> lock(m_Lock);
  // Readers on other threads get this whole copy, never the m_Live that is being written.
  m_Published = m_Live;
}

TestResults CImageTest::Results() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Published;
}
