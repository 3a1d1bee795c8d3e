// Open/short, leakage and resistance tests as the device object drives them: the
// stored configuration goes to the board's pin test unit on the restore request, and
// the readings run when the SDK reads codes 258 to 264.
#include <algorithm>
#include <cstring>

#include "driver/device/os_lc_a35.h"
#include "driver/device/zq_dev_base.h"
#include "driver/device/zq_qbase.h"
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"

using platform::GetLe32;
using platform::PutLe32;

namespace {
// Stored open/short limit record (code 257), in words.
constexpr int kLimVoltage = 0;
// Open limits fill words 1 to 135, one per pin; short limits fill the next 135 words (136 to 270),
// so the pin count lands in word 271.
constexpr int kLimOpen = 1;
constexpr int kLimShort = 136;
constexpr int kLimCount = 271;
constexpr int kLimPowerCurrent = 272;
constexpr int kLimGpioCurrent = 273;
// Stored open/short command record (code 256), in words: command, the 8-byte pin
// mask, the mask length.
constexpr int kCmdCommand = 0;
// The 8-byte mask spans words 1 and 2, and its length follows in word 3.
constexpr int kCmdMask = 1;
constexpr int kCmdMaskLength = 3;

// Blocks the SDK reads, in bytes.
constexpr unsigned kOsReadBlockSize = 1228;   // VoltageH[135], VoltageL[135], verdicts[136], n, wantH, wantL
// The low voltages follow the 135 four-byte high voltages (135 × 4 = 540). The verdicts start at 2
// × 540 = 1080, and their 136 bytes end at 1216. The count is at 1216, wantH at 1220 and wantL at
// 1224, which gives 1228 bytes in all.
constexpr unsigned kOsBlockVoltL = 540;
constexpr unsigned kOsBlockVerdicts = 1080;
constexpr unsigned kOsBlockCount = 1216;
// Same layout without verdicts: high currents at 0, low currents at 540, the count at 1080, so
// 1084 bytes.
constexpr unsigned kLcReadBlockSize = 1084;   // CurrentH[135], CurrentL[135], count
constexpr unsigned kLcBlockCurrentL = 540;
constexpr unsigned kLcBlockCount = 1080;
constexpr unsigned kResisBlockSize = 136;     // +4 count, +8 kinds[4], +24 values (doubles)
// The doubles run from byte 24 to the end of the 136-byte block: (136 − 24) / 8 = 14.
constexpr unsigned kMaxResisValues = 14;

// Pins 20 to 26 are the supply feedback pins that some boards lack.
constexpr int kFeedbackFirst = 20;
constexpr int kFeedbackLast = 26;

// Answers true only for a CZqQBase whose FeedbackPins() is true; any other device type gives
// false.
bool NoFeedbackPins(const ZqDevBase* dev) {
  const auto* q = dynamic_cast<const CZqQBase*>(dev);
  return q && q->FeedbackPins();
}

// Byte view of a caller's block, so that the byte offsets above can be added to it.
uint8_t* B(void* p) { return static_cast<uint8_t*>(p); }
}  // namespace

// Stored configuration is set to defaults on the first call only, while the readings are cleared
// on every call. A reset therefore drops old results but keeps limits the SDK stored.
void ZqDevBase::ResetOsLcRecords() {
  if (!m_bOsLcDefaults) {
    // Configuration defaults hold from construction on; later resets keep what the SDK
    // stored.
    m_bOsLcDefaults = true;
    m_OsLimits[kLimVoltage] = 1200000;
    // Only the first 45 pins get open and short limits, which matches the pin count of 45 stored
    // next.
    for (int i = 0; i < 45; ++i) m_OsLimits[kLimOpen + i] = m_OsLimits[kLimShort + i] = 1200000;
    m_OsLimits[kLimCount] = 45;
    m_OsLimits[kLimPowerCurrent] = 2000;
    m_OsLimits[kLimGpioCurrent] = 2000;
    m_uOs260Kind = 45;
    memset(m_LcConfig, 0, sizeof(m_LcConfig));
    m_LcConfig[0] = 1;
    m_LcConfig[2] = 1000000;
    m_LcConfig[3] = 1000000;
    // Word 4 is the low word of the leakage pin mask in SDK order (see Lc_config); 0xFFFFF sets
    // bits 0 to 19.
    m_LcConfig[4] = 0xFFFFF;
    m_LcConfig[6] = 1;
    m_LcConfig[7] = 5;
    m_LcConfig[8] = 7;
  }
  memset(m_OsVoltH, 0, sizeof(m_OsVoltH));
  memset(m_OsVoltL, 0, sizeof(m_OsVoltL));
  memset(m_OsVerdicts, 0, sizeof(m_OsVerdicts));
  memset(m_LcCurrentH, 0, sizeof(m_LcCurrentH));
  memset(m_LcCurrentL, 0, sizeof(m_LcCurrentL));
  // Default number of leakage readings for Lc_Read until code 260 stores the caller's count.
  m_LcReadCount = 45;
}

