// The MIPI receiver settings and the clock chip of the USB 3 boards. RestoreMipi writes
// the stored MIPI control block (code 122) and the virtual-channel table; the clock
// chip (I2C bus 1, slave 0xD0) gets its register set at open and its second PLL when a
// soft-pin clock is applied.
#include <algorithm>
#include <cstring>

#include "driver/device/board_services.h"
#include "driver/device/zq_qbase.h"
#include "driver/link/u3v_block.h"
#include "driver/link/zq_u3_device.h"
#include "driver/link/zq_u3_grab.h"
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace bs = board_services;
using platform::GetLe16;
using platform::GetLe32;

namespace {

// The packet groups' layout for the link's packet placement. Links that take it through
// SetVirtualChannels get it there (one channel stands for a single stream); otherwise
// it goes into the stream layout directly.
template <typename Link>
auto SetLinkChannels(Link* link, uint8_t count, const U3VVirtualChannel* channels, int)
    -> decltype(link->SetVirtualChannels(count, channels)) {
  // This overload exists only when the link has SetVirtualChannels. Because the call passes 0, an
  // int, it is preferred over the long overload.
  return count == 0 ? link->SetVirtualChannels(1, nullptr) : link->SetVirtualChannels(count, channels);
}

// This overload is chosen when the link has no SetVirtualChannels. m_byVcNum keeps the full count,
// but channels beyond kMaxVirtualChannels are not stored.
template <typename Link>
int SetLinkChannels(Link* link, uint8_t count, const U3VVirtualChannel* channels, long) {
  CZqU3Stream& stream = link->GrabStream();
  stream.m_byVcNum = count;
  for (uint8_t i = 0; i < count && i < CZqU3Stream::kMaxVirtualChannels; ++i) stream.m_Vc[i] = channels[i];
  return ZQ_OK;
}

}  // namespace

// Base hook: answers 8.
int ZqDevBase::RestoreMipi(unsigned) { return ZQ_NOT_HANDLED; }

// Acts only on flags 0x4, 0x20 and 0x40. The stored block is read once, little-endian: PHY type at
// byte 0, lanes at 1, control A at 8 with its valid word at 12, control B at 16 with its valid
// word at 20, settle time at 32 and op rate at 36.
int CZqQBase::RestoreMipi(unsigned flags) {
  if (!(flags & (0x4 | 0x20 | 0x40))) return ZQ_NOT_HANDLED;
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  CZqU3Device* link = m_pQLink;
  const uint8_t* block = m_MipiCtrlBlock;
  uint8_t phyType = block[0];
  uint8_t lanes = block[1];
  const uint32_t ctrlA = GetLe32(block + 8);
  const bool ctrlAValid = GetLe32(block + 12) != 0;
  const uint32_t ctrlB = GetLe32(block + 16);
  const bool ctrlBValid = GetLe32(block + 20) != 0;
  const uint32_t settle = GetLe32(block + 32);
  const uint16_t opRate = GetLe16(block + 36);
  // The first failure is the answer; later steps do not hide it.
  int result = ZQ_NOT_HANDLED;
  // keep records the first failing result. For example OK, then error E1, then error E2 leaves E1.
  auto keep = [&](int ret) {
    if (result == ZQ_NOT_HANDLED || result == ZQ_OK) result = ret;
  };
  if ((flags & 0x4) && ctrlAValid) keep(link->U3VWriteReg(bs::kRegMipiCtrlA, ctrlA));
  if (flags & 0x20) {
    std::lock_guard<std::recursive_mutex> lock(m_csMipi);
    // At most kMipiGroups groups are sent. Each group spans kMipiGroupBytes: virtual channel at 0,
    // data id at 4, width at 8, height at 12 and type at 20.
    const uint32_t n = std::min<uint32_t>(m_uMipiPgCount, kMipiGroups);
    U3VVirtualChannel channels[kMipiGroups];
    std::vector<uint8_t> table(n * bs::kMipiVcEntryBytes);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* g = m_pMipiPgTable + i * kMipiGroupBytes;
      const uint32_t vc = GetLe32(g), dataId = GetLe32(g + 4), width = GetLe32(g + 8), height = GetLe32(g + 12);
      const uint32_t type = GetLe32(g + 20);
      U3VVirtualChannel& c = channels[i];
      c.type = static_cast<uint8_t>(type);
      // Width and height saturate at 0xFFFF for the link's 16-bit fields, so 70000 becomes 65535,
      // while the board table gets the full values.
      c.width = static_cast<uint16_t>(std::min<uint32_t>(width, 0xFFFF));
      c.height = static_cast<uint16_t>(std::min<uint32_t>(height, 0xFFFF));
      bs::PutVcEntry(&table[i * bs::kMipiVcEntryBytes], static_cast<uint8_t>(vc), static_cast<uint8_t>(dataId), width,
                     height, type);
    }
    // The link's answer is discarded; only the register and table writes feed result.
    SetLinkChannels(link, static_cast<uint8_t>(n), channels, 0);
    // The count register is written even when n is 0, but the table is written only when there are
    // entries.
    keep(link->U3VWriteReg(bs::kRegMipiVcCount, n));
    if (n > 0) keep(link->U3VWriteMem(bs::kMipiVcTable, 0, table.data(), static_cast<uint16_t>(table.size())));
  }
  if (flags & 0x40) {
    // The lane count is clamped for the PHY type before any write. None of these writes feeds
    // result, so flag 0x40 alone answers ZQ_NOT_HANDLED.
    lanes = bs::ClampLaneCount(phyType, lanes);
    link->U3VWriteReg(bs::kRegMipiPhyType, phyType);
    link->U3VWriteReg(bs::kRegMipiLaneCount, lanes);
    link->U3VWriteReg(bs::kRegMipiSettleTime, settle);
    link->U3VWriteReg(bs::kRegMipiOpRate, opRate);
    if (ctrlAValid) link->U3VWriteReg(bs::kRegMipiCtrlA, ctrlA);
    if (ctrlBValid) link->U3VWriteReg(bs::kRegMipiCtrlB, ctrlB);
    ZQ_LOG(ZQDBG_MIPI, ZQDBG_PROC, m_pszDeviceName, "phytype:%d,lanecnt:%d,settletime:%d,oprate:%d\r\n", phyType,
           lanes, static_cast<int>(settle), opRate);
  }
  return result;
}

