// ROM slots of the USB 3 boards: types 0 and 1 are the board's flash memories, moved
// through the link's flash operations in chunks; types 2 to 6 are one memory window
// moved in 256-byte blocks, with an erase and a finish register.
#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/device/board_services.h"
#include "driver/device/zq_qbase.h"
#include "driver/link/zq_u3_device.h"
#include "driver/link/zqdbg.h"

namespace bs = board_services;

namespace {

// Moves data between the caller and the board's ROM slots through m_pQLink. Flash types 0 and 1
// are opened by RomInfo through RomOpInit, moved in chunks by RomWrite and RomRead, and closed by
// RomFinish. Window types 2 to 6 share one memory window at kRomWindow. RomWrite and RomRead move
// whole blocks there, RomErase and RomFinish write its erase and finish registers, and RomInfo and
// RomLock leave those types alone.
bool IsFlash(int type) { return type == 0 || type == 1; }
bool IsWindow(int type) { return type >= 2 && type <= 6; }

}  // namespace

int CZqQBase::RomInfo(int type, int* info) {
  if (!info) return ZQ_ERROR_PARAMETER;
  if (IsWindow(type)) return ZQ_OK;
  if (!IsFlash(type)) return ZQ_ERROR_PARAMETER;
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  const int ret = m_pQLink->RomOpInit(static_cast<uint8_t>(type));
  if (ret != ZQ_OK) return ret;
  // Only the flash chip (type 1) has an information word; a failed read of it is
  // reported and the output keeps its value.
  if (type == 0) return ZQ_OK;
  uint32_t value = 0;
  const int got = m_pQLink->RomGetInfo(&value, static_cast<uint8_t>(type));
  // Only the low byte of the information word reaches the caller: a word of 0x1234 gives 0x34.
  if (got == ZQ_OK) *info = static_cast<int>(value & 0xFF);
  return got;
}

int CZqQBase::RomCommand(const uint8_t* data, int length) {
  // A zero length may come with null data; a negative length is refused before the unsigned cast.
  if (length < 0 || (length > 0 && !data)) return ZQ_ERROR_PARAMETER;
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  return m_pQLink->RomWriteCommand(static_cast<uint32_t>(length), data);
}

int CZqQBase::RomLock(int type, int lock) {
  if (IsWindow(type)) return ZQ_OK;
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  // Every non-window type goes to the link unchecked, and any nonzero lock value passes as true.
  return m_pQLink->RomLockCtrl(static_cast<uint8_t>(type), lock != 0);
}

int CZqQBase::RomErase(int type) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  // The window is erased by writing 3 to its erase register; every other type goes to the link's
  // erase with the fixed arguments 1, 0, 0.
  if (IsWindow(type)) return m_pQLink->U3VWriteReg(bs::kRegRomWindowErase, 3);
  return m_pQLink->RomErase(static_cast<uint8_t>(type), 1, 0, 0);
}

int CZqQBase::RomFinish(int type) {
  if (IsWindow(type)) return m_pQLink ? m_pQLink->U3VWriteReg(bs::kRegRomWindowFinish, 1) : ZQ_ERROR_NO_LINK;
  if (!IsFlash(type)) return ZQ_OK;
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  return m_pQLink->RomOpFinish(static_cast<uint8_t>(type));
}

int CZqQBase::RomWrite(int type, uint32_t address, const uint8_t* data, unsigned length) {
  if (!IsFlash(type) && !IsWindow(type)) return ZQ_ERROR_PARAMETER;
  if (length == 0) return ZQ_OK;
  if (!data) return ZQ_ERROR_PARAMETER;
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  if (IsFlash(type)) {
    int ret = ZQ_OK;
    // RomChunk sizes each chunk from the bytes left under kRomWriteBound. Address and source
    // advance together, and the first failing chunk ends the loop with its code.
    for (uint32_t done = 0; done < length && ret == ZQ_OK;) {
      const uint32_t n = bs::RomChunk(length - done, bs::kRomWriteBound);
      ret = m_pQLink->RomWr(static_cast<uint8_t>(type), address + done, n, data + done);
      done += n;
    }
    return ret;
  }
  // The window takes whole blocks: the last one is padded with zeros.
  const uint32_t blocks = bs::RomWindowBlocks(length);
  uint8_t block[bs::kRomWindowBlock];
  for (uint32_t k = 0; k < blocks; ++k) {
    const uint32_t at = address + bs::kRomWindowBlock * k;
    ZQ_LOG(ZQDBG_LINK, ZQDBG_PROC, m_pszDeviceName, "CZqQBase::RomWriteaddr1:0x%x,addr2:0x%x\r\n", address, at);
    // n is a full block, or the shorter tail from block k on; the zeroed block is always written
    // whole.
    const uint32_t n = std::min<uint32_t>(bs::kRomWindowBlock, length - bs::kRomWindowBlock * k);
    memset(block, 0, sizeof(block));
    memcpy(block, data + bs::kRomWindowBlock * k, n);
    const int ret = m_pQLink->U3VWriteMem(bs::kRomWindow + at, 0, block, bs::kRomWindowBlock);
    if (ret != ZQ_OK) return ret;
  }
  return ZQ_OK;
}

int CZqQBase::RomRead(int type, uint32_t address, uint8_t* out, unsigned length) {
  // Unknown types read nothing and return ZQ_OK.
  if (!IsFlash(type) && !IsWindow(type)) return ZQ_OK;
  if (length == 0) return ZQ_OK;
  if (!out) return ZQ_ERROR_PARAMETER;
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  if (IsFlash(type)) {
    int ret = ZQ_OK;
    for (uint32_t done = 0; done < length && ret == ZQ_OK;) {
      const uint32_t n = bs::RomChunk(length - done, bs::kRomReadBound);
      ret = m_pQLink->RomRd(static_cast<uint8_t>(type), address + done, n, out + done);
      done += n;
    }
    return ret;
  }
  const uint32_t blocks = bs::RomWindowBlocks(length);
  for (uint32_t k = 0; k < blocks; ++k) {
    const uint32_t n = std::min<uint32_t>(bs::kRomWindowBlock, length - bs::kRomWindowBlock * k);
    // got starts at the requested size. A block that comes back shorter is reported as
    // ZQ_ERROR_SHORT_TRANSFER even when the read itself succeeded.
    uint16_t got = static_cast<uint16_t>(n);
    int ret = m_pQLink->U3VReadMem(&got, bs::kRomWindow + address + bs::kRomWindowBlock * k, 0,
                                   out + bs::kRomWindowBlock * k);
    if (ret == ZQ_OK && got != n) ret = ZQ_ERROR_SHORT_TRANSFER;
    // A failed block is reported, not hidden behind success.
    if (ret != ZQ_OK) return ret;
  }
  return ZQ_OK;
}
