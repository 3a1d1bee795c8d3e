// Stored power settings, the power index map and the power read-back of the device
// base: control codes store lists of (SDK power index, value) pairs, ApplyToPmu sends
// the chosen kinds to the power unit, and the read codes map the caller's indices and
// fill the caller's block.
//
// Power blocks (PmuChannelBlock, 22 words): word 0 header, 1-10 indices, 11-20 values,
// 21 count. The double form (33 words): word 0 header, 1-10 indices, 11 spare, ten
// doubles from byte 48, count at byte 128.
#include <cstring>

#include "driver/device/cpower_new.h"
#include "driver/device/zq_dev_base.h"
#include "driver/link/zqdbg.h"

// Logs under the power channel with this device's name.
#define PWLOG(level, ...) ZQ_LOG(ZQDBG_POWER, level, m_pszDeviceName, __VA_ARGS__)

namespace {

constexpr int kBlockWords = 22;
constexpr int kIndexWord = 1;
constexpr int kValueWord = 11;
constexpr int kCountWord = 21;
constexpr int kListMax = 10;  // indices and values a block holds
// Byte 48 is word 12: header, ten indices and the spare word. Ten doubles then run to byte 128,
// where the count sits.
constexpr size_t kDoubleValues = 48;
constexpr size_t kDoubleCount = 128;

// A block's words, copied in and out field by field (callers' blocks need no alignment).
struct PmuChannelBlock {
  // The header word is not kept. The fields mirror words 1–10, 11–20 and 21 of the caller's block.
  int32_t index[kListMax] = {};
  int32_t value[kListMax] = {};
  int32_t count = 0;
};

// memcpy reads the words at their byte offsets, so a block at any address works.
PmuChannelBlock LoadBlock(const void* block) {
  PmuChannelBlock b;
  const uint8_t* p = static_cast<const uint8_t*>(block);
  memcpy(b.index, p + 4 * kIndexWord, sizeof(b.index));
  memcpy(b.value, p + 4 * kValueWord, sizeof(b.value));
  memcpy(&b.count, p + 4 * kCountWord, 4);
  return b;
}

// Writes all ten value words (bytes 44 to 84), whatever the count.
void StoreValues(void* block, const int32_t* values) {
  memcpy(static_cast<uint8_t*>(block) + 4 * kValueWord, values, sizeof(int32_t) * kListMax);
}


}  // namespace

// Maps SDK power indices to unit channels entry by entry; src and dst may not overlap unless they
// are the same array.
int ZqDevBase::PowerIndexToChannel(const int* src, int* dst, int count) {
  // A count of zero or less succeeds before the pointers are checked, so null arrays pass with an
  // empty list.
  if (count <= 0) return ZQ_OK;
  if (!src || !dst) return ZQ_ERROR_PARAMETER;
  for (int i = 0; i < count; ++i) {
    const int index = src[i];
    switch (index) {
      case 0: dst[i] = PMU_CH_AVDD; break;
      case 1: dst[i] = PMU_CH_DOVDD; break;
      case 2: dst[i] = PMU_CH_DVDD; break;
      case 3: dst[i] = PMU_CH_AFVCC; break;
      // Index 4 becomes PMU_CH_VPP only when vppMapVpp2 is set, otherwise 9.
      case 4: dst[i] = m_Config.vppMapVpp2 != 0 ? PMU_CH_VPP : 9; break;
      default: dst[i] = index; break;  // 10, 11, 12, 14 and unknown values pass unchanged
    }
  }
  return ZQ_OK;
}

// Clamps the count of a stored block to the power-count limit; false for a count the
// block cannot hold (negative).
static bool ClampStoredCount(uint32_t* record, uint16_t limit, const char* device) {
  // The count is read as signed, so a stored 0xFFFFFFFF is −1 and is refused. With a limit of 10,
  // a stored 12 is logged and rewritten as 10 in the record, so later applies see the cut count.
  const int32_t count = static_cast<int32_t>(record[kCountWord]);
  if (count < 0) {
    ZQ_LOG(ZQDBG_POWER, ZQDBG_ERROR, device, "power count:%d,out of bound\r\n", count);
    return false;
  }
  if (count > limit) {
    ZQ_LOG(ZQDBG_POWER, ZQDBG_ERROR, device, "power count:%d,out of bound\r\n", count);
    record[kCountWord] = limit;
  }
  return true;
}

