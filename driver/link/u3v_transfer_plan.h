// The reads of the stream pipe, sized to what the board was programmed to send: a
// board ends each transfer when its programmed size is reached, and a transfer that
// fills whole packets carries no end mark of its own unless the board adds a
// zero-length packet. So the host asks, frame after frame, for exactly: the leader,
// the payload in transfers of the payload transfer size, the two final transfers, and
// the trailer. Every read is rounded up to whole packets, so a board's short packet
// always fits and a read never ends inside a packet.
//
// A board that does send zero-length packets gets a one-packet read after each
// whole-packet transfer to take the mark. The grab thread says which kind of board it
// sees (SetZeroLengthPackets) and where the board stands after it lost step
// (StartAtLeader, StartInPayload).
#pragma once
#include <cstdint>

#include "driver/link/u3v_protocol.h"

class U3VTransferPlan {
 public:
  static constexpr uint32_t kPacketSize = 1024;  // SuperSpeed bulk packet
  static constexpr uint32_t kPayloadTransferSize = u3v::kPayloadTransferSize;
  static constexpr uint32_t kMaxLeaderSize = u3v::kLeaderSize;
  static constexpr uint32_t kMaxTrailerSize = u3v::kTrailerSize;

  enum Role : uint8_t {
    kLeader,
    kPayload,
    kZeroLengthMark,  // the zero-length packet after a whole-packet transfer
    kTrailer,
  };
  struct Read {
    Role role = kLeader;
    uint32_t size = 0;  // bytes to ask for (whole packets)
  };

  // The stream-interface register values for a payload of `payloadBytes`.
  static uint32_t PayloadCount(uint32_t payloadBytes) { return payloadBytes / kPayloadTransferSize; }
  static uint32_t Final1Size(uint32_t payloadBytes) { return payloadBytes % kPayloadTransferSize; }
  static constexpr uint32_t Final2Size(uint32_t) { return 0; }
  // The largest read the plan asks for.
  static constexpr uint32_t MaxReadSize() { return kPayloadTransferSize; }

  void SetZeroLengthPackets(bool on) { m_zlp = on; }
  bool ZeroLengthPackets() const { return m_zlp; }
  // The next read is the leader of a frame.
  void StartAtLeader();
  // The board is `done` payload bytes into a frame of `payloadBytes`.
  void StartInPayload(uint32_t payloadBytes, uint32_t done);
  // The next read in order; `payloadBytes` is the frame's payload as programmed now,
  // taken when a new frame starts.
  Read Next(uint32_t payloadBytes);

 private:
  enum Phase : uint8_t { kAtLeader, kInPayload, kAtMark, kAtTrailer };
  static uint32_t Packets(uint32_t bytes) { return (bytes + kPacketSize - 1) / kPacketSize * kPacketSize; }
  // Bytes of the board transfer that covers payload offset `done`, from `done` on.
  uint32_t TransferLeft(uint32_t done) const;

  bool m_zlp = false;
  Phase m_phase = kAtLeader;
  uint32_t m_payload = 0;  // the frame's payload bytes
  uint32_t m_done = 0;     // payload bytes asked for so far
  Phase m_afterMark = kInPayload;
};
