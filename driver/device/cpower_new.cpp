/*
 * Drives the board's power controller by register reads and writes over the bound link. SetList
 * handles the list setters: it clamps the list to the unit's channel count, has
 * PmuChannelRegOrDataMap turn each (id, value) pair into a block register and a data word, and
 * sends the batch in one U3VWriteMultiRegs call. GetList handles the getters: it reads the placed
 * registers in one U3VReadMultiRegs call and puts each word back at its caller position by the
 * entry's slot, and GetWords and GetDoubles then convert the words. Single-word operations, the
 * ADC read-outs and the filter-capacitor calls address fixed registers directly. Every register
 * transfer here checks the link first and answers ZQ_ERROR_NO_LINK when none is bound.
 */
#include "driver/device/cpower_new.h"

#include <cmath>
#include <cstring>

#include "driver/link/zq_dev_con.h"
#include "driver/link/zqdbg.h"

// Tags each log line with the unit's name through m_pszName, so PLOG works only inside non-static
// members.
#define PLOG(level, ...) ZQ_LOG(ZQDBG_POWER, level, m_pszName, __VA_ARGS__)

namespace {

// Level of the per-entry trace lines: the info and report bits together.
constexpr uint32_t kReport = ZQDBG_INFO | ZQDBG_REPORT;
constexpr const char* kMapName = "CPOWER_NEW::PmuChannelRegOrDataMap";

}  // namespace

// The base stores the name and link; the channel count is set to kChannelNum (7) and all three ADC
// flags start cleared, so each ADC read-out is served until the device object sets its flag.
CPOWER_NEW::CPOWER_NEW(const char* name, ZqDevCon* link) : CPOWER(name, link) {
  m_usChannelNum = kChannelNum;
  for (int32_t& flag : m_bAdcNotSupported) flag = 0;
}

// The case order follows the board's block layout, not the id order, so afvcc (8) sits in block 0
// and avdd (5) in block 4.
int CPOWER_NEW::ChannelBlock(int id) {
  switch (id) {
    case PMU_CH_AFVCC: return 0;
    case PMU_CH_DVDD: return 1;
    case PMU_CH_DOVDD: return 2;
    case PMU_CH_VPP: return 3;
    case PMU_CH_AVDD: return 4;
    case PMU_CH_AVDD2: return 5;
    case PMU_CH_AUX: return 6;
    default: return -1;
  }
}

// Used only for log text; any id outside the enum gets an empty string.
const char* CPOWER_NEW::ChannelName(int id) {
  switch (id) {
    case PMU_CH_AVDD: return "avdd";
    case PMU_CH_DOVDD: return "dovdd";
    case PMU_CH_DVDD: return "dvdd";
    case PMU_CH_AFVCC: return "afvcc";
    case PMU_CH_OISVDD:
    case PMU_CH_OISVDD2: return "oisvdd";
    case PMU_CH_AVDD2: return "avdd2";
    case PMU_CH_AUX: return "aux";
    case PMU_CH_VPP: return "vpp";
    default: return "";
  }
}

// Example: PMU_CH_DVDD is block 1, so its voltage register (offset 0x0C) is 0x52000 + 0x200 + 0x0C
// = 0x5220C. *reg is left untouched when the id has no block.
bool CPOWER_NEW::ChannelRegister(int id, uint32_t offset, uint32_t* reg) {
  const int k = ChannelBlock(id);
  if (k < 0) return false;
  *reg = kBlockBase + kBlockStride * static_cast<uint32_t>(k) + offset;
  return true;
}

