// Sensor-library file: loading, the recent-sensor list, the tree lookups and the
// conversion of a record into a SensorConfig.
#include "app/config/sensor_library.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/config/sensor_config.h"
#include "include/encode2.h"
#include "platform/byte_order.h"
#include "platform/text.h"
#include "platform/paths.h"

// Text that InitLibraryHeader places in every fresh header's notice field; SensorConfigFromRecord
// later passes the header's notice to Decryption2.
const char* const kLibraryNoticeText = "Ostrevo sensor library - keep unchanged";
// sizeof counts the terminating NUL, so this checks that the text and its terminator fit the
// notice field, which SetLibraryText then fills without cutting.
static_assert(sizeof("Ostrevo sensor library - keep unchanged") <= sizeof(LibraryHeader::notice));

namespace {

#ifdef OSTREVO_CHS
constexpr const char* kLoadFailedText = "库文件数据载入失败,请检查库文件是否存在,或者有无内容!";
constexpr const char* kLoadFailedCaption = "温馨提示!";
#else
// Message shown through the notifier when LoadSystemSensorLibrary gets no library back.
constexpr const char* kLoadFailedText =
    "Data failed to load library files,check database file exists,or has no content!";
constexpr const char* kLoadFailedCaption = "Tips";
#endif

using platform::GetLe32;
using platform::PutLe32;
using platform::TrimBlanks;

// Reinterprets the unsigned little-endian word as a signed two's-complement value, so 0xFFFFFFFF
// reads as -1.
int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetLe32(p)); }
void PutI32(uint8_t* p, int32_t v) { PutLe32(p, static_cast<uint32_t>(v)); }

// Copies the whole fixed field, then forces its last byte to NUL, so a field with no terminator
// loses its final character; `size` must be at least 1.
void GetText(const uint8_t* p, char* field, size_t size) {
  std::memcpy(field, p, size);
  field[size - 1] = '\0';
}

// Stops at the first NUL or at `size`, so an unterminated field never reads past its end.
std::string_view FieldText(const char* field, size_t size) { return {field, strnlen(field, size)}; }

