/*
 * Entries move from FREE to PRODUCER (GetFreeBuffer), then to COMMITTED in the valid queue
 * (PutFrame), then to TAKEN (TakeFrame), and back to FREE through ReturnFrame,
 * ReturnProducerBuffer, DiscardNewest, recycling or Reset. Every CZQFrameBuffer method that
 * touches entries or queues holds m_lock; FrameQueue has no lock of its own and relies on that.
 * The free event is set after the lock is released, so a woken waiter does not block on it
 * straight away. The newest-first flag decides both which end TakeFrame pops and whether
 * GetFreeBuffer may reclaim uncollected frames.
 */
#include "driver/link/frame_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "driver/link/zqdbg.h"
#include "zq_status.h"
#include "platform/clock.h"

namespace {

uint64_t NowMicros() { return platform::MonotonicMicros(); }

}  // namespace

// ---------------------------------------------------------------------------------
// FrameQueue

void FrameQueue::Init(const char* name) {
  // Only the slots are cleared: entries that were in the queue keep their currentQueue, so a
  // caller reinitialising must clear those too, as Reset does, or Push will refuse them.
  for (auto& s : m_slots) s = nullptr;
  m_head = 0;
  m_tail = 0;
  m_pLastOut = nullptr;
  m_pLastIn = nullptr;
  m_iLastPush = 0;
  m_iLastPop = 0;
  std::memset(m_szName, 0, sizeof(m_szName));
  if (name) std::strncpy(m_szName, name, sizeof(m_szName) - 1);
}

void FrameQueue::Push(FrameBufferEntry* entry) {
  // The currentQueue check stops one entry from sitting twice in a queue. With 65 slots and at
  // most 64 entries, head never wraps onto tail, so head == tail always means empty. Example: head
  // 2, tail 60 gives Count (2 - 60 + 65) % 65 = 7.
  if (!entry || entry->currentQueue) return;
  entry->currentQueue = this;
  m_slots[m_head] = entry;
  entry->enqueueTime = NowMicros();
  m_pLastIn = entry;
  m_iLastPush = m_head;
  m_head = (m_head + 1) % kSlots;
}

FrameBufferEntry* FrameQueue::Finish(FrameBufferEntry* entry) {
  // Moving currentQueue into previousQueue and clearing it is what lets the entry be pushed again
  // later.
  entry->dequeueTime = NowMicros();
  entry->previousQueue = entry->currentQueue;
  entry->currentQueue = nullptr;
  m_pLastOut = entry;
  return entry;
}

FrameBufferEntry* FrameQueue::PopOldest() {
  if (Empty()) return nullptr;
  FrameBufferEntry* entry = m_slots[m_tail];
  m_slots[m_tail] = nullptr;
  m_iLastPop = m_tail;
  m_tail = (m_tail + 1) % kSlots;
  return Finish(entry);
}

FrameBufferEntry* FrameQueue::PopNewest() {
  if (Empty()) return nullptr;
  // Stepping head back makes this pop LIFO, and the next Push reuses the freed slot.
  m_head = (m_head + kSlots - 1) % kSlots;
  FrameBufferEntry* entry = m_slots[m_head];
  m_slots[m_head] = nullptr;
  m_iLastPop = m_head;
  return Finish(entry);
}

// ---------------------------------------------------------------------------------
// CZQFrameBuffer

uint8_t* CZQFrameBuffer::AllocBuffer(unsigned capacity) {
  // Example: capacity 1,000,000 allocates 1,131,072 bytes. The loop touches one byte per 4 KiB
  // step, and the final byte is written as well so that a last partial page is touched too.
  const size_t bytes = static_cast<size_t>(capacity) + kFrameBufferSlack;
  auto* p = static_cast<uint8_t*>(::operator new[](bytes, std::align_val_t(16), std::nothrow));
  // Every page touched now, while the stream is being set up, so that the first frames
  // through a new ring do not pay a page fault for every 4 KiB they write.
  if (p) {
    for (size_t at = 0; at < bytes; at += 4096) p[at] = 0;
    p[bytes - 1] = 0;
  }
  return p;
}