int CPOWER_NEW::PmuChannelRegOrDataMap(unsigned mode, int count, const char* opName, const int* ids, uint32_t offset,
                                       const uint32_t* dataIn, PmuBatch* batch) const {
  // Reset first, so a reused batch carries no entries from an earlier list.
  batch->count = 0;
  // A null or empty opName turns off the data lines and the oisvdd notice; unknown ids are still
  // logged, without an operation name.
  const bool named = opName != nullptr && opName[0] != '\0';
  // The kBatchMax bound keeps every batch array in range even for a larger count; SetList and
  // GetList clamp to 7 or fewer before calling.
  for (int i = 0; i < count && i < kBatchMax; ++i) {
    uint32_t reg = 0;
    if (!ChannelRegister(ids[i], offset, &reg)) {
      // Never placed in the batch: an entry that repeated another (or register 0)
      // would switch a rail the caller did not name.
      if (ids[i] == PMU_CH_OISVDD || ids[i] == PMU_CH_OISVDD2) {
        if (named) PLOG(kReport, "%s,%s,uType:%d,oisvdd=NotSupported!\r\n", kMapName, opName, mode);
      } else {
        PLOG(kReport, "%s,%s,uType:%d,err PowerChannel:%d\r\n", kMapName, named ? opName : "", mode, ids[i]);
      }
      continue;
    }
    // j counts placed entries only, so it can trail i; slot keeps i so read results can be put
    // back in the caller's order.
    const uint16_t j = batch->count++;
    batch->slot[j] = static_cast<uint8_t>(i);
    // Mode 1, used for reads, fills only addresses, and dataIn may then be null; mode 3, used for
    // writes, fills both arrays.
    if (mode & 1) batch->reg[j] = reg;
    if (mode & 2) {
      batch->data[j] = dataIn[i];
      if (named)
        PLOG(kReport, "%s,%s,uType:%d,%s=Data:%d\r\n", kMapName, opName, mode, ChannelName(ids[i]),
             static_cast<int>(batch->data[j]));
    }
  }
  return batch->count;
}

// One register is written as a batch of one.
int CPOWER_NEW::WriteRegister(uint32_t address, uint32_t value) {
  if (!m_pLink) return ZQ_ERROR_NO_LINK;
  return m_pLink->U3VWriteMultiRegs(&address, &value, 1);
}

int CPOWER_NEW::ReadRegisters(const uint32_t* addresses, uint32_t* values, uint16_t count) {
  if (!m_pLink) return ZQ_ERROR_NO_LINK;
  return m_pLink->U3VReadMultiRegs(addresses, values, count);
}

int CPOWER_NEW::SetList(const char* opName, uint32_t offset, const int* ids, const int* values, int count) {
  // A zero count with null pointers passes and still reaches the link as an empty batch.
  if (count < 0 || (count > 0 && (!ids || !values))) return ZQ_ERROR_PARAMETER;
  if (!m_pLink) return ZQ_ERROR_NO_LINK;
  // Extra pairs are dropped without an error: of 9 pairs only the first 7 are considered.
  if (count > m_usChannelNum) count = m_usChannelNum;
  uint32_t data[kBatchMax] = {};
  // Values go bit for bit, so -1 becomes 0xFFFFFFFF in the register.
  for (int i = 0; i < count; ++i) data[i] = static_cast<uint32_t>(values[i]);
  PmuBatch batch;
  PmuChannelRegOrDataMap(3, count, opName, ids, offset, data, &batch);
  // Only placed entries are written: for ids {5, 10} one register is written and the oisvdd pair
  // is only logged.
  return m_pLink->U3VWriteMultiRegs(batch.reg, batch.data, batch.count);
}

int CPOWER_NEW::GetList(const char* opName, uint32_t offset, const int* ids, int count, int clampTo,
                        uint32_t raw[kBatchMax], int* clamped) {
  if (count < 0 || (count > 0 && !ids)) return ZQ_ERROR_PARAMETER;
  if (!m_pLink) return ZQ_ERROR_NO_LINK;
  if (count > clampTo) count = clampTo;
  *clamped = count;
  PmuBatch batch;
  // With an empty name the map logs no oisvdd notice and names no operation for unknown ids; the
  // read values are logged below instead.
  PmuChannelRegOrDataMap(1, count, "", ids, offset, nullptr, &batch);
  uint32_t words[kBatchMax] = {};
  const int ret = m_pLink->U3VReadMultiRegs(batch.reg, words, batch.count);
  // On a failed read raw is left unfilled and the link's error is returned unchanged.
  if (ret != ZQ_OK) return ret;
  // Cleared so positions whose entries were not placed read back as 0.
  for (int i = 0; i < kBatchMax; ++i) raw[i] = 0;
  for (uint16_t j = 0; j < batch.count; ++j) {
    // Example: ids {5, 10, 7} place avdd at slot 0 and dvdd at slot 2, so raw becomes {w0, 0, w1}.
    raw[batch.slot[j]] = words[j];
    PLOG(kReport, "%s,%s,uType:%d,%s=Data:%d\r\n", kMapName, opName, 2, ChannelName(ids[batch.slot[j]]),
         static_cast<int>(words[j]));
  }
  return ZQ_OK;
}

