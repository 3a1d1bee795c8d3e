// FrameExchange: the four frame buffers of a play run and the hand-over of frames between
// the grab thread and the display thread. Publishing and taking swap buffer pointers under
// one lock; pixels are never copied, so the display thread always gets the newest frame
// and frames it cannot keep up with are dropped.
//
// Ownership while the worker threads run: the grab thread owns m_pGrabBuf, the display
// thread m_pDisplayBuf (and m_pEngineBuf), the exchange owns m_pSharedBuf. The UI thread
// allocates, zeroes and frees the buffers only while both threads are stopped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "zqccm2.h"

// What the grab knew about a frame; it travels with the frame's buffer through the exchange.
struct FrameMeta {
  ZqFrameInfo info{};     // the SDK's frame information of the grab
  uint32_t grabbed = 0;   // bytes the grab delivered
  int64_t arrivalUs = 0;  // when the grab delivered it (monotonic microseconds)
  uint64_t sequence = 0;  // its number among the frames the exchange published (from 1)
};

class FrameExchange {
 public:
  FrameExchange() = default;
  ~FrameExchange();
  FrameExchange(const FrameExchange&) = delete;
  FrameExchange& operator=(const FrameExchange&) = delete;

  // Publish (1): the caller's buffer becomes the shared slot and the caller goes on with
  // the previous slot's buffer, taken or not; returns true. Take (0): when a frame waits,
  // the caller's buffer and the slot are exchanged and true is returned; otherwise false.
  // In both cases the slot counts as waiting exactly when publish is not 0. When `meta` is
  // given it is exchanged together with the buffer; a published frame's `sequence` is set
  // to its number first.
  bool ExchangeFrame(uint8_t** buffer, int publish, FrameMeta* meta = nullptr);
  // The frames published so far, over every run of the exchange's life (any thread): a
  // frame numbered above it was published later.
  uint64_t Published() const;

  // Forgets a waiting frame (before the threads start).
  void ClearNewFrame();
  bool HasNewFrame() const;

  // UI thread, threads stopped. Makes every buffer at least `bytes` long: null buffers
  // are allocated, buffers of a smaller capacity are replaced. Returns false when one of
  // them could not be allocated (the others stay).
  bool Allocate(size_t bytes);
  // Fills all four buffers with 0.
  void Zero();
  // Frees the shared, grab, display and engine buffers in this order; all become null.
  void Release();
  // Bytes each allocated buffer holds (0 when none is).
  size_t Capacity() const { return m_nCapacity; }
  // The largest buffer Allocate accepts (no limit by default): a larger request fails as
  // an allocation the system refused would.
  void SetAllocationLimit(size_t bytes) { m_nLimit = bytes; }

  uint8_t* m_pGrabBuf = nullptr;
  uint8_t* m_pSharedBuf = nullptr;
  uint8_t* m_pDisplayBuf = nullptr;
  uint8_t* m_pEngineBuf = nullptr;

 private:
  mutable std::mutex m_csFrame;  // lock A: the three swapped pointers and m_bNewFrame
  int m_bNewFrame = 0;
  FrameMeta m_SharedMeta;  // the shared slot's frame information
  uint64_t m_nPublished = 0;
  size_t m_nCapacity = 0;
  size_t m_nLimit = SIZE_MAX;
};
