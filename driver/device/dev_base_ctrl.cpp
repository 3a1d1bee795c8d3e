// The control codes of the device object: Ctrl (a settings store with deferred
// application), the base reader ReadFromDevice, WriteToDevice and the base ExtCtrl.
//
// Ctrl in four steps: the direct sensor types call their operation at once; a read
// first asks ReadFromDevice; the code's entry stores the caller's values (StoreCode);
// a write then runs the apply operations its codes marked (kWriteRoutes), once each
// and in their fixed order, and WriteToDevice.
#include <algorithm>
#include <cstring>
#include <new>

#include "driver/device/ctrl_block_sizes.h"
#include "driver/device/image_limits.h"
#include "driver/device/zq_dev_base.h"
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"

using platform::GetLe16;
using platform::GetLe32;
using platform::PutLe16;
using platform::PutLe32;

namespace {

// B and W let the helpers below treat any block as raw bytes. U32, U16 and U8 read a little-endian
// field at a byte offset, so a field reads the same whatever the block's alignment or the host's
// byte order.
inline const uint8_t* B(const void* p) { return static_cast<const uint8_t*>(p); }
inline uint8_t* W(void* p) { return static_cast<uint8_t*>(p); }
inline uint32_t U32(const void* p, size_t off) { return GetLe32(B(p) + off); }
inline uint16_t U16(const void* p, size_t off) { return GetLe16(B(p) + off); }
inline uint8_t U8(const void* p, size_t off) { return B(p)[off]; }
// Copies n consecutive little-endian words, starting at byte off, into dst. For example,
// Words(dst, p, 8, 4) reads bytes 8 to 23 into dst[0] to dst[3]. PutWords does the reverse into
// the block.
inline void Words(uint32_t* dst, const void* p, size_t off, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = U32(p, off + 4 * i);
}
inline void PutWords(void* p, size_t off, const uint32_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) PutLe32(W(p) + off + 4 * i, src[i]);
}

// Largest list of direct type 42 and the longest transfer of type 43.
constexpr uint16_t kListMax = 256;
// The header of type 43 is 14 bytes, so the largest data area ends at 14 + 10242 = 10256. That is
// the offset where a read of type 43 finds its no-stop word.
constexpr uint16_t kI2cDataMax = 10242;

}  // namespace

// Flags that a write of a code hands to an apply operation. Codes whose flag depends
// on the call (8, 9, 147, 339) and the codes that call an operation at once are
// handled in StoreCode.
const CtrlRoute kWriteRoutes[] = {
    {4, kApplyBoard, 0x2},
    {5, kApplyBoard, 0x1},
    {6, kApplyBoard, 0x4},
    {7, kApplySensorSettings, 0x10},
    {10, kApplyVideo, 0x1},
    {11, kApplyVideo, 0x2},
    {12, kApplySensorSettings, 0x20},
    {17, kApplyVideo, 0x100},
    {18, kApplyVideo, 0x20},
    {19, kApplyVideo, 0x40},
    {20, kApplyVideo, 0x4},
    {21, kApplyVideo, 0x8},
    {22, kApplyVideo, 0x10},
    {27, kApplySensorBus, 0x1000},
    {32, kApplySensorBus, 0x2},
    {33, kApplySensorBus, 0x4},
    {34, kApplySensorBus, 0x8},
    {35, kApplySensorBus, 0x10},
    {36, kApplySensorBus, 0x20},
    {37, kApplySensorBus, 0x40},
    {38, kApplySensorBus, 0x80},
    {39, kApplySensorBus, 0x100},
    {40, kApplySensorBus, 0x200},
    {45, kApplySensorBus, 0x400},
    {46, kApplySensorBus, 0x1},
    {47, kApplySensorBus, 0x800},
    {48, kApplySoftPin, 0x8},
    {49, kApplySoftPin, 0x10},
    {50, kApplySoftPin, 0x1},
    {51, kApplySoftPin, 0x2},
    {52, kApplySoftPin, 0x4},
    {56, kApplySoftPin, 0x20},
    {57, kApplySoftPin, 0x40},
    {58, kApplySoftPin, 0x1000},
    {59, kApplySoftPin, 0x2000},
    {60, kApplySoftPin, 0x4000},
    {61, kApplySoftPin, 0x8000},
    {62, kApplySoftPin, 0x10000},
    {64, kApplySpi, 0x1},
    {74, kApplyBoard, 0x200},
    {80, kApplyPmu, 0x1},
    {82, kApplyPmu, 0x2},
    {83, kApplyPmu, 0x4},
    {84, kApplyPmu, 0x8},
    {85, kApplyPmu, 0x10},
    {87, kApplyPmu, 0x20},
    {88, kApplyPmu, 0x40},
    {89, kApplyPmu, 0x80},
    {90, kApplyPmu, 0x100},
    {91, kApplyPmu, 0x200},
    {94, kApplyPmu, 0x8000},
    {98, kApplyBoard, 0x100},
    {106, kApplyBoard, 0x800},
    {107, kApplyBoard, 0x1000},
    {112, kApplyMipi, 0x1},
    {113, kApplyMipi, 0x2},
    {114, kApplyMipi, 0x4},
    {115, kApplyMipi, 0x8},
    {121, kApplyVideo, 0x10000},
    {122, kApplyMipi, 0x40},
    {123, kApplyMipi, 0x80},
    {125, kApplyMipi, 0x10},
    {126, kApplyMipi, 0x20},
    {127, kApplyMipi, 0x100},
    {128, kApplyVideo, 0x2000},
    {144, kApplyBoard, 0x400},
    {149, kApplyBoard, 0x2000},
    {154, kApplyBoard, 0x100000},
    {155, kApplyBoard, 0x80},
    {160, kApplyReservedA, 0x1},
    {256, kApplyOsLc, 0x1},
    {257, kApplyOsLc, 0x2},
    {259, kApplyOsLc, 0x400},
    {260, kApplyOsLc, 0x4},
    {264, kApplyOsLc, 0x4000},
    {272, kApplySoftPin, 0x80},
    {273, kApplySoftPin, 0x100},
    {274, kApplySoftPin, 0x200},
    {275, kApplySoftPin, 0x400},
    {276, kApplySoftPin, 0x800},
    {277, kApplyBoard, 0x40},
    {284, kApplySoftPin, 0x40000},
    {286, kApplySoftPin, 0x20000},
    {290, kApplyReservedB, 0x20},
    {292, kApplyReservedB, 0x1},
    {294, kApplyReservedB, 0x2},
    {295, kApplyReservedB, 0x4},
    {297, kApplyReservedB, 0x40},
    {320, kApplyVideo, 0x200},
    {321, kApplyVideo, 0x1000},
    {322, kApplyVideo, 0x400},
    {323, kApplyVideo, 0x800},
    {326, kApplyVideo, 0x4000},
    {328, kApplyVideo, 0x200},
    {329, kApplyVideo, 0x80},
    {332, kApplyVideo, 0x8000},
    {333, kApplyVideo, 0x100000},
    {334, kApplyVideo, 0x200000},
    {336, kApplyPmu, 0x400},
    {338, kApplyPmu, 0x800},
    {348, kApplyPmu, 0x1000},
    {349, kApplyPmu, 0x2000},
    {350, kApplyPmu, 0x4000},
    {368, kApplyPmu, 0x10000},
    {390, kApplyBoard, 0x8000},
    {400, kApplyBoard, 0x20},
    {772, kApplyIsp, 0x100000},
    {816, kApplyIsp, 0x1},
    {817, kApplyIsp, 0x2},
    {818, kApplyIsp, 0x4},
    {819, kApplyIsp, 0x8},
    {820, kApplyIsp, 0x10},
    {821, kApplyIsp, 0x20},
    {822, kApplyIsp, 0x40},
    {823, kApplyIsp, 0x80},
    {824, kApplyIsp, 0x100},
    {825, kApplyIsp, 0x400},
    {826, kApplyIsp, 0x800},
    {827, kApplyIsp, 0x1000},
    {828, kApplyIsp, 0x200},
    {829, kApplyIsp, 0x2000},
    {830, kApplyIsp, 0x4000},
    {831, kApplyIsp, 0x8000},
    {832, kApplyIsp, 0x10000},
    {1024, kApplyBoard, 0x4000},
    {1296, kApplySensorBus, 0x400000},
    {1297, kApplySensorBus, 0x800000},
    {4096, kApplyBoard, 0x8},
    {8704, kApplySensorBus, 0x100000},
    {8711, kApplySensorBus, 0x8000000},
    {8712, kApplySensorBus, 0x10000000},
    {8713, kApplySensorBus, 0x20000000},
    {8714, kApplySensorBus, 0x40000000},
    {12288, kApplyPmu, 0x40000},
};
// The number of route entries, taken from the array itself so that adding a row needs no other
// change.
const size_t kWriteRouteCount = sizeof(kWriteRoutes) / sizeof(kWriteRoutes[0]);