int ZqDevBase::ApplyToPmu(unsigned flags) {
  // With no power unit, a call that asks for something fails as unlinked, and an empty call is not
  // handled.
  if (!m_pPower) return flags ? ZQ_ERROR_NO_LINK : ZQ_NOT_HANDLED;
  int result = ZQ_NOT_HANDLED;
  if (flags & 0x1) {
    // Start runs first and stops the whole apply on failure; no other step stops the later ones.
    result = m_pPower->PmuStart();
    if (result != ZQ_OK) return result;
  }
  using ListOp = int (CPOWER::*)(const int*, const int*, int);
  // A list kind: its stored block, then the unit's operation.
  auto list = [&](uint32_t* record, ListOp op, bool rise) {
    // A refused count marks the result as a parameter error, and the later kinds still run.
    if (!ClampStoredCount(record, m_uPowerCountLimit, m_pszDeviceName)) {
      result = ZQ_ERROR_PARAMETER;
      return;
    }
    const int count = static_cast<int>(record[kCountWord]);
    int index[kListMax], channels[kListMax], values[kListMax];
    // All ten index and value words are copied; only the first count are used.
    memcpy(index, record + kIndexWord, sizeof(index));
    memcpy(values, record + kValueWord, sizeof(values));
    PowerIndexToChannel(index, channels, count);
    // Rise values below 2 are logged as a warning but still sent.
    if (rise)
      for (int i = 0; i < count; ++i)
        if (values[i] < 2) PWLOG(ZQDBG_WARN, "ZqDevBase::ApplyToPmurise[%d]=%d\r\n", i, values[i]);
    result = (m_pPower->*op)(channels, values, count);
  };
  // Fixed order: settings of the rails first, voltages before the switches.
  if (flags & 0x2) list(m_PowerRecords[0], &CPOWER::PmuSetMode, false);
  if (flags & 0x10) list(m_PowerRecords[3], &CPOWER::PmuSetCurrentRange, false);
  if (flags & 0x20) list(m_PowerRecords[4], &CPOWER::PmuSetRise, true);
  if (flags & 0x40) list(m_PowerRecords[5], &CPOWER::PmuSetSampleSpeed, false);
  if (flags & 0x1000) list(m_Power336[1], &CPOWER::PmuSetHwCurrentLimit, false);
  if (flags & 0x2000) list(m_Power336[2], &CPOWER::PmuSetRmtVoltSampleSpeed, false);
  if (flags & 0x4000) list(m_Power336[3], &CPOWER::PmuSetNearVoltSampleSpeed, false);
  if (flags & 0x80) list(m_PowerRecords[6], &CPOWER::PmuSetOcpCurrentLimit, false);
  if (flags & 0x4) list(m_PowerRecords[1], &CPOWER::PmuSetVoltage, false);
  if (flags & 0x10000) list(m_Power336[4], &CPOWER::PmuSetFbVoltAdjSpeed, false);
  if (flags & 0x8) list(m_PowerRecords[2], &CPOWER::PmuSetOnOff, false);
  if (flags & 0x100) list(m_PowerRecords[7], &CPOWER::PmuSetOcpDelay, false);
  if (flags & 0x200) list(m_PowerRecords[8], &CPOWER::PmuSetOcpHold, false);
  if (flags & 0x400) list(m_Power336[0], &CPOWER::PmuSetRemoteOnOff, false);
  if (flags & 0x800) {
    PmuFilterCap cap{};
    memcpy(&cap, m_Power338, sizeof(cap));
    result = m_pPower->PmuSetFilterCap(&cap);
  }
  // The capacitor list goes out only once m_bCapList is set, with m_uCapCount entries.
  if ((flags & 0x20000) && m_bCapList) {
    PmuFilterCap caps[10];
    static_assert(sizeof(caps) == sizeof(m_CapList), "filter-capacitor list records");
    memcpy(caps, m_CapList, sizeof(caps));
    result = m_pPower->PmuSetFilterCapOnOff(caps, static_cast<int>(m_uCapCount));
  }
  if (flags & 0x8000) {
    PmuMeasurementModeRecord rec{};
    memcpy(&rec, m_Power94, sizeof(rec));
    result = m_pPower->PmuSetMeasurementMode(&rec);
  }
  if (flags & 0x40000) {
    PmuEnableLevelRecord rec{};
    memcpy(&rec, m_Power12288, sizeof(rec));
    result = m_pPower->PmuSetEnableLevel(&rec);
  }
  // The answer of the last step that ran; ZQ_NOT_HANDLED if no flag matched.
  return result;
}

