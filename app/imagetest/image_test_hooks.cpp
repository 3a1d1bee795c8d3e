#include "app/imagetest/image_test_hooks.h"

#include <cstring>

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
  const uint8_t item = m_pTestItem ? m_pTestItem->load() : 0;
  // A frame of another size than the engine was bound for is not tested.
  if (w != m_pEngine->Width() || h != m_pEngine->Height()) return 0;
  m_pEngine->RunTestOnFrame(item, *params, [&](uint8_t* work) {
    if (m_bYuvFrames && frame)
      std::memcpy(work, frame, static_cast<size_t>(w) * h * 2);
    else
      Rgb24ToYuv422(rgb, m_bRgbBottomUp, w, h, work);
  });
  return 0;
}