// Each flag bit pushes one stored record to the unit. The steps run in a fixed order: command,
// limits, leakage, resistance, then the pin configuration. ret keeps the answer of the last step
// that ran, so an earlier failure can be hidden by a later success. Flags with none of these bits
// are not handled.
int ZqDevBase::RestoreOsLc(unsigned flags) {
  if (!(flags & (0x1 | 0x2 | 0x4 | 0x400 | 0x4000))) return ZQ_NOT_HANDLED;
  if (!m_pOsLc) return ZQ_ERROR_NO_LINK;
  int ret = ZQ_NOT_HANDLED;
  if (flags & 0x1) {
    uint8_t mask[8];
    // The two mask words are laid out little-endian, so byte 0 holds pins 0 to 7 and byte 7 holds
    // pins 56 to 63.
    PutLe32(mask, m_OsConfig[kCmdMask]);
    PutLe32(mask + 4, m_OsConfig[kCmdMask + 1]);
    if (NoFeedbackPins(this)) {
      // Byte 2 holds pins 16 to 23, and & 0x0F keeps only 16 to 19. Byte 3 holds pins 24 to 31,
      // and & 0xF8 keeps only 27 to 31.
      mask[2] &= 0x0F;  // pins 20-23
      mask[3] &= 0xF8;  // pins 24-26
    }
    ret = m_pOsLc->LC_OS_CommandConfig(m_OsConfig[kCmdCommand], mask, static_cast<int>(m_OsConfig[kCmdMaskLength]));
  }
  if (flags & 0x2) {
    // The unit takes signed ints, so the stored words are copied out before the call.
    int open[135], shortStd[135];
    for (int i = 0; i < 135; ++i) {
      open[i] = static_cast<int>(m_OsLimits[kLimOpen + i]);
      shortStd[i] = static_cast<int>(m_OsLimits[kLimShort + i]);
    }
    ret = m_pOsLc->OS_Config(static_cast<int>(m_OsLimits[kLimVoltage]), open, shortStd,
                             static_cast<int>(m_OsLimits[kLimCount]), static_cast<int>(m_OsLimits[kLimPowerCurrent]),
                             static_cast<int>(m_OsLimits[kLimGpioCurrent]));
  }
  if (flags & 0x400) ret = Lc_config();
  if (flags & 0x4000) {
    ResisConfig cfg{};
    for (int i = 0; i < 15; ++i) cfg.w[i] = static_cast<int32_t>(m_ResisConfig[i]);
    ret = m_pOsLc->ResisTestConfig(&cfg);
  }
  if (flags & 0x4) {
    // The caller's pin configuration array, read field by field.
    // A count above the unit's pins is refused by the unit: read nothing for it.
    const int n = m_uOs260Kind <= static_cast<uint32_t>(m_pOsLc->PinCount()) ? static_cast<int>(m_uOs260Kind) : 0;
    OsPinConfig pins[160] = {};
    const uint8_t* p = static_cast<const uint8_t*>(m_pOsBlock260);
    for (int i = 0; p && i < n; ++i)
      for (int w = 0; w < 10; ++w) pins[i].w[w] = static_cast<int32_t>(GetLe32(p + 40 * i + 4 * w));
    // The stored kind count goes to the unit even when n was cut to 0. Only a missing block sends
    // 0.
    ret = m_pOsLc->OS_ConfigEx(pins, p ? static_cast<int>(m_uOs260Kind) : 0);
  }
  return ret;
}