// Scans the table in order and returns the first entry whose code matches. It returns nullptr for
// codes whose write marks no fixed operation, such as codes whose flag depends on the call or that
// are only stored.
const CtrlRoute* FindWriteRoute(int code) {
  for (const CtrlRoute& r : kWriteRoutes)
    if (r.code == code) return &r;
  return nullptr;
}

// Calls each apply operation whose mask word is non-zero, in operation index order, not in the
// order the codes were written. Each operation gets its whole flag word. The result starts as
// ZQ_NOT_HANDLED and stays so only when no word is set. Ctrl only calls this after checking that
// some flag is set.
int ZqDevBase::RunApply(const ApplyMask& mask) {
  int result = ZQ_NOT_HANDLED;
  for (int op = 0; op < kApplyOpCount; ++op) {
    const uint32_t f = mask.flags[op];
    if (!f) continue;
    int r = ZQ_NOT_HANDLED;
    switch (op) {
      case kApplySensorSettings: r = RestoreSensorSettings(f); break;
      case kApplyIsp: r = ApplyIspSettings(f); break;
      case kApplyPmu: r = ApplyToPmu(f); break;
      case kApplyOsLc: r = RestoreOsLc(f); break;
      case kApplyMipi: r = RestoreMipi(f); break;
      case kApplySensorBus: r = ApplySensorBus(f); break;
      case kApplySpi: r = ApplySpiConfig(f); break;
      case kApplyVideo: r = RestoreVideo(f); break;
      case kApplySoftPin: r = ApplyToSoftPin(f); break;
      case kApplyBoard: r = ApplyBoardSettings(f); break;
      case kApplyReservedA: r = ApplyReserved(f); break;
      case kApplyReservedB: r = ApplyReserved2(f); break;
      default: break;
    }
    // Each operation that runs replaces the result, so the answer returned is that of the last
    // operation run. An operation that answers ZQ_NOT_HANDLED counts as ZQ_OK.
    result = (r == ZQ_NOT_HANDLED) ? ZQ_OK : r;
  }
  return result;
}

// Counts a real failure against its direct operation and records debug counter 0x40. ZQ_OK and
// ZQ_NOT_HANDLED are not counted, and an op index at or above kDirectOpCount is not counted
// either. The status is always passed back unchanged.
int ZqDevBase::DirectResult(int ret, DirectOp op) {
  if (ret != ZQ_OK && ret != ZQ_NOT_HANDLED && op < kDirectOpCount) {
    ++m_uDirectFail[op];
    RecordDbgInstCounters(0x40);
  }
  return ret;
}

// Direct sensor types: the operation runs at once. Answers 8 when the type is not a
// direct one in this direction (the code tables follow).
namespace {

// Bytes a direct code reads or fills in its block; list and transfer codes take their
// count or length from the block's header, which must be there first.
unsigned DirectBlockBytes(int read, int type, const void* p, unsigned size) {
  switch (type) {
    case 41: return 20;
    case 42:
    case 351:
    case 378: {
      // If the block is too short to hold the count at offset 6, this returns 8, which is more
      // than size. CtrlDirect then refuses the block before the count is read. Otherwise the need
      // runs to the end of the last array in use: for type 42 with count 10 it is 16 + 512 * 2 +
      // 20 = 1060 bytes.
      if (size < 8) return 8;
      const unsigned arrays = type == 42 ? 3 : 4;
      return 16 + 512 * (arrays - 1) + 2 * static_cast<unsigned>(platform::GetLe16(static_cast<const uint8_t*>(p) + 6));
    }
    case 43:
      // The read needs 10256 + 4 = 10260 bytes whatever the length, because the no-stop word sits
      // after the largest data area.
      if (read) return 10260;  // the no-stop flag lies at the block's end
      // A write needs only its header and data: a length of 100 needs 14 + 100 = 114 bytes,
      // checked once the 14-byte header is known to be there.
      if (size < 14) return 14;
      return 14 + static_cast<unsigned>(platform::GetLe16(static_cast<const uint8_t*>(p) + 12));
    case 44: return sizeof(CtrlI2cRegDataBlock);
    case 8448: return sizeof(CtrlRawI2cBlock);
    case 65: return sizeof(CtrlSpiBlock);
    case 66: return sizeof(CtrlPortTunnelBlock);
    case 377: return sizeof(CtrlScriptBlock);
    case 8705: return 36;
    case 8715: return 20;
    default: return 0;
  }
}

}  // namespace

