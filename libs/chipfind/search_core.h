// The sensor-search library's logic without widgets: its own view of the caller's
// sensor library, the searches, the camera-slot assignment and the property rows the
// dialog shows. Language-neutral: the dialog turns its texts into these enums.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ChipFind.h"
#include "sensor_library_records.h"

namespace chipfind {

// The library's copy of the caller's library: the caller's vendor nodes (not owned, read
// only), and copies of the header, the recent list (entries removed in the dialog are
// removed here only) and the path.
struct LibraryView {
  std::vector<const VendorNode*> vendors;
  LibraryHeader header{};
  RecentSensorList recent{};
  std::string path;
};

// Fills `view` afresh from the caller's library.
void CopyLibrary(const SensorLibraryData& library, LibraryView* view);

enum class SearchMode { kName, kMipi, kWidth, kHeight, kPort, kOther };

struct Hit {
  const VendorNode* vendor;
  const SensorRecord* record;
};

// Exact: value and key byte for byte equal. Fuzzy: the key, upper-cased, occurs in the
// value, upper-cased (UTF-8 aware); an empty key matches every value.
bool MatchSearchKey(const std::string& value, const std::string& key, bool fuzzy);

// Every record whose value for `mode` matches, vendors and records in order. With
// `mipiVendorOnly` (the Chinese library) the MIPI mode looks only at the records of the
// vendor named exactly "MIPI"; the others give an empty value.
std::vector<Hit> FindMatchingSensors(const LibraryView& view, SearchMode mode, const std::string& key, bool fuzzy,
                                     bool mipiVendorOnly);

// The vendor holding a record named exactly `name` (the walk stops at the first null
// vendor or record), and that record; {nullptr, nullptr} when none does.
Hit FindGroupOfSensor(const LibraryView& view, const std::string& name);

// Index 0..29 of the first recent entry equal to `name`, or -1.
int FindFavoriteIndex(const LibraryView& view, const std::string& name);

// Puts vendor and sensor names into slot k (0 or 1; others are refused, false): each cut
// to 63 bytes, the rest of its 64 zero. No other byte of the record changes.
bool SetCameraSlot(CameraSensorSlots* record, int k, const std::string& vendor, const std::string& sensor);

// The text of a 64-byte name field (never past it).
std::string FieldText(const char* field, size_t size = kCameraSlotNameSize);

// The property rows of a record, top to bottom (with a "VendorName" row first when
// `vendor` is not empty).
std::vector<std::pair<std::string, std::string>> SensorProperties(const SensorRecord& record, const std::string& vendor);

}  // namespace chipfind