int ZqDevBase::Lc_config() {
  if (!m_pOsLc) return ZQ_ERROR_NO_LINK;
  // The SDK numbers pins in open/short order; the unit wants leakage order. The stored
  // configuration stays in the SDK's order so that a second restore gives the same masks.
  LcConfig cfg{};
  // All 41 words are copied first; words 4 and 5 are then replaced by the masks in leakage order.
  for (int i = 0; i < 41; ++i) cfg.w[i] = static_cast<int32_t>(m_LcConfig[i]);
  const uint32_t low = m_LcConfig[4], high = m_LcConfig[5];
  // SDK pins 0 to 31 come from the low word and pins 32 and up from the high word. Pin 40, for
  // example, is bit 8 of the high word.
  auto osBit = [&](int pin) { return pin < 32 ? (low >> pin) & 1u : (high >> (pin - 32)) & 1u; };
  uint32_t mask1 = 0;
  for (int k = 0; k < 32; ++k)
    if (osBit(kLcToOsPin[k])) mask1 |= 1u << k;
  cfg.w[4] = static_cast<int32_t>(mask1);
  // The second unit word is a single flag taken from SDK pin 57, which is bit 25 of the high word.
  cfg.w[5] = osBit(57) ? 1 : 0;
  ZQ_LOG(ZQDBG_LC, ZQDBG_INFO, m_pszDeviceName, "ZqDevBase::Lc_config pinmask1:0x%x,pinmask1_2:0x%x\r\n", mask1,
         static_cast<uint32_t>(cfg.w[5]));
  return m_pOsLc->LcConfigEx(&cfg);
}

int ZqDevBase::Lc_Read() {
  if (!m_pOsLc) return ZQ_ERROR_NO_LINK;
  int high[64] = {}, low[64] = {};
  // The clamp keeps the count within the 64-entry buffers, and a negative count becomes 0.
  const int n = std::clamp(m_LcReadCount, 0, 64);
  const int ret = m_pOsLc->LC_Read(high, low, n);
  if (ret != ZQ_OK) {
    ZQ_LOG(ZQDBG_LC, ZQDBG_ERROR, m_pszDeviceName, "ZqDevBase::Lc_Read failed:%d\r\n", ret);
    return ret;
  }
  // At most 33 readings are mapped back on a 64-pin unit and 20 on any other, and never more than
  // were asked for.
  const int pins = std::min(n, m_pOsLc->PinCount() == 64 ? 33 : 20);
  for (int k = 0; k < pins; ++k) {
    // Bit 0 of config word 0 keeps the low readings and bit 1 keeps the high ones. Each reading is
    // stored at its SDK pin, and pins that are not mapped keep their earlier values.
    if (m_LcConfig[0] & 1) m_LcCurrentL[kLcToOsPin[k]] = low[k];
    if (m_LcConfig[0] & 2) m_LcCurrentH[kLcToOsPin[k]] = high[k];
  }
  return ret;
}

int ZqDevBase::ReadOsResult() {
  if (!m_pOsLc) return ZQ_ERROR_NO_LINK;
  const int ret = m_pOsLc->OS_Read(m_OsVoltH, m_OsVoltL, m_OsVerdicts, m_OsWantH, m_OsWantL, m_OsReadCount);
  // Voltages of pins 20 to 26 are forced to 0 only after a successful read when NoFeedbackPins is
  // true.
  if (ret == ZQ_OK && NoFeedbackPins(this)) {
    for (int i = kFeedbackFirst; i <= kFeedbackLast; ++i) m_OsVoltH[i] = m_OsVoltL[i] = 0;
  }
  return ret;
}

