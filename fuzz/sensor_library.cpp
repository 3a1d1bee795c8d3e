// Sensor-library files: any file is read, every record converted with its tables and
// looked up, the recent list updated; texts stay terminated and tables bounded.
#include <cstring>
#include <string>

#include "app/config/sensor_config.h"
#include "app/config/sensor_library.h"
#include "fuzz/fuzz_input.h"

// Any input bytes become the library file; when loading gives null, the run ends there without
// checks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchFolder() + "/" + kSensorLibraryFileName;
  FUZZ_CHECK(fuzz::WriteFile(path, data, size));
  std::unique_ptr<SensorLibraryData> library = LoadSensorLibrary(path);
  if (!library) return 0;
  FUZZ_CHECK(library->header.magic[0] != '\0');
  FUZZ_CHECK(library->vendors.size() <= static_cast<size_t>(kMaxVendorBlocks));
  for (const auto& vendor : library->vendors) {
    FUZZ_CHECK(vendor != nullptr);
    FUZZ_CHECK(strnlen(vendor->name, sizeof vendor->name) < sizeof vendor->name);
    // Only a non-null result is required, so a duplicate vendor or sensor name may resolve to an
    // earlier entry and still pass.
    FUZZ_CHECK(FindVendor(&library->vendors, vendor->name) != nullptr);
    for (const auto& record : vendor->records) {
      FUZZ_CHECK(strnlen(record->SensorName, sizeof record->SensorName) < sizeof record->SensorName);
      FUZZ_CHECK(FindSensorRecord(library.get(), record->SensorName) != nullptr);
      SensorConfig config;
      // Every record must convert (result 1); each of the kSensorListCount register lists then
      // stays within kMaxRegisterTableWords and has an even word count.
      FUZZ_CHECK(SensorConfigFromRecord(record.get(), &config, 1, *library) == 1);
      for (int id = 0; id < kSensorListCount; ++id) {
        const auto words = SensorConfigListWords(config, static_cast<SensorListId>(id));
        FUZZ_CHECK(words.size() <= kMaxRegisterTableWords && words.size() % 2 == 0);
      }
    }
  }
  // The guard skips the recent-list update when the first vendor is absent or has no records.
  if (!library->vendors.empty() && !library->vendors[0]->records.empty())
    RememberRecentSensor(library.get(), library->vendors[0]->records[0]->SensorName);
  // The recent-list update must leave each stored name terminated inside its array.
  for (const auto& name : library->recent.names) FUZZ_CHECK(strnlen(name, sizeof name) < sizeof name);
  FUZZ_CHECK(FreeSensorLibrary(&library->vendors) == 1);
  return 0;
}
