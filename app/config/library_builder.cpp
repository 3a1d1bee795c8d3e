// Sensor-library file builder and the parser of its plain description.
#include "app/config/library_builder.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string_view>

#include "include/encode2.h"
#include "platform/byte_order.h"
#include "platform/file_replace.h"
#include "platform/number.h"
#include "platform/text.h"

// The position in this list is the table index t the parser matches a key against, so the order
// decides which record table a list fills.
const char* const kRegisterTableNames[kRegisterTableCount] = {
    "ParaList",        "SleepParaList",     "AF_InitParaList",
    "AF_AutoParaList", "AF_FarParaList",    "AF_NearParaList",
    "Exposure_ParaList", "Gain_ParaList",   "Quick_ParaList",
};

namespace {

using platform::PutLe32;
using platform::TrimBlanks;

// A name must leave room for a closing zero. The image starts all zero, so a 63-character name
// still ends with one, and an empty name writes nothing and leaves a zero block.
bool PutName(std::vector<uint8_t>* bytes, size_t offset, const std::string& name, std::string* error) {
  if (name.size() >= kLibraryNameSize) {
    if (error) *error = "name longer than 63 characters: " + name;
    return false;
  }
  std::memcpy(bytes->data() + offset, name.data(), name.size());
  return true;
}

// Decimal, or hexadecimal with 0x; the whole token must be a number that fits 32 bits.
bool ParseNumber(std::string_view token, int64_t* value) {
  // One range serves both field kinds. "-1" and "0xffffffff" are both accepted, while
  // "0x100000000" is refused.
  return platform::ParseInteger(token, -int64_t{0x80000000}, int64_t{0xffffffff}, value);
}

// Exactly one of the two member pointers is set in each entry, and the parser stores through
// whichever is non-null.
struct ScalarField {
  const char* name;
  int32_t SensorRecord::*signedField;
  uint32_t SensorRecord::*unsignedField;
};

const ScalarField kScalarFields[] = {
    {"width", &SensorRecord::width, nullptr},         {"height", &SensorRecord::height, nullptr},
    {"type", &SensorRecord::type, nullptr},           {"pin", &SensorRecord::pin, nullptr},
    {"SlaveID", &SensorRecord::SlaveID, nullptr},     {"mode", &SensorRecord::mode, nullptr},
    {"FlagReg", &SensorRecord::FlagReg, nullptr},     {"FlagData", &SensorRecord::FlagData, nullptr},
    {"FlagMask", &SensorRecord::FlagMask, nullptr},   {"FlagReg1", &SensorRecord::FlagReg1, nullptr},
    {"FlagData1", &SensorRecord::FlagData1, nullptr}, {"FlagMask1", &SensorRecord::FlagMask1, nullptr},
    {"Quick_w", &SensorRecord::Quick_w, nullptr},     {"Quick_h", &SensorRecord::Quick_h, nullptr},
    {"mclk", nullptr, &SensorRecord::mclk},           {"outformat", &SensorRecord::outformat, nullptr},
    {"avdd", &SensorRecord::avdd, nullptr},           {"dovdd", &SensorRecord::dovdd, nullptr},
    {"dvdd", &SensorRecord::dvdd, nullptr},           {"port", &SensorRecord::port, nullptr},
    {"Ext0", nullptr, &SensorRecord::Ext0},           {"Ext1", nullptr, &SensorRecord::Ext1},
    {"Ext2", nullptr, &SensorRecord::Ext2},
};

// The size counts the closing zero, so a field of N bytes takes at most N-1 characters.
bool SetHeaderText(char* field, size_t size, std::string_view value, std::string* reason) {
  if (value.size() >= size) {
    *reason = "text longer than " + std::to_string(size - 1) + " characters";
    return false;
  }
  SetLibraryText(field, size, std::string(value));
  return true;
}

}  // namespace

LibrarySensor MakeLibrarySensor(const std::string& name) {
  LibrarySensor sensor;
  SetLibraryText(sensor.record.SensorName, sizeof(sensor.record.SensorName), name);
  return sensor;
}