int ZqDevBase::ReadOsLc(int code, unsigned /*kind*/, void* block, unsigned size) {
  // A size of 0 skips the length check; a null block always fails.
  auto fits = [&](unsigned need) { return block && (size == 0 || size >= need); };
  switch (code) {
    case 258: {
      if (!fits(kOsReadBlockSize)) return ZQ_ERROR_PARAMETER;
      // Count and wanted flags are taken from the caller's block before the read, and those fields
      // are left as the caller set them.
      m_OsReadCount = static_cast<int32_t>(GetLe32(B(block) + kOsBlockCount));
      m_OsWantH = static_cast<int32_t>(GetLe32(B(block) + kOsBlockCount + 4));
      m_OsWantL = static_cast<int32_t>(GetLe32(B(block) + kOsBlockCount + 8));
      const int ret = ReadOsResult();
      // The results are written back whether or not the read succeeded; after a failure they are
      // whatever the arrays held.
      for (int i = 0; i < 135; ++i) {
        PutLe32(B(block) + 4 * i, static_cast<uint32_t>(m_OsVoltH[i]));
        PutLe32(B(block) + kOsBlockVoltL + 4 * i, static_cast<uint32_t>(m_OsVoltL[i]));
      }
      memcpy(B(block) + kOsBlockVerdicts, m_OsVerdicts, sizeof(m_OsVerdicts));
      return ret;
    }
    case 261: {
      if (!fits(kOsReadBlockSize)) return ZQ_ERROR_PARAMETER;
      if (!m_pOsLc) return ZQ_ERROR_NO_LINK;
      const int n = static_cast<int>(GetLe32(B(block) + kOsBlockCount));
      // Code 261 reads only the low voltages and fills only that part of the block.
      const int ret = m_pOsLc->OS_ReadVoltage(m_OsVoltL, n);
      for (int i = 0; i < 135; ++i) PutLe32(B(block) + kOsBlockVoltL + 4 * i, static_cast<uint32_t>(m_OsVoltL[i]));
      return ret;
    }
    case 260: {
      if (!fits(kLcReadBlockSize)) return ZQ_ERROR_PARAMETER;
      // The count comes from byte 1080 of the caller's block, and Lc_Read clamps it to 0 to 64.
      m_LcReadCount = static_cast<int32_t>(GetLe32(B(block) + kLcBlockCount));
      const int ret = Lc_Read();
      for (int i = 0; i < 135; ++i) {
        PutLe32(B(block) + 4 * i, static_cast<uint32_t>(m_LcCurrentH[i]));
        PutLe32(B(block) + kLcBlockCurrentL + 4 * i, static_cast<uint32_t>(m_LcCurrentL[i]));
      }
      return ret;
    }
    case 263: {
      if (!fits(kResisBlockSize)) return ZQ_ERROR_PARAMETER;
      if (!m_pOsLc) return ZQ_ERROR_NO_LINK;
      // At most four kinds are read, from bytes 8 to 24.
      const unsigned n = std::min<unsigned>(GetLe32(B(block) + 4), 4);
      int kinds[4] = {};
      for (unsigned i = 0; i < n; ++i) kinds[i] = static_cast<int>(GetLe32(B(block) + 8 + 4 * i));
      double values[4] = {};
      const int ret = m_pOsLc->ResisRead(kinds, values, n);
      if (ret == ZQ_OK) {
        // Because n is at most 4, only the first four of the 14 double slots are written.
        for (unsigned i = 0; i < n && i < kMaxResisValues; ++i)
          memcpy(B(block) + 24 + 8 * i, &values[i], sizeof(double));
        // The saved copy is taken after the values were written, so it holds the new results.
        memcpy(m_ResisResult, block, sizeof(m_ResisResult));
      }
      return ret;
    }
    case 259:
      if (!fits(sizeof(m_LcConfig))) return ZQ_ERROR_PARAMETER;
      // Codes 259 and 264 hand back the stored configuration as little-endian words without
      // touching the unit.
      for (int i = 0; i < 41; ++i) PutLe32(B(block) + 4 * i, m_LcConfig[i]);
      return ZQ_OK;
    case 264:
      if (!fits(sizeof(m_ResisConfig))) return ZQ_ERROR_PARAMETER;
      for (int i = 0; i < 15; ++i) PutLe32(B(block) + 4 * i, m_ResisConfig[i]);
      return ZQ_OK;
    default:
      return ZQ_NOT_HANDLED;
  }
}

int ZqDevBase::ResisCalibration(const void* in) {
  if (!in) return ZQ_ERROR_NOT_SUPPORTED;
  if (!m_pOsLc) return ZQ_ERROR_NO_LINK;
  const uint8_t* p = static_cast<const uint8_t*>(in);
  const unsigned n = GetLe32(p + 4);
  // A count above two goes to the unit with no arrays, so the two-entry arrays here are never
  // overrun. The unit answers for that count.
  if (n > 2) return m_pOsLc->ResisTestCalibration(nullptr, nullptr, n);
  int kinds[2] = {};
  double values[2] = {};
  // Same layout as the resistance read block: kinds at byte 8, doubles at byte 24. A count of 0
  // sends both arrays empty.
  for (unsigned i = 0; i < n; ++i) {
    kinds[i] = static_cast<int>(GetLe32(p + 8 + 4 * i));
    memcpy(&values[i], p + 24 + 8 * i, sizeof(double));
  }
  return m_pOsLc->ResisTestCalibration(kinds, values, n);
}

int ZqDevBase::ResisCalibrationCommit() {
  if (!m_pOsLc) return ZQ_ERROR_NO_LINK;
  return m_pOsLc->ResisCalibrationCommit();
}
