// The sensor library in memory: vendors with their sensor records, the library file's
// header and its list of recently found sensors. Shared by the operator program (which
// loads the library), its option dialog and the sensor-search library (which read it).
//
// File layout of Quorvatex2.dat (little-endian, texts zero-terminated in their field):
//   0     312 bytes  LibraryHeader
//   312   1920 bytes RecentSensorList, 30 names of 64 bytes, newest first
//   2232  vendor blocks: 64-byte name, uint32 byte count, that many bytes of 272-byte
//         SensorRecords; an empty name is a lone 64-byte filler; "EndVendor" ends the list
//   then  the enciphered register tables, each where its record's RegisterTableRef says
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr size_t kLibraryHeaderSize = 312;
inline constexpr size_t kRecentSensorCount = 30;
inline constexpr size_t kLibraryNameSize = 64;  // vendor, sensor and recent names
inline constexpr size_t kRecentSensorListOffset = 312;
inline constexpr size_t kRecentSensorListSize = kRecentSensorCount * kLibraryNameSize;  // 1920
inline constexpr size_t kVendorBlocksOffset = kRecentSensorListOffset + kRecentSensorListSize;  // 2232
inline constexpr size_t kSensorRecordSize = 272;
inline constexpr size_t kRegisterTableCount = 9;
inline constexpr const char* kSensorLibraryFileName = "Quorvatex2.dat";
inline constexpr const char* kVendorEndMarker = "EndVendor";

// The first 312 bytes of the library file. In memory every text field is kept
// zero-terminated within its field.
struct LibraryHeader {
  char magic[64];    // 0: refused when empty; part of the table cipher's key
  char notice[50];   // 64: part of the table cipher's key
  char date[32];     // 114: not interpreted
  char version[32];  // 146: not interpreted
  uint8_t align[2];  // 178: no meaning
  uint32_t sizeValue;  // 180: not interpreted
  uint8_t reserved[128];  // 184: not interpreted
};
static_assert(sizeof(LibraryHeader) == kLibraryHeaderSize);
static_assert(offsetof(LibraryHeader, notice) == 64 && offsetof(LibraryHeader, date) == 114 &&
              offsetof(LibraryHeader, version) == 146 && offsetof(LibraryHeader, sizeValue) == 180 &&
              offsetof(LibraryHeader, reserved) == 184);

// The 30 most recently found sensor names; entry 0 is the newest, unused entries are zero.
struct RecentSensorList {
  char names[kRecentSensorCount][kLibraryNameSize];
};
static_assert(sizeof(RecentSensorList) == kRecentSensorListSize);

// Where one register table lies in the library file. `data` is the file's 32-bit slot,
// which means nothing: tables are read into the SensorConfig during conversion, so in
// memory it is always 0.
struct RegisterTableRef {
  uint32_t offset;  // file offset of the enciphered table; 0 = no table
  uint32_t size;    // length in 32-bit words
  uint32_t data;    // unused slot
};
static_assert(sizeof(RegisterTableRef) == 12);

// Order of the nine register tables in a record.
enum RegisterTableIndex : int {
  kParaListTable = 0,
  kSleepParaListTable,
  kAF_InitParaListTable,
  kAF_AutoParaListTable,
  kAF_FarParaListTable,
  kAF_NearParaListTable,
  kExposure_ParaListTable,
  kGain_ParaListTable,
  kQuick_ParaListTable,
};

// One sensor of the library: 272 bytes, the same fields in memory and in the file.
// Field meanings and codes are those of the same-named SensorConfig fields.
struct SensorRecord {
  char SensorName[64];  // 0, zero-terminated
  int32_t width;        // 64
  int32_t height;       // 68
  int32_t type;         // 72
  int32_t pin;          // 76
  int32_t SlaveID;      // 80
  int32_t mode;         // 84
  int32_t FlagReg;      // 88
  int32_t FlagData;     // 92
  int32_t FlagMask;     // 96
  int32_t FlagReg1;     // 100
  int32_t FlagData1;    // 104
  int32_t FlagMask1;    // 108
  int32_t Quick_w;      // 112
  int32_t Quick_h;      // 116
  uint32_t mclk;        // 120, kHz
  RegisterTableRef tables[kRegisterTableCount];  // 124: ParaList ... Quick_ParaList
  int32_t outformat;    // 232
  int32_t avdd;         // 236, mV
  int32_t dovdd;        // 240, mV
  int32_t dvdd;         // 244, mV
  int32_t port;         // 248
  int32_t reserved[2];  // 252: not interpreted
  uint32_t Ext0;        // 260
  uint32_t Ext1;        // 264
  uint32_t Ext2;        // 268
};
static_assert(sizeof(SensorRecord) == kSensorRecordSize);
static_assert(offsetof(SensorRecord, width) == 64 && offsetof(SensorRecord, mclk) == 120 &&
              offsetof(SensorRecord, tables) == 124 && offsetof(SensorRecord, outformat) == 232 &&
              offsetof(SensorRecord, port) == 248 && offsetof(SensorRecord, Ext0) == 260 &&
              offsetof(SensorRecord, Ext2) == 268);

// One vendor group, records in file order.
struct VendorNode {
  char name[64] = {};     // zero-terminated, trimmed
  int32_t reserved = 0;   // always 0
  std::vector<std::unique_ptr<SensorRecord>> records;
};

using VendorList = std::vector<std::unique_ptr<VendorNode>>;

// The library object. It owns every vendor node and record of its tree.
struct SensorLibraryData {
  VendorList vendors;        // file order
  LibraryHeader header{};
  RecentSensorList recent{};
  std::string path;          // the library file's full path
};
