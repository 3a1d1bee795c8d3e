// The board reader and board commands of CZqQBase: ReadFromDevice answers the codes
// that need the board and passes the rest (and its own answers 8) to the base reader;
// ExtCtrl answers the board commands and passes the rest to ZqDevBase::ExtCtrl.
#include <algorithm>
#include <cstring>

#include "driver/device/uart_port.h"
#include "driver/device/zq_qbase.h"
#include "driver/link/zq_u3_device.h"
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"

using platform::GetLe16;
using platform::GetLe32;
using platform::PutLe32;

// Cases that end with break leave their status in ret, so a board failure is returned to the
// caller rather than passed on; only a case that leaves ret at ZQ_NOT_HANDLED reaches the base
// reader at the end. Cases that return early never reach the base reader.
int CZqQBase::ReadFromDevice(int type, unsigned kind, void* param, unsigned size) {
  uint8_t* p = static_cast<uint8_t*>(param);
  int ret = ZQ_NOT_HANDLED;
  switch (type) {
    case 0: {
      int written = 0;
      // One byte larger than the 32 copied, so the text stays terminated even when the board fills
      // all 32 bytes.
      char text[33] = {};
      // The request is capped at 32 even when m_Serial.bufferSize is larger; the stored length is
      // then measured with strnlen, so it is at most 32.
      ret = GetSerialNumber(text, static_cast<int>(std::min<uint32_t>(m_Serial.bufferSize, 32)), &written);
      if (ret == ZQ_OK) {
        memset(m_Serial.text, 0, sizeof(m_Serial.text));
        memcpy(m_Serial.text, text, 32);
        m_Serial.length = static_cast<uint32_t>(strnlen(m_Serial.text, 32));
      }
      break;
    }
    case 1: {
      uint8_t raw[16] = {};
      ret = GetHardwareVersion(raw);
      if (ret == ZQ_OK)
        for (int i = 0; i < 4; ++i) m_HwVersion.v[i] = static_cast<int>(GetLe32(raw + 4 * i));
      break;
    }
    case 2: {
      int written = 0;
      char text[65] = {};
      ret = GetHardwareInfo(text, static_cast<int>(std::min<uint32_t>(m_HwInfo.bufferSize, 64)), &written);
      if (ret == ZQ_OK) {
        memset(m_HwInfo.text, 0, sizeof(m_HwInfo.text));
        memcpy(m_HwInfo.text, text, 64);
        m_HwInfo.length = static_cast<uint32_t>(strnlen(m_HwInfo.text, 64));
      }
      break;
    }
    case 3: {
      if (!p) return ZQ_ERROR_PARAMETER;
      // The version index is the second little-endian word of the block; indexes 0 to 5 are
      // accepted, and the four result words go to bytes 8 to 23 of the same block.
      const int index = static_cast<int>(GetLe32(p + 4));
      if (index < 0 || index > 5) return ZQ_ERROR_RANGE;
      VersionQuad v{};
      ret = ReadBoardVersion(index, &v);
      if (ret == ZQ_OK)
        for (int i = 0; i < 4; ++i) PutLe32(p + 8 + 4 * i, static_cast<uint32_t>(v.v[i]));
      break;
    }
    case 5: {
      int length = 0;
      char text[33] = {};
      ret = ReadUserDefinedName(text, 32, &length);
      if (ret == ZQ_OK) {
        memset(m_UserName.text, 0, sizeof(m_UserName.text));
        memcpy(m_UserName.text, text, 32);
        // The length the board reports is clamped to 0..32, the number of bytes copied, so a
        // negative or oversized count cannot exceed the stored text.
        m_UserName.length = static_cast<uint32_t>(std::clamp(length, 0, 32));
      }
      break;
    }
    case 26:
    case 30:
    case 47:
      // These sensor memory codes are answered only on the board variant; otherwise they fail and
      // do not fall through to the base reader.
      if (!m_bBoardVariant) return ZQ_ERROR_NOT_SUPPORTED;
      if (!p) return ZQ_ERROR_PARAMETER;
      return SensorMemCommand(type, p);
    case 53: {
      ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName, "CZqQBase::ReadFromDevice\r\n");
      uint16_t v = 0;
      ret = ReadFpgaWord(FpgaReg(0x103F), &v);
      // The 16-bit word goes into the upper half of m_uSoftPinInput; the lower half is left zero.
      if (ret == ZQ_OK) m_uSoftPinInput = static_cast<uint32_t>(v) << 16;
      break;
    }
    case 65: {
      if (!p) return ZQ_ERROR_PARAMETER;
      auto* b = reinterpret_cast<CtrlSpiBlock*>(p);
      return ReadSensorSpiEx(b->command, b->address, b->addressBytes, b->data, b->length);
    }
    case 100: {
      if (!p) return ZQ_ERROR_PARAMETER;
      if (!m_pQLink) return ZQ_ERROR_NO_LINK;
      const uint32_t addr = 0x01000800;
      uint32_t v = 0;
      ret = m_pQLink->U3VReadMultiRegs(&addr, &v, 1);
      if (ret != ZQ_OK) return ret;
      m_uFrameStatus800 = v;
      uint32_t counters[3];
      float rate = 0;
      GetStreamStatistics(counters, &rate);
      // The caller's block must hold 272 bytes, all of which are cleared. Word 0 is the register
      // value, words 1 to 3 are the stream counters, and bytes 16 to 19 hold the raw bit pattern
      // of the float rate.
      memset(p, 0, 24 + 248);
      PutLe32(p, v);
      for (int i = 0; i < 3; ++i) PutLe32(p + 4 + 4 * i, counters[i]);
      uint32_t bits;
      memcpy(&bits, &rate, sizeof(bits));
      PutLe32(p + 16, bits);
      return ZQ_OK;
    }
    case 115:
    case 119:
    case 512:
      return ZQ_ERROR_NOT_SUPPORTED;
    case 116:
      // Nothing is read from the board: the value is reset and the code reports success.
      m_uBoardValue116 = 0;
      return ZQ_OK;
    case 117:
    case 118: {
      if (!m_pQLink) return ZQ_ERROR_NO_LINK;
      uint32_t v = 0;
      // Code 117 reads register 0x010000F4 into m_uBoardValue117, and code 118 reads 0x010000F0
      // into m_uBoardValue118.
      ret = m_pQLink->U3VReadReg(type == 117 ? 0x010000F4 : 0x010000F0, &v);
      if (ret == ZQ_OK) (type == 117 ? m_uBoardValue117 : m_uBoardValue118) = v;
      break;
    }
    case 277:
      // The stored compatibility status is itself the return value, without any board access.
      return m_iCompatStatus;
    case 325:
      return ZQ_OK;
    case 401: {
      if (!p) return ZQ_ERROR_PARAMETER;
      if (!m_pQLink) return ZQ_ERROR_NO_LINK;
      uint32_t v = 0;
      ret = m_pQLink->U3VReadReg(0x01000600, &v);
      if (ret == ZQ_OK) {
        m_uBoardValue401 = v;
        // The value is both cached and written little-endian to the first four bytes of the
        // caller's block.
        PutLe32(p, v);
      }
      break;
    }
    default:
      break;
  }
  // Also reached by the default case, so unknown codes go to ZqDevBase unchanged.
  if (ret == ZQ_NOT_HANDLED) return ZqDevBase::ReadFromDevice(type, kind, param, size);
  return ret;
}