// --- clock chip ---------------------------------------------------------------------------

static int PllWrite(CZqU3Device* link, uint8_t reg, uint8_t value) {
  // Clock-chip registers take a one-byte address and a one-byte value on the clock bus.
  return link->I2cWr(bs::kClockBus, 1, 1, bs::kClockSlave, reg, &value);
}

static int PllRead(CZqU3Device* link, uint8_t reg, uint8_t* value) {
  return link->I2cRd(bs::kClockBus, value, 1, bs::kClockSlave, reg, 1, false, false);
}

int CZqQBase::WritePllReg(uint8_t reg, uint8_t value) {
  return m_pQLink ? PllWrite(m_pQLink, reg, value) : ZQ_ERROR_NO_LINK;
}

int CZqQBase::ReadPllReg(uint8_t reg, uint8_t* value) {
  if (!value) return ZQ_ERROR_PARAMETER;
  return m_pQLink ? PllRead(m_pQLink, reg, value) : ZQ_ERROR_NO_LINK;
}

// Writes the 64 entries of kClockInit to registers 0 to 63 in order, stopping at the first failure
// and returning its code.
int CZqQBase::IniPllClk() {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  int ret = ZQ_OK;
  for (uint8_t reg = 0; reg < 64; ++reg) {
    ret = PllWrite(m_pQLink, reg, bs::kClockInit[reg]);
    if (ret != ZQ_OK) {
      ZQ_LOG(ZQDBG_I2C, ZQDBG_ERROR, m_pszDeviceName, "IniPllClk chip Err! %d\r\n", ret);
      break;
    }
  }
  return ret;
}

// Sets or clears bits 2 and 3 of the PLL control register by read-modify-write, then reads it back
// only to log it.
int CZqQBase::SwPwn(int on) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  uint8_t v = 0;
  int ret = PllRead(m_pQLink, bs::kClockRegPllCtrl, &v);
  if (ret != ZQ_OK) {
    ZQ_LOG(ZQDBG_I2C, ZQDBG_ERROR, m_pszDeviceName, "Error: SwPwn Rd PLL err !\r\n");
    return ret;
  }
  v = static_cast<uint8_t>(on ? (v | 0x0C) : (v & ~0x0C));
  ret = PllWrite(m_pQLink, bs::kClockRegPllCtrl, v);
  if (ret != ZQ_OK) {
    ZQ_LOG(ZQDBG_I2C, ZQDBG_ERROR, m_pszDeviceName, "Error: SwPwn Wr PLL err !\r\n");
    return ret;
  }
  ret = PllRead(m_pQLink, bs::kClockRegPllCtrl, &v);
  if (ret != ZQ_OK) {
    ZQ_LOG(ZQDBG_I2C, ZQDBG_ERROR, m_pszDeviceName, "Error: SwPwn Rd PLL err !\r\n");
    return ret;
  }
  ZQ_LOG(ZQDBG_I2C, ZQDBG_INFO, m_pszDeviceName, "SwPwn PLL_CTRL :0x%x \r\n", v);
  return ret;
}