// A FILE* closed when it goes out of scope.
struct File {
  std::FILE* f = nullptr;
  File(const std::string& path, const char* mode) : f(std::fopen(path.c_str(), mode)) {}
  ~File() {
    if (f) std::fclose(f);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  explicit operator bool() const { return f != nullptr; }
  // Length of the file, or -1.
  off_t Length() const {
    // Leaves the position at the end; every ReadAt seeks again, so callers never rely on the
    // current position.
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    return ftello(f);
  }
  // Reads exactly n bytes at `offset`; false on a short read.
  bool ReadAt(off_t offset, void* dest, size_t n) const {
    // fseeko and off_t keep offsets beyond 2 GiB usable.
    if (fseeko(f, offset, SEEK_SET) != 0) return false;
    return std::fread(dest, 1, n, f) == n;
  }
};

// Walks the vendor blocks from kVendorBlocksOffset, each one a name field, then a little-endian
// byte count, then that many bytes of packed records. It stops at the end marker, after
// kMaxVendorBlocks names, or at the first block that runs short.
void ReadVendorBlocks(const File& file, SensorLibraryData* library) {
  const off_t length = file.Length();
  if (length < 0) return;
  off_t pos = static_cast<off_t>(kVendorBlocksOffset);
  std::vector<uint8_t> recordBytes;
  for (int blockIndex = 0;;) {
    char nameBytes[kLibraryNameSize];
    // A name that would run past the end of the file ends the walk instead of being read in part.
    if (pos + off_t(kLibraryNameSize) > length || !file.ReadAt(pos, nameBytes, sizeof(nameBytes))) break;
    pos += off_t(kLibraryNameSize);
    // Only kLibraryNameSize - 1 bytes count as the name, so the field's last byte is ignored even
    // when it is not NUL.
    std::string_view name = TrimBlanks({nameBytes, strnlen(nameBytes, kLibraryNameSize - 1)});
    // Fillers count toward kMaxVendorBlocks too, since the index rises before the empty-name test.
    if (name == kVendorEndMarker || blockIndex >= kMaxVendorBlocks) break;
    ++blockIndex;
    if (name.empty()) continue;  // a filler: no byte count, no records

    uint8_t countBytes[4];
    if (pos + 4 > length || !file.ReadAt(pos, countBytes, sizeof(countBytes))) break;
    pos += 4;
    // The byte count comes from the file: only what the file really holds is read.
    const uint64_t count = GetLe32(countBytes);
    const uint64_t left = static_cast<uint64_t>(length - pos);
    const uint64_t usable = std::min(count, left);
    // Only whole records are kept: with a count of 600 and 272-byte records, two records are
    // decoded and 56 bytes are left over.
    const size_t recordCount = static_cast<size_t>(usable / kSensorRecordSize);

    auto node = std::make_unique<VendorNode>();
    std::memcpy(node->name, name.data(), name.size());
    recordBytes.resize(recordCount * kSensorRecordSize);
    // A failed read drops this vendor along with every later one; vendors already stored remain.
    if (recordCount > 0 && !file.ReadAt(pos, recordBytes.data(), recordBytes.size())) break;
    node->records.reserve(recordCount);
    for (size_t i = 0; i < recordCount; ++i) {
      auto record = std::make_unique<SensorRecord>();
      DecodeSensorRecord(recordBytes.data() + i * kSensorRecordSize, record.get());
      node->records.push_back(std::move(record));
    }
    library->vendors.push_back(std::move(node));
    // A truncated block still keeps the whole records it held, but nothing after it can be found.
    if (count > left) break;  // the block runs past the end of the file
    pos += static_cast<off_t>(count);  // a count that is not a multiple of 272 skips its tail
  }
}

// Which SensorConfig list each record table fills, in record order.
constexpr SensorListId kTableToList[kRegisterTableCount] = {
    kParaList,        kSleepParaList,     kAF_InitParaList,
    kAF_AutoParaList, kAF_FarParaList,    kAF_NearParaList,
    kExposure_ParaList, kGain_ParaList,   kQuick_ParaList,
};

// Reads one table's words, or leaves `words` empty when the reference does not fit
// the file. Odd sizes are taken down to whole pairs, long tables capped.
void ReadRegisterTable(const File& file, off_t length, const RegisterTableRef& ref, std::vector<uint32_t>* words) {
  words->clear();
  // An offset or size of 0 marks a table the record does not use.
  if (ref.offset == 0 || ref.size == 0) return;
  // Clearing bit 0 rounds the word count down to whole pairs: 7 words become 6.
  uint64_t size = ref.size & ~uint64_t{1};
  if (size == 0) return;
  // The bounds test uses 64-bit arithmetic so a large offset or size cannot wrap. It uses the size
  // before capping, so a table that claims more than the file holds is dropped whole rather than
  // cut.
  if (uint64_t{ref.offset} + size * 4 > static_cast<uint64_t>(length)) return;
  // The cap applies only after the table has been shown to lie inside the file.
  size = std::min<uint64_t>(size, kMaxRegisterTableWords);
  std::vector<uint8_t> bytes(size * 4);
  if (!file.ReadAt(static_cast<off_t>(ref.offset), bytes.data(), bytes.size())) return;
  words->resize(size);
  for (size_t i = 0; i < size; ++i) (*words)[i] = GetLe32(bytes.data() + i * 4);
}

}  // namespace

// Zero-fills the field and copies at most fieldSize - 1 bytes, so the result is always terminated
// and longer text is cut; fieldSize must be at least 1.
void SetLibraryText(char* field, size_t fieldSize, const std::string& text) {
  std::memset(field, 0, fieldSize);
  std::memcpy(field, text.data(), std::min(text.size(), fieldSize - 1));
}

