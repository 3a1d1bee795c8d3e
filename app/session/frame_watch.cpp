#include "app/session/frame_watch.h"

#include <algorithm>

void FrameWatch::Start(uint64_t nowUs) {
  // A picture marked stale stays so until the next check finds it live again.
  m_uLastFrameUs.store(nowUs, std::memory_order_relaxed);
  m_uShownAtWindow.store(m_uShown.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

FrameWatch::Change FrameWatch::Check(uint64_t nowUs) {
  const uint64_t last = m_uLastFrameUs.load(std::memory_order_relaxed);
  const bool stale = nowUs > last && nowUs - last > kStaleUs;
  if (stale == m_bStale) return Change::kNone;
  m_bStale = stale;
  return stale ? Change::kStale : Change::kLive;
}

float FrameWatch::CloseRateWindow(uint32_t frames, double elapsedMs) {
  const uint32_t now = m_uShown.load(std::memory_order_relaxed);
  const uint32_t shown = std::min(now - m_uShownAtWindow.load(std::memory_order_relaxed), frames);
  m_uShownAtWindow.store(now, std::memory_order_relaxed);
  if (!(elapsedMs > 0.0)) return 0.0f;
  return static_cast<float>(shown * 1000.0 / elapsedMs);
}