// The first switch only sorts the types. Answering ZQ_NOT_HANDLED sends the type back to Ctrl to
// be treated as a stored code. Types 351 and 378 are direct only when written. Past this point,
// every listed type needs a block large enough for what it touches.
int ZqDevBase::CtrlDirect(int read, int type, unsigned kind, void* p, unsigned size) {
  switch (type) {
    case 41:
    case 42:
    case 43:
    case 44:
    case 8448:
    case 65:
    case 66:
    case 376:
    case 377:
    case 8705:
    case 8715:
      break;
    case 351:
    case 378:
      if (read) return ZQ_NOT_HANDLED;
      break;
    default:
      return ZQ_NOT_HANDLED;
  }
  if (!p) {
    ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "pCtrl invalid!Ctrl:0x%04x(RW:%d)\r\n", type, read);
    return ZQ_ERROR_PARAMETER;
  }
  // The direct codes read and fill their blocks too: a block smaller than what the code
  // touches is refused before anything reads it.
  {
    const unsigned need = DirectBlockBytes(read, type, p, size);
    if (need > size) {
      ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "Ctrl:0x%04x(RW:%d) block of %u bytes, %u needed\r\n", type,
             read, size, need);
      return ZQ_ERROR_PARAMETER;
    }
  }
  switch (type) {
    case 41: {
      // Block layout for type 41: slave byte at 4, register u16 at 8, value u16 at 12, mode byte
      // at 16. A read puts the value back as a 32-bit word at offset 12, and only when the read
      // succeeds.
      const uint8_t slave = U8(p, 4), mode = U8(p, 16);
      const uint16_t reg = U16(p, 8);
      if (!read) return DirectResult(WriteSensorReg(slave, reg, U16(p, 12), mode), kDirectRegWrite);
      uint16_t v = 0;
      const int ret = ReadSensorReg(slave, reg, &v, mode, 0);
      if (ret == ZQ_OK) PutLe32(W(p) + 12, v);
      return DirectResult(ret, kDirectRegRead);
    }
    case 42:
    case 351:
    case 378: {
      // Block layout for list types: slave byte at 4, mode byte at 5, count u16 at 6. Then up to
      // four u16 arrays of 512 bytes each, at offsets 16, 528, 1040 and 1552.
      const uint8_t slave = U8(p, 4), mode = U8(p, 5);
      const uint16_t count = U16(p, 6);
      // Bounding the count by kListMax keeps the copy inside each a[k] row, whatever count the
      // caller put in the header.
      if (count > kListMax) {
        ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "Ctrl:0x%04x list count %d above %d\r\n", type, count,
               kListMax);
        return ZQ_ERROR_RANGE;
      }
      // The arrays are u16 at fixed offsets; copy them so that the operations get
      // aligned arrays whatever the caller's block alignment.
      uint16_t a[4][kListMax];
      const int arrays = (type == 42) ? 3 : 4;
      for (int k = 0; k < arrays; ++k)
        for (uint16_t i = 0; i < count; ++i) a[k][i] = U16(p, 16 + 512 * k + 2 * i);
      if (type == 351)
        return DirectResult(WriteSensorRegBlockList(slave, mode, count, a[0], a[1], a[2], a[3], kind),
                            kDirectListWrite);
      if (type == 378)
        return DirectResult(WriteSensorRegMaskList(slave, mode, count, a[0], a[1], a[2], a[3]), kDirectListWrite);
      if (!read)
        return DirectResult(WriteSensorRegListWithDelay(slave, mode, count, a[0], a[1], a[2]), kDirectListWrite);
      // The read writes arrays 1 and 2 back to offsets 528 and 1040 even when ReadSensorRegListEx
      // fails. Array 0, the registers, is left as the caller sent it.
      const int ret = ReadSensorRegListEx(slave, mode, count, a[0], a[1], a[2]);
      for (uint16_t i = 0; i < count; ++i) {
        PutLe16(W(p) + 528 + 2 * i, a[1][i]);
        PutLe16(W(p) + 1040 + 2 * i, a[2][i]);
      }
      return DirectResult(ret, kDirectListRead);
    }
    case 43: {
      // Block layout for type 43: slave byte at 4, address byte count at 6, register u32 at 8,
      // length u16 at 12, data from 14.
      const uint8_t slave = U8(p, 4), abytes = U8(p, 6);
      const uint32_t reg = U32(p, 8);
      const uint16_t length = U16(p, 12);
      if (length > kI2cDataMax) {
        ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "Ctrl:0x%04x length %d above %d\r\n", type, length,
               kI2cDataMax);
        return ZQ_ERROR_RANGE;
      }
      if (!read) return DirectResult(WriteSensorI2c(slave, reg, abytes, B(p) + 14, length), kDirectMultiByteWrite);
      const int noStop = static_cast<int>(U32(p, 10256));
      return ReadSensorI2c(slave, reg, abytes, W(p) + 14, length, noStop);
    }
    case 44: {
      // A write of type 44 answers ZQ_NOT_HANDLED, so Ctrl goes on to the code tables with it.
      if (!read) return ZQ_NOT_HANDLED;
      auto* b = static_cast<CtrlI2cRegDataBlock*>(p);
      return ReadSensorI2cMultRegAndData(b->slave, b->reg, b->addressBytes, b->data, b->length,
                                         static_cast<int>(b->flag));
    }
    case 8448: {
      auto* b = static_cast<CtrlRawI2cBlock*>(p);
      // A write sends writeData with no register (register 0, zero address bytes) and uses
      // lengthOrAddressBytes as the data length. A read uses the same field as the address byte
      // count, and passes on only bit 0 of flags.
      if (!read)
        return DirectResult(WriteSensorI2c(b->slave, 0, 0, b->writeData, b->lengthOrAddressBytes),
                            kDirectMultiByteWrite);
      return ReadSensorI2cMultRegAndData(b->slave, b->reg, b->lengthOrAddressBytes, b->readData, b->readLength,
                                         static_cast<int>(b->flags & 1));
    }
    case 65: {
      auto* b = static_cast<CtrlSpiBlock*>(p);
      if (!read) return WriteSensorSpi(b->command, b->address, b->addressBytes, b->data, b->length);
      return ReadSensorSpi(b->command, b->address, b->addressBytes, b->data, b->length);
    }
    case 66: {
      auto* b = static_cast<CtrlPortTunnelBlock*>(p);
      // Bits 0, 1 and 2 of the flags word become three separate 0/1 arguments.
      const uint32_t f = b->flags;
      return SensorGvcpIoRw(f & 1, (f >> 1) & 1, (f >> 2) & 1, b->writeLength, b->readLength, b->writeData,
                            b->readData);
    }
    case 376:
      return DirectResult(SensorCommand(p), kDirectCommand);
    case 377: {
      auto* b = static_cast<CtrlScriptBlock*>(p);
      return DirectResult(
          RunSensorScript(b->readFlags, b->modes, b->slaves, b->registers, b->values, b->delaysUs, b->count),
          kDirectScript);
    }
    case 8705:
      return DirectResult(SensorTransfer(U8(p, 4), U32(p, 8), U32(p, 12), U32(p, 16), U8(p, 20), U32(p, 24),
                                         U32(p, 28), U32(p, 32), W(p) + 36),
                          kDirectTransfer);
    case 8715:
      // The five words are kept in m_TransferConfig and passed in the order 0, 1, 4, 3, 2. For
      // example, word 4 of the block becomes the third argument.
      Words(m_TransferConfig, p, 0, 5);
      return SetSensorTransferConfig(m_TransferConfig[0], m_TransferConfig[1], m_TransferConfig[4],
                                     m_TransferConfig[3], m_TransferConfig[2]);
    default:
      return ZQ_NOT_HANDLED;
  }
}

// The steps run in a fixed order: direct types, block size check, device read, code table, then
// (writes only) the fixed route flag, the apply operations and WriteToDevice. The size check is
// skipped when param is null, because many codes take their value from kind alone.
int ZqDevBase::Ctrl(int read, int type, unsigned kind, void* param, unsigned size) {
  ApplyMask mask;
  int result = CtrlDirect(read, type, kind, param, size);
  if (result != ZQ_NOT_HANDLED) return result;
  // A block smaller than the code's record is refused before anything reads or fills it.
  if (param) {
    const unsigned need = CtrlBlockBytes(type, read, kind);
    if (need > size) {
      ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "Ctrl:0x%04x(RW:%d) block of %u bytes, %u needed\r\n", type,
             read, size, need);
      return ZQ_ERROR_PARAMETER;
    }
  }
  if (read) {
    const int r = ReadFromDevice(type, kind, param, size);
    // Only a real error from the device read ends the call. ZQ_OK is kept in result and
    // ZQ_NOT_HANDLED lets the code table answer, so a code can be filled here and then also
    // handled by StoreCode.
    if (r != ZQ_OK && r != ZQ_NOT_HANDLED) return r;
    result = r;
  }
  // Any status other than ZQ_OK from the table ends the call at once, before any apply. Codes that
  // have an answer of their own leave it in result instead.
  const int stored = StoreCode(read, type, kind, param, size, &mask, &result);
  if (stored != ZQ_OK) return stored;
  // A read never runs apply operations or WriteToDevice. A read that nothing answered returns
  // ZQ_NOT_HANDLED as it is, unlike a write.
  if (read) return result;
  // The fixed flag of the code is added after StoreCode, so that it joins the call-dependent flags
  // StoreCode set in the same mask.
  if (const CtrlRoute* route = FindWriteRoute(type)) mask.flags[route->op] |= route->flag;
  // When a code's own answer is an error (for example a failing SetSpiConfig for code 64), nothing
  // is applied and WriteToDevice is not called. That error is returned.
  if (result == ZQ_OK || result == ZQ_NOT_HANDLED) {
    bool any = false;
    for (uint32_t f : mask.flags) any = any || f != 0;
    if (any) result = RunApply(mask);
    // WriteToDevice runs on every write that reaches this point, even when no flag was set. Its
    // answer replaces the apply result unless it is ZQ_NOT_HANDLED.
    const int w = WriteToDevice(type, kind, param, size);
    if (w != ZQ_NOT_HANDLED) result = w;
  }
  // A write that no step answered counts as done.
  return result == ZQ_NOT_HANDLED ? ZQ_OK : result;
}

