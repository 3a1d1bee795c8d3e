// Board operations of CZqQBase: FPGA words, version readers, the board settings that
// Ctrl applies (ApplyBoardSettings), the register pair and the sensor-memory commands
// of the board variants.
#include <algorithm>
#include <cstring>

#include "driver/device/cpower_new.h"
#include "driver/device/os_lc_a35.h"
#include "driver/device/zq_qbase.h"
#include "driver/link/zq_u3_device.h"
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"

using platform::GetLe32;
using platform::PutLe32;

namespace {
// Board memory of the variant sensor commands.
constexpr uint32_t kSensorMemCommand = 0x01002450;
// Both the code-47 and the code-26 commands read their answer from this address.
constexpr uint32_t kSensorMemReply = 0x01002470;
// Code 30 writes its assignment command here and later reads the resulting entries back from the
// same address.
constexpr uint32_t kSensorMemI3c = 0x01002490;
// Register that holds how many entries the code-30 assignment produced.
constexpr uint32_t kSensorMemI3cCount = 0x010024D4;
// Command area of code 26, separate from the code-47 command area.
constexpr uint32_t kSensorMemCommand2 = 0x010024D8;

// Unpacks a 32-bit version word as 4, 5, 7 and 16 bits from the top; for example 0x10A30005 gives
// 1, 1, 35 and 5.
void SplitFw2(uint32_t v, VersionQuad* out) {
  out->v[0] = static_cast<int>(v >> 28);
  out->v[1] = static_cast<int>((v >> 23) & 0x1F);
  out->v[2] = static_cast<int>((v >> 16) & 0x7F);
  out->v[3] = static_cast<int>(v & 0xFFFF);
}
}  // namespace

// Sends the value big-endian over the link's SPI call, with the register as the address.
// ReadFpgaWord differs only in setting bit 15 of the register and the read flag.
int CZqQBase::WriteFpgaWord(uint16_t reg, uint16_t value) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  uint8_t data[2];
  platform::PutBe16(data, value);
  return m_pQLink->SpiRw(data, 0, false, reg, 2, nullptr, 2);
}

int CZqQBase::ReadFpgaWord(uint16_t reg, uint16_t* value) {
  if (!value) return ZQ_ERROR_PARAMETER;
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  uint8_t data[2] = {};
  // Bit 15 of the register turns the same SPI transfer into a read, and the two bytes come back
  // big-endian in data.
  const int ret = m_pQLink->SpiRw(data, 0, true, static_cast<uint32_t>(reg) | 0x8000, 2, nullptr, 2);
  // On failure value is left untouched and the link's code is returned.
  if (ret == ZQ_OK) *value = platform::GetBe16(data);
  return ret;
}

// Fills the four version fields from one of several sources chosen by index. Index 0 reads two
// FPGA words, 1, 4 and 5 read a board register, 2 asks m_pPower and 3 asks m_pOsLc. Any other
// index gives ZQ_ERROR_RANGE.
int CZqQBase::ReadBoardVersion(int index, VersionQuad* out) {
  if (!out) return ZQ_ERROR_PARAMETER;
  switch (index) {
    case 0: {
      uint16_t hi = 0, lo = 0;
      int ret = ReadFpgaWord(0x90FE, &hi);
      // The low word is read only if the high word read succeeded.
      if (ret == ZQ_OK) ret = ReadFpgaWord(0x90FF, &lo);
      if (ret != ZQ_OK) return ret;
      // The two FPGA words form one 32-bit value, high word first, split 4/8/10/10 bits. For
      // example hi 0x1234 and lo 0x5678 give 1, 0x23, 0x115 and 0x278.
      const uint32_t v = static_cast<uint32_t>(hi) << 16 | lo;
      out->v[0] = static_cast<int>(v >> 28);
      out->v[1] = static_cast<int>((v >> 20) & 0xFF);
      out->v[2] = static_cast<int>((v >> 10) & 0x3FF);
      out->v[3] = static_cast<int>(v & 0x3FF);
      return ZQ_OK;
    }
    case 1:
    case 4:
    case 5: {
      if (!m_pQLink) return ZQ_ERROR_NO_LINK;
      uint32_t v = 0;
      const uint32_t addr = index == 1 ? 0x01001008 : index == 4 ? 0x01001010 : 0x01001014;
      const int ret = m_pQLink->U3VReadReg(addr, &v);
      // out stays unchanged when the register read fails.
      if (ret == ZQ_OK) SplitFw2(v, out);
      return ret;
    }
    case 2:
      if (!m_pPower) return ZQ_ERROR_NO_LINK;
      // m_pPower and m_pOsLc write straight into out->v. A missing helper reports
      // ZQ_ERROR_NO_LINK, the same as a missing link.
      return m_pPower->PmuGetFwVersion(out->v);
    case 3:
      if (!m_pOsLc) return ZQ_ERROR_NO_LINK;
      return m_pOsLc->GetVersion(out->v);
    default:
      return ZQ_ERROR_RANGE;
  }
}