void CZQFrameBuffer::FreeBuffer(uint8_t* p) {
  // Must pair with the aligned operator new form used in AllocBuffer.
  if (p) ::operator delete[](p, std::align_val_t(16));
}

CZQFrameBuffer::CZQFrameBuffer(unsigned capacity, int count, int reserve, const char* name) {
  m_valid.Init("valid");
  m_free.Init("free");
  m_bNewestFirst = true;
  if (count < 0) count = 0;
  if (count > kMaxEntries) count = kMaxEntries;
  if (reserve < 0) reserve = 0;
  // Example: count 60 with reserve 10 keeps reserve at 4, so the table never needs more than 64
  // entries.
  if (count + reserve > kMaxEntries) reserve = kMaxEntries - count;
  m_iReserve = reserve;
  m_uCapacity = capacity;
  m_bConstructed = true;
  // Entries are pushed in index order, so buffer 0 is handed out first. m_iEntryCount only counts
  // the buffers that were allocated successfully.
  for (int i = 0; i < count; ++i) {
    FrameBufferEntry& e = m_entries[i];
    e.index = static_cast<unsigned>(i);
    e.buffer = AllocBuffer(capacity);
    if (!e.buffer) {
      m_bConstructed = false;
      break;
    }
    e.capacity = static_cast<int>(capacity);
    m_iEntryCount = i + 1;
    m_free.Push(&e);
  }
  // After any failed allocation every buffer is freed (FreeBuffer ignores null), so a failed ring
  // holds no memory.
  if (!m_bConstructed) {
    for (auto& e : m_entries) {
      FreeBuffer(e.buffer);
      e = FrameBufferEntry{};
    }
    m_free.Init("free");
    m_iEntryCount = 0;
    m_uCapacity = 0;
  }
  m_uNextFrameId = 0;
  m_uFramesTaken = 0;
  m_uLastTakenId = 0;
  m_iIdGaps = 0;
  // With size - 1 the last byte keeps its zero initialiser, so the name is always terminated.
  std::strncpy(m_szName, (name && *name) ? name : "NoName", sizeof(m_szName) - 1);
}

CZQFrameBuffer::~CZQFrameBuffer() {
  for (auto& e : m_entries) {
    FreeBuffer(e.buffer);
    e.buffer = nullptr;
  }
}

FrameBufferEntry* CZQFrameBuffer::FindEntryLocked(const uint8_t* buffer) {
  if (!buffer) return nullptr;
  // Only the first m_iEntryCount entries are searched; an entry whose buffer is null never
  // matches, because a null buffer is rejected above.
  for (int i = 0; i < m_iEntryCount; ++i) {
    if (m_entries[i].buffer == buffer) return &m_entries[i];
  }
  return nullptr;
}

FrameBufferEntry* CZQFrameBuffer::FindEntry(const uint8_t* buffer) {
  std::lock_guard<std::mutex> lock(m_lock);
  return FindEntryLocked(buffer);
}

uint8_t* CZQFrameBuffer::GetFreeBuffer(int* capacity) {
  std::lock_guard<std::mutex> lock(m_lock);
  FrameBufferEntry* e = m_free.PopOldest();
  // The search order is the oldest free entry, then the oldest uncollected committed frame (only
  // when newest-first is on), then a new entry grown from the reserve.
  if (!e && m_bNewestFirst) {
    e = m_valid.PopOldest();
    if (e) ++m_uFramesRecycled;  // a frame the board sent that no one will get
  }
  // Growing takes the next unused table slot and spends one unit of reserve, so count plus growth
  // stays within 64.
  if (!e && m_iReserve > 0 && m_iEntryCount < kMaxEntries) {
    FrameBufferEntry& n = m_entries[m_iEntryCount];
    n.buffer = AllocBuffer(m_uCapacity);
    if (n.buffer) {
      n.index = static_cast<unsigned>(m_iEntryCount);
      n.capacity = static_cast<int>(m_uCapacity);
      n.state = FRAME_ENTRY_FREE;
      n.enqueueTime = 0;
      n.dequeueTime = 0;
      ++m_iEntryCount;
      --m_iReserve;
      e = &n;
    }
  }
  // An entry smaller than the ring's capacity is given a new full-size buffer before it is handed
  // out.
  if (e && static_cast<unsigned>(e->capacity) < m_uCapacity) {
    FreeBuffer(e->buffer);
    e->buffer = AllocBuffer(m_uCapacity);
    if (e->buffer) {
      e->capacity = static_cast<int>(m_uCapacity);
    } else {
      // The slot keeps no buffer; it is skipped by FindEntry and Reset from now on.
      e->capacity = 0;
      e->state = FRAME_ENTRY_FREE;
      e = nullptr;
    }
  }
  if (!e) {
    if (capacity) *capacity = 0;
    return nullptr;
  }
  // The id is cleared here and only set at commit.
  e->frameId = 0;
  e->state = FRAME_ENTRY_PRODUCER;
  if (capacity) *capacity = e->capacity;
  return e->buffer;
}