// Logs a failed write, then reads the register back and logs any mismatch. It returns nothing, so
// its caller carries on past bad writes.
void CZqQBase::ChkWrRegLog(int status, uint8_t reg, uint8_t written) {
  const char* n = m_pszDeviceName;
  if (status != ZQ_OK) ZQ_LOG(ZQDBG_I2C, ZQDBG_ERROR, n, "Error: ChkWrRegLog err, addr:(%d)\n", reg);
  uint8_t back = 0;
  if (!m_pQLink || PllRead(m_pQLink, reg, &back) != ZQ_OK) {
    ZQ_LOG(ZQDBG_I2C, ZQDBG_ERROR, n, "Error: ChkWrRegLog ReadPllReg err, addr:(%d)\n", reg);
    return;
  }
  if (back != written)
    ZQ_LOG(ZQDBG_I2C, ZQDBG_ERROR, n, "Error: ChkWrRegLog Pll reg wr != rd adr:= %d,wr := 0x%x,rd:= 0x%x\r\n", reg,
           written, back);
}

// Keeps bit 0 of FPGA register 0x1080 set for the whole update and clears it through release on
// every exit. value is stored in m_uPll2Value before any hardware access, even if later steps
// fail.
int CZqQBase::SetCyPllClock(uint8_t index, uint8_t enable, uint16_t value) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  const char* n = m_pszDeviceName;
  // One stored value per soft-pin clock; an index beyond them is refused.
  if (index >= kPllClockSlots) return ZQ_ERROR_PARAMETER;
  m_uPll2Value[index] = value;
  const uint16_t hold = FpgaReg(0x1080);
  uint16_t held = 0;
  // A failed read leaves held at 0, so the write sets only bit 0.
  ReadFpgaWord(hold, &held);
  WriteFpgaWord(hold, static_cast<uint16_t>(held | 1));
  uint8_t outputs = 0;
  int ret = PllRead(m_pQLink, bs::kClockRegOutputs, &outputs);
  if (ret == ZQ_OK) {
    // Bit 5 of the outputs register follows enable, and disabling returns right after this write.
    outputs = static_cast<uint8_t>(enable ? (outputs | 0x20) : (outputs & ~0x20));
    ret = PllWrite(m_pQLink, bs::kClockRegOutputs, outputs);
  }
  auto release = [&] {
    platform::SleepMs(1);
    uint16_t again = held;
    // The register is read again before bit 0 is cleared, so bits changed meanwhile are kept; if
    // that read fails, the value from the start is used.
    ReadFpgaWord(hold, &again);
    WriteFpgaWord(hold, static_cast<uint16_t>(again & ~1u));
  };
  if (ret != ZQ_OK) {
    ZQ_LOG(ZQDBG_I2C, ZQDBG_INFO, n, "Error:SetCyPllClock SW PLL err !\r\n");
    release();
    return ret;
  }
  if (!enable) {
    release();
    return ZQ_OK;
  }
  ZQ_LOG(ZQDBG_I2C, ZQDBG_INFO, n, "\r\nPLL2 \r\n");
  const bs::Pll2Program p = bs::ProgramPll2(value);
  const uint8_t intLsb = static_cast<uint8_t>(p.divider), intMsb = static_cast<uint8_t>(p.divider >> 8);
  const uint8_t frcLsb = static_cast<uint8_t>(p.fraction), frcMsb = static_cast<uint8_t>(p.fraction >> 8);
  if (value >= 61 && value <= 120)
    ZQ_LOG(ZQDBG_I2C, ZQDBG_INFO, n,
           " pll2 uClk:0x%x,uFbIntDivLsb:0x%x,uFbIntDivMsb:0x%x,uFbFrcDivLsb:0x%x,uFbFrcDivMsb:0x%x \r\n", value, intLsb,
           intMsb, frcLsb, frcMsb);
  // The PLL is switched off while the divider and fraction bytes and the range code are written,
  // then switched on again.
  ret = SwPwn(0);
  if (ret != ZQ_OK) {
    ZQ_LOG(ZQDBG_I2C, ZQDBG_ERROR, n, "SwPwn err !\r\n");
    release();
    return ret;
  }
  const uint8_t regs[6][2] = {{0x11, intLsb}, {0x10, intMsb}, {0x12, frcLsb}, {0x13, frcMsb}, {0x1A, 0x19},
                              {0x1B, p.rangeCode}};
  // Each of the six writes is checked only by logging, so SwPwn(1) runs even after a failed write.
  for (const auto& r : regs) ChkWrRegLog(PllWrite(m_pQLink, r[0], r[1]), r[0], r[1]);
  ret = SwPwn(1);
  if (ret != ZQ_OK) {
    ZQ_LOG(ZQDBG_I2C, ZQDBG_ERROR, n, "SwPwn err !\r\n");
    release();
    return ret;
  }
  release();
  return ZQ_OK;
}
