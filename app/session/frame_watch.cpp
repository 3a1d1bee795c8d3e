#include "app/session/frame_watch.h"

void FrameWatch::Start(uint64_t nowUs) {
  // A picture marked stale stays so until the next check finds it live again.
  m_uLastFrameUs.store(nowUs, std::memory_order_relaxed);
}

FrameWatch::Change FrameWatch::Check(uint64_t nowUs) {
  const uint64_t last = m_uLastFrameUs.load(std::memory_order_relaxed);
  const bool stale = nowUs > last && nowUs - last > kStaleUs;
  if (stale == m_bStale) return Change::kNone;
  m_bStale = stale;
  return stale ? Change::kStale : Change::kLive;
}
