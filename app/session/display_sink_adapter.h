// The live view's display target: the device's displayed frames (passed to InitDevice as
// the preview's display target) go to the window's frame sink, scaled to the picture's
// size, with the image-test engine's overlays drawn on an upright copy when it draws any.
// A binned image can stand for its whole frame: it reaches the sink at the whole frame's
// picture size and the overlays use the whole frame's coordinates. Every member is
// guarded by one lock: the display thread delivers while the UI thread sets the sink.
// While the display thread records, a tap takes each drawn frame at its own size, as the
// device drew it (mirrored, flipped and marked as the live view shows it).
#pragma once
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "app/session/frame_sink.h"
#include "app/session/live_view_host.h"
#include "app/session/picture_scaler.h"
#include "zq_display_sink.h"

// Takes the frames the device draws while it is set: `bgr` is valid during the call only,
// its rows the picture's top row first or (`bottomUp`) its bottom row first.
class DrawnFrameTap {
 public:
  virtual void Drawn(const uint8_t* bgr, int width, int height, bool bottomUp) = 0;

 protected:
  ~DrawnFrameTap() = default;
};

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
  // Around one display call: the frames the calling thread draws meanwhile go to `tap`
  // before they are scaled, and reach the sink grey when `grey` (the tap's stay in colour).
  // Null ends it. Frames other threads draw meanwhile are shown, not tapped.
  void SetTap(DrawnFrameTap* tap, bool grey);

 private:
  // Deliver under the lock; false when there is no sink or no frame.
  bool Draw(const uint8_t* bgr, int width, int height, bool bottomUp);
  // Hands the frame to the sink, scaled to its picture's size when it asks for that.
  void Deliver(const uint8_t* bgr, int width, int height, bool bottomUp, bool grey);
  // The picture to the sink, with the engine's overlays of a frameW x frameH frame on an
  // upright copy when the engine draws any (grey: the copy greyed).
  void Present(const uint8_t* pic, int w, int h, bool bottomUp, int frameW, int frameH, int viewW, bool grey);
  LiveFrameHooks* m_pOverlay = nullptr;
  std::vector<uint8_t> m_OverlayPicture;
  bool OutputSizeLocked(int width, int height, int* outW, int* outH) const;
  std::mutex m_Lock;  // guards the sink and the scaler
  FrameSink* m_pSink = nullptr;
  PictureScaler m_Scaler;
  int m_nStandInW = 0, m_nStandInH = 0, m_nFrameW = 0, m_nFrameH = 0;
  DrawnFrameTap* m_pTap = nullptr;  // and the thread whose drawings it takes
  std::thread::id m_TapThread;
  bool m_bGrey = false;  // the frames of the tapping thread are shown grey
};
