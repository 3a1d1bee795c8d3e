#include "app/session/display_sink_adapter.h"

#include <algorithm>
#include <cstring>

#include "app/session/frame_format.h"

bool DisplaySinkAdapter::Draw(const uint8_t* bgr, int width, int height, bool bottomUp) {
  if (!bgr || width <= 0 || height <= 0) return false;
  DrawnFrameTap* tap = nullptr;
  bool grey = false;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_pTap && m_TapThread == std::this_thread::get_id()) {
      tap = m_pTap;
      grey = m_bGrey;
    }
  }
  // The tap is the calling thread's own: it is not cleared while this thread draws, and
  // the sink is not held up while it takes the frame.
  if (tap) tap->Drawn(bgr, width, height, bottomUp);
  std::lock_guard<std::mutex> lock(m_Lock);
  if (!m_pSink) return false;
  Deliver(bgr, width, height, bottomUp, grey);
  return true;
}

void DisplaySinkAdapter::SetTap(DrawnFrameTap* tap, bool grey) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_pTap = tap;
  m_TapThread = tap ? std::this_thread::get_id() : std::thread::id();
  m_bGrey = tap && grey;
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

void DisplaySinkAdapter::Deliver(const uint8_t* bgr, int width, int height, bool bottomUp, bool grey) {
  // A binned image stands for its whole frame: it is scaled to the whole frame's picture
  // and the overlays place their marks in the whole frame's coordinates.
  const bool standIn = width == m_nStandInW && height == m_nStandInH && m_nFrameW > 0 && m_nFrameH > 0;
  const int frameW = standIn ? m_nFrameW : width, frameH = standIn ? m_nFrameH : height;
  int boxW = 0, boxH = 0, outW = 0, outH = 0;
  if (m_pSink->PictureSize(&boxW, &boxH) && PictureScaler::StretchSize(frameW, frameH, boxW, boxH, &outW, &outH)) {
    if (outW == width && outH == height) {  // binned to the picture's size already
      Present(bgr, width, height, bottomUp, frameW, frameH, boxW, grey);
      return;
    }
    if (const uint8_t* small = m_Scaler.Scale(bgr, width, height, bottomUp, outW, outH)) {
      Present(small, outW, outH, false, frameW, frameH, boxW, grey);
      return;
    }
  }
  Present(bgr, width, height, bottomUp, frameW, frameH, std::max(boxW, width), grey);
}

void DisplaySinkAdapter::Present(const uint8_t* pic, int w, int h, bool bottomUp, int frameW, int frameH,
                                 int viewW, bool grey) {
  const bool overlay = m_pOverlay && m_pOverlay->OverlayWanted(frameW, frameH);
  if (!overlay && !grey) {
    m_pSink->ShowFrame(pic, w, h, bottomUp);
    return;
  }
  const size_t row = static_cast<size_t>(w) * 3;
  m_OverlayPicture.resize(row * h);  // kept between frames: no allocation once sized
  for (int y = 0; y < h; ++y) {
    const uint8_t* from = pic + row * (bottomUp ? h - 1 - y : y);
    if (grey)
      GreenToGrey(from, m_OverlayPicture.data() + row * y, w, 1);
    else
      memcpy(m_OverlayPicture.data() + row * y, from, row);
  }
  if (overlay) m_pOverlay->DrawOverlay(m_OverlayPicture.data(), w, h, frameW, frameH, viewW);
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
