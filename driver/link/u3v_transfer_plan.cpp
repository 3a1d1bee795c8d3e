#include "driver/link/u3v_transfer_plan.h"

#include <algorithm>

void U3VTransferPlan::StartAtLeader() {
  m_phase = kAtLeader;
  m_done = 0;
}

void U3VTransferPlan::StartInPayload(uint32_t payloadBytes, uint32_t done) {
  m_payload = payloadBytes;
  m_done = done;
  m_phase = done < payloadBytes ? kInPayload : kAtTrailer;
}

uint32_t U3VTransferPlan::TransferLeft(uint32_t done) const {
  const uint32_t whole = PayloadCount(m_payload) * kPayloadTransferSize;
  if (done < whole) return kPayloadTransferSize - done % kPayloadTransferSize;
  return m_payload - done;  // the first final transfer (the second is always 0)
}

U3VTransferPlan::Read U3VTransferPlan::Next(uint32_t payloadBytes) {
  Read r;
  switch (m_phase) {
    case kAtLeader:
      m_payload = payloadBytes;
      m_done = 0;
      m_phase = m_payload > 0 ? kInPayload : kAtTrailer;
      r.role = kLeader;
      r.size = Packets(kMaxLeaderSize);
      break;
    case kInPayload: {
      const uint32_t n = TransferLeft(m_done);
      m_done += n;
      const Phase after = m_done < m_payload ? kInPayload : kAtTrailer;
      // A transfer of whole packets is followed by the board's zero-length packet, if
      // it sends them; a short last packet ends a transfer by itself.
      if (m_zlp && n % kPacketSize == 0) {
        m_phase = kAtMark;
        m_afterMark = after;
      } else {
        m_phase = after;
      }
      r.role = kPayload;
      r.size = Packets(n);
      break;
    }
    case kAtMark:
      m_phase = m_afterMark;
      r.role = kZeroLengthMark;
      r.size = kPacketSize;
      break;
    case kAtTrailer:
      m_phase = kAtLeader;
      r.role = kTrailer;
      r.size = Packets(kMaxTrailerSize);
      break;
  }
  return r;
}