// This version handles no code, so Ctrl keeps the apply result for every write.
int ZqDevBase::WriteToDevice(int, unsigned, void*, unsigned) { return ZQ_NOT_HANDLED; }

// The macro reads p, type, read and m_pszDeviceName from the enclosing scope and returns from the
// enclosing function. The do/while(0) makes it a single statement after an if.
#define NEED_BLOCK()                                                                                   \
  do {                                                                                                 \
    if (!p) {                                                                                          \
      ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "pCtrl invalid!Ctrl:0x%04x(RW:%d)\r\n", type, read); \
      return ZQ_ERROR_PARAMETER;                                                                       \
    }                                                                                                  \
  } while (0)

// The caller's length word is at 0x84 and is clamped to limit with a warning. For example, 40 with
// a limit of 32 stores 32 bytes. The text comes from byte 4 and the write flag from 0x8C. The
// stored length stops at the first NUL within those bytes.
int ZqDevBase::StoreText(StoredText* t, const void* p, unsigned limit, const char* boundText) {
  uint32_t n = U32(p, 0x84);
  if (n > limit) {
    ZQ_LOG(ZQDBG_API, ZQDBG_WARN, m_pszDeviceName, boundText, n);
    n = limit;
  }
  t->bufferSize = n;
  t->writeFlag = U32(p, 0x8C);
  memset(t->text, 0, sizeof(t->text));
  memcpy(t->text, B(p) + 4, n);
  t->length = static_cast<uint32_t>(strnlen(t->text, n));
  return ZQ_OK;
}

// Writes the stored text length to 0x88, then copies the caller's size word (0x84) of bytes to
// offset 4. When that size is above limit, only the smaller of the stored length and limit is
// copied. For example, size 100 with limit 32 and length 10 copies 10 bytes.
int ZqDevBase::CopyTextOut(const StoredText& t, void* p, unsigned limit, const char* boundText) {
  const uint32_t size = U32(p, 0x84);
  PutLe32(W(p) + 0x88, t.length);
  uint32_t n = size;
  if (size > limit) {
    ZQ_LOG(ZQDBG_API, ZQDBG_WARN, m_pszDeviceName, boundText, size);
    n = std::min<uint32_t>(t.length, limit);
  }
  memcpy(W(p) + 4, t.text, n);
  return ZQ_OK;
}

