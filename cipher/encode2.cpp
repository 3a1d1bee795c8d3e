// Register-table cipher: each table's words are XOR-ed with a keystream derived from
// the library header's magic and notice texts and the table's index in the record.
// XOR makes the cipher its own inverse, so enciphering and deciphering are the same
// operation. This hides the register lists from a casual look at the file and
// nothing more; it is not meant to resist anyone who wants to read them.
#include "encode2.h"

#include <cstddef>
#include <cstring>

#define ENCODE2_EXPORT __attribute__((visibility("default")))

namespace {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

uint64_t HashBytes(uint64_t h, const void* bytes, size_t n) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= kFnvPrime;
  }
  return h;
}

uint64_t HashText(uint64_t h, const char* text, size_t maxLen) {
  size_t n = text ? strnlen(text, maxLen) : 0;
  h = HashBytes(h, text ? text : "", n);
  const unsigned char separator = 0;
  return HashBytes(h, &separator, 1);
}

uint64_t NextKey(uint64_t& state) {
  state += 0x9e3779b97f4a7c15ULL;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

int ApplyKeystream(Encode2Record* record, const char* magic, const char* notice) noexcept {
  if (!record) return 0;
  uint64_t base = HashText(kFnvOffset, magic, 64);
  base = HashText(base, notice, 50);
  for (uint32_t index = 0; index < ENCODE2_TABLE_COUNT; ++index) {
    Encode2Table& table = record->tables[index];
    if (!table.data) continue;
    const unsigned char indexBytes[4] = {static_cast<unsigned char>(index), 0, 0, 0};
    uint64_t state = HashBytes(base, indexBytes, sizeof(indexBytes));
    for (uint32_t i = 0; i < table.size; ++i) {
      table.data[i] ^= static_cast<uint32_t>(NextKey(state) >> 32);
    }
  }
  return 1;
}

}  // namespace

extern "C" ENCODE2_EXPORT int Decryption2(Encode2Record* record, const char* magic, const char* notice) {
  return ApplyKeystream(record, magic, notice);
}

extern "C" ENCODE2_EXPORT int Encryption2(Encode2Record* record, const char* magic, const char* notice) {
  return ApplyKeystream(record, magic, notice);
}
