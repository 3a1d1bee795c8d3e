// PreviewPainter: the engine's view in Qt. On the display thread it draws the overlays
// into the picture the window is about to show and composes the result panel after each
// test run; the panel goes to the UI thread as a finished image (the newest one waits in
// a slot, the UI thread takes it and only blits it). The panel's size is the pane's, set
// by the UI thread (0 x 0 while the pane is missing or hidden: no panel is composed).
#pragma once
#include <QImage>
#include <atomic>
#include <functional>
#include <mutex>

#include "app/imagetest/overlay/overlay_frame.h"

class PreviewPainter : public EngineView {
 public:
  // `panelReady` runs on the display thread after a new panel waits in the slot; it should
  // only hand the news to the UI thread (which then calls TakePanel).
  void SetPanelReady(std::function<void()> panelReady);

  // UI thread: the size of the pane's panel, 0 x 0 when it is missing or hidden.
  void SetPanelSize(int width, int height);

  // Display thread.
  void DrawPreview(uint8_t* bgr, int cw, int ch, const OverlayFrame& frame) override;
  void DrawPanel(const OverlayFrame& frame) override;

  // Any thread: the newest composed panel (null when none waits).
  QImage TakePanel();

 private:
  std::function<void()> m_PanelReady;  // set before the workers start
  std::atomic<int> m_nPanelW{0}, m_nPanelH{0};
  std::mutex m_Lock;  // guards m_Panel
  QImage m_Panel;
};