// The code tables: stores the caller's values, copies stored values out on reads and
// marks the apply operations whose flag depends on the call. Answers 1 to go on, or a
// status that Ctrl returns at once; `result` takes the answer of codes that give one.
int ZqDevBase::StoreCode(int read, int type, unsigned kind, void* p, unsigned size, ApplyMask* mask, int* result) {
  // Cases that return ZQ_OK without touching the block, for the direction they ignore, still let
  // Ctrl add the code's fixed route flag on a write.
  switch (type) {
    // ---- identity and texts ----
    case 0:
    case 2: {
      if (!read) return ZQ_OK;
      NEED_BLOCK();
      const bool serial = type == 0;
      // A zero buffer size in the caller's block is refused before anything is copied out.
      if (U32(p, 0x84) == 0) {
        ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName,
               serial ? "User device sn buffer size is zero!\r\n" : "User hw info buffer size is zero!\r\n");
        return ZQ_ERROR_PARAMETER;
      }
      // Serial numbers are bounded at 32 bytes and hardware info at 64.
      return CopyTextOut(serial ? m_Serial : m_HwInfo, p, serial ? 32 : 64,
                         serial ? "Sn Size out of bound:%d\r\n" : "Hw Size out of bound:%d\r\n");
    }
    case 1:
      if (!read) return ZQ_OK;
      NEED_BLOCK();
      // The four version values go out as words at offsets 4 to 19.
      for (int i = 0; i < 4; ++i) PutLe32(W(p) + 4 + 4 * i, static_cast<uint32_t>(m_HwVersion.v[i]));
      return ZQ_OK;
    case 5:
    // Both directions use the same text record: a write stores through StoreText, and a read
    // copies the record out.
    case 390: {
      NEED_BLOCK();
      StoredText& t = (type == 5) ? m_UserName : m_UserName2;
      if (U32(p, 0x84) == 0) {
        ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "User define name buffer size is zero!\r\n");
        return ZQ_ERROR_PARAMETER;
      }
      if (!read) return StoreText(&t, p, 32, "User Size out of bound:%d\r\n");
      return CopyTextOut(t, p, 32, "User Size out of bound:%d\r\n");
    }
    case 23: {
      NEED_BLOCK();
      // The name is copied with its terminating NUL, so a 6-character name needs a 7-byte block. A
      // null name gives an empty string. Setting result makes a read answer ZQ_OK instead of
      // ZQ_NOT_HANDLED.
      const size_t n = m_pszDeviceName ? strlen(m_pszDeviceName) : 0;
      if (size < n + 1) return ZQ_ERROR_INPUT_SHORT;
      if (m_pszDeviceName) memcpy(p, m_pszDeviceName, n);
      W(p)[n] = 0;
      *result = ZQ_OK;
      return ZQ_OK;
    }
    // ---- display, sensor lists, probes ----
    case 7: {
      if (read) return ZQ_OK;
      NEED_BLOCK();
      auto* b = static_cast<const CtrlDisplayBlock*>(p);
      if (!b->window) ZQ_LOG(ZQDBG_API, ZQDBG_INFO, m_pszDeviceName, "hWnd is null!\r\n");
      // A zero width or height is refused, and image_limits::Fits must accept the size. A null
      // window is only logged and is stored as it is.
      if (b->width == 0 || b->height == 0) {
        ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "Invalid parameter, imgw:%d,imgh:%d,Ctrl:0x%04x\r\n",
               b->width, b->height, type);
        return ZQ_ERROR_PARAMETER;
      }
      if (!image_limits::Fits(b->width, b->height)) {
        ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "Invalid parameter, imgw:%d,imgh:%d,Ctrl:0x%04x\r\n",
               b->width, b->height, type);
        return ZQ_ERROR_RANGE;
      }
      m_hWnd = b->window;
      m_uDispWidth = b->width;
      m_uDispHeight = b->height;
      m_DispFormat[0] = b->format;
      // The format byte and the three option bytes make up the four bytes of m_DispFormat.
      memcpy(m_DispFormat + 1, b->options, 3);
      return ZQ_OK;
    }
    case 8: {
      if (!p) {
        ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "pCtrl invalid!Ctrl:0x%04x(RW:%d)\r\n", type, read);
        return ZQ_ERROR_PARAMETER;
      }
      auto* b = static_cast<const CtrlSensorListBlock*>(p);
      if (!b->list) {
        ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "Paralist is null!\r\n");
        return ZQ_ERROR_PARAMETER;
      }
      // The list is stored in both directions. Only a write marks sensor settings: flag 0x1 for
      // kind 0 and 0x2 for any other kind.
      const int ret = StoreSensorList(kind, b->slave, b->list, b->count, b->mode);
      if (ret != ZQ_OK) return ret;
      if (!read) mask->flags[kApplySensorSettings] |= (kind == 0) ? 0x1 : 0x2;
      return ZQ_OK;
    }
    case 9: {
      NEED_BLOCK();
      auto* b = static_cast<const CtrlProbeBlock*>(p);
      // Any non-zero kind selects slot 1, so only two probe records exist.
      const int k = kind ? 1 : 0;
      m_pProbe[k] = b->record;
      m_uProbeMode[k] = b->mode;
      if (!read) mask->flags[kApplySensorSettings] |= (kind == 0) ? 0x4 : 0x8;
      return ZQ_OK;
    }
    // ---- video ----
    case 10:
      // The value comes from kind, not from the block. With MIPI groups the stored minimum only
      // grows: if it holds 4096, a kind of 1024 leaves it at 4096.
      if (!read) m_uFrameSizeMin = m_bMipiGroups ? std::max<uint32_t>(kind, m_uFrameSizeMin) : kind;
      return ZQ_OK;
    case 13:
      *result = OnConfigIni(p);
      return ZQ_OK;
    case 14:
      return ZQ_OK;
    case 17:
      if (read) {
        NEED_BLOCK();
        // Read layout: flag byte at 0, value word at 4, width u16 at 8. A write takes the flag and
        // the width from kind and only the value from the block. With MIPI groups the write stores
        // nothing, but Ctrl still adds video flag 0x100.
        W(p)[0] = m_bTestWindowOut;
        PutLe32(W(p) + 4, m_uTestWindowValue);
        PutLe16(W(p) + 8, m_uTestWindowWidth);
        *result = ZQ_OK;
        return ZQ_OK;
      }
      if (m_bMipiGroups) return ZQ_OK;
      NEED_BLOCK();
      m_bTestWindowOut = kind != 0;
      m_uTestWindowValue = U32(p, 0);
      m_uTestWindowWidth = static_cast<uint16_t>(kind);
      return ZQ_OK;
    case 18:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      m_uTestWindowMode = U32(p, 4);
      return ZQ_OK;
    case 19:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      Words(m_TestWindowRoi, p, 8, 4);
      return ZQ_OK;
    case 21:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      {
        // The double at offset 8 is read as its 64-bit little-endian pattern and then copied into
        // place, which avoids an unaligned floating-point load.
        uint64_t bits = platform::GetLe64(B(p) + 8);
        memcpy(&m_dRestartOffset, &bits, sizeof(bits));
      }
      m_uRestartLimit = U32(p, 16);
      return ZQ_OK;
    case 22:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      m_uRestartSkip = U32(p, 20);
      m_uRestartSkipLimit = U32(p, 16);
      return ZQ_OK;
    case 320:
      NEED_BLOCK();
      m_Video320Port = U8(p, 4);
      m_Video320[0] = U32(p, 8);
      m_Video320[1] = U32(p, 12);
      // Slot 2 keeps the caller's block size, not a block field.
      m_Video320[2] = size;
      return ZQ_OK;
    case 321:
      NEED_BLOCK();
      Words(m_Video321, p, 0, 13);
      return ZQ_OK;
    case 322:
      NEED_BLOCK();
      Words(m_Video322, p, 0, 2);
      return ZQ_OK;
    case 325:
      if (!read) return ZQ_OK;
      NEED_BLOCK();
      PutLe32(W(p), m_uFrameLineBytes);
      PutLe32(W(p) + 4, m_uFrameLines);
      return ZQ_OK;
    case 327:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      return StoreBufferRecord(p);
    case 328:
      // Clears bit 8 of the MIPI control word in both directions. On a write, the route adds video
      // flag 0x200, which code 320 also marks.
      m_uMipiCtrl &= ~0x100u;
      return ZQ_OK;
    case 329:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      m_iGrabTimeout = static_cast<int>(U32(p, 0));
      return ZQ_OK;
    case 332:
      NEED_BLOCK();
      Words(m_Video332, p, 0, 4);
      return ZQ_OK;
    case 333:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      Words(m_Video333, p, 0, 8);
      return ZQ_OK;
    case 334:
      m_uVideo334 = kind;
      return ZQ_OK;
    // ---- sensor bus ----
    case 27:
      NEED_BLOCK();
      Words(m_Bus27, p, 0, 3);
      return ZQ_OK;
    case 33:
    case 34:
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    // These codes share one record and one block layout: rapid at 4, rate at 8, third value at 12,
    // ack wait at 16, ignore-ack at 20, word 39 at 24, pull-up byte at 28, word 40 at 32. Each
    // code updates only its own field and the recorded size.
    case 40: {
      NEED_BLOCK();
      SensorBusRecord& r = m_SensorBus;
      r.size = size;
      switch (type) {
        case 33: r.thirdValue = U32(p, 12); break;
        case 34: r.ackWaitUs = U32(p, 16); break;
        case 35: r.rapid = U32(p, 4); break;
        case 36: r.rateKHz = U32(p, 8); break;
        case 37: r.ignoreAck = U32(p, 20); break;
        case 38: r.pullup = U8(p, 28); break;
        case 39: r.reserved39 = U32(p, 24); break;
        default: r.reserved40 = U32(p, 32); break;
      }
      return ZQ_OK;
    }
    case 45:
      if (read) return ZQ_OK;
      if (!p) {
        ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "pCtrl invalid!\r\n");
        return ZQ_ERROR_PARAMETER;
      }
      m_uBoardRegValue = U32(p, 0);
      return ZQ_OK;
    case 46:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      m_uBusValue46 = U32(p, 0);
      return ZQ_OK;
    case 47: {
      if (read) return ZQ_OK;
      NEED_BLOCK();
      // The block of the read: its fifth field points at the data.
      const auto* b = static_cast<const CtrlSensorMemBlock*>(p);
      // Only the caller's data pointer is kept, not a copy of the bytes it points at.
      m_Bus47[0] = b->command;
      m_Bus47[1] = b->word1;
      m_Bus47[2] = b->word2;
      m_Bus47[3] = b->length;
      m_Bus47[4] = 0;
      m_pBus47Data = b->data;
      return ZQ_OK;
    }
    case 64:
      if (read) return ZQ_OK;
      *result = SetSpiConfig(0, p);
      return ZQ_OK;
    case 98:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      m_uPullup98 = U32(p, 0);
      return ZQ_OK;
    case 1296:
      NEED_BLOCK();
      Words(m_Bus1296, p, 0, 15);
      return ZQ_OK;
    case 1297:
      m_uBus1297 = kind;
      return ZQ_OK;
    case 8704:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      Words(m_Bus8704, p, 0, 8);
      return ZQ_OK;
    case 8711:
      NEED_BLOCK();
      Words(m_Bus8711, p, 0, 3);
      return ZQ_OK;
    case 8712:
      NEED_BLOCK();
      Words(m_Bus8712, p, 0, 6);
      return ZQ_OK;
    case 8714:
      NEED_BLOCK();
      Words(m_Bus8714, p, 0, 5);
      return ZQ_OK;
    // ---- soft pins ----
    case 48:
      NEED_BLOCK();
      m_SoftPin48Value = U32(p, 8);
      m_SoftPin48Byte = U8(p, 4);
      m_SoftPin48Size = size;
      return ZQ_OK;
    case 49:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      m_uClockOutEnable = U32(p, 4);
      m_uClockOutFreq = U16(p, 8);
      return ZQ_OK;
    case 50:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      // The function table is taken from offset 8, as many bytes as m_SoftPinFunc holds.
      memcpy(m_SoftPinFunc, B(p) + 8, sizeof(m_SoftPinFunc));
      return ZQ_OK;
    case 51:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      m_uSoftPinPullup = U32(p, 4);  // code 51: pull-up
      return ZQ_OK;
    case 52:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      m_uSoftPinEnable = U32(p, 0);  // code 52: enable
      return ZQ_OK;
    case 53:
      if (!read) return ZQ_OK;
      NEED_BLOCK();
      PutLe32(W(p) + 36, m_uSoftPinInput);
      return ZQ_OK;
    case 56:
    case 57:
    case 58:
    case 59:
    case 60:
      if (read) return ZQ_OK;
      if (!p) {
        if (type >= 58)
          ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "pCtrl invalid!CTRL_SOFTPIN_PWM3_CFG:0x%04x(RW:%d)\r\n",
                 type, read);
        else
          ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "pCtrl invalid!Ctrl:0x%04x(RW:%d)\r\n", type, read);
        return ZQ_ERROR_PARAMETER;
      }
      // Codes 56 to 60 fill PWM slots 0 to 4 with 19 words each. For example, code 58 fills slot
      // 2.
      Words(m_Pwm[type - 56], p, 0, 19);
      return ZQ_OK;
    case 61:
      m_bSoftPin61 = kind != 0;
      return ZQ_OK;
    case 62:
      m_bSoftPin62 = kind != 0;
      return ZQ_OK;
    case 272:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      m_SoftPin272[0] = U32(p, 4);
      m_SoftPin272[1] = size;
      return ZQ_OK;
    case 273:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      m_SoftPin273[0] = U32(p, 8);
      m_SoftPin273[1] = U32(p, 12);
      m_SoftPin273[2] = size;
      return ZQ_OK;
    case 274:
    case 276: {
      // A count and that many pairs of words from two arrays (at most 32 / 64).
      if (read) return ZQ_OK;
      NEED_BLOCK();
      const bool first = type == 274;
      // The second array starts right after the largest first array: 24 + 32 * 4 = 152, and 24 +
      // 64 * 4 = 280. The count is clamped before either copy.
      const uint32_t count = std::min(U32(p, 20), first ? 32u : 64u);
      const size_t second = first ? 152 : 280;
      uint32_t* a = first ? m_SoftPin274[0] : m_SoftPin276[0];
      uint32_t* b = first ? m_SoftPin274[1] : m_SoftPin276[1];
      (first ? m_SoftPin274Size : m_SoftPin276Size) = size;
      (first ? m_SoftPin274Count : m_SoftPin276Count) = count;
      Words(a, p, 24, count);
      Words(b, p, second, count);
      return ZQ_OK;
    }
    case 275:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      m_SoftPin275[0] = U32(p, 8);
      m_SoftPin275[1] = U32(p, 16);
      m_SoftPin275[2] = size;
      return ZQ_OK;
    case 284:
      if (read) return ZQ_OK;
      // Keeps the caller's pointer and size, not the bytes.
      m_pSoftPin284 = p;
      m_uSoftPin284Size = size;
      return ZQ_OK;
    case 286:
      if (!read) m_uSoftPin286 = kind;
      return ZQ_OK;
    // ---- board settings ----
    case 74:
      NEED_BLOCK();
      Words(m_Board74, p, 0, 3);
      return ZQ_OK;
    case 99:
      if (!read) return ZQ_OK;
      NEED_BLOCK();
      PutWords(p, 0, m_Record99, 38);
      return ZQ_OK;
    case 106:
      m_uBoard106 = kind;
      return ZQ_OK;
    case 107:
      m_uBoard107 = kind;
      return ZQ_OK;
    case 144:
      if (!read) m_uBoard144 = kind;
      return ZQ_OK;
    case 147:
      if (read) return ZQ_OK;
      // The same kind goes into both the list option and the code-149 value. Board flags 0x200000
      // and 0x2000 are both marked, and 0x2000 is the flag that code 149 uses.
      m_uSensorListOption = kind;
      m_uBoard149 = kind;
      mask->flags[kApplyBoard] |= 0x200000 | 0x2000;
      return ZQ_OK;
    case 149:
      if (!read) m_uBoard149 = kind;
      return ZQ_OK;
    case 154:
      NEED_BLOCK();
      m_Board154[0] = U32(p, 4);
      m_Board154[1] = size;
      m_Board154Byte = U8(p, 8);
      return ZQ_OK;
    case 155:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      Words(m_Board155, p, 0, 5);
      return ZQ_OK;
    case 277:
      NEED_BLOCK();
      // Words 0 to 2 are taken from the block in both directions, so a read also stores them. Word
      // 3 is copied out on a read and taken in on a write.
      Words(m_Compat277, p, 0, 3);
      if (read)
        PutLe32(W(p) + 12, m_Compat277[3]);
      else
        m_Compat277[3] = U32(p, 12);
      return ZQ_OK;
    case 400:
      NEED_BLOCK();
      // A read returns only words 1 and 2. A write replaces all three.
      if (read) {
        PutLe32(W(p) + 4, m_RegPair[1]);
        PutLe32(W(p) + 8, m_RegPair[2]);
        return ZQ_OK;
      }
      Words(m_RegPair, p, 0, 3);
      return ZQ_OK;
    case 1024:
      NEED_BLOCK();
      Words(m_Board1024, p, 0, 10);
      return ZQ_OK;
    // ---- MIPI ----
    case 112:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      m_uMipiCtrl = U32(p, 0);
      // The value is mirrored into word 4 of the stored control block, so the word and the block
      // agree. StoreMipiControlBlock keeps them in step the other way.
      PutLe32(m_MipiCtrlBlock + 4, m_uMipiCtrl);
      return ZQ_OK;
    case 113:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      m_Mipi113 = U32(p, 4);
      return ZQ_OK;
    case 114:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      m_Mipi114[0] = U32(p, 8);
      // With MIPI groups the second value is always stored as 0.
      m_Mipi114[1] = m_bMipiGroups ? 0 : U32(p, 12);
      return ZQ_OK;
    case 115: {
      NEED_BLOCK();
      if (read) {
        // A read returns 70 words, which is 280 bytes. A write takes its count from 272 and at
        // most 64 words from offset 16, which end exactly at 16 + 64 * 4 = 272. They go to indexes
        // 4 to 67, and the count is kept at index 68.
        PutWords(p, 0, m_MipiSettings, 70);
        return ZQ_OK;
      }
      const uint32_t count = U32(p, 272);
      if (count > 64) {
        ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "Ctrl:0x%04x count %u above 64\r\n", type, count);
        return ZQ_ERROR_RANGE;
      }
      m_MipiSettings[68] = count;
      Words(m_MipiSettings + 4, p, 16, count);
      return ZQ_OK;
    }
    case 116:
    case 117:
    case 118:
      if (!read) return ZQ_OK;
      NEED_BLOCK();
      // Each of the three codes returns all three values at offsets 0, 4 and 8.
      PutLe32(W(p), m_uBoardValue116);
      PutLe32(W(p) + 4, m_uBoardValue117);
      PutLe32(W(p) + 8, m_uBoardValue118);
      return ZQ_OK;
    case 119:
      return read ? ZQ_ERROR_NOT_SUPPORTED : ZQ_OK;
    case 122:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      return StoreMipiControlBlock(p);
    case 123:
      NEED_BLOCK();
      // On a read, this runs after ReadFromDevice has zeroed the block and put three bytes at its
      // start. The read therefore reloads the record from that block.
      Words(m_Mipi123, p, 0, 65);
      // Three bytes of the record are cleared (the reader fills them from the board).
      m_Mipi123[0] &= 0xFF000000u;
      return ZQ_OK;
    case 126:
      if (!p) {
        ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "pCtrl invalid!\r\n");
        return ZQ_ERROR_PARAMETER;
      }
      if (read) {
        memcpy(p, m_MipiPgDesc, sizeof(m_MipiPgDesc));
        *result = ZQ_OK;
        return ZQ_OK;
      }
      // A refused table (too many groups, no memory) is reported, not applied.
      *result = SetMipiRvPgInfo(p);
      return ZQ_OK;
    case 127:
      NEED_BLOCK();
      Words(m_Mipi127, p, 0, 6);
      return ZQ_OK;
    case 124:  // error-frame filter: byte +0 CRC check, +1 size check (both directions)
      NEED_BLOCK();
      if (size < 2) return ZQ_ERROR_PARAMETER;
      if (read) {
        W(p)[0] = m_bErrFrameCrcCheck ? 1 : 0;
        W(p)[1] = m_bErrFrameSizeCheck ? 1 : 0;
        *result = ZQ_OK;
        return ZQ_OK;
      }
      m_bErrFrameCrcCheck = U8(p, 0) != 0;
      m_bErrFrameSizeCheck = U8(p, 1) != 0;
      return ZQ_OK;
    // ---- power ----
    case 82:
    case 83:
    case 84:
    case 85:
    case 87:
    case 88:
    case 89:
    case 90:
    case 91: {
      if (read) return ZQ_OK;
      NEED_BLOCK();
      // Maps codes 82 to 91 onto slots 0 to 8, skipping code 86. For example, 87 goes to slot 4.
      // Code 86 is not a case here, so its -1 is never used.
      static const int kSlot[10] = {0, 1, 2, 3, -1, 4, 5, 6, 7, 8};
      Words(m_PowerRecords[kSlot[type - 82]], p, 0, 22);
      return ZQ_OK;
    }
    case 94:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      Words(m_Power94, p, 0, 40);
      return ZQ_OK;
    case 336:
    case 348:
    case 349:
    case 350:
    case 368: {
      if (read) return ZQ_OK;
      NEED_BLOCK();
      // Maps 336 to slot 0, 348 to 350 to slots 1 to 3, and 368 to slot 4.
      const int slot = type == 336 ? 0 : type == 368 ? 4 : type - 347;
      Words(m_Power336[slot], p, 0, 22);
      return ZQ_OK;
    }
    case 338:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      Words(m_Power338, p, 0, 19);
      return ZQ_OK;
    case 339:
      if (read) return ZQ_OK;
      // At most 10 entries are taken, counted by kind. A null block records that no list was given
      // and copies nothing. Either way PMU flag 0x20000 is marked.
      if (kind > 10) {
        ZQ_LOG(ZQDBG_POWER, ZQDBG_ERROR, m_pszDeviceName, "set cap num:%d\r\n", kind);
        return ZQ_ERROR_NOT_SUPPORTED;
      }
      m_uCapCount = kind;
      m_bCapList = p != nullptr;
      if (p) memcpy(m_CapList, p, sizeof(m_CapList[0]) * kind);
      mask->flags[kApplyPmu] |= 0x20000;
      return ZQ_OK;
    case 12288:
      if (read) return ZQ_OK;
      // A null block is skipped without an error, and the route still marks PMU flag 0x40000.
      if (p) Words(m_Power12288, p, 0, 9);
      return ZQ_OK;
    // ---- open/short ----
    case 256:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      Words(m_OsConfig, p, 0, 14);
      return ZQ_OK;
    case 257:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      Words(m_OsLimits, p, 0, 274);
      return ZQ_OK;
    case 259:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      Words(m_LcConfig, p, 0, 41);
      return ZQ_OK;
    case 260:
      // Keeps the pointer and kind in both directions. A read has already gone through ReadOsLc.
      m_pOsBlock260 = p;
      m_uOs260Kind = kind;
      return ZQ_OK;
    case 264:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      Words(m_ResisConfig, p, 0, 15);
      return ZQ_OK;
    // ---- focus motor ----
    case 352:
      *result = FindAfDevice();
      return ZQ_OK;
    case 353:
      NEED_BLOCK();
      if (read) {
        // A read returns the stored slave and type bytes at offsets 4 and 5.
        W(p)[4] = m_AfSlave;
        W(p)[5] = m_AfType;
        return ZQ_OK;
      }
      m_AfSlave = U8(p, 4);
      m_AfType = U8(p, 5);
      *result = SelectAfDevice(m_AfSlave, m_AfType);
      return ZQ_OK;
    case 354:
      NEED_BLOCK();
      // Position u16 at 6 and mode byte at 8 are taken and written to the motor in both
      // directions.
      m_uAfPosition = U16(p, 6);
      m_uAfMode = U8(p, 8);
      *result = WriteAfPosition(m_uAfMode, m_uAfPosition);
      return ZQ_OK;
    // ---- reserved hooks ----
    case 160:
      NEED_BLOCK();
      // A block larger than the store is refused. A read copies back as many bytes as the caller's
      // size, since ReadFromDevice leaves code 160 to this table.
      if (size > sizeof(m_Reserved160)) {
        ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "Ctrl:0x%04x size %u above %zu\r\n", type, size,
               sizeof(m_Reserved160));
        return ZQ_ERROR_RANGE;
      }
      if (read) {
        memcpy(p, m_Reserved160, size);
      } else {
        memcpy(m_Reserved160, p, size);
        m_uReserved160Size = size;
      }
      return ZQ_OK;
    case 290:
      m_uReserved290 = kind;
      return ZQ_OK;
    case 292:
    case 294:
      NEED_BLOCK();
      Words(m_Reserved292[type == 292 ? 0 : 1], p, 0, 31);
      return ZQ_OK;
    case 295:
      NEED_BLOCK();
      if (size > sizeof(m_Reserved295)) {
        ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "Ctrl:0x%04x size %u above %zu\r\n", type, size,
               sizeof(m_Reserved295));
        return ZQ_ERROR_RANGE;
      }
      memcpy(m_Reserved295, p, size);
      m_uReserved295Size = size;
      return ZQ_OK;
    case 297:
      m_uReserved297 = kind;
      return ZQ_OK;
    // ---- ROI ----
    case 304:
    case 305: {
      // Eight u16 fields (x0, y0, horizontal and vertical width, horizontal and vertical
      // blank, horizontal and vertical count) in words 0-3; SetRoiEx takes its enable
      // from word 4, SetRoiAligned its format from word 4 and its enable from word 5.
      NEED_BLOCK();
      // Code 304 acts only with kind 0 or 1, and code 305 only with kind 1. Any other kind does
      // nothing and answers ZQ_OK. Kind 0 reads 6 words and kind 1 reads 7.
      if (kind > 1 || (type == 305 && kind != 1)) return ZQ_OK;
      Words(m_RoiWords, p, 0, kind == 0 ? 6 : 7);
      uint16_t f[8];
      // The low half of each word comes first. For example, word 0 = 0x00200010 gives f[0] = 0x10
      // and f[1] = 0x20.
      for (int i = 0; i < 8; ++i) f[i] = static_cast<uint16_t>(m_RoiWords[i / 2] >> (16 * (i % 2)));
      if (type == 305)
        *result = SetRoiAligned(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], static_cast<uint8_t>(m_RoiWords[4]),
                                static_cast<int>(m_RoiWords[5]));
      else if (kind == 0)
        *result = SetRoi(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], m_bMipiGroups ? 1 : 0);
      else
        *result = SetRoiEx(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], static_cast<int>(m_RoiWords[4]));
      return ZQ_OK;
    }
    // ---- image pipeline ----
    case 768:
      NEED_BLOCK();
      Words(m_Image768, p, 0, 3);
      *result = PixelsToBytes(static_cast<int>(m_Image768[1]), U8(p, 8));
      return ZQ_OK;
    case 769:
      NEED_BLOCK();
      Words(m_Image769, p, 0, 4);
      *result = InitIsp(static_cast<uint16_t>(m_Image769[0]), static_cast<uint16_t>(m_Image769[1]),
                        static_cast<uint8_t>(m_Image769[2]), static_cast<uint8_t>(m_Image769[3]));
      return ZQ_OK;
    case 770:
      *result = SetTargetFormat(static_cast<int>(kind));
      return ZQ_OK;
    case 772:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      m_uConvertOption = U32(p, 0);
      return ZQ_OK;
    case 784:
    case 800:
    case 833:
    case 834:
    case 835:
    case 836:
    case 837:
    case 839:
    case 840:
    case 841:
    case 842:
    case 843:
    case 848:
      // Each of these codes hands the block to ImageCode in both directions, and ImageCode's
      // answer becomes the result.
      NEED_BLOCK();
      *result = ImageCode(type, p);
      return ZQ_OK;
    // ---- ISP settings ----
    case 816:
    case 817:
    case 818:
    case 819:
    case 820:
    case 821:
    case 822:
    case 823:
    case 824:
    case 825:
    case 826:
    case 827:
    case 828:
    case 829:
    case 830:
    case 831:
    case 832:
      if (read) return ZQ_OK;
      NEED_BLOCK();
      // Only the values are stored here. The route flag of each code makes ApplyIspSettings apply
      // them.
      StoreIspCode(type, p);
      return ZQ_OK;
    // ---- debug report ----
    case 5376: {
      NEED_BLOCK();
      // DebugReport works on a local copy of the first 204 bytes, never on the caller's block.
      if (size < 204) return ZQ_ERROR_PARAMETER;
      uint8_t copy[204];
      memcpy(copy, p, sizeof(copy));
      *result = DebugReport(copy);
      return ZQ_OK;
    }
    default:
      return ZQ_OK;
  }
}

