// A bulk-IN endpoint of the simulated board. The host queues reads; the board
// produces transfers. A read completes when its buffer is full or the board's transfer
// ends in a short packet or a zero-length packet. A transfer of whole packets ends in
// a zero-length packet only when the pipe sends them (SetZeroLengthPackets); without,
// the host cannot see where it ends and the next transfer's bytes follow in the same
// read. A zero-length packet that arrives after a read filled up completes the next
// read with no data. Data produced while no read is queued waits in the pipe.
//
// Send is the way a device's bulk-IN endpoint really works: a packet goes out only
// into a read the host has queued. It waits until the pipe holds nothing else and a
// read is queued, lets the queued reads take the transfer straight from the caller's
// bytes, and returns when they have taken all of it; nothing is copied into the pipe.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace sim {

enum class ReadStatus { kOk, kCancelled, kDisconnected, kOverflow, kGeneralFailure, kHalted };

// One queued read, owned by the host side.
struct InRead {
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  uint32_t filled = 0;
  // Called once when the read completes (the pipe's lock is not held).
  std::function<void(ReadStatus, uint32_t)> complete;
};

class InPipe {
 public:
  static constexpr uint32_t kPacketSize = 1024;

  void Submit(InRead* read);
  // Completes the read with kCancelled when it is still queued; true if it was.
  bool Cancel(InRead* read);
  void CancelAll(ReadStatus status = ReadStatus::kCancelled);
  // The endpoint fails (a general failure or a halt): every queued read completes with
  // `status`, and so does every read queued later, until the host resets the pipe
  // (Flush) or clears the halt (ClearFailure). One failure of the endpoint is thus one
  // failure the host sees, however its reads are queued around it.
  void Fail(ReadStatus status);
  void ClearFailure();
  // Appends bytes to the board's current transfer; `endTransfer` ends it.
  void Produce(const uint8_t* data, size_t length, bool endTransfer);
  // Outcome of Send.
  enum class SendResult { kSent, kFlushed, kAborted };
  // Sends one transfer into the host's queued reads, waiting for reads as long as it
  // takes. `poll` is called without the pipe's lock every `pollMicros` while waiting;
  // when it answers true, the wait ends and the transfer ends with what the host has
  // taken of it: a read holding part of it completes short, the rest is dropped
  // (kAborted). A pipe reset (Flush) during the wait drops the rest too (kFlushed).
  SendResult Send(const uint8_t* data, size_t length, bool endTransfer, const std::function<bool()>& poll,
                  uint32_t pollMicros = 2000);
  // Drops data waiting for a read (pipe reset).
  void Flush();
  // Whether transfers of whole packets end in a zero-length packet (on by default).
  void SetZeroLengthPackets(bool on);
  bool ZeroLengthPackets() const;

  size_t QueuedReads() const;
  size_t WaitingBytes() const;

 private:
  struct Chunk {
    std::vector<uint8_t> bytes;
    // The producer's own bytes, read in place during Produce (copied into `bytes` if
    // any of them is still waiting when Produce returns).
    const uint8_t* view = nullptr;
    size_t viewSize = 0;
    size_t offset = 0;
    bool end = false;
    uint64_t id = 0;  // Send's transfer
    const uint8_t* Data() const { return view ? view : bytes.data(); }
    size_t Size() const { return view ? viewSize : bytes.size(); }
  };
  using Completion = std::pair<InRead*, std::pair<ReadStatus, uint32_t>>;
  // Moves queued bytes into queued reads. With `lock`, long runs are copied with the
  // lock released (the read and the chunk stay at the front meanwhile: every call that
  // would take them away waits for the copy first, see WaitForCopyLocked), so that the
  // host can queue reads while the board's bytes land.
  void PumpLocked(std::vector<Completion>* done, std::unique_lock<std::mutex>* lock = nullptr);
  // Waits until no copy runs with the lock released.
  void WaitForCopyLocked(std::unique_lock<std::mutex>& lock);
  void DropFrontLocked();
  // Copies the bytes of every chunk still read in place into its own storage.
  void DetachViewsLocked();
  static void Finish(std::vector<Completion>& done);

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;  // a read was queued, data was taken or flushed
  // A Send copies into the front read with the lock released; m_copyEnded follows.
  bool m_copying = false;
  std::condition_variable m_copyEnded;
  uint64_t m_nextSendId = 0;
  uint64_t m_flushedSend = 0;  // Send's transfer a Flush dropped
  std::deque<InRead*> m_reads;
  std::deque<Chunk> m_data;
  bool m_zlp = true;
  ReadStatus m_failure = ReadStatus::kOk;  // kOk: the endpoint works
  static constexpr size_t kSpareChunks = 4;
  std::vector<std::vector<uint8_t>> m_spare;
};

}  // namespace sim