int CPOWER_NEW::GetWords(const char* opName, uint32_t offset, const int* ids, int* out, int count, Word kind,
                         int clampTo) {
  // ids are checked in GetList; only the output pointer is checked here.
  if (count > 0 && !out) return ZQ_ERROR_PARAMETER;
  uint32_t raw[kBatchMax];
  int n = 0;
  // A negative clampTo means the unit's channel count; PmuGetRemoteOnOff passes 6.
  const int ret = GetList(opName, offset, ids, count, clampTo < 0 ? m_usChannelNum : clampTo, raw, &n);
  if (ret != ZQ_OK) return ret;
  // kBit0 keeps the lowest bit only, so a word 0x3 reads as 1; kPlain reinterprets the whole word
  // as int.
  for (int i = 0; i < n; ++i) out[i] = static_cast<int>(kind == Word::kBit0 ? (raw[i] & 1) : raw[i]);
  return ZQ_OK;
}

// Follows the GetWords path, but each word converts as unsigned, so 0xFFFFFFFF becomes
// 4294967295.0 rather than -1.
int CPOWER_NEW::GetDoubles(const char* opName, uint32_t offset, const int* ids, double* out, int count) {
  if (count > 0 && !out) return ZQ_ERROR_PARAMETER;
  uint32_t raw[kBatchMax];
  int n = 0;
  const int ret = GetList(opName, offset, ids, count, m_usChannelNum, raw, &n);
  if (ret != ZQ_OK) return ret;
  for (int i = 0; i < n; ++i) out[i] = static_cast<double>(raw[i]);
  return ZQ_OK;
}

// --- single-word operations -------------------------------------------------------

int CPOWER_NEW::PmuStart() { return WriteRegister(kRegStart, 1); }

int CPOWER_NEW::PmuGetFwVersion(int out[4]) {
  if (!out) return ZQ_ERROR_PARAMETER;
  const uint32_t address = kRegFwVersion;
  uint32_t word = 0;
  const int ret = ReadRegisters(&address, &word, 1);
  if (ret != ZQ_OK) return ret;
  // Byte i of the word goes to out[i], lowest byte first: 0x04030201 gives {1, 2, 3, 4}.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<int>((word >> (8 * i)) & 0xFF);
  return ZQ_OK;
}

int CPOWER_NEW::PmuGetModuleInfo(const int*, int*, int*, int) { return ZQ_OK; }

int CPOWER_NEW::PmuGetSampleBuffer(const int*, int, int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }

int CPOWER_NEW::PmuResisTrigger() { return WriteRegister(kRegResisTrigger, 1); }

int CPOWER_NEW::PmuLcTrigger() { return WriteRegister(kRegLcTrigger, 1); }

// The write's result is returned, but the value is logged whether or not the write succeeded.
int CPOWER_NEW::PmuSetVddioVolt(int value) {
  const int ret = WriteRegister(kRegVddioVolt, static_cast<uint32_t>(value));
  PLOG(kReport, "%s,VddioVolt=%d\r\n", "CPOWER_NEW::PmuSetVddioVolt", value);
  return ret;
}

int CPOWER_NEW::PmuSetEnableLevel(const PmuEnableLevelRecord* record) {
  if (!record) return ZQ_ERROR_PARAMETER;
  if (record->enable == 0) return WriteRegister(kRegEnableLevel, 0);
  // The level goes in bits 8 and up with bit 0 as the enable: level 3 is written as 0x301. Any
  // enable besides 0 and 1 is refused without a write.
  if (record->enable == 1) return WriteRegister(kRegEnableLevel, static_cast<uint32_t>(record->level) << 8 | 1);
  return ZQ_ERROR_PARAMETER;
}

int CPOWER_NEW::PmuSetMeasurementMode(const PmuMeasurementModeRecord* record) {
  if (!record) return ZQ_ERROR_PARAMETER;
  const uint32_t word = record->mode == 4 ? 1 : record->mode == 3 ? 2 : 0;
  PLOG(ZQDBG_INFO, "measurement mode:%d\r\n", static_cast<int>(word));
  return WriteRegister(kRegMeasurementMode, word);
}