// The buffer of each list is allocated once with kSensorListEntries words and then reused. Kind
// selects 32-bit entries or 16-bit entries, both widened to words. A failed allocation answers
// ZQ_ERROR_NO_MEMORY and leaves the old slave, mode and count in place.
int ZqDevBase::StoreSensorList(unsigned kind, uint8_t slave, const void* list, uint16_t count, uint8_t mode) {
  StoredSensorList& s = kind ? m_SensorList32 : m_SensorList16;
  if (!s.buffer) {
    s.buffer = new (std::nothrow) uint32_t[kSensorListEntries];
    if (!s.buffer) return ZQ_ERROR_NO_MEMORY;
  }
  s.slave = slave;
  s.mode = mode;
  s.count = count;
  for (uint16_t i = 0; i < count; ++i)
    s.buffer[i] = kind ? U32(list, 4u * i) : U16(list, 2u * i);
  return ZQ_OK;
}

int ZqDevBase::StoreMipiControlBlock(const void* p) {
  uint8_t* m = m_MipiCtrlBlock;
  m[0] = U8(p, 0);
  m[1] = U8(p, 1);
  memcpy(m + 4, B(p) + 4, 20);   // words +4 .. +20
  memcpy(m + 24, B(p) + 24, 4);  // bytes +24 .. +27
  memcpy(m + 32, B(p) + 32, 4);  // settle time
  memcpy(m + 36, B(p) + 36, 2);
  m[39] = U8(p, 39);
  memcpy(m + 28, B(p) + 28, 2);
  m[40] = U8(p, 40);
  m[41] = U8(p, 41);
  // Bytes 2, 3, 30, 31 and 38 keep their previous values, and everything from byte 42 to the end
  // of the block is cleared.
  memset(m + 42, 0, sizeof(m_MipiCtrlBlock) - 42);
  // With MIPI groups, bits 0x408 are forced into the word at 4, and bytes 25 to 27 are set
  // whatever the caller sent. Byte 26 comes from the first page table byte, or 0 when there is no
  // table.
  if (m_bMipiGroups) {
    PutLe32(m + 4, GetLe32(m + 4) | 0x408);
    m[25] = 1;
    m[26] = m_pMipiPgTable ? m_pMipiPgTable[0] : 0;
    m[27] = 0x3F;
  }
  // The final word at 4 and the words at 8 and 12 are mirrored into the control value and the
  // first three MIPI settings, so all three places agree.
  m_uMipiCtrl = GetLe32(m + 4);
  m_MipiSettings[0] = m_uMipiCtrl;
  m_MipiSettings[1] = GetLe32(m + 8);
  m_MipiSettings[2] = GetLe32(m + 12);
  return ZQ_OK;
}