void CZQFrameBuffer::PutFrame(uint8_t* buffer, int size, uint64_t timestamp) {
  std::lock_guard<std::mutex> lock(m_lock);
  FrameBufferEntry* e = FindEntryLocked(buffer);
  if (!e) return;
  if (e->state != FRAME_ENTRY_PRODUCER) {
    ZQ_LOG(ZQDBG_GRAB, ZQDBG_WARN, m_szName, "PutFrame: buffer %u is not with the producer (state %d), ignored\r\n",
           e->index, e->state);
    return;
  }
  e->state = FRAME_ENTRY_COMMITTED;
  // Ids count up from 0, one per commit, since construction or the last Reset.
  e->frameId = m_uNextFrameId;
  e->size = size;
  m_valid.Push(e);
  m_uNextFrameId += 1;
  m_iLastSize = size;
  m_uPrevTimestamp = m_uLastTimestamp;
  m_uLastTimestamp = timestamp;
  // An interval needs two commits. The 32 slots form a ring: the old value of the slot is
  // subtracted and the new one added, so the sum always covers the last (up to 32) intervals.
  // Example: the 36th interval (count 35) overwrites slot 3.
  if (m_uNextFrameId >= 2) {
    const uint64_t interval = timestamp - m_uPrevTimestamp;
    uint64_t& slot = m_uIntervals[m_uIntervalCount % 32];
    m_uIntervalSum -= slot;
    slot = interval;
    m_uIntervalSum += slot;
    m_uIntervalCount += 1;
  }
}

void CZQFrameBuffer::TakeFrame(uint8_t** buffer, int* size, uint64_t* timestamp, uint64_t* id) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (buffer) *buffer = nullptr;
  FrameBufferEntry* e = m_bNewestFirst ? m_valid.PopNewest() : m_valid.PopOldest();
  if (!e) return;
  if (buffer) *buffer = e->buffer;
  if (size) *size = e->size;
  // The timestamp reported is enqueueTime, which Push set at commit, not the timestamp passed to
  // PutFrame.
  if (timestamp) *timestamp = e->enqueueTime;
  if (id) *id = e->frameId;
  // Example: taking ids 4 and then 7 counts one gap, and the first take after a Reset never counts
  // one. In newest-first mode, skipped frames show up as gaps.
  if (m_uFramesTaken != 0 && e->frameId != m_uLastTakenId + 1) m_iIdGaps += 1;
  // Setting bit 0 turns COMMITTED (2) into TAKEN (3).
  e->state |= 1;
  m_uLastTakenId = e->frameId;
  m_uFramesTaken += 1;
}

bool CZQFrameBuffer::DiscardNewest() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    FrameBufferEntry* e = m_valid.PopNewest();
    if (!e) return false;
    e->state = FRAME_ENTRY_FREE;
    e->frameId = 0;
    m_free.Push(e);
    ++m_uFramesRecycled;
  }
  m_freeEvent.Set();
  return true;
}

