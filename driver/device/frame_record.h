// Helpers for the frame record that GrabFrameDirect hands out and ReleaseFrame takes
// back (declared with the device interface), and the two frame descriptions GrabFrame
// and GrabFrameEx fill for their callers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zq_device.h"

// Record flags.
enum : uint32_t {
  FRAME_FLAG_VALID = 0x2,          // set by GrabFrameLow
  FRAME_FLAG_FIRST_AFTER_RESTART = 0x40,
  FRAME_FLAG_WINDOW_LIST = 0x80,   // converted through the test-window list
};

constexpr int kFrameRecordMaxStamps = 8;

// Clears everything but the frame-hold buffer.
inline void ClearFrameRecord(FrameRecord* r) {
  uint8_t* hold = r->holdBuffer;
  *r = FrameRecord{};
  r->holdBuffer = hold;
}

// Adds a stage stamp (the ninth and later are not kept).
inline void StampFrameRecord(FrameRecord* r, uint64_t time, const char* name) {
  if (r->stampCount >= static_cast<uint32_t>(kFrameRecordMaxStamps)) return;
  r->stamps[r->stampCount].timeUs = time;
  r->stamps[r->stampCount].pad = 0;
  r->stamps[r->stampCount].reserved = 0;
  r->stamps[r->stampCount].name = name;
  ++r->stampCount;
}

// Time of the latest stage stamp, 0 when there is none.
inline uint64_t LatestStamp(const FrameRecord& r) {
  return r.stampCount ? r.stamps[r.stampCount - 1].timeUs : 0;
}

// What GrabFrame fills (24 bytes, little-endian fields at fixed offsets).
struct FrameInfo {
  uint8_t result;  // 1
  uint8_t pad0;
  uint16_t width;
  uint16_t height;
  uint16_t pad1;
  uint32_t dataSize;
  uint32_t pad2;
  int64_t startTime;  // the board clock, converted to an integer
};
static_assert(sizeof(FrameInfo) == 24, "FrameInfo is 24 bytes");
static_assert(offsetof(FrameInfo, width) == 2 && offsetof(FrameInfo, height) == 4 &&
                  offsetof(FrameInfo, dataSize) == 8 && offsetof(FrameInfo, startTime) == 16,
              "FrameInfo layout");

// What GrabFrameEx fills (56 bytes).
struct FrameInfoEx {
  uint8_t result;  // 1
  uint8_t pad0[3];
  uint8_t format;
  uint8_t pad1;
  uint16_t width;
  uint16_t height;
  uint16_t pad2;
  uint32_t dataSize;
  uint32_t flags;
  uint32_t pad3;
  double startTime;
  double endTime;
  uint32_t crc1;
  uint32_t crc2;
  uint32_t frameId;  // low 32 bits
  uint32_t pad4;
};
static_assert(sizeof(FrameInfoEx) == 56, "FrameInfoEx is 56 bytes");
static_assert(offsetof(FrameInfoEx, format) == 4 && offsetof(FrameInfoEx, width) == 6 &&
                  offsetof(FrameInfoEx, height) == 8 && offsetof(FrameInfoEx, dataSize) == 12 &&
                  offsetof(FrameInfoEx, flags) == 16 && offsetof(FrameInfoEx, startTime) == 24 &&
                  offsetof(FrameInfoEx, endTime) == 32 && offsetof(FrameInfoEx, crc1) == 40 &&
                  offsetof(FrameInfoEx, crc2) == 44 && offsetof(FrameInfoEx, frameId) == 48,
              "FrameInfoEx layout");

inline void FillFrameInfo(const FrameRecord& r, FrameInfo* out) {
  *out = FrameInfo{};
  out->result = 1;
  out->width = static_cast<uint16_t>(r.width);
  out->height = static_cast<uint16_t>(r.height);
  out->dataSize = r.dataSize;
  out->startTime = static_cast<int64_t>(r.startTime);
}

inline void FillFrameInfoEx(const FrameRecord& r, FrameInfoEx* out) {
  *out = FrameInfoEx{};
  out->result = 1;
  out->format = r.format;
  out->width = static_cast<uint16_t>(r.width);
  out->height = static_cast<uint16_t>(r.height);
  out->dataSize = r.dataSize;
  out->flags = r.flags;
  out->startTime = r.startTime;
  out->endTime = r.endTime;
  out->crc1 = r.crcErrors[0];
  out->crc2 = r.crcErrors[1];
  out->frameId = static_cast<uint32_t>(r.frameId);
}