// The first switch holds codes that answer from the device or a helper. Those helpers either check
// p themselves or receive it as it is. After that, a null block answers ZQ_NOT_HANDLED, and the
// second switch fills the block from stored state.
int ZqDevBase::ReadFromDevice(int type, unsigned kind, void* p, unsigned size) {
  switch (type) {
    case 13:
      if (!p) return ZQ_ERROR_PARAMETER;
      return LoadConfigIni(static_cast<const char*>(p));
    case 16:
      if (!p) {
        ZQ_LOG(ZQDBG_API, ZQDBG_ERROR, m_pszDeviceName, "ZqDevBase::ReadFromDevicepCtrl invalid!Ctrl:0x%04x\r\n", type);
        return ZQ_ERROR_PARAMETER;
      }
      {
        uint32_t v = 0;
        const int ret = GetFrameSize(&v);
        PutLe32(W(p), v);
        return ret;
      }
    // The power and OS/LC read-backs pass p unchecked to their helpers.
    case 80: case 81: case 82: case 83: case 84: case 85: case 86: case 87: case 88: case 89:
    case 90: case 91: case 92: case 93: case 95:
    case 336: case 337: case 340: case 341: case 342: case 346: case 347:
      return PowerReadBack(type, kind, p);
    case 258: case 259: case 260: case 261: case 262: case 263: case 264:
      return ReadOsLc(type, kind, p, size);
    case 129:
      if (!p) return ZQ_ERROR_PARAMETER;
      return GetDeviceTime(static_cast<double*>(p));
    case 330:
      if (!p) return ZQ_ERROR_PARAMETER;
      return GetStreamFrame(static_cast<int*>(p));
    default:
      break;
  }
  if (!p) return ZQ_NOT_HANDLED;
  switch (type) {
    case 96:
      // Codes 96 and 97 fill the word yet answer ZQ_NOT_HANDLED, which Ctrl returns for a read as
      // it stands.
      PutLe32(W(p), static_cast<uint32_t>(m_iKitNumber));
      return ZQ_NOT_HANDLED;
    case 97:
      PutLe32(W(p), static_cast<uint32_t>(m_iBoardId));
      return ZQ_NOT_HANDLED;
    case 101:
      memset(p, 0, 76);
      return ZQ_OK;
    case 112:
      PutLe32(W(p), m_uMipiCtrl);
      return ZQ_OK;
    case 122:
      memcpy(p, m_MipiCtrlBlock, sizeof(m_MipiCtrlBlock));
      return ZQ_OK;
    case 123:
      // The first three bytes of stored word 0 are copied in host memory order over a zeroed block
      // of 65 words.
      memset(p, 0, 65 * 4);
      memcpy(p, &m_Mipi123[0], 3);
      return ZQ_OK;
    case 155:
      PutWords(p, 0, m_Board155, 5);
      memset(W(p) + 20, 0, 56);
      return ZQ_OK;
    case 160:
      return ZQ_NOT_HANDLED;  // the code table copies the stored bytes
    case 327:
      // 19 consecutive words are copied, starting at the Skip field of m_Buffer.
      PutWords(p, 0, &m_Buffer.Skip, 19);
      return ZQ_OK;
    default:
      // Only codes 816 to 828 read back through ReadIspCode. Codes 829 to 832 answer
      // ZQ_NOT_HANDLED.
      if (type >= 816 && type <= 828) return ReadIspCode(type, p);
      return ZQ_NOT_HANDLED;
  }
}

