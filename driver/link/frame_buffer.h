// The plug-in's frame ring: a fixed set of large frame buffers circulating between one
// producer and its consumers through two queues of entry pointers, "free" (buffers that
// may be filled) and "valid" (committed frames that may be taken). Buffers are handed
// out and back by pointer; the ring never copies frame data.
#pragma once
#include <cstdint>
#include <mutex>

#include "platform/event.h"

class FrameQueue;

// Entry states.
enum FrameEntryState : int {
  FRAME_ENTRY_FREE = 0,       // in the free queue (or not yet handed out)
  FRAME_ENTRY_PRODUCER = 1,   // handed to the producer by GetFreeBuffer
  FRAME_ENTRY_COMMITTED = 2,  // in the valid queue
  FRAME_ENTRY_TAKEN = 3,      // handed to a consumer by TakeFrame
};

struct FrameBufferEntry {
  uint8_t* buffer = nullptr;  // capacity + kFrameBufferSlack bytes, 16-byte aligned
  int state = FRAME_ENTRY_FREE;
  unsigned index = 0;
  int capacity = 0;  // usable bytes (the slack behind them is not counted)
  int size = 0;      // bytes of the committed frame
  uint64_t frameId = 0;
  uint64_t enqueueTime = 0;  // microseconds; the commit time of a committed frame
  uint64_t dequeueTime = 0;
  FrameQueue* currentQueue = nullptr;
  FrameQueue* previousQueue = nullptr;
};

// Queue of entry pointers with 65 slots (a ring never has more than 64 entries, and an
// entry sits in at most one queue, so it never fills). Used only under the ring's lock.
class FrameQueue {
 public:
  static constexpr int kSlots = 65;

  void Init(const char* name);
  // Does nothing when the entry already sits in a queue.
  void Push(FrameBufferEntry* entry);
  FrameBufferEntry* PopOldest();
  FrameBufferEntry* PopNewest();
  bool Empty() const { return m_head == m_tail; }
  int Count() const { return (m_head - m_tail + kSlots) % kSlots; }
  const char* Name() const { return m_szName; }

 private:
  FrameBufferEntry* Finish(FrameBufferEntry* entry);

  FrameBufferEntry* m_slots[kSlots] = {};
  int m_head = 0;
  int m_tail = 0;
  FrameBufferEntry* m_pLastOut = nullptr;
  FrameBufferEntry* m_pLastIn = nullptr;
  int m_iLastPush = 0;
  int m_iLastPop = 0;
  char m_szName[16] = {};
};

class CZQFrameBuffer {
 public:
  static constexpr int kMaxEntries = 64;
  static constexpr uint32_t kFrameBufferSlack = 0x20000;

  // Builds count buffers of capacity bytes (plus slack) up front; reserve more may be
  // allocated on demand by GetFreeBuffer. count + reserve must not exceed 64 (larger
  // values are clamped). A failed allocation leaves an empty ring with IsConstructed()
  // false, which must not be used.
  CZQFrameBuffer(unsigned capacity, int count, int reserve, const char* name);
  virtual ~CZQFrameBuffer();
  CZQFrameBuffer(const CZQFrameBuffer&) = delete;
  CZQFrameBuffer& operator=(const CZQFrameBuffer&) = delete;

  bool IsConstructed() const { return m_bConstructed; }

