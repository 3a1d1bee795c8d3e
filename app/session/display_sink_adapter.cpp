#include "app/session/display_sink_adapter.h"

#include <algorithm>
#include <cstring>

bool DisplaySinkAdapter::Draw(const uint8_t* bgr, int width, int height, bool bottomUp) {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (!m_pSink || !bgr || width <= 0 || height <= 0) return false;
  Deliver(bgr, width, height, bottomUp);
  return true;
}

bool DisplaySinkAdapter::DrawBitmap(const uint8_t* bgr, int width, int height) {
  return Draw(bgr, width, height, true);
}

// The size a `width` x `height` frame is handed to the sink at; false when at its own.
bool DisplaySinkAdapter::OutputSizeLocked(int width, int height, int* outW, int* outH) const {
  int boxW = 0, boxH = 0;
  return m_pSink && m_pSink->PictureSize(&boxW, &boxH) &&
         PictureScaler::StretchSize(width, height, boxW, boxH, outW, outH);
}

bool DisplaySinkAdapter::OutputSize(int width, int height, int* outW, int* outH) {
  std::lock_guard<std::mutex> lock(m_Lock);
  return OutputSizeLocked(width, height, outW, outH);
}

void DisplaySinkAdapter::SetStandIn(int imageW, int imageH, int frameW, int frameH) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_nStandInW = imageW;
  m_nStandInH = imageH;
  m_nFrameW = frameW;
  m_nFrameH = frameH;
}

void DisplaySinkAdapter::Deliver(const uint8_t* bgr, int width, int height, bool bottomUp) {
  // A binned image stands for its whole frame: it is scaled to the whole frame's picture
  // and the overlays place their marks in the whole frame's coordinates.
  const bool standIn = width == m_nStandInW && height == m_nStandInH && m_nFrameW > 0 && m_nFrameH > 0;
  const int frameW = standIn ? m_nFrameW : width, frameH = standIn ? m_nFrameH : height;
  int boxW = 0, boxH = 0, outW = 0, outH = 0;
  if (m_pSink->PictureSize(&boxW, &boxH) && PictureScaler::StretchSize(frameW, frameH, boxW, boxH, &outW, &outH)) {
    if (outW == width && outH == height) {  // binned to the picture's size already
      Present(bgr, width, height, bottomUp, frameW, frameH, boxW);
      return;
    }
    if (const uint8_t* small = m_Scaler.Scale(bgr, width, height, bottomUp, outW, outH)) {
      Present(small, outW, outH, false, frameW, frameH, boxW);
      return;
    }
  }
  Present(bgr, width, height, bottomUp, frameW, frameH, std::max(boxW, width));
}

void DisplaySinkAdapter::Present(const uint8_t* pic, int w, int h, bool bottomUp, int frameW, int frameH,
                                 int viewW) {
  if (!m_pOverlay || !m_pOverlay->OverlayWanted(frameW, frameH)) {
    m_pSink->ShowFrame(pic, w, h, bottomUp);
    return;
  }
  const size_t row = static_cast<size_t>(w) * 3;
  m_OverlayPicture.resize(row * h);  // kept between frames: no allocation once sized
  for (int y = 0; y < h; ++y)
    memcpy(m_OverlayPicture.data() + row * y, pic + row * (bottomUp ? h - 1 - y : y), row);
  m_pOverlay->DrawOverlay(m_OverlayPicture.data(), w, h, frameW, frameH, viewW);
  m_pSink->ShowFrame(m_OverlayPicture.data(), w, h, false);
}

void DisplaySinkAdapter::SetOverlay(LiveFrameHooks* hooks) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_pOverlay = hooks;
}

// The frame sink takes rows in either order: top-down rows need no reversing first.
bool DisplaySinkAdapter::DrawTopDown(const uint8_t* bgr, int width, int height) {
  return Draw(bgr, width, height, false);
}

void DisplaySinkAdapter::Set(FrameSink* sink) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_pSink = sink;
}

void DisplaySinkAdapter::Show(const uint8_t* bgr, int width, int height, bool bottomUp) {
  Draw(bgr, width, height, bottomUp);
}