int CPOWER_NEW::PmuReserved(int, int, int, int, int) { return ZQ_OK; }

// --- batch setters ------------------------------------------------------------------

int CPOWER_NEW::PmuSetMode(const int* ids, const int* values, int count) {
  return SetList("PmuSetMode", kOffMode, ids, values, count);
}
int CPOWER_NEW::PmuSetCurrentRange(const int* ids, const int* values, int count) {
  return PmuSetMode(ids, values, count);
}
int CPOWER_NEW::PmuSetVoltage(const int* ids, const int* values, int count) {
  return SetList("PmuSetVoltage", kOffVoltage, ids, values, count);
}
int CPOWER_NEW::PmuSetRise(const int* ids, const int* values, int count) {
  return SetList("PmuSetRise", kOffRise, ids, values, count);
}
int CPOWER_NEW::PmuSetSampleSpeed(const int* ids, const int* values, int count) {
  return SetList("PmuSetSampleSpeed", kOffSampleSpeed, ids, values, count);
}
int CPOWER_NEW::PmuSetOnOff(const int* ids, const int* values, int count) {
  return SetList("PmuSetOnOff", kOffOnOff, ids, values, count);
}
int CPOWER_NEW::PmuSetOcpCurrentLimit(const int* ids, const int* values, int count) {
  return SetList("PmuSetOcpCurrentLimit", kOffOcpLimit, ids, values, count);
}
int CPOWER_NEW::PmuSetOcpDelay(const int* ids, const int* values, int count) {
  return SetList("PmuSetOcpDelay", kOffOcpDelay, ids, values, count);
}
int CPOWER_NEW::PmuSetOcpHold(const int* ids, const int* values, int count) {
  return SetList("PmuSetOcpHold", kOffOcpHold, ids, values, count);
}
int CPOWER_NEW::PmuSetRemoteOnOff(const int* ids, const int* values, int count) {
  return SetList("PmuSetRemoteOnOff", kOffRemoteOnOff, ids, values, count);
}
int CPOWER_NEW::PmuSetHwCurrentLimit(const int* ids, const int* values, int count) {
  return SetList("PmuSetHwCurrentLimit", kOffHwCurrentLimit, ids, values, count);
}
int CPOWER_NEW::PmuSetRmtVoltSampleSpeed(const int* ids, const int* values, int count) {
  return SetList("PmuSetRmtVoltSampleSpeed", kOffRmtVoltSampleSpeed, ids, values, count);
}
int CPOWER_NEW::PmuSetFbVoltAdjSpeed(const int* ids, const int* values, int count) {
  return SetList("PmuSetFbVoltAdjSpeed", kOffFbVoltAdjSpeed, ids, values, count);
}
int CPOWER_NEW::PmuSetNearVoltSampleSpeed(const int* ids, const int* values, int count) {
  return SetList("PmuSetNearVoltSampleSpeed", kOffNearVoltSampleSpeed, ids, values, count);
}
int CPOWER_NEW::PmuSetLcValue(const int* ids, const int* values, int count) {
  return SetList("PmuSetLcValue", kOffLc, ids, values, count);
}

int CPOWER_NEW::PmuSetResisValue(const int* ids, const double* values, int count) {
  // Every value is checked before anything is written, so one bad value refuses the whole list;
  // ids and the link are checked later in SetList.
  if (count < 0 || (count > 0 && !values)) return ZQ_ERROR_PARAMETER;
  // Clamped before the loop, so only values that will be sent are checked and words stays in
  // bounds.
  if (count > m_usChannelNum) count = m_usChannelNum;
  int words[kBatchMax] = {};
  for (int i = 0; i < count; ++i) {
    // Truncation toward zero; a value no integer can hold is refused.
    const double v = values[i];
    if (!std::isfinite(v) || v <= -9.2e18 || v >= 9.2e18) return ZQ_ERROR_PARAMETER;
    // Through int64 and then its low 32 bits: 12.9 sends 12, and -3.7 sends -3 as 0xFFFFFFFD.
    words[i] = static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(v)));
  }
  return SetList("PmuSetResisValue", kOffResistance, ids, words, count);
}

