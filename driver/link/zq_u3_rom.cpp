// CZqU3Device: the firmware store (chip 0) and the flash chip (chip 1).
#include <algorithm>
#include <cstring>

#include "driver/link/u3v_protocol.h"
#include "driver/link/zq_u3_device.h"
#include "driver/link/zqdbg.h"

// Reads and writes the board's two ROM targets over U3V register and memory access: chip 0 is the
// firmware store and chip 1 is the flash chip, and any other chip number is refused. Register
// writes announce, lock, erase and close flash operations, while RomRd and RomWr move the bytes in
// memory transfers of at most one packet each. A firmware update calls RomWriteCommand first,
// which records a host CRC in m_uFirmwareCrc. RomOpFinish on chip 0 then checks the board's CRC
// against that value before it commits. RomGetStatus supplies the flash status bits that RomErase
// polls and RomWr checks.
#define RLOG(level, ...) ZQ_LOG(ZQDBG_ROM, level, m_szLogName, __VA_ARGS__)

namespace {

using u3v::kFirmwareStore;
using u3v::kFlashContents;
using u3v::kRegFlashEnd;
using u3v::kRegFlashErase;
using u3v::kRegFlashInfo;
using u3v::kRegFlashLock;
using u3v::kRegFlashStart;
using u3v::kRegFlashStatus;
using u3v::kRegFwCommit;
using u3v::kRegFwCrc;
using u3v::kRegFwLength;
using u3v::kRegFwProgress;
// Flash status bit that RomErase treats as busy; erase polling ends once it reads clear.
constexpr uint32_t kFlashBusy = 0x4;
// Upper bound on the size of one RomRd request, however many pieces it takes.
constexpr uint32_t kRomReadMax = 64504;
// Largest piece of one flash memory transfer (what one write packet carries).
constexpr uint32_t kFlashPieceMax = CZqU3Device::kWriteMemMax;

}  // namespace

// Table-driven reflected CRC-32 using the standard polynomial 0xEDB88320. The table is built once,
// on first use. Passing the previous result as `crc` continues a running checksum, and a length of
// 0 returns `crc` unchanged without reading `data`.
uint32_t CZqU3Device::Crc32(const uint8_t* data, size_t length, uint32_t crc) {
  static const auto table = [] {
    struct T {
      uint32_t v[256];
    } t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t.v[i] = c;
    }
    return t;
  }();
  for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ table.v[(crc ^ data[i]) & 0xFF];
  return crc;
}

// Chip 0 needs no opening step, so it succeeds without touching the device.
int CZqU3Device::RomOpInit(uint8_t chip) {
  RLOG(ZQDBG_PROC, "CZqU3Device::RomOpInit\r\n");
  if (chip == 0) return ZQ_OK;
  if (chip != 1) return ZQ_ERROR_PARAMETER;
  const int ret = U3VWriteReg(kRegFlashStart, 16);
  if (ret != ZQ_OK) RLOG(ZQDBG_ERROR, "CZqU3Device::RomOpInit: failed, err:%d\r\n", ret);
  return ret;
}

int CZqU3Device::RomGetInfo(uint32_t* out, uint8_t chip) {
  RLOG(ZQDBG_PROC, "CZqU3Device::RomGetInfo\r\n");
  if (chip != 1 || !out) return ZQ_ERROR_PARAMETER;
  return U3VReadReg(kRegFlashInfo, out);
}

int CZqU3Device::RomWpCtrl(uint8_t chip, uint8_t enable) {
  RLOG(ZQDBG_PROC, "CZqU3Device::RomWpCtrl: chip:%d, ena:%d\r\n", chip, enable);
  return ZQ_OK;
}

// Chip 1 writes one of two fixed command values, chosen by `enable`. Chip 0 is accepted as a
// no-op.
int CZqU3Device::RomLockCtrl(uint8_t chip, uint8_t enable) {
  RLOG(ZQDBG_PROC, "CZqU3Device::RomLockCtrl: chip:%d, en:%d\r\n", chip, enable);
  if (chip == 0) return ZQ_OK;
  if (chip != 1) return ZQ_ERROR_PARAMETER;
  return U3VWriteReg(kRegFlashLock, enable ? 10 : 8);
}

// Keeps only the low three status bits: RomWr reads bits 0 and 1 as write protection and RomErase
// reads bit 2 as busy. `*status` is written even when the register read fails, so it holds 0 in
// that case.
int CZqU3Device::RomGetStatus(uint8_t chip, uint32_t* status) {
  RLOG(ZQDBG_PROC, "CZqU3Device::RomGetStatus\r\n");
  if (!status) return ZQ_ERROR_PARAMETER;
  if (chip == 0) {
    *status = 0;
    return ZQ_ERROR_NOT_SUPPORTED;
  }
  if (chip != 1) return ZQ_ERROR_PARAMETER;
  uint32_t value = 0;
  const int ret = U3VReadReg(kRegFlashStatus, &value);
  *status = value & 7;
  return ret;
}

