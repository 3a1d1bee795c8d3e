/*
 * Runs the sensor search without any widgets. CopyLibrary builds a LibraryView that holds
 * non-owning pointers to the caller's vendor nodes, plus copies of the header, the recent list and
 * the path. FindMatchingSensors, FindGroupOfSensor and FindFavoriteIndex read only that view.
 * SetCameraSlot writes one slot of a camera slot record, and SensorProperties turns a record into
 * name/value text rows. Fixed-size name fields are read through FieldText, so a field with no
 * terminating zero yields all of its bytes and nothing past them.
 */
#include "search_core.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace chipfind {

// strnlen caps the length at size. A full 64-byte name with no zero therefore gives 64 characters
// and stops at the field's end.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The view is cleared first, so a second call replaces the earlier copy instead of appending to
// it. The vendor pointers point into `library`, so the view must not outlive it.
void CopyLibrary(const SensorLibraryData& library, LibraryView* view) {
  view->vendors.clear();
  for (const auto& vendor : library.vendors) view->vendors.push_back(vendor.get());
  view->header = library.header;
  view->recent = library.recent;
  view->path = library.path;
}

bool MatchSearchKey(const std::string& value, const std::string& key, bool fuzzy) {
  // Exact matching compares bytes, so case counts: "OV5640" does not match "ov5640".
  if (!fuzzy) return value == key;
  if (key.empty()) return true;
  // Both sides are upper-cased through QString, so the key "ov56" fuzzily matches the value
  // "OV5640".
  return QString::fromStdString(value).toUpper().contains(QString::fromStdString(key).toUpper());
}

namespace {

// Returns the text a record is compared on in the given mode. Numbers become decimal text, so a
// width of 1920 matches the key "1920" exactly, or the key "92" fuzzily. An empty value matches
// only an empty key.
std::string ValueOf(const VendorNode& vendor, const SensorRecord& r, SearchMode mode, bool mipiVendorOnly) {
  char text[32];
  switch (mode) {
    case SearchMode::kName: return FieldText(r.SensorName, sizeof(r.SensorName));
    case SearchMode::kMipi:
      if (mipiVendorOnly && FieldText(vendor.name, sizeof(vendor.name)) != "MIPI") return {};
      return FieldText(r.SensorName, sizeof(r.SensorName));
    case SearchMode::kWidth: std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(r.width)); return text;
    case SearchMode::kHeight: std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(r.height)); return text;
    case SearchMode::kPort: std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(r.port)); return text;
    // kOther, which ModeOf gives for any unknown combo text, ends with an empty value.
    case SearchMode::kOther: break;
  }
  return {};
}

}  // namespace

std::vector<Hit> FindMatchingSensors(const LibraryView& view, SearchMode mode, const std::string& key, bool fuzzy,
                                     bool mipiVendorOnly) {
  std::vector<Hit> hits;
  for (const VendorNode* vendor : view.vendors) {
    // Null vendors and null records are skipped here. They do not end the walk, as they do in
    // FindGroupOfSensor.
    if (!vendor) continue;
    for (const auto& record : vendor->records) {
      if (!record) continue;
      if (MatchSearchKey(ValueOf(*vendor, *record, mode, mipiVendorOnly), key, fuzzy)) hits.push_back({vendor, record.get()});
    }
  }
  return hits;
}

Hit FindGroupOfSensor(const LibraryView& view, const std::string& name) {
  for (const VendorNode* vendor : view.vendors) {
    // A null vendor ends the whole walk. A null record ends only that vendor's records, and the
    // walk goes on with the next vendor.
    if (!vendor) break;
    for (const auto& record : vendor->records) {
      if (!record) break;
      // The first match wins. If a name appears under two vendors, the earlier vendor is returned.
      if (FieldText(record->SensorName, sizeof(record->SensorName)) == name) return {vendor, record.get()};
    }
  }
  return {nullptr, nullptr};
}

int FindFavoriteIndex(const LibraryView& view, const std::string& name) {
  for (size_t i = 0; i < kRecentSensorCount; ++i)
    if (FieldText(view.recent.names[i], kLibraryNameSize) == name) return static_cast<int>(i);
  return -1;
}

bool SetCameraSlot(CameraSensorSlots* record, int k, const std::string& vendor, const std::string& sensor) {
  // Only slots 0 and 1 exist. A null record or any other k returns false and writes nothing.
  if (!record || k < 0 || k > 1) return false;
  CameraSensorSlot& slot = record->entries[k];
  // Each field is zeroed in full and then receives at most its size minus one bytes, so it always
  // keeps a terminating zero. For a 64-byte field, a 70-byte name keeps its first 63 bytes.
  std::memset(slot.vendorName, 0, sizeof(slot.vendorName));
  std::memset(slot.sensorName, 0, sizeof(slot.sensorName));
  std::memcpy(slot.vendorName, vendor.data(), std::min(vendor.size(), sizeof(slot.vendorName) - 1));
  std::memcpy(slot.sensorName, sensor.data(), std::min(sensor.size(), sizeof(slot.sensorName) - 1));
  return true;
}

std::vector<std::pair<std::string, std::string>> SensorProperties(const SensorRecord& r, const std::string& vendor) {
  std::vector<std::pair<std::string, std::string>> rows;
  // The value is taken as long long, so every integer field converts through to_string without
  // narrowing.
  auto dec = [&rows](const char* name, long long value) { rows.emplace_back(name, std::to_string(value)); };
  auto hex = [&rows](const char* name, int32_t value) {
    char text[16];
    // The cast to unsigned makes a negative value print in two's complement, e.g. -1 as
    // 0xffffffff.
    std::snprintf(text, sizeof(text), "0x%x", static_cast<unsigned>(value));
    rows.emplace_back(name, text);
  };
  if (!vendor.empty()) rows.emplace_back("VendorName", vendor);
  rows.emplace_back("SensorName", FieldText(r.SensorName, sizeof(r.SensorName)));
  dec("width", r.width);
  dec("height", r.height);
  dec("type", r.type);
  dec("port", r.port);
  hex("SlaveID", r.SlaveID);
  dec("mode", r.mode);
  dec("pin", r.pin);
  hex("FlagReg", r.FlagReg);
  hex("FlagData", r.FlagData);
  hex("FlagMask", r.FlagMask);
  hex("FlagReg1", r.FlagReg1);
  hex("FlagData1", r.FlagData1);
  hex("FlagMask1", r.FlagMask1);
  dec("outformat", r.outformat);
  dec("Quick_w", r.Quick_w);
  dec("Quick_h", r.Quick_h);
  dec("mclk", static_cast<int32_t>(r.mclk));
  dec("avdd", r.avdd);
  dec("dvdd", r.dvdd);
  dec("dovdd", r.dovdd);
  // One label per register table, in the order of r.tables. Only each table's size is shown.
  static const char* const kLists[kRegisterTableCount] = {
      "ParaListSize",       "SleepParaListSize",     "AF_InitParaListSize", "AF_AutoParaListSize", "AF_FarParaListSize",
      "AF_NearParaListSize", "Exposure_ParaListSize", "Gain_ParaListSize",   "Quick_ParaListSize"};
  for (size_t i = 0; i < kRegisterTableCount; ++i) dec(kLists[i], static_cast<int32_t>(r.tables[i].size));
  dec("Ext0", r.Ext0);
  dec("Ext1", r.Ext1);
  dec("Ext2", r.Ext2);
  return rows;
}

}  // namespace chipfind