// Builds the header a new library starts with; every field not set here stays zero.
void InitLibraryHeader(LibraryHeader* header) {
  if (!header) return;
  std::memset(header, 0, sizeof(*header));
  SetLibraryText(header->magic, sizeof(header->magic), "Quorvatex2");
  SetLibraryText(header->notice, sizeof(header->notice), kLibraryNoticeText);
  SetLibraryText(header->date, sizeof(header->date), "2014-10-31");
  SetLibraryText(header->version, sizeof(header->version), "2.0.0.1");
  header->sizeValue = 1000;
}

// Fixed byte layout: magic at 0, notice at 64, date at 114, version at 146, alignment bytes at
// 178, the size word at 180 and the reserved bytes from 184. EncodeLibraryHeader writes the same
// offsets back.
void DecodeLibraryHeader(const uint8_t* p, LibraryHeader* h) {
  GetText(p + 0, h->magic, sizeof(h->magic));
  GetText(p + 64, h->notice, sizeof(h->notice));
  GetText(p + 114, h->date, sizeof(h->date));
  GetText(p + 146, h->version, sizeof(h->version));
  std::memcpy(h->align, p + 178, sizeof(h->align));
  h->sizeValue = GetLe32(p + 180);
  std::memcpy(h->reserved, p + 184, sizeof(h->reserved));
}

void EncodeLibraryHeader(const LibraryHeader& h, uint8_t* p) {
  std::memcpy(p + 0, h.magic, sizeof(h.magic));
  std::memcpy(p + 64, h.notice, sizeof(h.notice));
  std::memcpy(p + 114, h.date, sizeof(h.date));
  std::memcpy(p + 146, h.version, sizeof(h.version));
  std::memcpy(p + 178, h.align, sizeof(h.align));
  PutLe32(p + 180, h.sizeValue);
  std::memcpy(p + 184, h.reserved, sizeof(h.reserved));
}

// The names lie back to back, kLibraryNameSize bytes each; every one is forced to end in NUL.
void DecodeRecentSensorList(const uint8_t* p, RecentSensorList* recent) {
  for (size_t i = 0; i < kRecentSensorCount; ++i) GetText(p + i * kLibraryNameSize, recent->names[i], kLibraryNameSize);
}

void EncodeRecentSensorList(const RecentSensorList& recent, uint8_t* p) {
  for (size_t i = 0; i < kRecentSensorCount; ++i) std::memcpy(p + i * kLibraryNameSize, recent.names[i], kLibraryNameSize);
}

// Little-endian record layout: the name from 0, fourteen 32-bit fields from 64 to 120, nine
// 12-byte table references from 124 (124 + 9 × 12 = 232), then the fields from 232 up to 268.
void DecodeSensorRecord(const uint8_t* p, SensorRecord* r) {
  GetText(p, r->SensorName, sizeof(r->SensorName));
  r->width = GetI32(p + 64);
  r->height = GetI32(p + 68);
  r->type = GetI32(p + 72);
  r->pin = GetI32(p + 76);
  r->SlaveID = GetI32(p + 80);
  r->mode = GetI32(p + 84);
  r->FlagReg = GetI32(p + 88);
  r->FlagData = GetI32(p + 92);
  r->FlagMask = GetI32(p + 96);
  r->FlagReg1 = GetI32(p + 100);
  r->FlagData1 = GetI32(p + 104);
  r->FlagMask1 = GetI32(p + 108);
  r->Quick_w = GetI32(p + 112);
  r->Quick_h = GetI32(p + 116);
  r->mclk = GetLe32(p + 120);
  for (size_t t = 0; t < kRegisterTableCount; ++t) {
    const uint8_t* q = p + 124 + t * 12;
    r->tables[t].offset = GetLe32(q);
    r->tables[t].size = GetLe32(q + 4);
    r->tables[t].data = 0;  // the file's pointer slot carries no meaning
  }
  r->outformat = GetI32(p + 232);
  r->avdd = GetI32(p + 236);
  r->dovdd = GetI32(p + 240);
  r->dvdd = GetI32(p + 244);
  r->port = GetI32(p + 248);
  r->reserved[0] = GetI32(p + 252);
  r->reserved[1] = GetI32(p + 256);
  r->Ext0 = GetLe32(p + 260);
  r->Ext1 = GetLe32(p + 264);
  r->Ext2 = GetLe32(p + 268);
}

