// The live view's display target: the device's displayed frames (passed to InitDevice as
// the preview's display target) go to the window's frame sink, scaled to the picture's
// size, with the image-test engine's overlays drawn on an upright copy when it draws any.
// A binned image can stand for its whole frame: it reaches the sink at the whole frame's
// picture size and the overlays use the whole frame's coordinates. Every member is
// guarded by one lock: the display thread delivers while the UI thread sets the sink.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/session/frame_sink.h"
#include "app/session/live_view_host.h"
#include "app/session/picture_scaler.h"
#include "zq_display_sink.h"

class DisplaySinkAdapter : public ZqDisplaySink {
 public:
  bool DrawBitmap(const uint8_t* bgr, int width, int height) override;
  bool DrawTopDown(const uint8_t* bgr, int width, int height) override;
  void Set(FrameSink* sink);
  void Show(const uint8_t* bgr, int width, int height, bool bottomUp);
  // The engine's overlays drawn on each picture (workers stopped).
  void SetOverlay(LiveFrameHooks* hooks);
  // The size a `width` x `height` frame reaches the sink at, scaled to its picture;
  // false when the sink takes frames at their own size.
  bool OutputSize(int width, int height, int* outW, int* outH);
  // Images of `imageW` x `imageH` stand for frames of `frameW` x `frameH` (a binned
  // frame): they reach the sink at the size the whole frame would. Zeros end it.
  void SetStandIn(int imageW, int imageH, int frameW, int frameH);

 private:
  // Deliver under the lock; false when there is no sink or no frame.
  bool Draw(const uint8_t* bgr, int width, int height, bool bottomUp);
  // Hands the frame to the sink, scaled to its picture's size when it asks for that.
  void Deliver(const uint8_t* bgr, int width, int height, bool bottomUp);
  // The picture to the sink, with the engine's overlays of a frameW x frameH frame on an
  // upright copy when the engine draws any.
  void Present(const uint8_t* pic, int w, int h, bool bottomUp, int frameW, int frameH, int viewW);
  LiveFrameHooks* m_pOverlay = nullptr;
  std::vector<uint8_t> m_OverlayPicture;
  bool OutputSizeLocked(int width, int height, int* outW, int* outH) const;
  std::mutex m_Lock;  // guards the sink and the scaler
  FrameSink* m_pSink = nullptr;
  PictureScaler m_Scaler;
  int m_nStandInW = 0, m_nStandInH = 0, m_nFrameW = 0, m_nFrameH = 0;
};