// Two passes: the first sums the sizes so the tables can start right after the records, and the
// second writes the image.
bool BuildSensorLibraryImage(const LibraryDescription& description, LibraryImage* image, std::string* error) {
  if (!image) return false;
  *image = LibraryImage{};
  if (description.recent.size() > kRecentSensorCount) {
    if (error) *error = "more than 30 recent sensors";
    return false;
  }

  // Size of everything before the tables.
  uint64_t blocksEnd = kVendorBlocksOffset;
  // Each vendor block is a name field, and a named vendor adds a 4-byte length and its records.
  // For example, one named vendor with two sensors plus the end marker gives kVendorBlocksOffset +
  // kLibraryNameSize + 4 + 2*kSensorRecordSize + kLibraryNameSize.
  for (const LibraryVendor& vendor : description.vendors) {
    blocksEnd += kLibraryNameSize;
    if (!vendor.name.empty()) blocksEnd += 4 + uint64_t{kSensorRecordSize} * vendor.sensors.size();
  }
  if (!description.endMarker.empty()) blocksEnd += kLibraryNameSize;
  uint64_t total = blocksEnd;
  // Tables take 4 bytes a word. Filler vendors are skipped here as in the writing loop, so the
  // offsets agree with the size.
  for (const LibraryVendor& vendor : description.vendors) {
    if (vendor.name.empty()) continue;
    for (const LibrarySensor& sensor : vendor.sensors) {
      for (const auto& table : sensor.tables) total += uint64_t{4} * table.size();
    }
  }
  // The total is checked in 64 bits before allocation, so no uint32 offset stored in a record can
  // wrap.
  if (total > std::numeric_limits<uint32_t>::max()) {
    if (error) *error = "library larger than 4 GiB";
    return false;
  }

  std::vector<uint8_t>& bytes = image->bytes;
  // Zero fill gives names their closing zero and leaves filler blocks and empty fields zero.
  bytes.assign(static_cast<size_t>(total), 0);
  EncodeLibraryHeader(description.header, bytes.data());
  for (size_t i = 0; i < description.recent.size(); ++i) {
    if (!PutName(&bytes, kRecentSensorListOffset + i * kLibraryNameSize, description.recent[i], error)) return false;
  }

  // strnlen keeps the key within its field even when the text fills it without a zero.
  const std::string magic(description.header.magic, strnlen(description.header.magic, sizeof(description.header.magic)));
  const std::string notice(description.header.notice,
                           strnlen(description.header.notice, sizeof(description.header.notice)));
  size_t pos = kVendorBlocksOffset;
  size_t tablePos = static_cast<size_t>(blocksEnd);
  for (const LibraryVendor& vendor : description.vendors) {
    // Each block's offset is recorded before its name is checked, filler blocks included.
    image->vendorOffsets.push_back(pos);
    if (!PutName(&bytes, pos, vendor.name, error)) return false;
    pos += kLibraryNameSize;
    if (vendor.name.empty()) continue;
    // The length field counts bytes of records, not sensors.
    PutLe32(bytes.data() + pos, static_cast<uint32_t>(kSensorRecordSize * vendor.sensors.size()));
    pos += 4;
    for (const LibrarySensor& sensor : vendor.sensors) {
      // The record is copied so the description is not changed; its table references are rebuilt
      // below.
      SensorRecord record = sensor.record;
      std::vector<uint32_t> words[kRegisterTableCount];
      Encode2Record cipherRecord{};
      for (size_t t = 0; t < kRegisterTableCount; ++t) {
        // An empty table keeps a zero reference and takes no bytes.
        record.tables[t] = RegisterTableRef{};
        if (sensor.tables[t].empty()) continue;
        words[t] = sensor.tables[t];
        // Offsets are handed out in vendor, sensor and table order, so the tables lie back to back
        // from blocksEnd and end at total.
        record.tables[t].offset = static_cast<uint32_t>(tablePos);
        record.tables[t].size = static_cast<uint32_t>(words[t].size());
        cipherRecord.tables[t] = {record.tables[t].offset, record.tables[t].size, words[t].data()};
        tablePos += 4 * words[t].size();
      }
      // Encryption2 gets each table's offset, size and a pointer to the copied words, with magic
      // and notice as the key.
      Encryption2(&cipherRecord, magic.c_str(), notice.c_str());
      for (size_t t = 0; t < kRegisterTableCount; ++t) {
        // The words are stored little-endian as they stand after Encryption2. Empty tables have
        // size 0 and write nothing.
        for (size_t i = 0; i < words[t].size(); ++i) PutLe32(bytes.data() + record.tables[t].offset + 4 * i, words[t][i]);
      }
      image->recordOffsets.push_back(pos);
      // The record is written after its tables because their offsets are known only now.
      EncodeSensorRecord(record, bytes.data() + pos);
      pos += kSensorRecordSize;
    }
  }
  // When the marker exists, pos here is blocksEnd minus kLibraryNameSize.
  if (!description.endMarker.empty() && !PutName(&bytes, pos, description.endMarker, error)) return false;
  return true;
}

bool WriteSensorLibraryFile(const std::string& path, const LibraryDescription& description, std::string* error) {
  LibraryImage image;
  if (!BuildSensorLibraryImage(description, &image, error)) return false;
  // A view over the image bytes, handed to the file replacement.
  const std::string_view bytes(reinterpret_cast<const char*>(image.bytes.data()), image.bytes.size());
  if (platform::ReplaceFileContents(path, bytes)) return true;
  if (error) *error = "cannot write " + path;
  return false;
}

