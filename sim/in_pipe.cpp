#include "sim/in_pipe.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/stream_copy.h"

namespace sim {
namespace {

// Copies a transfer's bytes into the host's buffer the way a controller's DMA would
// write them: large runs with streaming stores, so the board's side does not read each
// line of the host's memory before writing it.
constexpr size_t kStreamFrom = 64 * 1024;

void CopyToHost(uint8_t* to, const uint8_t* from, size_t n) {
  if (n < kStreamFrom) {
    memcpy(to, from, n);
    return;
  }
  platform::CopyStreaming(to, from, n);
  platform::StreamingStoresDone();
}

}  // namespace

void InPipe::Finish(std::vector<Completion>& done) {
  for (auto& c : done)
    if (c.first->complete) c.first->complete(c.second.first, c.second.second);
}

void InPipe::Submit(InRead* read) {
  std::vector<Completion> done;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    read->filled = 0;
    if (m_failure != ReadStatus::kOk) {
      done.push_back({read, {m_failure, 0}});
    } else {
      m_reads.push_back(read);
      // A Send's bytes are moved by the sending thread (woken below), as a device's
      // controller moves them: the host's thread goes back to its own work at once. A copy
      // running now takes this read in turn when it is done.
      const bool sending = !m_data.empty() && m_data.front().id != 0;
      if (!m_copying && !sending) PumpLocked(&done);
    }
  }
  m_changed.notify_all();
  Finish(done);
}

void InPipe::WaitForCopyLocked(std::unique_lock<std::mutex>& lock) {
  m_copyEnded.wait(lock, [this] { return !m_copying; });
}

bool InPipe::Cancel(InRead* read) {
  std::vector<Completion> done;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    WaitForCopyLocked(lock);
    auto it = std::find(m_reads.begin(), m_reads.end(), read);
    if (it == m_reads.end()) return false;
    m_reads.erase(it);
    done.push_back({read, {ReadStatus::kCancelled, read->filled}});
  }
  Finish(done);
  return true;
}

void InPipe::CancelAll(ReadStatus status) {
  std::vector<Completion> done;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    WaitForCopyLocked(lock);
    for (InRead* r : m_reads) done.push_back({r, {status, r->filled}});
    m_reads.clear();
  }
  Finish(done);
}

void InPipe::Fail(ReadStatus status) {
  std::vector<Completion> done;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    WaitForCopyLocked(lock);
    m_failure = status;
    for (InRead* r : m_reads) done.push_back({r, {status, r->filled}});
    m_reads.clear();
  }
  Finish(done);
}

void InPipe::ClearFailure() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failure = ReadStatus::kOk;
}

void InPipe::Produce(const uint8_t* data, size_t length, bool endTransfer) {
  std::vector<Completion> done;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    WaitForCopyLocked(lock);
    // With nothing waiting, the transfer goes from the producer's bytes straight into
    // the queued reads; only what they cannot take is copied.
    const bool inPlace = m_data.empty() && length > 0;
    if (m_data.empty() || m_data.back().end) {
      m_data.push_back(Chunk{});
      if (inPlace) {
        m_data.back().view = data;
        m_data.back().viewSize = length;
      } else if (!m_spare.empty()) {
        m_data.back().bytes = std::move(m_spare.back());
        m_spare.pop_back();
      }
    }
    Chunk& c = m_data.back();
    if (length && !inPlace) c.bytes.insert(c.bytes.end(), data, data + length);
    // Without zero-length packets the end of a whole-packet transfer cannot be seen:
    // the chunk stays open for the next transfer. (Earlier transfers in the chunk are
    // whole packets, so the chunk's length modulo the packet size is this transfer's.)
    c.end = endTransfer && (m_zlp || length == 0 || c.Size() % kPacketSize != 0);
    PumpLocked(&done);
    DetachViewsLocked();
  }
  Finish(done);
}

void InPipe::DetachViewsLocked() {
  for (Chunk& k : m_data) {
    if (!k.view) continue;
    k.bytes.assign(k.view, k.view + k.viewSize);
    k.view = nullptr;
    k.viewSize = 0;
  }
}

