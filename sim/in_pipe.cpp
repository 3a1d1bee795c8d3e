#include "sim/in_pipe.h"

#include <algorithm>
#include <cstring>

namespace sim {

void InPipe::Finish(std::vector<Completion>& done) {
  for (auto& c : done)
    if (c.first->complete) c.first->complete(c.second.first, c.second.second);
}

void InPipe::Submit(InRead* read) {
  std::vector<Completion> done;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    read->filled = 0;
    m_reads.push_back(read);
    PumpLocked(&done);
  }
  Finish(done);
}

bool InPipe::Cancel(InRead* read) {
  std::vector<Completion> done;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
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
    std::lock_guard<std::mutex> lock(m_mutex);
    for (InRead* r : m_reads) done.push_back({r, {status, r->filled}});
    m_reads.clear();
  }
  Finish(done);
}

void InPipe::Produce(const uint8_t* data, size_t length, bool endTransfer) {
  std::vector<Completion> done;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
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
    for (Chunk& k : m_data) {
      if (!k.view) continue;
      k.bytes.assign(k.view, k.view + k.viewSize);
      k.view = nullptr;
      k.viewSize = 0;
    }
  }
  Finish(done);
}

void InPipe::Flush() {
  std::lock_guard<std::mutex> lock(m_mutex);
  while (!m_data.empty()) DropFrontLocked();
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

void InPipe::PumpLocked(std::vector<Completion>* done) {
  while (!m_reads.empty() && !m_data.empty()) {
    InRead* r = m_reads.front();
    Chunk& c = m_data.front();
    const size_t avail = c.Size() - c.offset;
    const size_t room = r->size - r->filled;
    const size_t n = std::min(avail, room);
    if (n) memcpy(r->buffer + r->filled, c.Data() + c.offset, n);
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