int ZqDevBase::PowerReadBack(int code, unsigned kind, void* block) {
  switch (code) {
    // These codes are answered as not handled before the block or the link is checked.
    case 80: case 82: case 85: case 87: case 88: case 89: case 90: case 91: case 342:
      return ZQ_NOT_HANDLED;
    default:
      break;
  }
  if (!block) return ZQ_ERROR_PARAMETER;
  if (!m_pPower) return ZQ_ERROR_NO_LINK;
  uint8_t* p = static_cast<uint8_t*>(block);
  // The caller's count, cut to the power-count limit (written back); -1 for a negative one.
  auto clamp = [&](size_t countOffset) -> int {
    int32_t count = 0;
    memcpy(&count, p + countOffset, 4);
    if (count < 0) return -1;
    if (count > m_uPowerCountLimit) {
      PWLOG(ZQDBG_ERROR, "power count:%d,out of bound\r\n", count);
      count = m_uPowerCountLimit;
      memcpy(p + countOffset, &count, 4);
    }
    return count;
  };
  using Getter = int (CPOWER::*)(const int*, int*, int);
  // Indices are loaded before the value words are cleared, so a failed read leaves zeros in the
  // values. The count is then cut, the indices mapped and the getter's results stored only on
  // success.
  auto words = [&](Getter op) -> int {
    PmuChannelBlock b = LoadBlock(p);
    int32_t zero[kListMax] = {};
    StoreValues(p, zero);
    const int count = clamp(4 * kCountWord);
    if (count < 0) return ZQ_ERROR_PARAMETER;
    int channels[kListMax];
    PowerIndexToChannel(b.index, channels, count);
    int32_t values[kListMax] = {};
    const int ret = (m_pPower->*op)(channels, values, count);
    if (ret == ZQ_OK) StoreValues(p, values);
    return ret;
  };
  switch (code) {
    case 81: {
      // Five indices start at byte 4. Results go in two five-word arrays at bytes 24 and 44 (40
      // bytes cleared first). The results are copied back even when the call fails, and the count
      // sent is always 3.
      int32_t index[5] = {}, a[5] = {}, b[5] = {};
      memcpy(index, p + 4, sizeof(index));
      memset(p + 24, 0, 40);
      const int ret = m_pPower->PmuGetModuleInfo(index, a, b, 3);
      memcpy(p + 24, a, sizeof(a));
      memcpy(p + 44, b, sizeof(b));
      return ret;
    }
    case 83: return words(&CPOWER::PmuGetVoltage);
    case 84: return words(&CPOWER::PmuGetOnOff);
    case 86: return words(&CPOWER::PmuGetCurrent);
    case 92: return words(&CPOWER::PmuGetOcpState);
    case 95: return words(&CPOWER::PmuGetRemoteVoltage);
    case 336: return words(&CPOWER::PmuGetRemoteOnOff);
    case 93: {
      int32_t index[kListMax];
      memcpy(index, p + 4 * kIndexWord, sizeof(index));
      // Double form: the ten doubles at byte 48 are cleared, then the count is read from byte 128.
      memset(p + kDoubleValues, 0, sizeof(double) * kListMax);
      const int count = clamp(kDoubleCount);
      if (count < 0) return ZQ_ERROR_PARAMETER;
      int channels[kListMax];
      PowerIndexToChannel(index, channels, count);
      double values[kListMax] = {};
      const int ret = m_pPower->PmuGetCurrentDouble(channels, values, count);
      if (ret == ZQ_OK) memcpy(p + kDoubleValues, values, sizeof(values));
      return ret;
    }
    case 337: {
      // ADC selectors, not power indices; the block holds ten.
      PmuChannelBlock b = LoadBlock(p);
      if (b.count < 0) return ZQ_ERROR_PARAMETER;
      const int count = b.count > kListMax ? kListMax : b.count;
      int32_t values[kListMax];
      memcpy(values, b.value, sizeof(values));
      const int ret = m_pPower->PmuGetAdcConvertVoltage(b.index, values, count);
      if (ret == ZQ_OK) StoreValues(p, values);
      return ret;
    }
    case 340: {
      // Header, ten indices, count, buffer pointer (byte 48), samples per channel (byte 56).
      int32_t index[kListMax], samples = 0;
      int32_t* buffer = nullptr;
      memcpy(index, p + 4, sizeof(index));
      memcpy(&buffer, p + 48, sizeof(buffer));
      memcpy(&samples, p + 56, 4);
      // Count at byte 44 (word 11). The cleared span is count × samples ints; 3 channels of 100
      // samples clear 1200 bytes.
      const int count = clamp(44);
      if (count < 0 || samples < 0) return ZQ_ERROR_PARAMETER;
      // Only the samples of channels that can be asked for are cleared.
      if (buffer) memset(buffer, 0, sizeof(int32_t) * static_cast<size_t>(count) * static_cast<size_t>(samples));
      int channels[kListMax];
      PowerIndexToChannel(index, channels, count);
      return m_pPower->PmuGetSampleBuffer(channels, count, buffer, samples);
    }
    case 341:
      // No control code of this device stores the sub-code records: they read as zeros.
      m_uPowerSubCode = kind;
      // The kind is kept for later. Kinds 0, 1, 2, 10 and 21 clear 288 bytes of the block; any
      // other kind leaves it as it is, and every kind answers OK.
      if (kind == 0 || kind == 1 || kind == 2 || kind == 10 || kind == 21) memset(p, 0, 288);
      return ZQ_OK;
    case 346:
    case 347: {
      // Selectors at byte 36, values at byte 100 (sixteen words between), count at 164.
      int32_t selectors[16], values[16], count = 0;
      memcpy(selectors, p + 36, sizeof(selectors));
      memcpy(values, p + 100, sizeof(values));
      memcpy(&count, p + 164, 4);
      if (count < 0) return ZQ_ERROR_PARAMETER;
      // The count is cut to 16 without writing it back. Selectors go unmapped, and the values are
      // copied back only on success.
      if (count > 16) count = 16;
      const int ret = code == 346 ? m_pPower->PmuGetAdc1ConvertVoltage(selectors, values, count)
                                  : m_pPower->PmuGetAdc2ConvertVoltage(selectors, values, count);
      if (ret == ZQ_OK) memcpy(p + 100, values, sizeof(values));
      return ret;
    }
    default:
      return ZQ_NOT_HANDLED;
  }
}

