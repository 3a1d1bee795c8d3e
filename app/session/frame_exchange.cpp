#include "app/session/frame_exchange.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <utility>

FrameExchange::~FrameExchange() { Release(); }

bool FrameExchange::ExchangeFrame(uint8_t** buffer, int publish, FrameMeta* meta) {
  std::lock_guard<std::mutex> lock(m_csFrame);
  bool swapped = false;
  if (publish != 0) {
    ++m_nPublished;
    if (meta) meta->sequence = m_nPublished;
  }
  if (publish != 0 || m_bNewFrame != 0) {
    std::swap(*buffer, m_pSharedBuf);
    if (meta) std::swap(*meta, m_SharedMeta);
    swapped = true;
  }
  m_bNewFrame = publish != 0 ? 1 : 0;
  return swapped;
}

uint64_t FrameExchange::Published() const {
  std::lock_guard<std::mutex> lock(m_csFrame);
  return m_nPublished;
}

void FrameExchange::ClearNewFrame() {
  std::lock_guard<std::mutex> lock(m_csFrame);
  m_bNewFrame = 0;
}

bool FrameExchange::HasNewFrame() const {
  std::lock_guard<std::mutex> lock(m_csFrame);
  return m_bNewFrame != 0;
}

bool FrameExchange::Allocate(size_t bytes) {
  std::lock_guard<std::mutex> lock(m_csFrame);
  if (bytes > m_nLimit) return false;
  if (bytes > m_nCapacity) {
    // A larger frame: every buffer is replaced, so all four keep one capacity.
    for (uint8_t** p : {&m_pSharedBuf, &m_pGrabBuf, &m_pDisplayBuf, &m_pEngineBuf}) {
      delete[] *p;
      *p = nullptr;
    }
    m_nCapacity = bytes;
  }
  bool all = true;
  for (uint8_t** p : {&m_pGrabBuf, &m_pSharedBuf, &m_pDisplayBuf, &m_pEngineBuf}) {
    if (!*p) *p = new (std::nothrow) uint8_t[m_nCapacity > 0 ? m_nCapacity : 1];
    if (!*p) all = false;
  }
  return all;
}

namespace {

// Zeroes [p, p + bytes). Whole pages inside are handed back to the system instead of
// written: they read as zeros and take no memory until a frame is written into them (a
// raw frame fills well under half of a buffer sized for RGB24).
void ZeroLazily(uint8_t* p, size_t bytes) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(p), end = begin + bytes;
  const uintptr_t first = (begin + page - 1) & ~(page - 1), last = end & ~(page - 1);
  if (first >= last || madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
    memset(p, 0, bytes);
    return;
  }
  memset(p, 0, first - begin);
  memset(reinterpret_cast<uint8_t*>(last), 0, end - last);
}

}  // namespace

void FrameExchange::Zero() {
  std::lock_guard<std::mutex> lock(m_csFrame);
  for (uint8_t* p : {m_pGrabBuf, m_pSharedBuf, m_pDisplayBuf, m_pEngineBuf})
    if (p) ZeroLazily(p, m_nCapacity);
}

void FrameExchange::Release() {
  std::lock_guard<std::mutex> lock(m_csFrame);
  for (uint8_t** p : {&m_pSharedBuf, &m_pGrabBuf, &m_pDisplayBuf, &m_pEngineBuf}) {
    delete[] *p;
    *p = nullptr;
  }
  m_nCapacity = 0;
  m_bNewFrame = 0;
}