InPipe::SendResult InPipe::Send(const uint8_t* data, size_t length, bool endTransfer,
                                const std::function<bool()>& poll, uint32_t pollMicros) {
  using Clock = std::chrono::steady_clock;
  const auto pollEvery = std::chrono::microseconds(std::max<uint32_t>(pollMicros, 1));
  std::unique_lock<std::mutex> lock(m_mutex);
  auto nextPoll = Clock::now() + pollEvery;
  // Waits for a change of the pipe until the next poll is due; true when the poll asks
  // to give up.
  auto waitOrPoll = [&]() -> bool {
    if (m_changed.wait_until(lock, nextPoll) == std::cv_status::no_timeout) return false;
    nextPoll = Clock::now() + pollEvery;
    lock.unlock();
    const bool stop = poll && poll();
    lock.lock();
    return stop;
  };
  // The transfer can start when a read is queued and nothing of an earlier transfer
  // waits (an earlier transfer whose end the host cannot see, all of it taken, goes on
  // with these bytes).
  auto ready = [&] {
    if (m_reads.empty() || m_copying) return false;
    if (m_data.empty()) return true;
    const Chunk& c = m_data.front();
    return m_data.size() == 1 && !c.end && c.offset == c.Size();
  };
  while (!ready())
    if (waitOrPoll()) return SendResult::kAborted;

  const uint64_t id = ++m_nextSendId;
  if (m_data.empty()) m_data.push_back(Chunk{});
  {
    Chunk& c = m_data.back();
    c.bytes.clear();
    c.view = length ? data : nullptr;
    c.viewSize = length;
    c.offset = 0;
    c.id = id;
    // Earlier transfers of an open chunk were whole packets and all taken, so this
    // transfer's own length tells whether its end can be seen.
    c.end = endTransfer && (m_zlp || length == 0 || length % kPacketSize != 0);
  }
  for (;;) {
    std::vector<Completion> done;
    PumpLocked(&done, &lock);
    if (!done.empty()) {
      lock.unlock();
      Finish(done);
      lock.lock();
    }
    if (m_flushedSend == id) {
      m_flushedSend = 0;
      return SendResult::kFlushed;
    }
    // A read completed: the reads behind it (queued meanwhile, or the one the transfer's
    // zero-length packet ends) are served before the transfer counts as sent or waits.
    if (!done.empty()) continue;
    auto it = std::find_if(m_data.begin(), m_data.end(), [id](const Chunk& c) { return c.id == id; });
    if (it == m_data.end()) return SendResult::kSent;  // taken whole
    if (it->offset == it->Size()) {
      // All taken; what stays is an open transfer or the zero-length packet to come.
      it->view = nullptr;
      it->viewSize = 0;
      it->offset = 0;
      it->id = 0;
      return SendResult::kSent;
    }
    if (!waitOrPoll()) continue;
    // Given up: the transfer ends with what the host has taken of it. A read that
    // holds part of it completes short; nothing else sees the rest.
    if (m_flushedSend == id) m_flushedSend = 0;
    it = std::find_if(m_data.begin(), m_data.end(), [id](const Chunk& c) { return c.id == id; });
    if (it == m_data.end()) return SendResult::kAborted;
    std::vector<Completion> cut;
    if (it == m_data.begin() && !m_reads.empty() && m_reads.front()->filled > 0) {
      it->viewSize = it->offset;
      it->end = true;
      PumpLocked(&cut);
    } else {
      m_data.erase(it);
    }
    DetachViewsLocked();
    lock.unlock();
    Finish(cut);
    return SendResult::kAborted;
  }
}

void InPipe::Flush() {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    WaitForCopyLocked(lock);
    m_failure = ReadStatus::kOk;
    for (const Chunk& c : m_data)
      if (c.id) m_flushedSend = c.id;
    while (!m_data.empty()) DropFrontLocked();
  }
  m_changed.notify_all();
}

// Keeps the storage of a finished transfer for the next one, so a streaming board does
// not allocate (and fault in) fresh buffers for every transfer.
void InPipe::DropFrontLocked() {
  const bool owned = m_data.front().view == nullptr;
  std::vector<uint8_t> bytes = std::move(m_data.front().bytes);
  m_data.pop_front();
  if (owned && m_spare.size() < kSpareChunks) {
    bytes.clear();
    m_spare.push_back(std::move(bytes));
  }
}

void InPipe::SetZeroLengthPackets(bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_zlp = on;
}

bool InPipe::ZeroLengthPackets() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_zlp;
}

size_t InPipe::QueuedReads() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_reads.size();
}

size_t InPipe::WaitingBytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  size_t n = 0;
  for (const Chunk& c : m_data) n += c.Size() - c.offset;
  return n;
}

void InPipe::PumpLocked(std::vector<Completion>* done, std::unique_lock<std::mutex>* lock) {
  while (!m_reads.empty() && !m_data.empty()) {
    InRead* r = m_reads.front();
    Chunk& c = m_data.front();
    const size_t avail = c.Size() - c.offset;
    const size_t room = r->size - r->filled;
    const size_t n = std::min(avail, room);
    // A caller that copies with the lock released hands the reads completed so far on
    // before it starts a long copy into the next one.
    if (lock && n >= kStreamFrom && !done->empty()) return;
    if (n && lock && n >= kStreamFrom) {
      // Nothing takes the read or the chunk from the front while the copy runs.
      uint8_t* to = r->buffer + r->filled;
      const uint8_t* from = c.Data() + c.offset;
      m_copying = true;
      lock->unlock();
      CopyToHost(to, from, n);
      lock->lock();
      m_copying = false;
      m_copyEnded.notify_all();
    } else if (n) {
      CopyToHost(r->buffer + r->filled, c.Data() + c.offset, n);
    }
    r->filled += static_cast<uint32_t>(n);
    c.offset += n;
    const bool chunkDone = c.offset == c.Size();
    if (r->filled == r->size) {
      // A full buffer ends the read. More data of the same transfer goes to the next
      // read only when the buffer ended on a packet boundary; otherwise the device
      // babbled past the buffer.
      if (!chunkDone && (r->size % kPacketSize) != 0) {
        m_reads.pop_front();
        DropFrontLocked();
        done->push_back({r, {ReadStatus::kOverflow, r->filled}});
        continue;
      }
      m_reads.pop_front();
      done->push_back({r, {ReadStatus::kOk, r->filled}});
      if (chunkDone && c.end) {
        if (m_zlp && c.Size() != 0 && c.Size() % kPacketSize == 0) {
          // The transfer's zero-length packet is still to come: it ends the next read.
          c.bytes.clear();
          c.view = nullptr;
          c.viewSize = 0;
          c.offset = 0;
        } else {
          DropFrontLocked();
        }
      }
      continue;
    }
    if (chunkDone) {
      if (c.end) {
        DropFrontLocked();
        m_reads.pop_front();
        done->push_back({r, {ReadStatus::kOk, r->filled}});
      } else {
        break;  // wait for more of this transfer
      }
    }
  }
}

}  // namespace sim