// --- batch getters ------------------------------------------------------------------

int CPOWER_NEW::PmuGetVoltage(const int* ids, int* out, int count) {
  return GetWords("PmuGetVoltage", kOffVoltage, ids, out, count, Word::kPlain);
}
int CPOWER_NEW::PmuGetCurrent(const int* ids, int* out, int count) {
  return GetWords("PmuGetCurrent", kOffCurrent, ids, out, count, Word::kPlain);
}
int CPOWER_NEW::PmuGetActualVoltage(const int* ids, int* out, int count) {
  return GetWords("PmuGetActualVoltage", kOffActualVoltage, ids, out, count, Word::kPlain);
}
int CPOWER_NEW::PmuGetRemoteVoltage(const int* ids, int* out, int count) {
  return GetWords("PmuGetRemoteVoltage", kOffRemoteVoltage, ids, out, count, Word::kPlain);
}
int CPOWER_NEW::PmuGetLcValue(const int* ids, int* out, int count) {
  return GetWords("PmuGetLcValue", kOffLc, ids, out, count, Word::kPlain);
}
int CPOWER_NEW::PmuGetOnOff(const int* ids, int* out, int count) {
  return GetWords("PmuGetOnOff", kOffOnOff, ids, out, count, Word::kBit0);
}
int CPOWER_NEW::PmuGetOcpState(const int* ids, int* out, int count) {
  return GetWords("PmuGetOcpState", kOffOcpState, ids, out, count, Word::kBit0);
}
// A list longer than six entries is cut to six, not to the channel count of seven.
int CPOWER_NEW::PmuGetRemoteOnOff(const int* ids, int* out, int count) {
  // Remote sense exists on six channels only.
  return GetWords("PmuGetRemoteOnOff", kOffRemoteOnOff, ids, out, count, Word::kBit0, 6);
}
// Reads the same current registers as PmuGetCurrent, with the unsigned conversion of GetDoubles.
int CPOWER_NEW::PmuGetCurrentDouble(const int* ids, double* out, int count) {
  return GetDoubles("PmuGetCurrentDouble", kOffCurrent, ids, out, count);
}
int CPOWER_NEW::PmuGetResisValue(const int* ids, double* out, int count) {
  return GetDoubles("PmuGetResisValue", kOffResistance, ids, out, count);
}

// --- ADC read-outs --------------------------------------------------------------------

int CPOWER_NEW::PmuGetAdcConvertVoltage(const int* selectors, int* out, int count) {
  // The flag is checked before the arguments, so an unsupported ADC answers not-supported even for
  // bad input.
  if (m_bAdcNotSupported[0]) {
    PLOG(ZQDBG_ERROR, "%s,PmuGetAdcConvertVoltage not supported!\r\n", "CPOWER_NEW::PmuGetAdcConvertVoltage");
    return ZQ_ERROR_NOT_SUPPORTED;
  }
  if (count < 0 || (count > 0 && (!selectors || !out))) return ZQ_ERROR_PARAMETER;
  uint32_t addresses[6], values[6] = {};
  // Six channels 0x40 apart, 0x40200 through 0x40340, read in one transfer whatever the selectors
  // ask for.
  for (uint32_t i = 0; i < 6; ++i) addresses[i] = kRegAdc0 + 0x40 * i;
  const int ret = ReadRegisters(addresses, values, 6);
  if (ret != ZQ_OK) return ret;
  for (int i = 0; i < count; ++i) {
    const int s = selectors[i];
    // Selectors outside 0..5 give 0 and no log line; selectors count from 0 while the log numbers
    // channels from 1.
    out[i] = s >= 0 && s < 6 ? static_cast<int>(values[s]) : 0;
    if (s >= 0 && s < 6)
      PLOG(kReport, "%s,adc0_ch%d(mv)=%d\r\n", "CPOWER_NEW::PmuGetAdcConvertVoltage", s + 1, out[i]);
  }
  return ZQ_OK;
}