// Announces the image length, then stores the CRC of the host's image for RomOpFinish(0) to
// compare. The CRC is not updated when the register write fails.
int CZqU3Device::RomWriteCommand(uint32_t length, const uint8_t* image) {
  if (length && !image) return ZQ_ERROR_PARAMETER;
  const int ret = U3VWriteReg(kRegFwLength, length);
  if (ret == ZQ_OK) m_uFirmwareCrc = Crc32(image, length);
  return ret;
}

// Chip 1 only closes the flash operation. Chip 0 checks the board's firmware CRC against the
// recorded one (a failed read also counts as a mismatch), starts the commit, and polls progress up
// to 100 times, 100 ms apart, for about 10 s.
int CZqU3Device::RomOpFinish(uint8_t chip) {
  RLOG(ZQDBG_PROC, "CZqU3Device::RomOpFinish\r\n");
  if (chip == 1) {
    const int ret = U3VWriteReg(kRegFlashEnd, 1);
    if (ret != ZQ_OK) RLOG(ZQDBG_ERROR, "CZqU3Device::RomOpFinish: failed, err:%d\r\n", ret);
    return ret;
  }
  if (chip != 0) return ZQ_ERROR_PARAMETER;
  uint32_t crc = 0;
  if (U3VReadReg(kRegFwCrc, &crc) != ZQ_OK || crc != m_uFirmwareCrc) return ZQ_ERROR_CRC;
  int ret = U3VWriteReg(kRegFwCommit, 7);
  if (ret != ZQ_OK) {
    RLOG(ZQDBG_ERROR, "CZqU3Device::RomOpFinish: failed, err:%d\r\n", ret);
    return ret;
  }
  for (int poll = 0; poll < 100; ++poll) {
    uint32_t progress = 0;
    // A failed progress read only uses up one poll. A value of 100 means done, and any value above
    // 100 is returned as the board's error code.
    if (U3VReadReg(kRegFwProgress, &progress) == ZQ_OK) {
      if (progress == 100) return ZQ_OK;
      if (progress > 100) {
        RLOG(ZQDBG_ERROR, "error code:%d\r\n", static_cast<int>(progress));
        return static_cast<int>(progress);
      }
    }
    Sleep(100);
  }
  // The board never reported the end of the commit.
  RLOG(ZQDBG_ERROR, "CZqU3Device::RomOpFinish: failed, err:%d\r\n", ZQ_ERROR_TIME_OUT);
  return ZQ_ERROR_TIME_OUT;
}

// Chip 0 has nothing to erase. For chip 1, `fullChip` sends one erase command for the whole range;
// otherwise the range is erased one block at a time, waiting for the busy bit to clear after each
// block.
int CZqU3Device::RomErase(uint8_t chip, uint8_t fullChip, uint32_t blockStart, uint32_t blockEnd) {
  RLOG(ZQDBG_PROC, "CZqU3Device::RomErase: chip:%d, bFullChip:%d, BlockStart:%d, BlockEnd:%d\r\n", chip, fullChip,
       static_cast<int>(blockStart), static_cast<int>(blockEnd));
  if (chip == 0) return ZQ_OK;
  if (chip != 1) return ZQ_ERROR_PARAMETER;
  if (fullChip) {
    // An inverted range would make the poll limit wrap: refuse it.
    if (blockEnd < blockStart) return ZQ_ERROR_PARAMETER;
    int ret = U3VWriteReg(kRegFlashErase, blockStart * 256 + 8);
    if (ret != ZQ_OK) {
      RLOG(ZQDBG_ERROR, "CZqU3Device::RomErase: failed(CMD_ROM_ERASE), err:%d\r\n", ret);
      return ret;
    }
    // The poll budget is 10 polls per block, with at least 8 blocks counted. For example, blocks
    // 0..99 give span 100 and 1000 polls (about 100 s), while blocks 0..2 still get 80 polls.
    const uint64_t span = static_cast<uint64_t>(blockEnd) - blockStart + 1;
    const uint64_t maxPolls = (span > 8 ? span : 8) * 10;
    for (uint64_t polls = 0;;) {
      Sleep(100);
      uint32_t status = 0;
      ret = RomGetStatus(1, &status);
      // A failed status read ends the wait and its error is returned.
      if (ret != ZQ_OK) break;
      ++polls;
      if (!(status & kFlashBusy)) return ZQ_OK;
      if (polls >= maxPolls) {
        ret = ZQ_ERROR_TIME_OUT;
        break;
      }
    }
    RLOG(ZQDBG_ERROR, "CZqU3Device::RomErase: failed, err:%d\r\n", ret);
    return ret;
  }
  // Returns 0 for an inverted range without touching the device.
  if (blockEnd < blockStart) return 0;  // nothing to erase
  // The counter is 64-bit so that `b <= blockEnd` still terminates when blockEnd is UINT32_MAX.
  // Each block gets up to 30 polls (about 3 s).
  for (uint64_t b = blockStart; b <= blockEnd; ++b) {
    int ret = U3VWriteReg(kRegFlashErase, static_cast<uint32_t>(b * 256));
    if (ret != ZQ_OK) {
      RLOG(ZQDBG_ERROR, "CZqU3Device::RomErase: failed(CMD_ROM_ERASE), err:%d\r\n", ret);
      return ret;
    }
    bool done = false;
    for (int poll = 0; poll < 30; ++poll) {
      Sleep(100);
      uint32_t status = 0;
      ret = RomGetStatus(1, &status);
      if (ret != ZQ_OK) {
        RLOG(ZQDBG_ERROR, "CZqU3Device::RomErase: failed, err:%d\r\n", ret);
        return ret;
      }
      if (!(status & kFlashBusy)) {
        done = true;
        break;
      }
    }
    if (!done) {
      RLOG(ZQDBG_ERROR, "CZqU3Device::RomErase: failed, err:%d\r\n", ZQ_ERROR_TIME_OUT);
      return ZQ_ERROR_TIME_OUT;
    }
  }
  return ZQ_OK;
}

