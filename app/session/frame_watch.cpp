#include "app/session/frame_watch.h"

#include <algorithm>

void FrameWatch::Start(uint64_t nowUs) {
  // A picture marked stale stays so until the next check finds it live again.
  m_uLastFrameUs.store(nowUs, std::memory_order_relaxed);
  m_uHeldUs.store(0, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Frames.count = 0;
  m_Shown.count = 0;
  m_Frames.since = m_Shown.since = nowUs;
}

void FrameWatch::FrameArrived(uint64_t nowUs) {
  m_uLastFrameUs.store(nowUs, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Frames.Note(nowUs);
}

FrameWatch::Change FrameWatch::Check(uint64_t nowUs) {
  const uint64_t last = m_uLastFrameUs.load(std::memory_order_relaxed);
  const uint64_t held = m_uHeldUs.load(std::memory_order_relaxed);
  const bool stale = (held != 0 && last <= held) || (nowUs > last && nowUs - last > kStaleUs);
  if (stale == m_bStale) return Change::kNone;
  m_bStale = stale;
  return stale ? Change::kStale : Change::kLive;
}

void FrameWatch::PictureShown(uint64_t nowUs) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Shown.Note(nowUs);
}

double FrameWatch::Times::Rate(uint64_t now) const {
  const size_t kept = std::min(count, kSize);
  if (kept < 1) return 0.0;
  const uint64_t newest = at[(count - 1) % kSize];
  if (newest > now) now = newest;
  if (now - newest > kRateSpanUs) return 0.0;  // nothing within the span
  // The oldest time within the span before now, walking back from the newest.
  size_t n = 1;
  uint64_t oldest = newest;
  while (n < kept) {
    const uint64_t t = at[(count - 1 - n) % kSize];
    if (t > oldest || now - t > kRateSpanUs) break;  // outside the span (or a clock step back)
    oldest = t;
    ++n;
  }
  if (n < 2) {
    // A single time in the span: the interval it ends, from the time before it (outside
    // the span) or, for a run's first, from the run's start.
    const uint64_t before = kept >= 2 ? at[(count - 2) % kSize] : since;
    if (before >= newest) return 0.0;  // no interval to measure (or a clock step back)
    oldest = before;
    n = 2;
  }
  if (newest == oldest) return 0.0;
  const double span = static_cast<double>(newest - oldest);
  const double interval = span / static_cast<double>(n - 1);
  // Waiting longer since the newest than the usual interval: the wait counts as well.
  const double late = std::max(0.0, static_cast<double>(now - newest) - interval);
  return static_cast<double>(n - 1) * 1e6 / (span + late);
}

float FrameWatch::DisplayRate(uint64_t nowUs) const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return static_cast<float>(std::min(m_Shown.Rate(nowUs), m_Frames.Rate(nowUs)));
}