// Answers 1 only when register 0x10FD of the device's bank reads exactly 1. A failed read counts
// as 0, so the only error code returned is ZQ_ERROR_DEVICE_NOT_OPEN.
int CZqQBase::GetFpgaStatus() {
  if (!m_bOpen) return ZQ_ERROR_DEVICE_NOT_OPEN;
  uint16_t v = 0;
  if (ReadFpgaWord(FpgaReg(0x10FD), &v) != ZQ_OK) return 0;
  return v == 1 ? 1 : 0;
}

// Writes a and b to 0x01000604 and 0x01000608 in one multi-register call. Both carry flag in bit
// 31 and keep only their low 31 bits, so a = 0x80000005 with flag 0 is written as 0x00000005.
int CZqQBase::WriteRegisterPair(uint32_t a, uint32_t flag, uint32_t b) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  const uint32_t top = flag ? 0x80000000u : 0u;
  const uint32_t addr[2] = {0x01000604, 0x01000608};
  const uint32_t vals[2] = {top | (a & 0x7FFFFFFF), top | (b & 0x7FFFFFFF)};
  return m_pQLink->U3VWriteMultiRegs(addr, vals, 2);
}

// Runs each requested step in bit order and answers the last step's result, or ZQ_NOT_HANDLED when
// no step ran. Bits 0x20, 0x10 and 0x8 exclude each other, with 0x20 winning. Bits 0x400 and 0x80
// refuse the call only after the earlier steps have already run.
int CZqQBase::ApplyBoardSettings(unsigned flags) {
  int ret = ZQ_NOT_HANDLED;
  if (flags & 0x1)
    ret = WriteUserDefinedName2(m_UserName.text, static_cast<int>(m_UserName.bufferSize),
                                static_cast<int>(m_UserName.writeFlag));
  if (flags & 0x2) ret = WriteFpgaWord(0x60F5, 0x0100);
  // Here ret becomes GetFpgaStatus's 1 or 0 rather than a link code.
  if (flags & 0x4) ret = GetFpgaStatus();
  if (flags & 0x20)
    ret = WriteRegisterPair(m_RegPair[0], m_RegPair[1], m_RegPair[2]);
  else if (flags & 0x10)
    ret = ZQ_ERROR_NOT_SUPPORTED;
  else if (flags & 0x8)
    ret = ZQ_OK;
  // Bit 0x40 reports the stored m_iCompatStatus in place of any earlier result.
  if (flags & 0x40) ret = m_iCompatStatus;
  // The pull-up step never changes ret and runs only when m_uPullup98 is 64.
  if ((flags & 0x100) && m_uPullup98 == 64) SetI2cPullupResistor(3);
  if (flags & 0x400) return ZQ_ERROR_NOT_SUPPORTED;
  if (flags & 0x80) return ZQ_ERROR_NOT_SUPPORTED;
  return ret;
}