  // A buffer for the producer, or null. Takes the oldest free entry; with newest-first
  // on and nothing free, recycles the oldest committed frame nobody took; else grows
  // from the reserve. capacity (optional) receives the buffer's usable bytes, 0 when
  // nothing is handed out.
  uint8_t* GetFreeBuffer(int* capacity);
  // Commits a buffer handed out by GetFreeBuffer as a frame of size bytes; timestamp
  // (microseconds) feeds the frame rate. Unknown buffers and buffers not in the
  // producer's hands are ignored (and logged).
  void PutFrame(uint8_t* buffer, int size, uint64_t timestamp);
  // The newest committed frame with newest-first on, else the oldest. *buffer is always
  // written (null when nothing is committed); the other outputs only when a frame is
  // taken, and each may be null. timestamp is the commit time in microseconds.
  void TakeFrame(uint8_t** buffer, int* size, uint64_t* timestamp, uint64_t* id);
  // A consumer gives back a frame it took with TakeFrame: the buffer rejoins the free
  // queue and 1 is returned. Any other buffer (unknown, free, committed, or one the
  // producer is filling) is left alone and gives -4: returning it would let it be
  // handed out twice, or make the producer's next frame vanish. The free event is
  // signalled in every case.
  int ReturnFrame(uint8_t* buffer);
  // The producer gives back a buffer it got from GetFreeBuffer and will not commit
  // (a stopping producer). 1, or -4 for a buffer not in the producer's hands.
  int ReturnProducerBuffer(uint8_t* buffer);
  // Frames consumers have taken and not yet returned.
  int TakenCount();
  // Starts a new stream: clears the ids, counters and rate, and puts every buffer back
  // into the free queue in index order, except frames a consumer has taken: those stay
  // with their holder and rejoin the free queue through ReturnFrame. Call it only while
  // no producer runs (a producer's buffer is reclaimed). Signals the free event. Returns
  // the number of taken frames left out (0 normally).
  int Reset();
  // Frames per second over the last (up to 32) commit intervals, or 0.0.
  double GetFrameRate();
  // The entry that owns buffer, or null (a pointer into the ring's fixed entry table).
  FrameBufferEntry* FindEntry(const uint8_t* buffer);

  // Signalled (auto-reset) whenever buffers go back to the free queue.
  platform::Event& FreeEvent() { return m_freeEvent; }

  void SetNewestFirst(bool on);
  bool NewestFirst();
  unsigned Capacity() const { return m_uCapacity; }
  const char* Name() const { return m_szName; }
  int EntryCount();
  uint64_t FramesTaken();
  // Gives the newest committed frame back to the free queue without handing it out;
  // true when there was one. It counts as recycled.
  bool DiscardNewest();
  // Committed frames nobody took that went back to the free queue: overwritten by the
  // producer's next frame (newest-first with nothing free) or discarded, since
  // construction or the last Reset.
  uint64_t FramesRecycled();
  int IdGaps();
  // A copy of entry `index` (0 .. EntryCount() - 1; an empty entry otherwise), for
  // diagnostics and tests.
  FrameBufferEntry EntrySnapshot(int index);
  // Counts of the two queues, for diagnostics and tests.
  int FreeCount();
  int ValidCount();

 private:
  FrameBufferEntry* FindEntryLocked(const uint8_t* buffer);
  int ReturnIfState(uint8_t* buffer, int state, const char* what);
  static uint8_t* AllocBuffer(unsigned capacity);
  static void FreeBuffer(uint8_t* p);

  std::mutex m_lock;
  platform::Event m_freeEvent{false, false};
  bool m_bConstructed = false;
  bool m_bNewestFirst = true;
  uint64_t m_uNextFrameId = 0;
  uint64_t m_uFramesTaken = 0;
  uint64_t m_uFramesRecycled = 0;
  unsigned m_uCapacity = 0;
  char m_szName[32] = {};
  FrameBufferEntry m_entries[kMaxEntries];
  int m_iEntryCount = 0;
  int m_iReserve = 0;
  int m_iLastSize = 0;
  uint64_t m_uLastTimestamp = 0;
  uint64_t m_uPrevTimestamp = 0;
  uint64_t m_uIntervalSum = 0;
  uint64_t m_uIntervals[32] = {};
  uint64_t m_uIntervalCount = 0;
  uint64_t m_uLastTakenId = 0;
  int m_iIdGaps = 0;
  FrameQueue m_valid;
  FrameQueue m_free;
};