int CPOWER_NEW::PmuGetAdc1ConvertVoltage(const int* selectors, int* out, int count) {
  static const char* const kNames[10] = {"adc1_ch1_po1", "adc1_ch2_po2",  "adc1_ch3_po3",  "adc1_ch4_po4",
                                         "adc1_ch5_po5", "adc1_ch6_rst",  "adc1_ch7_pwdn", "adc1_ch8_mclk",
                                         "adc1_ch9_scl", "adc1_ch10_sda"};
  if (m_bAdcNotSupported[1]) {
    PLOG(ZQDBG_ERROR, "%s,PmuGetAdc1ConvertVoltage not supported!\r\n", "CPOWER_NEW::PmuGetAdc1ConvertVoltage");
    return ZQ_ERROR_NOT_SUPPORTED;
  }
  if (count < 0 || (count > 0 && (!selectors || !out))) return ZQ_ERROR_PARAMETER;
  uint32_t addresses[8], values[8] = {};
  // Channels 0..7 come in one transfer; 8 and 9 are read only when a selector asks for them.
  for (uint32_t i = 0; i < 8; ++i) addresses[i] = kRegAdc1 + 4 * i;
  int ret = ReadRegisters(addresses, values, 8);
  if (ret != ZQ_OK) return ret;
  for (int i = 0; i < count; ++i) {
    const int s = selectors[i];
    uint32_t v = 0;
    if (s >= 0 && s < 8) {
      v = values[s];
    } else if (s == 8 || s == 9) {
      // The last two channels are read one by one.
      const uint32_t address = kRegAdc1 + 4 * static_cast<uint32_t>(s);
      ret = ReadRegisters(&address, &v, 1);
      // A failed single read leaves 0 in that entry.
      if (ret != ZQ_OK) v = 0;
    }
    out[i] = static_cast<int>(v);
    // Selectors outside 0..9 give 0 and no log line.
    if (s >= 0 && s < 10) PLOG(kReport, "%s,%s(mv)=%d\r\n", "CPOWER_NEW::PmuGetAdc1ConvertVoltage", kNames[s], out[i]);
  }
  return ret;
}

int CPOWER_NEW::PmuGetAdc2ConvertVoltage(const int* selectors, int* out, int count) {
  static const char* const kNames[10] = {"adc2_ch1_d1p(d2a)",  "adc2_ch2_d1n(d2b)", "adc2_ch3_d3p(d2c)",
                                         "adc2_ch4_d3n(nc)",   "adc2_ch5_clkp(d1b)", "adc2_ch6_clkn(d1c)",
                                         "adc2_ch7_d2p(d1a)",  "adc2_ch8_d2n(d0b)", "adc2_ch9_d0p(d0c)",
                                         "adc2_ch10_d0n(d0a)"};
  if (m_bAdcNotSupported[2]) {
    PLOG(ZQDBG_ERROR, "%s,PmuGetAdc2ConvertVoltage not supported!\r\n", "CPOWER_NEW::PmuGetAdc2ConvertVoltage");
    return ZQ_ERROR_NOT_SUPPORTED;
  }
  if (count < 0 || (count > 0 && (!selectors || !out))) return ZQ_ERROR_PARAMETER;
  uint32_t addresses[10], values[10] = {};
  // Ten channels 4 apart, 0x40400 through 0x40424, read in one transfer.
  for (uint32_t i = 0; i < 10; ++i) addresses[i] = kRegAdc2 + 4 * i;
  const int ret = ReadRegisters(addresses, values, 10);
  if (ret != ZQ_OK) return ret;
  for (int i = 0; i < count; ++i) {
    const int s = selectors[i];
    // Selectors outside 0..9 give 0 and no log line.
    out[i] = s >= 0 && s < 10 ? static_cast<int>(values[s]) : 0;
    if (s >= 0 && s < 10) PLOG(kReport, "%s,%s(mv)=%d\r\n", "CPOWER_NEW::PmuGetAdc2ConvertVoltage", kNames[s], out[i]);
  }
  return ZQ_OK;
}

// --- filter capacitors -----------------------------------------------------------------