// The exact inverse of DecodeSensorRecord, except that each table's data slot is written as the
// record holds it, where decoding always sets it to 0.
void EncodeSensorRecord(const SensorRecord& r, uint8_t* p) {
  std::memcpy(p, r.SensorName, sizeof(r.SensorName));
  PutI32(p + 64, r.width);
  PutI32(p + 68, r.height);
  PutI32(p + 72, r.type);
  PutI32(p + 76, r.pin);
  PutI32(p + 80, r.SlaveID);
  PutI32(p + 84, r.mode);
  PutI32(p + 88, r.FlagReg);
  PutI32(p + 92, r.FlagData);
  PutI32(p + 96, r.FlagMask);
  PutI32(p + 100, r.FlagReg1);
  PutI32(p + 104, r.FlagData1);
  PutI32(p + 108, r.FlagMask1);
  PutI32(p + 112, r.Quick_w);
  PutI32(p + 116, r.Quick_h);
  PutLe32(p + 120, r.mclk);
  for (size_t t = 0; t < kRegisterTableCount; ++t) {
    uint8_t* q = p + 124 + t * 12;
    PutLe32(q, r.tables[t].offset);
    PutLe32(q + 4, r.tables[t].size);
    PutLe32(q + 8, r.tables[t].data);
  }
  PutI32(p + 232, r.outformat);
  PutI32(p + 236, r.avdd);
  PutI32(p + 240, r.dovdd);
  PutI32(p + 244, r.dvdd);
  PutI32(p + 248, r.port);
  PutI32(p + 252, r.reserved[0]);
  PutI32(p + 256, r.reserved[1]);
  PutLe32(p + 260, r.Ext0);
  PutLe32(p + 264, r.Ext1);
  PutLe32(p + 268, r.Ext2);
}

// Each of the three parts opens the file anew, so a file that cannot be opened for one part leaves
// that part at its start value.
std::unique_ptr<SensorLibraryData> LoadSensorLibrary(const std::string& path) {
  auto library = std::make_unique<SensorLibraryData>();
  InitLibraryHeader(&library->header);

  // The file's header replaces the fresh one as far as the file reaches.
  uint8_t headerBytes[kLibraryHeaderSize];
  // The fresh header is encoded first, so a file shorter than a header keeps the default bytes
  // past its end. When the file cannot be opened, the fresh header remains.
  EncodeLibraryHeader(library->header, headerBytes);
  if (File file(path, "rb"); file) {
    size_t got = std::fread(headerBytes, 1, sizeof(headerBytes), file.f);
    (void)got;
    DecodeLibraryHeader(headerBytes, &library->header);
  }
  // Only a header whose magic starts with NUL is refused; the caller receives null and no path is
  // stored.
  if (library->header.magic[0] == '\0') return nullptr;
  library->path = path;

  if (File file(path, "rb"); file) {
    // Zeroed so that a short read, or a failed seek, leaves empty names instead of stack bytes.
    uint8_t recentBytes[kRecentSensorListSize] = {};
    if (fseeko(file.f, off_t(kRecentSensorListOffset), SEEK_SET) == 0) {
      size_t got = std::fread(recentBytes, 1, sizeof(recentBytes), file.f);
      (void)got;
    }
    DecodeRecentSensorList(recentBytes, &library->recent);
  }

  if (File file(path, "rb"); file) ReadVendorBlocks(file, library.get());
  return library;
}

