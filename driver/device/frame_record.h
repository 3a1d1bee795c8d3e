// The frame record that GrabFrameDirect hands out and ReleaseFrame takes back, and the
// two frame descriptions GrabFrame and GrabFrameEx fill for their callers.
//
// FrameRecord keeps the field order of the board family's record, laid out for 64-bit
// pointers: callers receive a copy and give it back to ReleaseFrame unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

// Record flags.
enum : uint32_t {
  FRAME_FLAG_VALID = 0x2,          // set by GrabFrameLow
  FRAME_FLAG_FIRST_AFTER_RESTART = 0x40,
  FRAME_FLAG_WINDOW_LIST = 0x80,   // converted through the test-window list
};

// One stage stamp: when the frame passed a stage of the stream stage.
struct FrameStageStamp {
  uint64_t time;     // microseconds
  uint32_t reserved;
  const char* name;  // "Img_Arrived", "RAW_Processed", "Image_Commit"
};
static_assert(sizeof(FrameStageStamp) == 24, "FrameStageStamp is 24 bytes");

struct FrameRecord {
  static constexpr int kMaxStamps = 8;

  uint32_t flags;
  uint8_t format;        // image format of the data (the target format after conversion)
  uint8_t pad0[3];
  uint32_t dataSize;     // bytes at data
  uint32_t pad1;
  uint8_t* data;         // a "StreamBuffer" buffer after conversion, else the link buffer
  uint8_t formatCopy;    // image format as received
  uint8_t reserved0[3];
  uint32_t rawSize;      // byte count of the frame information block
  uint8_t* linkBuffer;   // the raw frame's "ZqUSB" buffer
  uint32_t reserved1[2];
  uint32_t width;
  uint32_t height;
  void* reserved2;
  uint64_t frameId;      // the board's frame counter
  double startTime;      // board clock
  double endTime;
  uint32_t crc1;
  uint32_t crc2;
  uint32_t stampCount;
  uint32_t pad2;
  FrameStageStamp stamps[kMaxStamps];
  uint8_t reserved3[64];
  // Kept when the record is cleared (frame-hold buffer of SetFrameHold).
  uint8_t* holdBuffer;
  uint32_t reserved4;
  uint32_t pad3;
};
static_assert(sizeof(FrameRecord) == 376, "FrameRecord is 376 bytes");
static_assert(offsetof(FrameRecord, holdBuffer) == 360, "the frame-hold buffer closes the record");

// Clears everything but the frame-hold buffer.
inline void ClearFrameRecord(FrameRecord* r) {
  uint8_t* hold = r->holdBuffer;
  *r = FrameRecord{};
  r->holdBuffer = hold;
}

// Adds a stage stamp (the ninth and later are not kept).
inline void StampFrameRecord(FrameRecord* r, uint64_t time, const char* name) {
  if (r->stampCount >= static_cast<uint32_t>(FrameRecord::kMaxStamps)) return;
  r->stamps[r->stampCount].time = time;
  r->stamps[r->stampCount].reserved = 0;
  r->stamps[r->stampCount].name = name;
  ++r->stampCount;
}

// Time of the latest stage stamp, 0 when there is none.
inline uint64_t LatestStamp(const FrameRecord& r) {
  return r.stampCount ? r.stamps[r.stampCount - 1].time : 0;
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
  out->crc1 = r.crc1;
  out->crc2 = r.crc2;
  out->frameId = static_cast<uint32_t>(r.frameId);
}
