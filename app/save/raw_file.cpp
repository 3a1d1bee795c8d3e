/*
 * Turns a grabbed frame into the bytes of a raw file. RawFileKindOf sorts each type, variant and
 * save path into plain bytes, an SDK transform or nothing. MakeRawFile goes on only for plain
 * bytes: it either points *data back into the grab, after unpacking or swapping it in place where
 * needed, or fills scratch with 16-bit samples through ToLittleEndian. Each size it returns passes
 * through asGrabbed, and the packed unpackers get counts cut to capacity.
 */
#include "app/save/raw_file.h"

#include <algorithm>

#include "app/save/picture_files.h"
#include "app/session/frame_format.h"

namespace {

// 16-bit samples to little-endian bytes in scratch.
size_t ToLittleEndian(const std::vector<uint16_t>& samples, size_t count, std::vector<uint8_t>& scratch,
                      const uint8_t** data) {
  // The vector is resized rather than rebuilt, so it keeps its capacity from one save to the next.
  // A sample of 0x03FF becomes the bytes 0xFF then 0x03.
  scratch.resize(count * 2);
  for (size_t i = 0; i < count; ++i) {
    scratch[2 * i] = static_cast<uint8_t>(samples[i]);
    scratch[2 * i + 1] = static_cast<uint8_t>(samples[i] >> 8);
  }
  *data = scratch.data();
  return count * 2;
}

}  // namespace

RawFileKind RawFileKindOf(int type, RawVariant variant, bool dialog) {
  switch (type) {
    case 0: case 1: case 2: case 3: case 5: case 6: case 7: case 8: case 32:
      return RawFileKind::kBytes;
    case 9:
      // Type 9 gives a file only through the file dialog; the automatic save writes nothing for
      // it.
      return dialog ? RawFileKind::kBytes : RawFileKind::kNone;
    case 11:
      return variant == RawVariant::k14To16 ? RawFileKind::kTransform16 : RawFileKind::kTransform8;
    default:  // 4, 10 and the types without a raw form
      return RawFileKind::kNone;
  }
}

size_t MakeRawFile(int type, RawVariant variant, bool dialog, uint8_t* grab, size_t capacity, size_t grabbed, int w,
                   int h, std::vector<uint8_t>& scratch, const uint8_t** data) {
  *data = grab;
  // *data already points at the grab, so a return of 0 still leaves it set. Every kind other than
  // kBytes stops here, type 11's transforms included.
  if (!grab || w <= 0 || h <= 0 || RawFileKindOf(type, variant, dialog) != RawFileKind::kBytes) return 0;
  const size_t pixels = static_cast<size_t>(w) * h;
  // As grabbed: `bytes` from the buffer, never more than it holds.
  auto asGrabbed = [&](size_t bytes) { return std::min(bytes, capacity); };
  // The integer division happens before the multiplication by h. w = 1920, h = 1080 gives 2400
  // bytes per row, 2,592,000 in all; w = 6 gives 30 / 4 = 7 bytes per row.
  const size_t packed10 = static_cast<size_t>(5 * w / 4) * h;
  const size_t packed12 = static_cast<size_t>(3 * w / 2) * h;
  const int n10 = static_cast<int>(std::min(packed10, capacity));
  const int n12 = static_cast<int>(std::min(packed12, capacity));
  switch (type) {
    case 1:
      return asGrabbed(pixels);
    case 0:
    case 6:
      if (variant == RawVariant::k10To16) {
        // The sample count follows from the group count of n10, four samples per group. At most
        // `pixels` of them are written, so the last group's extra samples never reach the file.
        std::vector<uint16_t> samples(static_cast<size_t>(Raw10GroupCount(n10)) * 4);
        UnpackRaw10To16(grab, samples.data(), n10);
        return ToLittleEndian(samples, std::min(pixels, samples.size()), scratch, data);
      }
      // The packed form is kept only for the dialog's save. The automatic save goes on to the
      // 8-bit unpack even when k10Packed is chosen.
      if (variant == RawVariant::k10Packed && dialog) return asGrabbed(packed10);
      UnpackRaw10To8(grab, n10);
      return asGrabbed(pixels);
    case 7:
      if (variant == RawVariant::k12To16) {
        std::vector<uint16_t> samples(static_cast<size_t>(Raw12GroupCount(n12)) * 2);
        UnpackRaw12(grab, samples.data(), n12);
        return ToLittleEndian(samples, std::min(pixels, samples.size()), scratch, data);
      }
      if (variant == RawVariant::k12Packed && dialog) return asGrabbed(packed12);
      UnpackRaw12To8(grab, n12);
      return asGrabbed(pixels);
    case 3: {
      const size_t bytes = asGrabbed(pixels * 2);
      if (variant == RawVariant::k16Swapped) {
        // The swap is done in place; an odd last byte keeps its value.
        SwapBytes16(grab, grab, bytes);
        return bytes;
      }
      // Otherwise the 16-bit samples are cut to one byte each, in the grab itself, so the file
      // holds one byte per pixel.
      Raw16To8(grab, static_cast<int>(bytes));
      return asGrabbed(pixels);
    }
    case 2:
    case 5:
    case 8:
      return asGrabbed(pixels * 2);
    case 9:
      return asGrabbed(static_cast<size_t>(10 * w / 4) * h);
    case 32:
      // Type 32 writes as many bytes as the grab delivered, but never more than capacity.
      return asGrabbed(grabbed);
    default:
      return 0;
  }
}