int ZqDevBase::PowerExtCtrl(unsigned code, unsigned, void* out, int*, void* in, int*) {
  // The two trigger codes run before the link check because each trigger checks the power unit
  // itself.
  if (code == 916) return PmuLcTrigger();
  if (code == 1006) return PmuResisTrigger();
  if (!m_pPower) return ZQ_ERROR_NO_LINK;
  // Indices of a block, mapped; the count is cut to the ten entries a block holds.
  auto mapped = [&](const uint8_t* block, size_t countOffset, int channels[kListMax], int* count) -> bool {
    int32_t index[kListMax], n = 0;
    memcpy(index, block + 4, sizeof(index));
    memcpy(&n, block + countOffset, 4);
    if (n < 0) return false;
    *count = n > kListMax ? kListMax : n;
    PowerIndexToChannel(index, channels, *count);
    return true;
  };
  int channels[kListMax], count = 0;
  switch (code) {
    case 915: {
      if (!in) return ZQ_ERROR_NOT_SUPPORTED;
      const uint8_t* b = static_cast<const uint8_t*>(in);
      if (!mapped(b, 4 * kCountWord, channels, &count)) return ZQ_ERROR_PARAMETER;
      PWLOG(ZQDBG_INFO, "POWER CONT :%d\r\n", count);
      int32_t values[kListMax];
      memcpy(values, b + 4 * kValueWord, sizeof(values));
      // The LC values are set from in. When out is given, its own indices and count are read back,
      // and that read's answer replaces the set answer.
      int ret = m_pPower->PmuSetLcValue(channels, values, count);
      if (out) {
        uint8_t* o = static_cast<uint8_t*>(out);
        if (!mapped(o, 4 * kCountWord, channels, &count)) return ZQ_ERROR_PARAMETER;
        int32_t got[kListMax] = {};
        ret = m_pPower->PmuGetLcValue(channels, got, count);
        if (ret == ZQ_OK) StoreValues(o, got);
      }
      return ret;
    }
    case 1004: {
      if (!in) return ZQ_ERROR_PARAMETER;
      uint8_t* b = static_cast<uint8_t*>(in);
      if (!mapped(b, 4 * kCountWord, channels, &count)) return ZQ_ERROR_PARAMETER;
      int32_t got[kListMax] = {};
      const int ret = m_pPower->PmuGetActualVoltage(channels, got, count);
      // Values go to out's value words when out is given, otherwise back into in.
      if (ret == ZQ_OK) StoreValues(out ? static_cast<uint8_t*>(out) : b, got);
      return ret;
    }
    case 1005: {
      if (!in) return ZQ_ERROR_PARAMETER;
      const uint8_t* b = static_cast<const uint8_t*>(in);
      // Both resistance codes use the double form: count at byte 128 and doubles at byte 48.
      if (!mapped(b, kDoubleCount, channels, &count)) return ZQ_ERROR_PARAMETER;
      double values[kListMax];
      memcpy(values, b + kDoubleValues, sizeof(values));
      return m_pPower->PmuSetResisValue(channels, values, count);
    }
    case 1008: {
      if (!out) return ZQ_ERROR_PARAMETER;
      uint8_t* b = static_cast<uint8_t*>(out);
      if (!mapped(b, kDoubleCount, channels, &count)) return ZQ_ERROR_PARAMETER;
      double values[kListMax] = {};
      const int ret = m_pPower->PmuGetResisValue(channels, values, count);
      if (ret == ZQ_OK) memcpy(b + kDoubleValues, values, sizeof(values));
      return ret;
    }
    default:
      return ZQ_ERROR_NOT_SUPPORTED;
  }
}

int ZqDevBase::PmuLcTrigger() { return m_pPower ? m_pPower->PmuLcTrigger() : ZQ_ERROR_NO_LINK; }

int ZqDevBase::PmuResisTrigger() { return m_pPower ? m_pPower->PmuResisTrigger() : ZQ_ERROR_NO_LINK; }

// Clears every stored power record and switches the capacitor list off, so ApplyToPmu then sends
// zeros until control codes store new ones.
void ZqDevBase::ResetPowerRecords() {
  memset(m_PowerRecords, 0, sizeof(m_PowerRecords));
  memset(m_Power94, 0, sizeof(m_Power94));
  memset(m_Power336, 0, sizeof(m_Power336));
  memset(m_Power338, 0, sizeof(m_Power338));
  memset(m_Power12288, 0, sizeof(m_Power12288));
  m_uCapCount = 0;
  m_bCapList = false;
}