// Dispatches on code. Codes 47 and 26 send a 64-byte command and copy back a reply. Any other code
// is handled as the code-30 I3C assignment, with block read and written as raw bytes at fixed
// offsets.
int CZqQBase::SensorMemCommand(int code, void* block) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  uint8_t* p = static_cast<uint8_t*>(block);
  if (code == 47) {
    auto* b = reinterpret_cast<CtrlSensorMemBlock*>(p);
    const uint32_t n = b->length;
    // The command has 48 bytes of room after its 16-byte header, but the reply buffer holds 32, so
    // n is capped at 32 to fit both.
    if (n > 32) return ZQ_ERROR_RANGE;
    uint8_t cmd[64] = {};
    cmd[0] = b->command;
    PutLe32(cmd + 4, b->word1);
    PutLe32(cmd + 8, b->word2);
    PutLe32(cmd + 12, n);
    if (n && b->data) memcpy(cmd + 16, b->data, n);
    int ret = m_pQLink->U3VWriteMem(kSensorMemCommand, 0, cmd, sizeof(cmd));
    if (ret != ZQ_OK) return ret;
    uint8_t reply[32] = {};
    uint16_t size = sizeof(reply);
    ret = m_pQLink->U3VReadMem(&size, kSensorMemReply, 0, reply);
    if (ret != ZQ_OK) return ret;
    // Copies n bytes back whatever size the read reported; n <= 32 keeps the copy inside reply.
    if (b->data) memcpy(b->data, reply, n);
    return ZQ_OK;
  }
  if (code == 26) {
    auto* b = reinterpret_cast<CtrlSensorMemBlock2*>(p);
    uint8_t cmd[64] = {};
    cmd[0] = b->command;
    for (int i = 0; i < 4; ++i) PutLe32(cmd + 4 + 4 * i, b->words[i]);
    PutLe32(cmd + 24, b->length);
    int ret = m_pQLink->U3VWriteMem(kSensorMemCommand2, 0, cmd, sizeof(cmd));
    if (ret != ZQ_OK) return ret;
    // The board's answer is at most 512 bytes, whatever length the caller asked for.
    uint8_t reply[512] = {};
    uint16_t size = static_cast<uint16_t>(std::min<uint32_t>(b->length, sizeof(reply)));
    ret = m_pQLink->U3VReadMem(&size, kSensorMemReply, 0, reply);
    if (ret != ZQ_OK) return ret;
    // The copy uses the size the read left, again capped at 512. A read that reports more
    // therefore cannot overrun reply.
    if (b->data) memcpy(b->data, reply, std::min<uint32_t>(size, sizeof(reply)));
    return ZQ_OK;
  }
  // Code 30: I3C address assignment. Only the low byte of the length counts, and at
  // most the 64 bytes of the block's data area are sent.
  const uint32_t n = GetLe32(p + 4) & 0xFF;
  if (n > 64) return ZQ_ERROR_RANGE;
  uint8_t cmd[66] = {};
  // cmd[1] is the length's low byte, which is n itself, and cmd[0] is the next byte of that field.
  // The command length is n + 2, so n = 3 sends 5 bytes.
  cmd[0] = p[5];
  cmd[1] = p[4];
  memcpy(cmd + 2, p + 8, n);
  int ret = m_pQLink->U3VWriteMem(kSensorMemI3c, 0, cmd, static_cast<uint16_t>(n + 2));
  if (ret != ZQ_OK) {
    ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_ERROR, m_pszDeviceName, "Write U3VR_SENSOR_I3C_MEM_ENTDAA failed!:%d\n", ret);
    return ret;
  }
  uint32_t k = 0;
  ret = m_pQLink->U3VReadReg(kSensorMemI3cCount, &k);
  if (ret != ZQ_OK) return ret;
  // The entry count is stored at block offset 72 even when it is 0, or 64 or more; in those cases
  // no entries are copied.
  PutLe32(p + 72, k);
  // Each entry is 8 bytes, so at most 63 entries (504 bytes) land at block offset 80.
  if (k > 0 && k < 64) {
    uint8_t entries[8 * 64];
    uint16_t size = static_cast<uint16_t>(8 * k);
    ret = m_pQLink->U3VReadMem(&size, kSensorMemI3c, 0, entries);
    if (ret != ZQ_OK) return ret;
    ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName, "Write U3VR_SENSOR_I3C_MEM_ENTDAA uTmp:%d\n", static_cast<int>(k));
    memcpy(p + 80, entries, 8 * k);
  }
  return ZQ_OK;
}