// A function-local static, built on first use and shared by every caller; the one-library overload
// of SensorConfigFromRecord reads from it.
SensorLibraryData& GlobalSensorLibrary() {
  static SensorLibraryData library;
  return library;
}

// The path is stored first and kept on failure too. On success the loaded parts replace the global
// ones; on failure the magic, notice and vendors are cleared, while the recent list stays.
int LoadSystemSensorLibrary(SensorLibraryNotifier* notifier, SensorLibraryData& library) {
  const std::string path = platform::JoinPath(platform::ProgramFolder(), kSensorLibraryFileName);
  library.path = path;
  std::unique_ptr<SensorLibraryData> loaded = LoadSensorLibrary(path);
  if (loaded) {
    library.vendors = std::move(loaded->vendors);
    library.header = loaded->header;
    library.recent = loaded->recent;
    library.path = std::move(loaded->path);
    return 1;
  }
  if (notifier) notifier->ShowInformation(kLoadFailedText, kLoadFailedCaption);
  std::memset(library.header.magic, 0, sizeof(library.header.magic));
  std::memset(library.header.notice, 0, sizeof(library.header.notice));
  library.vendors.clear();
  return 0;
}

// Puts the trimmed name first, then carries the old names over in order, skipping blank entries
// and any equal to the new name, until the list is full. The last old name falls off when there is
// no room for it.
void RememberRecentSensor(SensorLibraryData* library, const char* name) {
  if (!library || !name) return;
  std::string_view trimmed = TrimBlanks(name);
  // The name as the list holds it: at most 63 characters.
  const std::string newName(trimmed.substr(0, kLibraryNameSize - 1));
  if (newName.empty()) return;

  // A copy is needed because slots of `recent` are overwritten while the old names are still being
  // read.
  const RecentSensorList old = library->recent;
  RecentSensorList& recent = library->recent;
  SetLibraryText(recent.names[0], kLibraryNameSize, newName);
  size_t slot = 1;
  for (size_t i = 0; i < kRecentSensorCount; ++i) {
    std::string_view carried = TrimBlanks(FieldText(old.names[i], kLibraryNameSize));
    if (carried == newName) {
      carried = {};
      // Clearing here stops a duplicate's old text from staying in place when no later name fills
      // the slot. Old [B, "", A] with new name A gives [A, B, ""], not [A, B, A].
      if (slot < kRecentSensorCount) std::memset(recent.names[slot], 0, kLibraryNameSize);
    }
    if (!carried.empty() && slot < kRecentSensorCount) {
      SetLibraryText(recent.names[slot], kLibraryNameSize, std::string(carried));
      ++slot;
    }
  }

  // Rewrite the list in place; never create a file, and never write into one that
  // does not even hold a whole header (the next start would refuse it).
  File file(library->path, "r+b");
  if (!file) return;
  const off_t length = file.Length();
  // Only the recent-list bytes are rewritten; the header and vendor blocks are left alone.
  if (length < off_t(kLibraryHeaderSize)) return;
  uint8_t bytes[kRecentSensorListSize];
  EncodeRecentSensorList(recent, bytes);
  if (fseeko(file.f, off_t(kRecentSensorListOffset), SEEK_SET) != 0) return;
  size_t put = std::fwrite(bytes, 1, sizeof(bytes), file.f);
  (void)put;
}

// Blanks are trimmed on both sides before comparing; null nodes are skipped.
VendorNode* FindVendor(const VendorList* vendors, const char* name) {
  if (!vendors || !name) return nullptr;
  const std::string_view wanted = TrimBlanks(name);
  for (const auto& node : *vendors) {
    if (node && TrimBlanks(FieldText(node->name, sizeof(node->name))) == wanted) return node.get();
  }
  return nullptr;
}

