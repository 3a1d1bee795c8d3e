// CImageTest: the image-test engine of one play run. It takes the display thread's frames,
// runs the chosen test (single-test mode) or every enabled test of the chart in front of
// the camera (quick-test mode) on every fourth one, and keeps the results that the panels
// and the test-data file read. Each test is a file pair of its own; the engine sequences
// them and owns their state (MTF histories, chart offset, frame counter).
//
// Threads: built and destroyed on the UI thread while the workers are stopped;
// RunTestOnFrame on the display thread only; Results from any thread (a copy under the
// engine's lock).
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/imagetest/chart_detection.h"
#include "app/imagetest/defect_steps.h"
#include "app/imagetest/mtf_test.h"
#include "app/imagetest/test_params.h"
#include "app/imagetest/test_results.h"

struct EngineBinding {
  int width = 0, height = 0;
  int format = 0;          // bits 0..3 byte order, bit 4 bit-gathered frames
  uint8_t noAuto = 0;      // 1: no automatic chart detection in single-test mode
  CompositeLayout layout;  // sw 0: no composite frame
};

class CImageTest {
 public:
  explicit CImageTest(const EngineBinding& binding);

  // Empty when the engine can test; else why it refuses every frame (a frame size or
  // format it cannot read). A refusing engine counts frames and tests nothing.
  const std::string& Refusal() const { return m_strRefusal; }

  // One displayed frame. `fill` writes the frame (W x H x 2 bytes, the bound byte order)
  // into the engine's work copy; it is called only for the frames that are tested (every
  // fourth, counted from the engine's binding). Returns true when tests ran on it.
  using FrameFill = std::function<void(uint8_t* work)>;
  bool RunTestOnFrame(uint8_t item, const CcmTestParams& params, const FrameFill& fill);
  // The same for a frame given as an RGB24 picture (B, G, R; rows top first or bottom
  // first; the bound size), converted to the work copy as Rgb24ToYuv422 does, but only
  // where the tests read it: an MTF-chart pass reads its search area and blocks, a
  // white- or black-chart test the whole frame. `bgr` is read during the call only.
  bool RunTestOnRgb(uint8_t item, const CcmTestParams& params, const uint8_t* bgr, bool bottomUp);

  // Whether a frame given with `item` counts toward the next test run: not while the item
  // is 0 ("Nothing") and automatic change is off, when no test, detection or counter step
  // reads it (any thread; it reads the arguments only).
  static bool TakesFrames(uint8_t item, const CcmTestParams& params) { return item != 0 || params.AutoChange_EN; }

  // The test record changed: tests that it turned off lose their quick lines and slots.
  void ParamsChanged(const CcmTestParams& before, const CcmTestParams& now);

  TestResults Results() const;
  // The live results and the binding, for the preview and the panels drawn on the display
  // thread between test runs (display thread only; other threads take Results()).
  const TestResults& LiveResults() const { return m_Live; }
  const EngineBinding& Binding() const { return m_Binding; }
  int Width() const { return m_Binding.width; }
  int Height() const { return m_Binding.height; }

 private:
  bool RunCounted(uint8_t item, const CcmTestParams& p, const FrameFill* fill, const uint8_t* bgr, bool bottomUp);
  YuvFrame Frame();
  void RunSingleTest(uint8_t item, const CcmTestParams& p);
  void RunQuickTest(uint8_t item, const CcmTestParams& p);
  uint8_t RunTest(int item, const CcmTestParams& p);
  // Test `item` was not run: NG, the message kept as its reason, and no values of it (nor
  // of the test before it) stand.
  uint8_t NotRun(int item);
  void Publish();

  EngineBinding m_Binding;
  std::string m_strRefusal;
  std::vector<uint8_t> m_Work;     // the frame the tests read
  RgbTiles m_Tiles;                // the parts of the work copy converted so far
  bool m_bFromRgb = false;         // this run's frame comes from m_Tiles
  DetectionScratch m_Scratch;      // the detection's means
  uint8_t m_nFrameCounter = 0;
  int m_nOffX = 0, m_nOffY = 0;
  MtfTest m_Mtf;
  DefectSteps m_Defects;
  TestResults m_Live;  // display thread

  mutable std::mutex m_Lock;  // guards m_Published
  TestResults m_Published;
};
