#include "app/imagetest/image_test_hooks.h"

#include <cstring>

#include "app/config/settings_file.h"

namespace {

bool IsYuvType(int type) { return type == 2 || type == 5 || type == 8 || type == 9 || type == 10; }

}  // namespace

void ImageTestHooks::BindEngine(const EngineSetup& s) {
  EngineBinding b;
  b.width = s.width;
  b.height = s.height;
  m_bYuvFrames = IsYuvType(s.sensorType) && s.frameBytes >= static_cast<size_t>(s.width) * s.height * 2;
  // Converted pictures are YUV of order 0; raw YUV frames keep the sensor's order.
  b.format = m_bYuvFrames ? s.outFormat : 0;
  b.noAuto = static_cast<uint8_t>(s.testSelection - 1);
  if (s.playMode == 5 && s.sensorWidth > 0 && s.sensorWidth != s.width) {
    b.layout = {s.sensorWidth, s.sensorHeight, s.gridX0, s.gridY0, s.gridW, s.gridH, s.gridGapX, s.gridGapY};
  } else {
    b.layout = {s.width, s.height, 0, 0, s.width, s.height, 0, 0};
  }
  m_pEngine = std::make_unique<CImageTest>(b);
  m_nCircleRadius = SettingsFile(GetModuleDir() + "zqdev.ini").GetInt("ISP", "CircleRadius", 100);
  m_pSeen = Params();
}

void ImageTestHooks::RebuildEngine(uint16_t w, uint16_t h, int testSelection) {
  EngineSetup s;
  s.width = w;
  s.height = h;
  s.testSelection = testSelection;
  BindEngine(s);
}

void ImageTestHooks::ReleaseEngine() {
  m_pEngine.reset();
  m_pSeen.reset();
}

bool ImageTestHooks::HasEngine() const { return m_pEngine != nullptr; }

void ImageTestHooks::SetTestParams(std::shared_ptr<const CcmTestParams> params) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_pParams = std::move(params);
}

std::shared_ptr<const CcmTestParams> ImageTestHooks::Params() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_pParams;
}

bool ImageTestHooks::EngineResults(TestResults* out) {
  if (!m_pEngine) return false;
  *out = m_pEngine->Results();
  return true;
}

int ImageTestHooks::EngineStep(const uint8_t* frame, const uint8_t* rgb, int w, int h) {
  if (!m_pEngine) return 0;
  std::shared_ptr<const CcmTestParams> params = Params();
  if (!params) return 0;
  if (params != m_pSeen) {
    if (m_pSeen) m_pEngine->ParamsChanged(*m_pSeen, *params);
    m_pSeen = params;
  }
  // A frame that was not converted whole is no frame to the tests; the item may have
  // changed since the display thread asked, and is read again with the next frame.
  if (!frame && !rgb) return 0;
  const uint8_t item = m_pTestItem ? m_pTestItem->load() : 0;
  // A frame of another size than the engine was bound for is not tested.
  if (w != m_pEngine->Width() || h != m_pEngine->Height()) return 0;
  // A converted picture is converted further only where the tests read it.
  const bool tested =
      m_bYuvFrames && frame
          ? m_pEngine->RunTestOnFrame(
                item, *params, [&](uint8_t* work) { std::memcpy(work, frame, static_cast<size_t>(w) * h * 2); })
          : m_pEngine->RunTestOnRgb(item, *params, rgb, m_bRgbBottomUp);
  // The panel of what was just tested: the item, or the chart class in quick mode.
  if (tested && m_pView) m_pView->DrawPanel(Frame(m_pEngine->LiveResults().testedItem));
  return 0;
}

bool ImageTestHooks::NeedsFullFrame() const {
  if (!m_pEngine) return false;
  const std::shared_ptr<const CcmTestParams> params = Params();
  return params && CImageTest::TakesFrames(m_pTestItem ? m_pTestItem->load() : 0, *params);
}

void ImageTestHooks::OverlaySettings(int infoOnVideo, int cross, int circle) {
  m_bInfoOnVideo = infoOnVideo != 0;
  m_bCross = cross != 0;
  m_bCircle = circle != 0;
}

bool ImageTestHooks::OverlayWanted(int frameW, int frameH) {
  // m_pSeen is the record of the last engine step, on this same thread.
  return m_pView && m_pEngine && m_bInfoOnVideo.load() && frameW == m_pEngine->Width() &&
         frameH == m_pEngine->Height() && m_pSeen;
}

void ImageTestHooks::DrawOverlay(uint8_t* bgr, int cw, int ch, int frameW, int frameH, int viewW) {
  if (!OverlayWanted(frameW, frameH)) return;
  OverlayFrame f = Frame(m_pTestItem ? m_pTestItem->load() : 0);
  f.viewWidth = viewW;
  m_pView->DrawPreview(bgr, cw, ch, f);
}

OverlayFrame ImageTestHooks::Frame(uint8_t item) const {
  OverlayFrame f;
  f.params = m_pSeen.get();
  f.results = &m_pEngine->LiveResults();
  f.width = m_pEngine->Width();
  f.height = m_pEngine->Height();
  f.item = item;
  f.noAuto = m_pEngine->Binding().noAuto;
  f.layout = m_pEngine->Binding().layout;
  f.centreCross = m_bCross.load();
  f.centreCircle = m_bCircle.load();
  f.circleRadius = m_nCircleRadius;
  f.fullScreenWidth = m_nFullScreenWidth.load();
  return f;
}
