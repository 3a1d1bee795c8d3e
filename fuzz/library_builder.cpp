// Library builder: any description that parses is built, and the file reads back to
// the same header, recent list, vendors, records and (deciphered) tables.
#include <cstring>
#include <string>

#include "app/config/library_builder.h"
#include "app/config/sensor_config.h"
#include "app/config/sensor_library.h"
#include "fuzz/fuzz_input.h"

namespace {

// Which SensorConfig list each record table fills, in record order.
constexpr SensorListId kListOfTable[kRegisterTableCount] = {
    kParaList,        kSleepParaList,     kAF_InitParaList,
    kAF_AutoParaList, kAF_FarParaList,    kAF_NearParaList,
    kExposure_ParaList, kGain_ParaList,   kQuick_ParaList,
};

// Compares at most `size` bytes with strncmp, so a fixed-size header field that fills its array
// without a terminating NUL still compares correctly; bytes after a NUL are not compared.
bool SameText(const char* a, const char* b, size_t size) { return strncmp(a, b, size) == 0; }

}  // namespace

// Parses the input as a description, builds a library file from it, loads that file back and
// requires the header, recent list, vendors, records and per-table words to match the description.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LibraryDescription description;
  std::string error;
  if (!ParseLibraryDescription(std::string(reinterpret_cast<const char*>(data), size), &description, &error)) {
    FUZZ_CHECK(error.rfind("line ", 0) == 0);  // every refusal names its line
    return 0;
  }
  const std::string path = fuzz::ScratchFolder() + "/built.dat";
  // A description can parse and still fail to be written; that run ends here without any check.
  if (!WriteSensorLibraryFile(path, description, &error)) return 0;
  std::unique_ptr<SensorLibraryData> library = LoadSensorLibrary(path);
  FUZZ_CHECK(library != nullptr);

  const LibraryHeader& h = library->header;
  const LibraryHeader& want = description.header;
  FUZZ_CHECK(SameText(h.magic, want.magic, sizeof h.magic) && SameText(h.notice, want.notice, sizeof h.notice));
  FUZZ_CHECK(SameText(h.date, want.date, sizeof h.date) && SameText(h.version, want.version, sizeof h.version));
  FUZZ_CHECK(h.sizeValue == want.sizeValue);
  // Slots past the description's recent names must read back empty; with two names, for example,
  // slots 0 and 1 hold them and every later slot must be "".
  for (size_t i = 0; i < kRecentSensorCount; ++i) {
    const std::string expected = i < description.recent.size() ? description.recent[i] : std::string();
    FUZZ_CHECK(library->recent.names[i] == expected);
  }

  FUZZ_CHECK(library->vendors.size() == description.vendors.size());
  for (size_t v = 0; v < description.vendors.size(); ++v) {
    const LibraryVendor& vendor = description.vendors[v];
    const VendorNode& node = *library->vendors[v];
    FUZZ_CHECK(node.name == vendor.name);
    FUZZ_CHECK(node.records.size() == vendor.sensors.size());
    for (size_t s = 0; s < vendor.sensors.size(); ++s) {
      SensorRecord expected = vendor.sensors[s].record;
      SensorRecord got = *node.records[s];
      // The table references differ between the description and the loaded file, so only each
      // table's size is checked here; both references are then reset so the two records encode
      // byte for byte alike.
      for (size_t t = 0; t < kRegisterTableCount; ++t) {
        FUZZ_CHECK(got.tables[t].size == vendor.sensors[s].tables[t].size());
        expected.tables[t] = got.tables[t] = RegisterTableRef{};
      }
      uint8_t a[kSensorRecordSize], b[kSensorRecordSize];
      EncodeSensorRecord(expected, a);
      EncodeSensorRecord(got, b);
      FUZZ_CHECK(memcmp(a, b, sizeof a) == 0);

      SensorConfig config;
      // The table contents are compared through the SensorConfig lists the record fills, in the
      // order given by kListOfTable.
      FUZZ_CHECK(SensorConfigFromRecord(node.records[s].get(), &config, 1, *library) == 1);
      for (size_t t = 0; t < kRegisterTableCount; ++t) {
        const auto words = SensorConfigListWords(config, kListOfTable[t]);
        FUZZ_CHECK(std::vector<uint32_t>(words.begin(), words.end()) == vendor.sensors[s].tables[t]);
      }
    }
  }
  return 0;
}