bool ParseLibraryDescription(const std::string& text, LibraryDescription* description, std::string* error) {
  if (!description) return false;
  *description = LibraryDescription{};
  LibraryDescription& d = *description;
  std::istringstream in(text);
  std::string rawLine;
  int lineNo = 0;
  // lineNo counts from 1 and names the line being parsed.
  auto fail = [&](const std::string& reason) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + reason;
    return false;
  };
  while (std::getline(in, rawLine)) {
    ++lineNo;
    // The file's names and texts end at their first zero byte: a NUL would cut a name
    // short and shift what the reader sees after it.
    if (rawLine.find('\0') != std::string::npos) return fail("a NUL byte in the line");
    std::string_view line(rawLine);
    // A '#' anywhere ends the line, so no name or text can contain one.
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = TrimBlanks(line);
    if (line.empty()) continue;
    // The key runs to the first blank or tab. A key with nothing after it gets an empty value.
    size_t split = line.find_first_of(" \t");
    const std::string_view key = line.substr(0, split);
    const std::string_view value = split == std::string_view::npos ? std::string_view{} : TrimBlanks(line.substr(split));
    std::string reason;

    if (key == "magic" || key == "notice" || key == "date" || key == "version") {
      LibraryHeader& h = d.header;
      bool ok = key == "magic"    ? SetHeaderText(h.magic, sizeof(h.magic), value, &reason)
                : key == "notice" ? SetHeaderText(h.notice, sizeof(h.notice), value, &reason)
                : key == "date"   ? SetHeaderText(h.date, sizeof(h.date), value, &reason)
                                  : SetHeaderText(h.version, sizeof(h.version), value, &reason);
      if (!ok) return fail(reason);
      // The empty magic is refused even though SetHeaderText accepted it.
      if (key == "magic" && value.empty()) return fail("an empty magic (a library without one is refused)");
      continue;
    }
    if (key == "sizeValue") {
      int64_t v;
      if (!ParseNumber(value, &v)) return fail("not a number: " + std::string(value));
      // The number is stored as its 32 bits: "-1" becomes 0xffffffff.
      d.header.sizeValue = static_cast<uint32_t>(v);
      continue;
    }
    if (key == "recent") {
      if (value.empty() || value.size() >= kLibraryNameSize) return fail("recent name empty or longer than 63 characters");
      // Checked before the append, so a 31st recent line fails on its own line number.
      if (d.recent.size() == kRecentSensorCount) return fail("more than 30 recent sensors");
      d.recent.emplace_back(value);
      continue;
    }
    if (key == "vendor") {
      if (value.empty() || value.size() >= kLibraryNameSize) return fail("vendor name empty or longer than 63 characters");
      // A vendor named like the end marker would end the vendor list early.
      if (value == kVendorEndMarker) return fail("a vendor cannot be named EndVendor");
      if (d.vendors.size() == static_cast<size_t>(kMaxVendorBlocks)) return fail("more than " + std::to_string(kMaxVendorBlocks) + " vendors");
      d.vendors.push_back(LibraryVendor{std::string(value), {}});
      continue;
    }
    if (key == "sensor") {
      // A sensor always belongs to the last vendor line.
      if (d.vendors.empty()) return fail("sensor before any vendor");
      if (value.empty() || value.size() >= kLibraryNameSize) return fail("sensor name empty or longer than 63 characters");
      d.vendors.back().sensors.push_back(MakeLibrarySensor(std::string(value)));
      continue;
    }

    // Every other key needs a current sensor. An unknown keyword before the first sensor gets this
    // message too.
    if (d.vendors.empty() || d.vendors.back().sensors.empty()) return fail("unknown keyword or field before any sensor: " + std::string(key));
    LibrarySensor& sensor = d.vendors.back().sensors.back();
    bool handled = false;
    for (const ScalarField& field : kScalarFields) {
      if (key != field.name) continue;
      int64_t v;
      if (!ParseNumber(value, &v)) return fail("not a number: " + std::string(value));
      // A negative value in an unsigned field wraps: -1 in mclk becomes 0xffffffff.
      if (field.signedField) sensor.record.*field.signedField = static_cast<int32_t>(v);
      else sensor.record.*field.unsignedField = static_cast<uint32_t>(v);
      handled = true;
      break;
    }
    if (handled) continue;
    // A match sets handled, which ends this loop.
    for (size_t t = 0; t < kRegisterTableCount && !handled; ++t) {
      if (key != kRegisterTableNames[t]) continue;
      std::string numbers(value);
      // Commas and slashes become blanks: "0x0103,0x01 / 0x0100,0x01" gives four tokens.
      for (char& c : numbers) {
        if (c == ',' || c == '/') c = ' ';
      }
      std::istringstream tokens(numbers);
      std::string token;
      size_t count = 0;
      while (tokens >> token) {
        int64_t v;
        // Lists refuse negatives, although scalar fields accept them.
        if (!ParseNumber(token, &v) || v < 0) return fail("not a register or value: " + token);
        // The limit counts words across every line of the list, checked before each append.
        if (sensor.tables[t].size() == kMaxRegisterTableWords)
          return fail(std::string(key) + " longer than " + std::to_string(kMaxRegisterTableWords) + " words");
        sensor.tables[t].push_back(static_cast<uint32_t>(v));
        ++count;
      }
      // Each line must hold whole pairs: "0x0103,0x01,0x0100" gives a count of 3 and fails.
      if (count == 0 || count % 2 != 0) return fail("a list line holds whole register,value pairs");
      handled = true;
    }
    if (!handled) return fail("unknown keyword: " + std::string(key));
  }
  return true;
}
