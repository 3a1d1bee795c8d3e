// The image tests on the session's live view: the engine built for each play run, fed on
// the display thread, with the test record and the current test item handed over from the
// UI thread (the record as immutable snapshots, the item as an atomic).
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "app/imagetest/image_test.h"
#include "app/imagetest/overlay/overlay_frame.h"
#include "app/session/live_view_host.h"

class ImageTestHooks : public LiveFrameHooks {
 public:
  // The current test item, written by the UI thread (the session's m_byTestItem).
  void SetTestItemSource(const std::atomic<uint8_t>* item) { m_pTestItem = item; }
  // Whether the display thread's RGB24 frames come bottom row first.
  void SetRgbBottomUp(bool bottomUp) { m_bRgbBottomUp = bottomUp; }
  // The view that draws the overlays and the result panels (set while the workers are
  // stopped; none: nothing is drawn).
  void SetView(EngineView* view) { m_pView = view; }
  // A picture at least this wide is the full-screen view (any thread).
  void SetFullScreenWidth(int width) { m_nFullScreenWidth = width; }

  // UI thread, workers stopped.
  void BindEngine(const EngineSetup& setup) override;
  void RebuildEngine(uint16_t w, uint16_t h, int testSelection) override;
  void ReleaseEngine() override;
  // UI thread.
  void SetTestParams(std::shared_ptr<const CcmTestParams> params) override;
  bool EngineResults(TestResults* out) override;
  // Display thread: the engine tests the frame (raw YUV frames as they are, others from
  // the converted RGB24 picture); the session then shows the frame itself. Without a
  // frame (one not converted whole) it takes the newest test record and tests nothing.
  int EngineStep(const uint8_t* frame, const uint8_t* rgb, int w, int h) override;
  // Display thread: whether the engine tests frames now (an item chosen, or automatic
  // change on); with the item "Nothing" and automatic change off it reads none, and the
  // picture may be converted at its own size.
  bool NeedsFullFrame() const override;
  // Display thread: the overlays on the picture of each frame of the engine's size while
  // [NORMAL] InfoOnVideoEnable is set; the result panel after each test run.
  void OverlaySettings(int infoOnVideo, int cross, int circle) override;
  bool OverlayWanted(int frameW, int frameH) override;
  void DrawOverlay(uint8_t* bgr, int cw, int ch, int frameW, int frameH, int viewW) override;

  bool HasEngine() const;

 private:
  std::shared_ptr<const CcmTestParams> Params() const;
  OverlayFrame Frame(uint8_t item) const;

  EngineView* m_pView = nullptr;
  std::atomic<int> m_nFullScreenWidth{0};
  std::atomic<bool> m_bInfoOnVideo{false}, m_bCross{false}, m_bCircle{false};
  int m_nCircleRadius = 100;  // zqdev.ini [ISP] CircleRadius, read as the engine is built

  const std::atomic<uint8_t>* m_pTestItem = nullptr;
  bool m_bRgbBottomUp = false;  // the SDK converts into rows top first
  bool m_bYuvFrames = false;  // the raw frame is YUV 4:2:2 of the bound size
  std::unique_ptr<CImageTest> m_pEngine;  // built and released with the workers stopped
  std::shared_ptr<const CcmTestParams> m_pSeen;  // display thread: the record the engine last used

  mutable std::mutex m_Lock;  // guards m_pParams
  std::shared_ptr<const CcmTestParams> m_pParams;
};