// Only the listed codes are served; every other code answers ZQ_ERROR_NOT_SUPPORTED.
int ZqDevBase::ExtCtrl(unsigned code, unsigned param, void* out, int* outLen, void* in, int* inLen) {
  switch (static_cast<int>(code)) {
    case 915:
    case 916:
    case 1004:
    case 1005:
    case 1006:
    case 1008:
      return PowerExtCtrl(code, param, out, outLen, in, inLen);
    case 2040:
      // The clock synthesiser object is never created on this device.
      return ZQ_ERROR_NO_LINK;
    case 2290:
      if (!in) return ZQ_ERROR_NOT_SUPPORTED;
      return ResisCalibration(in);
    case 2291:
      return ResisCalibrationCommit();
    case -1: {
      // The device object's address, 8 bytes on this platform.
      if (!in || !inLen) return ZQ_ERROR_NOT_SUPPORTED;
      // The caller's length must cover a pointer. The address is written as a 64-bit little-endian
      // value, and *inLen is set to the pointer size.
      if (*inLen < static_cast<int>(sizeof(void*))) return ZQ_ERROR_INPUT_SHORT;
      const uintptr_t self = reinterpret_cast<uintptr_t>(this);
      platform::PutLe64(W(in), static_cast<uint64_t>(self));
      *inLen = static_cast<int>(sizeof(void*));
      return ZQ_OK;
    }
    default:
      return ZQ_ERROR_NOT_SUPPORTED;
  }
}