// param packs an I2C address: slave in bits 24 to 31, address-byte count in bits 16 and 17,
// register in bits 0 to 15. For example, 0x01020034 gives slave 0x01, 2 address bytes and register
// 0x0034. Other codes use param as a plain address or value.
int CZqQBase::ExtCtrl(unsigned code, unsigned param, void* out, int* outLen, void* in, int* inLen) {
  const uint8_t slave = static_cast<uint8_t>(param >> 24);
  const uint16_t reg = static_cast<uint16_t>(param);
  const uint8_t abytes = static_cast<uint8_t>((param >> 16) & 3);
  // A null length counts as zero bytes, and larger lengths are cut to their low 16 bits.
  auto len16 = [](const int* n) { return n ? static_cast<uint16_t>(*n) : uint16_t{0}; };
  switch (static_cast<int>(code)) {
    case 0:
      if (!m_pQLink) return ZQ_ERROR_NO_LINK;
      return m_pQLink->I2cWr(0, len16(inLen), abytes, slave, reg, in);
    case 1:
      if (!m_pQLink) return ZQ_ERROR_NO_LINK;
      return m_pQLink->I2cRd(0, out, abytes, slave, reg, len16(outLen), false, false);
    case kExtCtrlUart:
      return UartPortCommand(m_pQLink, param, out, outLen, in, inLen);
    case 20:
      if (!out || !outLen || !in || !inLen) return ZQ_ERROR_PARAMETER;
      // out carries the text sent to the console, and in receives the reply; both lengths are
      // passed by pointer.
      return DebugConsole(static_cast<const char*>(out), outLen, static_cast<char*>(in), inLen);
    case 130:
    case 1090:
    case 2050: {
      if (!m_pQLink) return ZQ_ERROR_NO_LINK;
      // For these three codes param is the value written, not an address.
      const uint32_t addr = code == 130 ? 0x010034D0 : code == 1090 ? 0x01001028 : 0x0100040C;
      return m_pQLink->U3VWriteReg(addr, param);
    }
    case 200:
      if (!in) return ZQ_ERROR_PARAMETER;
      if (!m_pQLink) return ZQ_ERROR_NO_LINK;
      // For a raw write, param is the register address and the value is the first four bytes of
      // in, read little-endian.
      return m_pQLink->U3VWriteReg(param, GetLe32(static_cast<const uint8_t*>(in)));
    case 201: {
      if (!out) return ZQ_ERROR_PARAMETER;
      if (!m_pQLink) return ZQ_ERROR_NO_LINK;
      uint32_t v = 0;
      const int ret = m_pQLink->U3VReadReg(param, &v);
      if (ret == ZQ_OK) PutLe32(static_cast<uint8_t*>(out), v);
      return ret;
    }
    case 950:
      if (!out) return ZQ_ERROR_PARAMETER;
      PutLe32(static_cast<uint8_t*>(out), 1);
      return ZQ_OK;
    case 1000:
    case 1001:
    case 1002:
    case 1003:
      return ZQ_ERROR_NOT_SUPPORTED;
    case 1010:
      return RomInfo(static_cast<int>(param & 0xF), static_cast<int*>(out));
    case 1011:
      // The low four bits select the target for all ROM codes; for 1011, bit 5 carries the lock
      // flag.
      return RomLock(static_cast<int>(param & 0xF), (param >> 5) & 1);
    case 1012:
      return RomErase(static_cast<int>(param & 0xF));
    case 1013:
      return RomFinish(static_cast<int>(param & 0xF));
    case 1014:
      if (!in || !inLen || *inLen < 0) return ZQ_ERROR_PARAMETER;
      // The offset is param shifted right by four, so param 0x123 targets 3 at offset 0x12.
      return RomWrite(static_cast<int>(param & 0xF), param >> 4, static_cast<const uint8_t*>(in),
                      static_cast<unsigned>(*inLen));
    case 1015:
      if (!out || !outLen || *outLen < 0) return ZQ_ERROR_PARAMETER;
      return RomRead(static_cast<int>(param & 0xF), param >> 4, static_cast<uint8_t*>(out),
                     static_cast<unsigned>(*outLen));
    case 1016:
      if (!in || !inLen) return ZQ_ERROR_PARAMETER;
      return RomCommand(static_cast<const uint8_t*>(in), *inLen);
    case 2010:
      // The first argument selects the direction: 0 writes from in, 1 reads into out.
      return I2cAdptRW(0, slave, reg, abytes, in, len16(inLen));
    case 2011:
      return I2cAdptRW(1, slave, reg, abytes, out, len16(outLen));
    case 2012:
    case 2013:
    case 2018: {
      if (!out || !inLen) return ZQ_ERROR_PARAMETER;
      char* o = static_cast<char*>(out);
      // The capacity for these reads comes from the value at inLen, even though the data goes to
      // out.
      if (code == 2012) return ReadUserArea(o, *inLen);
      if (code == 2013) return ReadUserArea2(o, *inLen);
      return ReadUserArea3(o, *inLen);
    }
    case 2014:
      if (!out || !inLen) return ZQ_ERROR_PARAMETER;
      // The capacity comes from inLen, and the count written goes back through outLen.
      return GetHardwareInfo(static_cast<char*>(out), *inLen, outLen);
    case 2015:
      // The version takes 16 bytes: the caller's length (at inLen) must hold them.
      if (!out || !inLen || *inLen < 16) return ZQ_ERROR_PARAMETER;
      return GetHardwareVersion(out);
    case 2016:
      if (!out || !inLen) return ZQ_ERROR_PARAMETER;
      return GetSerialNumber(static_cast<char*>(out), *inLen, outLen);
    case 2022:
      if (!in) return ZQ_ERROR_PARAMETER;
      // The EEPROM address is the low 16 bits of param, and the word is the first two bytes of in,
      // read little-endian.
      return WriteEepromWord(static_cast<uint16_t>(param), GetLe16(static_cast<const uint8_t*>(in)));
    case 2023:
      if (!out) return ZQ_ERROR_PARAMETER;
      {
        uint16_t v = 0;
        const int ret = ReadEepromWord(static_cast<uint16_t>(param), &v);
        if (ret == ZQ_OK) platform::PutLe16(static_cast<uint8_t*>(out), v);
        return ret;
      }
    case 2024:
      // Only bit 0 of param is passed as the protect setting.
      return SetEepromWriteProtect(static_cast<int>(param & 1));
    case 2025:
    case 2026:
      if (!out || !inLen) return ZQ_ERROR_PARAMETER;
      return code == 2025 ? ReadAdapterId(static_cast<int*>(out), *inLen)
                          : ReadAdapterId2(static_cast<int*>(out), *inLen);
    case 2030: {
      // The length argument carries the byte count itself.
      if (!out) return ZQ_ERROR_PARAMETER;
      if (!m_pQLink) return ZQ_ERROR_NO_LINK;
      uint16_t n = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(outLen) & 0xFFFF);
      return m_pQLink->U3VReadMem(&n, param, 0, out);
    }
    case 2031: {
      if (!in) return ZQ_ERROR_PARAMETER;
      if (!m_pQLink) return ZQ_ERROR_NO_LINK;
      const uint16_t n = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(inLen) & 0xFFFF);
      // As with 2030, the pointer's own value is the byte count: passing 512 cast to a pointer
      // writes 512 bytes, and only the low 16 bits are kept.
      return m_pQLink->U3VWriteMem(param, 0, in, n);
    }
    default:
      // Codes with no case here, including unknown ones, are answered by the base class.
      return ZqDevBase::ExtCtrl(code, param, out, outLen, in, inLen);
  }
}