int CPOWER_NEW::PmuSetFilterCap(const PmuFilterCap* record) {
  // Indexes 0 (avdd) and 2 (dvdd) have their own mode registers, and their on/off word goes to the
  // channel block's filter-cap register only when mode is 1; any other index goes to
  // PmuSetFilterCapOnOff as a one-record list, which writes on/off only.
  static const char* const kFn = "CPOWER_NEW::PmuSetFilterCap";
  if (!record) return ZQ_ERROR_PARAMETER;
  if (!m_pLink) return ZQ_ERROR_NO_LINK;
  // Any nonzero onOff is sent as 1.
  const uint32_t onOff = record->onOff != 0 ? 1 : 0;
  if (record->channel == 0) {
    int ret = WriteRegister(kRegAvddFilterCapMode, static_cast<uint32_t>(record->mode));
    if (ret != ZQ_OK)
      PLOG(ZQDBG_ERROR, "%s,avdd failed with err:%d\r\n", kFn, ret);
    else
      PLOG(ZQDBG_INFO, "%s,avdd filter capacitors mode:%d\r\n", kFn, record->mode);
    if (record->mode == 1) {
      // Block 4 is avdd's, so this is 0x52000 + 0x800 + 0x48 = 0x52848.
      ret = WriteRegister(kBlockBase + kBlockStride * 4 + kOffFilterCap, onOff);
      if (ret != ZQ_OK) {
        PLOG(ZQDBG_ERROR, "%s avdd failed with err:%d\r\n", kFn, ret);
        return ret;
      }
      PLOG(ZQDBG_INFO, "%s,avdd filter capacitors onoff:%d\r\n", kFn, static_cast<int>(onOff));
    }
    return ZQ_OK;
  }
  if (record->channel == 2) {
    int ret = WriteRegister(kRegDvddFilterCapMode, static_cast<uint32_t>(record->mode));
    if (ret != ZQ_OK) {
      PLOG(ZQDBG_ERROR, "%s,dvdd failed with err:%d\r\n", kFn, ret);
      return ret;
    }
    PLOG(ZQDBG_INFO, "%s,dvdd filter capacitors mode:%d\r\n", kFn, record->mode);
    if (record->mode == 1) {
      // Block 1 is dvdd's, so this is 0x52000 + 0x200 + 0x48 = 0x52248.
      ret = WriteRegister(kBlockBase + kBlockStride * 1 + kOffFilterCap, onOff);
      if (ret != ZQ_OK)
        PLOG(ZQDBG_ERROR, "%s dvdd failed with err:%d\r\n", kFn, ret);
      else
        PLOG(ZQDBG_INFO, "%s,dvdd filter capacitors onoff:%d\r\n", kFn, static_cast<int>(onOff));
    }
    return ZQ_OK;
  }
  PmuSetFilterCapOnOff(record, 1);
  return ZQ_OK;
}

int CPOWER_NEW::PmuSetFilterCapOnOff(const PmuFilterCap* records, int count) {
  // SDK power index -> channel id of the filter-capacitor register.
  static const struct {
    int index;
    int channel;
  } kMap[] = {{0, PMU_CH_AVDD}, {1, PMU_CH_DOVDD}, {2, PMU_CH_DVDD}, {3, PMU_CH_AFVCC}, {11, PMU_CH_AVDD2},
              {14, PMU_CH_VPP}};
  // More than kFilterCapRecordsMax records is refused, not cut, unlike the channel lists.
  if (count < 0 || count > kFilterCapRecordsMax || (count > 0 && !records)) return ZQ_ERROR_PARAMETER;
  if (!m_pLink) return ZQ_ERROR_NO_LINK;
  uint32_t regs[kFilterCapRecordsMax] = {}, data[kFilterCapRecordsMax] = {};
  uint16_t n = 0;
  for (int i = 0; i < count; ++i) {
    int channel = -1;
    for (const auto& m : kMap)
      if (m.index == records[i].channel) channel = m.channel;
    if (channel < 0) {
      // Not a channel with filter capacitors: it must not switch another rail's.
      PLOG(ZQDBG_ERROR, "%s,err PowerChannel:%d\r\n", "CPOWER_NEW::PmuSetFilterCapOnOff", records[i].channel);
      continue;
    }
    // Each mapped channel has a block, so the register is always set here and n stays in step with
    // regs.
    ChannelRegister(channel, kOffFilterCap, &regs[n]);
    data[n++] = records[i].onOff != 0 ? 1 : 0;
  }
  // Only the mapped records are sent, so n can be less than count.
  return m_pLink->U3VWriteMultiRegs(regs, data, n);
}