// Unlike FindVendor, this compares the exact text with no trimming. A null node or record ends the
// search with no result.
SensorRecord* FindSensorRecord(const SensorLibraryData* library, const char* name) {
  if (!library || !name) return nullptr;
  const std::string_view wanted(name);
  for (const auto& node : library->vendors) {
    if (!node) return nullptr;
    for (const auto& record : node->records) {
      if (!record) return nullptr;
      if (FieldText(record->SensorName, sizeof(record->SensorName)) == wanted) return record.get();
    }
  }
  return nullptr;
}

// Frees the nodes and records but keeps their slots as null pointers, which FindVendor skips and
// FindSensorRecord treats as the end of the list. Returns 0 only for a null list.
int FreeSensorLibrary(VendorList* vendors) {
  if (!vendors) return 0;
  for (auto& node : *vendors) {
    if (!node) continue;
    for (auto& record : node->records) record.reset();
    node.reset();
  }
  return 1;
}

int SensorConfigFromRecord(const SensorRecord* record, SensorConfig* config, int loadTables) {
  return SensorConfigFromRecord(record, config, loadTables, GlobalSensorLibrary());
}

int SensorConfigFromRecord(const SensorRecord* record, SensorConfig* config, int loadTables,
                           const SensorLibraryData& library) {
  if (!record || !config) return 0;
  std::memcpy(config->SensorName, record->SensorName, sizeof(config->SensorName));
  // Forced NUL so the copied name is always terminated even when the record's field is full.
  config->SensorName[sizeof(config->SensorName) - 1] = '\0';
  config->Quick_w = record->Quick_w;
  config->Quick_h = record->Quick_h;
  config->width = record->width;
  config->height = record->height;
  config->type = record->type;
  config->pin = record->pin;
  config->SlaveID = record->SlaveID;
  config->mode = record->mode;
  config->FlagReg = record->FlagReg;
  config->FlagData = record->FlagData;
  config->FlagMask = record->FlagMask;
  config->FlagReg1 = record->FlagReg1;
  config->FlagData1 = record->FlagData1;
  config->FlagMask1 = record->FlagMask1;
  config->mclk = record->mclk;
  config->outformat = record->outformat;
  config->avdd = record->avdd;
  config->dovdd = record->dovdd;
  config->dvdd = record->dvdd;
  config->port = record->port;
  config->Ext0 = record->Ext0;
  config->Ext1 = record->Ext1;
  config->Ext2 = record->Ext2;
  // With loadTables 0 the config's register lists are left as they were.
  if (!loadTables) return 1;

  // Tables that are not read keep an offset of 0, a size of 0 and null data in cipherRecord, since
  // it is value-initialized.
  std::vector<uint32_t> words[kRegisterTableCount];
  Encode2Record cipherRecord{};
  if (File file(library.path, "rb"); file) {
    const off_t length = file.Length();
    // A file that cannot be measured reads no table, so every list below ends up empty.
    for (size_t t = 0; t < kRegisterTableCount && length >= 0; ++t) {
      ReadRegisterTable(file, length, record->tables[t], &words[t]);
      if (words[t].empty()) continue;
      cipherRecord.tables[t].offset = record->tables[t].offset;
      cipherRecord.tables[t].size = static_cast<uint32_t>(words[t].size());
      cipherRecord.tables[t].data = words[t].data();
    }
  }
  // The magic and notice of the library's header, cut at their first NUL, are what Decryption2
  // receives along with pointers into `words`.
  const std::string magic(FieldText(library.header.magic, sizeof(library.header.magic)));
  const std::string notice(FieldText(library.header.notice, sizeof(library.header.notice)));
  Decryption2(&cipherRecord, magic.c_str(), notice.c_str());

  // Every one of the nine lists is replaced, and an empty table sets its list size to 0. Moving
  // the vector keeps the same buffer that Decryption2 was pointed at.
  for (size_t t = 0; t < kRegisterTableCount; ++t) {
    const SensorListInfo& info = kSensorLists[kTableToList[t]];
    config->*(info.size) = static_cast<int32_t>(words[t].size());
    config->*(info.list) = std::move(words[t]);
  }
  return 1;
}
