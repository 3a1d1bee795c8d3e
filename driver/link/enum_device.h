// Board enumeration: the process-wide table of boards found by EnumDevice, and the
// library mode.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One enumerated board, copied whole by the device object.
struct EnumDeviceRecord {
  char szDevPath[260];
  char szDevName[260];
  uint8_t reserved[1040];
  int8_t iInterface;  // USB interface number of the board function (0..64)
};
static_assert(sizeof(EnumDeviceRecord) == 1561, "EnumDeviceRecord is 1561 bytes");

constexpr int kMaxEnumDevices = 32;

// Board tokens, in the order they are tested.
extern const char* const kBoardTokens[4];
// Index of the first token `name` holds, or -1.
int FindBoardToken(const char* name);

// Enumerates the boards into the table and `names` (32 entries; each name a fresh
// 260-byte malloc block the caller frees with free()). Returns the count.
int EnumDeviceInternal(char** names);
// Same enumeration over given interface paths (tests), with the description query
// used for paths that do not name their board.
using DescriptionFn = int (*)(const char* path, char out[260]);
int EnumeratePaths(const std::vector<std::string>& paths, char** names, DescriptionFn describe);

int CopyEnumRecord(const char* name, EnumDeviceRecord* out);
// Copies the device path of `name` into `out` (260 bytes). True when found.
bool GetPathFromDevName(const char* name, char out[260]);

// Name from the board itself: opens the interface briefly and asks the driver.
int GetDeviceDescription(const char* path, char out[260]);

// LibraryMode: nonzero makes the device object's Open skip the board initialisation.
int GetLibraryMode();
void SetLibraryMode(int mode);
