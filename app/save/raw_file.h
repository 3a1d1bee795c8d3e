// The bytes of a raw file by the sensor's output type and the raw variant the operator
// chose: the grab as it came, unpacked to 16-bit samples (little-endian), cut to their
// high 8 bits, or byte-swapped. Types 11 (14-bit, converted by the SDK) and the types that
// have no raw file are left to the caller (RawFileKind).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum class RawVariant : uint8_t {
  kPlain,
  k10To16,     // packed 10-bit to one 16-bit sample per pixel
  k10Packed,   // packed 10-bit as grabbed (file dialog only)
  k12To16,
  k12Packed,   // packed 12-bit as grabbed (file dialog only)
  k14To16,     // 14-bit to 16-bit through the SDK's transform
  k16Swapped,  // 16-bit samples with their two bytes exchanged
};

enum class RawFileKind : uint8_t {
  kNone,         // nothing is written for this type (and variant)
  kBytes,        // MakeRawFile gives the bytes
  kTransform16,  // type 11: the SDK's transform to two bytes per pixel
  kTransform8,   // type 11: the SDK's transform to one byte per pixel
};

// What a raw file of this type and variant is; `dialog`: the file dialog's save (the
// automatic save writes nothing for type 9 and knows no packed variants).
RawFileKind RawFileKindOf(int type, RawVariant variant, bool dialog);

// The file's bytes for a kBytes file of a w × h frame. `grab` holds the frame as grabbed
// (`capacity` bytes, `grabbed` of them delivered) and may be rewritten in place; `scratch`
// receives 16-bit samples. Returns the byte count (0: nothing to write) and points *data
// at the bytes (inside grab or scratch). Never reads or writes past capacity.
size_t MakeRawFile(int type, RawVariant variant, bool dialog, uint8_t* grab, size_t capacity, size_t grabbed, int w,
                   int h, std::vector<uint8_t>& scratch, const uint8_t** data);
