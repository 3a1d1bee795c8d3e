// The settings the worker threads follow during a play run. The UI thread publishes them
// as a whole snapshot (LiveOptionsBox) whenever they change; the worker threads pick the
// newest snapshot up before each frame, so the option dialog can change them during a run
// without a thread ever reading a half-written record.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

struct LiveOptions {
  int showDis = 0;         // [NORMAL] Show Dis: publish frames with CRC errors too
  int onlyGrab = 0;        // [NORMAL] ONLY_Grab: no hot-plug watch after a failed grab
  int skipIsp = 0;         // [NORMAL] Skip ISP
  int monoShow = 0;        // [NORMAL] Mono Show
  int crossShow = 0;       // [NORMAL] Cross Show
  int circleShow = 0;      // [NORMAL] Circle Show
  int infoOnVideo = 1;     // [NORMAL] InfoOnVideoEnable
  int resetPinCheck = 0;   // [NORMAL] RESET PIN CHECK ENABLE
  int pwdnPinCheck = 0;    // [NORMAL] PWDN PIN CHECK ENABLE
  int aimPinCheck = 0;     // [NORMAL] AIM PIN CHECK ENABLE
  int separateRgbIr = 0;   // [SeparateRGB_IR] m_SeparateRGB_IR_EN
  int separateRgb = 0;     // [SeparateRGB_IR] m_SeparateRGB_EN
  int separateIr = 0;      // [SeparateRGB_IR] m_SeparateIR_EN
  int rgb888 = 0;          // [AP0102AT] RGB888_Enabled
  int rotate90 = 0;        // [Flip_En] m_Rotate90
  uint8_t videoFlag = 0;   // [SoftWare_Mode] m_VideoFlag
  int colourOrder = 0;     // the order the frames' colours come in (0..3), as last set on the device

  bool operator==(const LiveOptions&) const = default;
};

// One published snapshot of the live options and its version. Publish (any thread, in
// practice the UI thread) replaces the snapshot as a whole; Refresh costs one atomic load
// when nothing changed, so a worker thread calls it for every frame.
class LiveOptionsBox {
 public:
  // Replaces the snapshot; returns true when it differs from the one before.
  bool Publish(const LiveOptions& options) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (options == m_Options && m_nVersion.load(std::memory_order_relaxed) != 0) return false;
    m_Options = options;
    m_nVersion.fetch_add(1, std::memory_order_release);
    return true;
  }
  // Copies the snapshot into `local` when it is newer than `*seen`; true when it did.
  bool Refresh(LiveOptions* local, uint32_t* seen) const {
    const uint32_t v = m_nVersion.load(std::memory_order_acquire);
    if (v == *seen) return false;
    std::lock_guard<std::mutex> lock(m_Lock);
    *local = m_Options;
    *seen = m_nVersion.load(std::memory_order_relaxed);
    return true;
  }
  LiveOptions Snapshot() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Options;
  }

 private:
  mutable std::mutex m_Lock;  // guards m_Options
  LiveOptions m_Options;
  std::atomic<uint32_t> m_nVersion{0};
};

// The [RAW] ISP defaults a play start applies to raw sensors.
struct RawIspSettings {
  int gamma = 100, contrast = 100, sharpness = 0, saturation = 128;
  int gainR = 100, gainG = 100, gainB = 100;  // hundredths
  int deadClear = 0, noiseLevel = 10, algorithm = 0;
};