// Reads `size` bytes at `offset` within the chosen chip's memory window. On an error, `out` may
// already hold the pieces read before it.
int CZqU3Device::RomRd(uint8_t chip, uint32_t offset, uint32_t size, void* out) {
  RLOG(ZQDBG_PROC, "CZqU3Device::RomRd: chip:%d, addr:0x%04X, size:%d\r\n", chip, offset, static_cast<int>(size));
  if (!out) return ZQ_ERROR_PARAMETER;
  if (chip > 1) return ZQ_ERROR_PARAMETER;
  if (size > kRomReadMax) return ZQ_ERROR_RANGE;
  // One memory read carries at most one packet's worth: larger reads go in pieces.
  const uint32_t base = (chip == 0 ? kFirmwareStore : kFlashContents) + offset;
  uint8_t* dst = static_cast<uint8_t*>(out);
  int ret = ZQ_OK;
  for (uint32_t done = 0; done < size;) {
    uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(size - done, kFlashPieceMax));
    const uint16_t want = n;
    // U3VReadMem takes the wanted length in `n` and returns the length actually read there. A
    // short piece is turned into ZQ_ERROR_SHORT_TRANSFER, so the copy never silently leaves a gap.
    ret = U3VReadMem(&n, base + done, 0, dst + done);
    if (ret == ZQ_OK && n != want) ret = ZQ_ERROR_SHORT_TRANSFER;
    if (ret != ZQ_OK) break;
    done += want;
  }
  if (ret != ZQ_OK) RLOG(ZQDBG_ERROR, "CZqU3Device::RomRd: failed, err:%d\r\n", ret);
  return ret;
}

// Writes up to 0xFFFF bytes. For chip 1 it first refuses with ZQ_ERROR_WRITE_PROTECT when status
// bit 0 or 1 is set.
int CZqU3Device::RomWr(uint8_t chip, uint32_t offset, uint32_t size, const void* data) {
  RLOG(ZQDBG_PROC, "CZqU3Device::RomWr: chip:%d, addr:0x%04X, size:%d\r\n", chip, offset, static_cast<int>(size));
  if (!data) return ZQ_ERROR_PARAMETER;
  if (chip > 1) return ZQ_ERROR_PARAMETER;
  if (size > 0xFFFF) return ZQ_ERROR_RANGE;
  if (chip == 1) {
    uint32_t status = 0;
    const int ret = RomGetStatus(1, &status);
    if (ret != ZQ_OK) return ret;
    if (status & 3) return ZQ_ERROR_WRITE_PROTECT;
  }
  const uint32_t base = (chip == 0 ? kFirmwareStore : kFlashContents) + offset;
  const uint8_t* src = static_cast<const uint8_t*>(data);
  int ret = ZQ_OK;
  // The loop stops after the first failed piece; later pieces are not sent.
  for (uint32_t done = 0; done < size && ret == ZQ_OK;) {
    const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(size - done, kFlashPieceMax));
    ret = U3VWriteMem(base + done, 0, src + done, n);
    done += n;
  }
  if (ret != ZQ_OK) RLOG(ZQDBG_ERROR, "CZqU3Device::RomWr: failed, err:%d\r\n", ret);
  return ret;
}