int CZQFrameBuffer::ReturnIfState(uint8_t* buffer, int state, const char* what) {
  int ret = ZQ_ERROR_PARAMETER;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    FrameBufferEntry* e = FindEntryLocked(buffer);
    // Requiring the expected state means a second return of the same buffer is refused and it
    // cannot enter the free queue twice.
    if (e && e->state == state) {
      e->state = FRAME_ENTRY_FREE;
      e->frameId = 0;
      m_free.Push(e);
      ret = ZQ_OK;
    } else if (e) {
      ZQ_LOG(ZQDBG_GRAB, ZQDBG_WARN, m_szName, "%s: buffer %u is not out (state %d), ignored\r\n", what, e->index,
             e->state);
    }
  }
  m_freeEvent.Set();
  return ret;
}

int CZQFrameBuffer::ReturnFrame(uint8_t* buffer) { return ReturnIfState(buffer, FRAME_ENTRY_TAKEN, "ReturnFrame"); }

int CZQFrameBuffer::ReturnProducerBuffer(uint8_t* buffer) {
  return ReturnIfState(buffer, FRAME_ENTRY_PRODUCER, "ReturnProducerBuffer");
}

int CZQFrameBuffer::TakenCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  int n = 0;
  for (int i = 0; i < m_iEntryCount; ++i)
    if (m_entries[i].buffer && m_entries[i].state == FRAME_ENTRY_TAKEN) ++n;
  return n;
}

int CZQFrameBuffer::Reset() {
  int leftOut = 0;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_uNextFrameId = 0;
    m_uFramesTaken = 0;
    m_uFramesRecycled = 0;
    m_uLastTimestamp = 0;
    m_uPrevTimestamp = 0;
    m_uIntervalSum = 0;
    m_uIntervalCount = 0;
    for (auto& v : m_uIntervals) v = 0;
    m_uLastTakenId = 0;
    m_iIdGaps = 0;
    m_valid.Init("valid");
    m_free.Init("free");
    // Both queues are emptied first and every entry's currentQueue is cleared, so Push accepts the
    // entries again. A producer's buffer is reclaimed here like any free one.
    for (int i = 0; i < m_iEntryCount; ++i) {
      FrameBufferEntry& e = m_entries[i];
      e.currentQueue = nullptr;
      if (!e.buffer) continue;
      if (e.state == FRAME_ENTRY_TAKEN) {
        ++leftOut;
        continue;
      }
      e.state = FRAME_ENTRY_FREE;
      m_free.Push(&e);
    }
    if (leftOut) {
      ZQ_LOG(ZQDBG_GRAB, ZQDBG_WARN, m_szName, "Reset: %d taken frame(s) stay with their holder\r\n", leftOut);
    }
  }
  m_freeEvent.Set();
  return leftOut;
}

double CZQFrameBuffer::GetFrameRate() {
  std::lock_guard<std::mutex> lock(m_lock);
  uint64_t mean = 0;
  // With 32 or more intervals the shift by 5 divides by 32. Example: a sum of 1,066,656 µs gives a
  // mean of 33,333 µs, about 30.0 frames per second.
  if (m_uIntervalCount >= 32)
    mean = m_uIntervalSum >> 5;
  else if (m_uIntervalCount >= 1)
    mean = m_uIntervalSum / m_uIntervalCount;
  // With no intervals yet, or intervals that sum to zero, the rate is 0.0 and there is no division
  // by zero.
  if (mean == 0) return 0.0;
  return 1000000.0 / static_cast<double>(mean);
}

void CZQFrameBuffer::SetNewestFirst(bool on) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_bNewestFirst = on;
}

bool CZQFrameBuffer::NewestFirst() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_bNewestFirst;
}

int CZQFrameBuffer::EntryCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_iEntryCount;
}

uint64_t CZQFrameBuffer::FramesRecycled() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_uFramesRecycled;
}

uint64_t CZQFrameBuffer::FramesTaken() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_uFramesTaken;
}

int CZQFrameBuffer::IdGaps() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_iIdGaps;
}

FrameBufferEntry CZQFrameBuffer::EntrySnapshot(int index) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (index < 0 || index >= m_iEntryCount) return FrameBufferEntry{};
  return m_entries[index];
}

int CZQFrameBuffer::FreeCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_free.Count();
}

int CZQFrameBuffer::ValidCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_valid.Count();
}
