// Parameter blocks of the device object's control codes that carry pointers. The
// plug-in runs 64-bit, so these blocks have our own layout: every pointer is 8 bytes
// and sits on an 8-byte boundary; the other fields keep their documented order.
// Blocks without pointers keep their documented byte offsets and are read field by
// field by the dispatcher.
#pragma once
#include <cstdint>

// Direct type 44 (register and data read).
struct CtrlI2cRegDataBlock {
  uint32_t reserved;
  uint8_t slave;
  uint8_t pad0;
  uint16_t addressBytes;
  uint32_t reg;
  uint16_t length;
  uint16_t pad1;
  uint8_t* data;
  uint32_t flag;
  uint32_t pad2;
};
static_assert(sizeof(CtrlI2cRegDataBlock) == 32, "CtrlI2cRegDataBlock is 32 bytes");

// Direct type 8448 (raw I2C): a write sends `writeData`/`writeLength` without a register
// phase; a read sends the register (`reg`, `addressBytes`) and reads `readLength` bytes.
struct CtrlRawI2cBlock {
  uint32_t flags;  // bit 0: flag of the read
  uint8_t slave;
  uint8_t pad0[3];
  const uint8_t* writeData;
  uint32_t reg;
  uint16_t lengthOrAddressBytes;  // write: length; read: register-address size
  uint16_t readLength;
  uint8_t* readData;
};
static_assert(sizeof(CtrlRawI2cBlock) == 32, "CtrlRawI2cBlock is 32 bytes");

// Direct type 65 (sensor SPI).
struct CtrlSpiBlock {
  uint32_t reserved;
  uint8_t command;  // 0: no command phase
  uint8_t pad0;
  uint8_t addressBytes;  // at most 4
  uint8_t pad1[5];
  uint32_t address;
  uint16_t length;
  uint16_t pad2;
  uint8_t* data;
};
static_assert(sizeof(CtrlSpiBlock) == 32, "CtrlSpiBlock is 32 bytes");

// Direct type 66 (port tunnel): one transfer through the board's sensor port (port 6):
// `writeLength` bytes of `writeData` go out, then `readLength` bytes come back into
// `readData`. The documented block carries the two addresses as 32-bit words; here they
// are 8-byte pointers, each followed by its length:
//   +0  reserved (u32)           +4  flags (u32; bits 0, 1 and 2 are passed on, unused by this board)
//   +8  writeData (pointer)      +16 writeLength (u32, at most 16362)   +20 reserved
//   +24 readData (pointer)       +32 readLength (u32, at most 16362)    +36 reserved
struct CtrlPortTunnelBlock {
  uint32_t reserved;
  uint32_t flags;
  const uint8_t* writeData;
  uint32_t writeLength;
  uint32_t pad0;
  uint8_t* readData;
  uint32_t readLength;
  uint32_t pad1;
};
static_assert(sizeof(CtrlPortTunnelBlock) == 40, "CtrlPortTunnelBlock is 40 bytes");

// Direct type 377 (register script): parallel arrays of `count` entries.
struct CtrlScriptBlock {
  const uint8_t* readFlags;
  const uint8_t* modes;
  const uint8_t* slaves;  // 0 marks a delay entry
  const uint32_t* registers;
  uint32_t* values;  // in and out
  const uint16_t* delaysUs;
  uint16_t count;
  uint16_t pad[3];
};
static_assert(sizeof(CtrlScriptBlock) == 56, "CtrlScriptBlock is 56 bytes");

// Control code 7 (display and image set-up).
struct CtrlDisplayBlock {
  uint32_t reserved;
  uint32_t pad0;
  void* window;  // may be null
  uint16_t width;
  uint16_t height;
  uint8_t format;
  uint8_t options[3];
};
static_assert(sizeof(CtrlDisplayBlock) == 24, "CtrlDisplayBlock is 24 bytes");

// Control code 8 (sensor initialisation list; kind 0: 16-bit items, 1: 32-bit items).
struct CtrlSensorListBlock {
  uint8_t slave;
  uint8_t pad0[7];
  const void* list;
  uint16_t count;
  uint8_t mode;
  uint8_t pad1[5];
};
static_assert(sizeof(CtrlSensorListBlock) == 24, "CtrlSensorListBlock is 24 bytes");

// Control code 9 (identity probe record, kind 0 or 1).
struct CtrlProbeBlock {
  const void* record;
  uint32_t mode;
  uint32_t pad;
};
static_assert(sizeof(CtrlProbeBlock) == 16, "CtrlProbeBlock is 16 bytes");

// Read of control code 47 on the board variants (sensor-memory command).
struct CtrlSensorMemBlock {
  uint8_t command;
  uint8_t pad0[3];
  uint32_t word1;
  uint32_t word2;
  uint32_t length;  // at most 32
  uint8_t* data;    // may be null
};
static_assert(sizeof(CtrlSensorMemBlock) == 24, "CtrlSensorMemBlock is 24 bytes");

// Read of control code 26 on the board variants.
struct CtrlSensorMemBlock2 {
  uint8_t command;
  uint8_t pad0[3];
  uint32_t words[4];
  uint32_t pad1;
  uint32_t length;
  uint32_t pad2;
  uint8_t* data;  // receives at most 512 bytes
};
static_assert(sizeof(CtrlSensorMemBlock2) == 40, "CtrlSensorMemBlock2 is 40 bytes");

// Options record of the display and full-pipeline operations: a byte, then a width and
// a height that the quick process-and-display path uses when both are non-zero.
struct ZqImageOptions {
  uint8_t flags;
  uint8_t pad;
  uint16_t width;
  uint16_t height;
};
static_assert(sizeof(ZqImageOptions) == 6, "ZqImageOptions is 6 bytes");

// Control codes 784 (process and display a raw frame) and 835, 836 (display an RGB24
// image): the data, then the options record.
struct CtrlImageShowBlock {
  uint32_t reserved;
  uint32_t pad0;
  uint8_t* data;  // 835, 836: the image is mirrored, flipped and marked in place
  ZqImageOptions options;
  uint16_t pad1;
};
static_assert(sizeof(CtrlImageShowBlock) == 24, "CtrlImageShowBlock is 24 bytes");

// Control codes 837 (conversion without colour processing: format and the options
// byte), 839 (full pipeline: the options record) and 840 (the colour and tone steps on
// an RGB24 image in place: `rgb24` is the image, `source` is not read).
struct CtrlImageConvertBlock {
  const uint8_t* source;
  uint8_t* rgb24;
  uint16_t width;  // 0 together with height: the ISP size
  uint16_t height;
  uint16_t format;
  uint16_t pad0;
  ZqImageOptions options;
  uint16_t pad1;
};
static_assert(sizeof(CtrlImageConvertBlock) == 32, "CtrlImageConvertBlock is 32 bytes");

// Control codes 833 and 834 (RGB24 to YUV422 or YUV444).
struct CtrlRgbToYuvBlock {
  const uint8_t* rgb;
  uint8_t* yuv;
  uint32_t width;
  uint32_t height;
};
static_assert(sizeof(CtrlRgbToYuvBlock) == 24, "CtrlRgbToYuvBlock is 24 bytes");

// Control code 848 (display set-up): the display sink (a ZqDisplaySink*, may be null),
// the width, the stored value and the image format.
struct CtrlInitDisplayBlock {
  void* window;
  uint16_t width;
  uint16_t value;
  uint8_t format;
  uint8_t pad[3];
};
static_assert(sizeof(CtrlInitDisplayBlock) == 16, "CtrlInitDisplayBlock is 16 bytes");
