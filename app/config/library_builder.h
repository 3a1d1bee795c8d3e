// Making sensor-library files: a description of vendors and sensors with plain
// register lists becomes a Quorvatex2.dat image whose tables are enciphered with the
// header's magic and notice. Used by the ostrevo-libtool command and by tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/config/sensor_library.h"

struct LibrarySensor {
  SensorRecord record{};  // every field but the table references, which the builder sets
  std::vector<uint32_t> tables[kRegisterTableCount];  // plain lists, record order (RegisterTableIndex)
};

struct LibraryVendor {
  std::string name;  // empty: a 64-byte filler block (its sensors are ignored)
  std::vector<LibrarySensor> sensors;
};

struct LibraryDescription {
  LibraryDescription() { InitLibraryHeader(&header); }
  LibraryHeader header;
  std::vector<std::string> recent;  // newest first, at most 30
  std::vector<LibraryVendor> vendors;
  std::string endMarker = kVendorEndMarker;  // the 64-byte block after the vendors; empty: none
};

struct LibraryImage {
  std::vector<uint8_t> bytes;
  std::vector<size_t> recordOffsets;  // file offset of every record, in file order
  std::vector<size_t> vendorOffsets;  // file offset of every block (fillers included)
};

// A record named `name` with every other field zero.
LibrarySensor MakeLibrarySensor(const std::string& name);

// Lays out the file: header, recent list, vendor blocks, end marker, then the
// enciphered tables in vendor, sensor and table order. False (with a reason) when a
// name does not fit its field or the file would pass 4 GiB.
bool BuildSensorLibraryImage(const LibraryDescription& description, LibraryImage* image, std::string* error);

// Builds the image and writes it to `path` (replacing the file).
bool WriteSensorLibraryFile(const std::string& path, const LibraryDescription& description, std::string* error);

// Reads the plain description format of ostrevo-libtool (its --help describes it). On failure `error` holds "line N: reason".
bool ParseLibraryDescription(const std::string& text, LibraryDescription* description, std::string* error);

// Field names the description uses for the nine lists, in record order.
extern const char* const kRegisterTableNames[kRegisterTableCount];
