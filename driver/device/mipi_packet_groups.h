// MipiPacketGroupTable: the (virtual channel, data id) groups a MIPI sensor sends in
// one frame. In packet-group mode the frame holds the groups' images one after the
// other in table order; the table gives each group's place in the frame, keeps one
// output buffer per group, and derives the frame size the board sends and the smallest
// stream buffer the converted groups need.
//
// Not thread-safe: the device object guards it with its MIPI lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One group as the caller describes it (88 bytes).
struct MipiPacketGroup {
  uint32_t vc;
  uint32_t dataId;
  uint32_t width;
  uint32_t height;
  uint32_t size;   // bytes
  uint32_t type;   // image type of the group's data
  uint32_t extra[16];  // kept with the group; extra[0] is the group's own target format
};
static_assert(sizeof(MipiPacketGroup) == 88, "MipiPacketGroup is 88 bytes");

// The request that sets the table.
struct MipiPgRequest {
  const MipiPacketGroup* groups;
  uint32_t count;            // at most 32
  uint32_t packetsPerFrame;  // "PgNum"
  uint32_t enable;
  uint32_t reserved;
};
static_assert(sizeof(MipiPgRequest) == 24, "MipiPgRequest is 24 bytes");

// Per-group output record.
struct MipiPgOutput {
  uint8_t vc = 0;
  uint8_t dataId = 0;
  uint16_t counter = 0;
  uint32_t value0 = 0, value1 = 0;  // cleared per frame
  uint8_t flag = 0;
  uint32_t startPos = 0;  // in the assembled frame
  uint32_t capacity = 0;
  std::unique_ptr<uint8_t[]> buffer;
};

class MipiPacketGroupTable {
 public:
  static constexpr uint32_t kMaxGroups = 32;

  // Expected bytes of a group: width x height x the type's factor.
  static uint64_t ExpectedGroupBytes(uint32_t type, uint32_t width, uint32_t height);

  // Stores the request. -4 for more than 32 groups (nothing changes), -1200 when a
  // group buffer cannot be had, else 1. `collect` asks for the collection buffer
  // (MIPI control word bit 0x400). Groups whose size does not match their geometry
  // are kept with their given size; `mismatches` (optional) receives their indices.
  int Set(const MipiPgRequest& request, bool collect, std::vector<int>* mismatches = nullptr);

  bool Enabled() const { return m_enable != 0 && !m_groups.empty(); }
  uint32_t EnableValue() const { return m_enable; }
  uint32_t PacketsPerFrame() const { return m_packetsPerFrame; }
  uint32_t Count() const { return static_cast<uint32_t>(m_groups.size()); }
  const MipiPacketGroup& Group(uint32_t i) const { return m_groups[i]; }
  const MipiPgOutput& Output(uint32_t i) const { return m_outputs[i]; }
  uint64_t TotalSize() const { return m_total; }
  // Bytes the board sends for the table: each group's pixels in its type plus 6 bytes a
  // line (64 bits; 0 while disabled).
  uint64_t GrabFrameSize() const;
  // Bytes the converted groups need, each in its own target format (64 bits).
  uint64_t MinVideoSize() const;
  // Clears the collection position and the per-group counters.
  void ResetCollection();
  uint64_t CollectionPosition() const { return m_collectPos; }

 private:
  uint32_t m_enable = 0;
  uint32_t m_packetsPerFrame = 0;
  std::vector<MipiPacketGroup> m_groups;
  MipiPgOutput m_outputs[kMaxGroups];
  uint64_t m_total = 0;
  uint64_t m_collectPos = 0;
  uint32_t m_collectCount = 0;
  std::vector<uint8_t> m_collection;
};

// Bytes per pixel of a target image format, as the stream stage sizes its buffers
// (numerator and denominator).
void TargetFormatBytes(uint32_t format, uint32_t sourceFormat, uint32_t* num, uint32_t* den);
uint64_t TargetImageBytes(uint32_t format, uint32_t sourceFormat, uint32_t width, uint32_t height);
