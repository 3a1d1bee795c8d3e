// The sensor-library file Quorvatex2.dat and the library tree built from it: loading,
// the recent-sensor list, lookups, freeing, and conversion of a sensor record into the
// working SensorConfig. The in-memory types live in include/sensor_library_records.h.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "include/sensor_library_records.h"

struct SensorConfig;

// Notice text that a fresh library header carries.
extern const char* const kLibraryNoticeText;

// Largest register table the conversion reads, in 32-bit words (the largest list a
// sensor configuration file can hold).
inline constexpr uint32_t kMaxRegisterTableWords = 81920;

// Most blocks (fillers included) the vendor reader examines.
inline constexpr int kMaxVendorBlocks = 101;

// Fills a fresh header: magic "Quorvatex2", the notice text, date "2014-10-31",
// version "2.0.0.1", sizeValue 1000, every other byte zero.
void InitLibraryHeader(LibraryHeader* header);

// Reads a library file. A missing or unreadable file gives an empty library with the
// fresh header and no path check; a header whose magic is empty is refused (nullptr).
std::unique_ptr<SensorLibraryData> LoadSensorLibrary(const std::string& path);

// Shows the message of a library that failed to load (the main window's message box).
class SensorLibraryNotifier {
 public:
  virtual ~SensorLibraryNotifier() = default;
  virtual void ShowInformation(const std::string& text, const std::string& caption) = 0;
};

// The program's one library object; lives until the program ends.
SensorLibraryData& GlobalSensorLibrary();

// Loads Quorvatex2.dat from the program folder into `library` (the global object by
// default). On refusal tells the notifier (when given), clears the header's magic and
// notice and keeps an empty vendor list; the path is kept either way. Returns 1 when
// the library was taken over, 0 when it was refused.
int LoadSystemSensorLibrary(SensorLibraryNotifier* notifier, SensorLibraryData& library = GlobalSensorLibrary());

// Puts `name` (trimmed) at the head of the library's recent list, removing an earlier
// occurrence and dropping the oldest entry of a full list, then rewrites the 30 entries
// at offset 312 of the library file. Only an existing file that holds a whole header
// is rewritten; otherwise just the in-memory list changes.
void RememberRecentSensor(SensorLibraryData* library, const char* name);

// First vendor whose trimmed name equals the trimmed `name` (case matters), or nullptr.
VendorNode* FindVendor(const VendorList* vendors, const char* name);

// First record, vendors and records in order, whose SensorName equals `name` exactly.
// A null library or name, or a null entry met on the way, gives nullptr.
SensorRecord* FindSensorRecord(const SensorLibraryData* library, const char* name);

// Frees every record and vendor node; the entries stay in the array as null pointers
// for the caller to remove. 0 for a null array, else 1.
int FreeSensorLibrary(VendorList* vendors);

// Fills `config` from `record` (0 when either is null, else 1). With `loadTables` set
// it also reads the record's register tables from the library file named by
// `library.path`, deciphers them with the header's magic and notice, and hands them to
// the config's nine lists (a table that is absent, lies outside the file or cannot be
// read gives an empty list). The first form uses the global library.
int SensorConfigFromRecord(const SensorRecord* record, SensorConfig* config, int loadTables);
int SensorConfigFromRecord(const SensorRecord* record, SensorConfig* config, int loadTables,
                           const SensorLibraryData& library);

// Field-by-field little-endian codecs of the file's fixed records. Decoding
// terminates every text field within its field.
void DecodeLibraryHeader(const uint8_t* bytes, LibraryHeader* header);        // 312 bytes
void EncodeLibraryHeader(const LibraryHeader& header, uint8_t* bytes);        // 312 bytes
void DecodeRecentSensorList(const uint8_t* bytes, RecentSensorList* recent);  // 1920 bytes
void EncodeRecentSensorList(const RecentSensorList& recent, uint8_t* bytes);  // 1920 bytes
void DecodeSensorRecord(const uint8_t* bytes, SensorRecord* record);          // 272 bytes
void EncodeSensorRecord(const SensorRecord& record, uint8_t* bytes);          // 272 bytes

// Copies at most fieldSize - 1 bytes of `text` into a zero-filled field.
void SetLibraryText(char* field, size_t fieldSize, const std::string& text);
