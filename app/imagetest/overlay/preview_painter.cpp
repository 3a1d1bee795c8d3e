/*
 * Connects the engine's display thread to Qt. DrawPreview wraps the caller's BGR buffer and has
 * PreviewOverlay draw into it. DrawPanel composes a result panel at the size last given to
 * SetPanelSize, parks it in a mutex-guarded slot and runs the ready callback. TakePanel empties
 * that slot.
 */
#include "app/imagetest/overlay/preview_painter.h"

#include "app/imagetest/overlay/preview_overlay.h"
#include "app/imagetest/overlay/result_panels.h"

void PreviewPainter::SetPanelReady(std::function<void()> panelReady) { m_PanelReady = std::move(panelReady); }

void PreviewPainter::SetPanelSize(int width, int height) {
  // Both sides are zeroed unless both are positive, so a size such as 300 x 0 turns panels off and
  // does not leave one side set.
  m_nPanelW = width > 0 && height > 0 ? width : 0;
  m_nPanelH = width > 0 && height > 0 ? height : 0;
}

void PreviewPainter::DrawPreview(uint8_t* bgr, int cw, int ch, const OverlayFrame& frame) {
  if (!bgr || cw <= 0 || ch <= 0) return;
  QImage view(bgr, cw, ch, cw * 3, QImage::Format_BGR888);  // wraps the picture, no copy
  PreviewOverlay::DrawPreview(view, frame);
}

void PreviewPainter::DrawPanel(const OverlayFrame& frame) {
  const int w = m_nPanelW.load(), h = m_nPanelH.load();
  if (w <= 0 || h <= 0 || !frame.params) return;
  QImage panel(w, h, QImage::Format_RGB32);
  if (panel.isNull()) return;  // the pane keeps its last panel
  const int drawn = frame.params->QuickTest_EN ? ResultPanels::DrawQuickTestPanel(panel, frame.item, frame)
                                               : ResultPanels::DrawSingleTestPanel(panel, frame.item, frame);
  if (!drawn) return;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // A newer panel replaces one the UI thread has not taken yet, so only the newest waits.
    m_Panel = std::move(panel);
  }
  if (m_PanelReady) m_PanelReady();
}

QImage PreviewPainter::TakePanel() {
  std::lock_guard<std::mutex> lock(m_Lock);
  QImage out = std::move(m_Panel);
  // The slot is left null, so a second TakePanel before the next DrawPanel returns a null image.
  m_Panel = QImage();
  return out;
}
