// The picture's geometry as the main window last laid it out, for code that draws into
// the picture on the display thread (the preview overlays): the picture's size, the width
// of the area it was laid out in and whether it covers that whole width ("full screen":
// the overlays then take their full-screen form). The UI thread publishes a new snapshot
// after every layout (start-up, display-size change, video opened, play mode changed,
// window resized); any thread reads the newest whole snapshot, never a half-written one.
#pragma once
#include <mutex>

struct PreviewGeometry {
  int pictureW = 0, pictureH = 0;  // the picture control's size (pixels)
  int areaW = 0, areaH = 0;        // the area the picture was laid out in
  int displayMode = 4;             // [NORMAL] Display Mode the layout ran with
  bool fullScreen = false;         // pictureW >= areaW
};

class PreviewGeometryBox {
 public:
  // UI thread.
  void Publish(const PreviewGeometry& g) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Geometry = g;
  }
  // Any thread: a copy of the newest snapshot (all zero before the first layout).
  PreviewGeometry Snapshot() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Geometry;
  }

 private:
  mutable std::mutex m_Lock;
  PreviewGeometry m_Geometry{0, 0, 0, 0, 4, false};
};
