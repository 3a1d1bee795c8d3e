// Register-table cipher of the sensor-library file (libencode2.so).
//
// The sensor library keeps each sensor's register tables enciphered. The cipher is
// an obfuscation of the file format, not a security measure: anyone holding this
// library can read and write library files.
//
// Both calls take the nine tables of one sensor record, in record order, and turn
// every table whose `data` is set (`size` words) in place; tables with a null
// `data` are left alone. The key is the library header's `magic` and `notice`
// texts (zero-terminated, read at most 64 and 50 bytes). Each returns 1, or 0 when
// `record` is null.
#pragma once
#include <cstdint>

#define ENCODE2_TABLE_COUNT 9

struct Encode2Table {
  uint32_t offset;  // file offset of the table (not used by the cipher)
  uint32_t size;    // length in 32-bit words
  uint32_t* data;   // the table's words, or null when the table was not read
};

struct Encode2Record {
  Encode2Table tables[ENCODE2_TABLE_COUNT];
};

extern "C" {
// Turns enciphered tables into their plain register lists.
int Decryption2(Encode2Record* record, const char* magic, const char* notice);
// Turns plain register lists into enciphered tables (used to make library files).
int Encryption2(Encode2Record* record, const char* magic, const char* notice);
}
