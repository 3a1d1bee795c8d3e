// Sensor bus family: register and multi-byte transfers, initialisation lists, the
// identity probe, and the bus settings, each through the device's control codes.
#include <cstring>
#include <vector>

#include "sdk/sdk_loader.h"
#include "zq_ctrl_blocks.h"

namespace {

// The SDK's I2C modes onto the plug-in's (0 A1_D1, 1 A1_D1 with stop, 2 A1_D2, 3 A2_D1,
// 4 A2_D2, by register and data width): 0x81-0x84 and 0x91-0x94 name the four width
// pairs in that order, 0xEB is A2_D1. False for any other value.
bool PluginMode(uint8_t mode, uint8_t* out) {
  // Maps the width pairs to plug-in modes 0, 2, 3, 4, skipping mode 1 (the with-stop form). For
  // example 0x83 is index 2, which gives mode 3 (A2_D1), the same as 0x93.
  static const uint8_t kWidths[4] = {0, 2, 3, 4};
  // Modes 0 to 4 are already plug-in numbers and pass unchanged.
  if (mode <= 4) {
    *out = mode;
  } else if (mode >= 0x81 && mode <= 0x84) {
    *out = kWidths[mode - 0x81];
  } else if (mode >= 0x91 && mode <= 0x94) {
    *out = kWidths[mode - 0x91];
  } else if (mode == 0xEB) {
    *out = 3;
  } else {
    return false;
  }
  return true;
}

// Direct type 41 block: +4 slave, +8 register, +12 value, +16 I2C mode.
void RegBlock(uint8_t* b, uint8_t slave, uint16_t reg, uint16_t value, uint8_t mode) {
  // Zeroing leaves bytes 0-3 and every gap at 0. Register and value go low byte first, so register
  // 0x3012 gives b[8]=0x12 and b[9]=0x30.
  memset(b, 0, 20);
  b[4] = slave;
  b[8] = static_cast<uint8_t>(reg);
  b[9] = static_cast<uint8_t>(reg >> 8);
  b[12] = static_cast<uint8_t>(value);
  b[13] = static_cast<uint8_t>(value >> 8);
  b[16] = mode;
}

// One field of the sensor-bus record (codes 33 to 40): the value at its offset.
int BusField(zqccm2::Device& dev, int code, unsigned offset, uint32_t value) {
  // Only the four bytes at `offset` are set, little-endian, and the rest stays 0. The offset must
  // be at most 32; callers use 4, 8, 12, 16 and 20. Example: 400 at offset 8 gives rec[8]=0x90 and
  // rec[9]=0x01.
  uint8_t rec[36] = {};
  for (int i = 0; i < 4; ++i) rec[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  return zqccm2::Result(zqccm2::Ctrl(dev, 0, code, 0, rec, sizeof(rec)));
}

// The data runs from +14 to +10255, so it ends just before the no-stop flag at +10256.
constexpr uint32_t kI2cDataMax = 10242;  // data bytes of one multi-byte block

// Direct type 43: +4 slave, +6 register bytes, +8 register, +12 length, +14 data,
// +10256 no-stop flag.
int MultiByte(zqccm2::Device& dev, int read, uint8_t slave, uint32_t reg, uint8_t regBytes, uint8_t* data,
              uint32_t count, int noStop) {
  // A zero count with null data is allowed. Any count above 10242 is refused, including the up to
  // 65535 that the 16-bit entry points can pass.
  if (regBytes > 4 || count > kI2cDataMax || (count && !data)) return ZQ_ERROR_PARAMETER;
  std::vector<uint8_t> b(10260, 0);
  b[4] = slave;
  b[6] = regBytes;
  for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>(reg >> (8 * i));
  // The length field is 16 bits; the 10242 limit keeps every count within it.
  b[12] = static_cast<uint8_t>(count);
  b[13] = static_cast<uint8_t>(count >> 8);
  // A write copies the caller's bytes in before the call; a read copies them out afterwards.
  if (!read && count) memcpy(b.data() + 14, data, count);
  b[10256] = noStop ? 1 : 0;
  int ret;
  {
    std::lock_guard<std::mutex> g(dev.lock);
    ret = dev.obj->Ctrl(read, 43, 0, b.data(), static_cast<unsigned>(b.size()));
  }
  // The caller's buffer is filled only when the device answers ZQ_OK, so a failed read leaves it
  // untouched.
  if (ret == ZQ_OK && read && count) memcpy(data, b.data() + 14, count);
  return zqccm2::Result(ret);
}

}  // namespace

ZQCCM2_API int ReadSensorReg(uint8_t slave, uint16_t reg, uint16_t* value, uint8_t mode, int devId) {
  // PluginMode rewrites `mode` in place, so the block carries the plug-in's number.
  if (!value || !PluginMode(mode, &mode)) return ZQ_ERROR_PARAMETER;
  // Reads with direction 1 on the same block: the value comes back at +12, low byte first. A
  // failure code is passed back as the device gave it.
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[20];
    RegBlock(b, slave, reg, 0, mode);
    std::lock_guard<std::mutex> g(dev.lock);
    const int ret = dev.obj->Ctrl(1, 41, 0, b, sizeof(b));
    if (ret != ZQ_OK) return ret;
    *value = static_cast<uint16_t>(b[12] | (b[13] << 8));
    return 1;
  })
}

ZQCCM2_API int WriteSensorReg(uint8_t slave, uint16_t reg, uint16_t value, uint8_t mode, int devId) {
  if (!PluginMode(mode, &mode)) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[20];
    RegBlock(b, slave, reg, value, mode);
    return zqccm2::Result(zqccm2::Ctrl(dev, 0, 41, 0, b, sizeof(b)));
  })
}

ZQCCM2_API int ReadSensorI2c(uint8_t slave, uint16_t reg, uint8_t regBytes, uint8_t* buf, uint16_t count, int noStop,
                             int devId) {
  // Widens the 16-bit register and count; MultiByte does all the checking.
  ZQCCM2_WITH_DEVICE(devId, { return MultiByte(dev, 1, slave, reg, regBytes, buf, count, noStop); })
}

ZQCCM2_API int WriteSensorI2c(uint8_t slave, uint16_t reg, uint8_t regBytes, const uint8_t* data, uint16_t count,
                              int devId) {
  // MultiByte reads `data` only for writes, so the buffer behind the const_cast is never written.
  ZQCCM2_WITH_DEVICE(devId, {
    return MultiByte(dev, 0, slave, reg, regBytes, const_cast<uint8_t*>(data), count, 0);
  })
}

ZQCCM2_API int ReadSensorI2cEx(uint8_t slave, uint32_t reg, uint8_t regBytes, uint8_t* buf, uint32_t count,
                               int noStop, int devId) {
  ZQCCM2_WITH_DEVICE(devId, { return MultiByte(dev, 1, slave, reg, regBytes, buf, count, noStop); })
}

ZQCCM2_API int WriteSensorI2cEx(uint8_t slave, uint32_t reg, uint8_t regBytes, const uint8_t* data, uint32_t count,
                                int devId) {
  // With no register bytes the register is sent as 0, whatever the caller passed.
  ZQCCM2_WITH_DEVICE(devId, {
    return MultiByte(dev, 0, slave, regBytes ? reg : 0, regBytes, const_cast<uint8_t*>(data), count, 0);
  })
}

ZQCCM2_API int InitSensor2(uint16_t slave, const uint32_t* list, int count, uint8_t mode, int devId) {
  // The count is stored in a 16-bit field, hence the 0xFFFF limit. The block carries the caller's
  // list pointer, not a copy.
  if (!list || count < 2 || count > 0xFFFF || !PluginMode(mode, &mode)) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    CtrlSensorListBlock b{};
    b.slave = static_cast<uint8_t>(slave);
    b.list = list;
    b.count = static_cast<uint16_t>(count);
    b.mode = mode;
    return zqccm2::Result(zqccm2::Ctrl(dev, 0, 8, 1, &b, sizeof(b)));
  })
}

ZQCCM2_API int SensorIsMe2(const ZqSensorRecord* record, uint8_t channel, int reserved, int devId) {
  (void)reserved;
  if (!record) return ZQ_ERROR_PARAMETER;
  // The device reads the mode at +28 and skips the probe when bit 7 is set, so an SDK
  // mode such as 0x82 must reach it translated, never as it stands.
  ZqSensorRecord probe = *record;
  uint8_t mode = 0;
  // The byte cast runs before the range test, so a value such as 0x182 (seen as 0x82) or a
  // negative one is still refused by the second test.
  if (!PluginMode(static_cast<uint8_t>(probe.mode), &mode) || probe.mode < 0 || probe.mode > 0xFF)
    return ZQ_ERROR_PARAMETER;
  probe.mode = mode;
  // The probe record lives in dev.probe, under the lock, so the block's pointer refers to storage
  // owned by the device entry rather than to a local. The block's mode field carries the channel.
  ZQCCM2_WITH_DEVICE(devId, {
    std::lock_guard<std::mutex> g(dev.lock);
    dev.probe = probe;
    CtrlProbeBlock b{};
    b.record = &dev.probe;
    b.mode = channel;
    return zqccm2::Result(dev.obj->Ctrl(0, 9, 1, &b, sizeof(b)));
  })
}

ZQCCM2_API int ResetSensorI2cBus(int devId) {
  ZQCCM2_WITH_DEVICE(devId, { return zqccm2::Result(zqccm2::Ctrl(dev, 0, 32, 0, nullptr, 0)); })
}

ZQCCM2_API int SetSensorI2cRate(int fast, int devId) {
  // Writes the same field at offset 8 of code 36 as SetSensorI2cRateEx: 400 when `fast` is set,
  // otherwise 100.
  ZQCCM2_WITH_DEVICE(devId, { return BusField(dev, 36, 8, fast ? 400 : 100); })
}

ZQCCM2_API int SetSensorI2cRateEx(int kHz, int devId) {
  // Accepts 1 to 3400 kHz.
  if (kHz <= 0 || kHz > 3400) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, { return BusField(dev, 36, 8, static_cast<uint32_t>(kHz)); })
}

ZQCCM2_API int SetSensorI2cRapid(int mode, int devId) {
  ZQCCM2_WITH_DEVICE(devId, { return BusField(dev, 35, 4, static_cast<uint32_t>(mode)); })
}

ZQCCM2_API int SetSensorI2cAckWait(uint32_t wait, int devId) {
  ZQCCM2_WITH_DEVICE(devId, { return BusField(dev, 34, 16, wait); })
}

ZQCCM2_API int SetI2CInterval(uint32_t interval, int devId) {
  ZQCCM2_WITH_DEVICE(devId, { return BusField(dev, 33, 12, interval); })
}

ZQCCM2_API int SetI2cIgnoreAck(int ignore, int devId) {
  // The cached ignoreAck flag changes only after the device accepts the setting; the lock is taken
  // after BusField returns.
  ZQCCM2_WITH_DEVICE(devId, {
    const int ret = BusField(dev, 37, 20, ignore ? 1u : 0u);
    if (ret == 1) {
      std::lock_guard<std::mutex> g(dev.lock);
      dev.ignoreAck = ignore != 0;
    }
    return ret;
  })
}

ZQCCM2_API int SetSensorI2cPullupResistor(int on, int devId) {
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t rec[36] = {};
    rec[28] = static_cast<uint8_t>(on);
    return zqccm2::Result(zqccm2::Ctrl(dev, 0, 38, 0, rec, sizeof(rec)));
  })
}

ZQCCM2_API int SetSensorClock(int on, uint16_t clock100kHz, int devId) {
  // Enable at +4 and the clock in 100 kHz units at +8, low byte first: 240 asks for 24 MHz.
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[12] = {};
    b[4] = on ? 1 : 0;
    b[8] = static_cast<uint8_t>(clock100kHz);
    b[9] = static_cast<uint8_t>(clock100kHz >> 8);
    return zqccm2::Result(zqccm2::Ctrl(dev, 0, 49, 0, b, sizeof(b)));
  })
}

ZQCCM2_API int SensorPortTransfer(const uint8_t* writeBuf, uint32_t writeCount, uint8_t* readBuf, uint32_t readCount,
                                  int devId) {
  if ((writeCount && !writeBuf) || (readCount && !readBuf)) return ZQ_ERROR_PARAMETER;
  // Both lengths must fit in 16 bits. The call reads (direction 1) whenever any read length is
  // asked.
  if (writeCount > 0xFFFF || readCount > 0xFFFF) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    CtrlPortTunnelBlock b{};
    b.writeData = writeBuf;
    b.writeLength = writeCount;
    b.readData = readBuf;
    b.readLength = readCount;
    return zqccm2::Result(zqccm2::Ctrl(dev, readCount ? 1 : 0, 66, 0, &b, sizeof(b)));
  })
}

ZQCCM2_API int ezSensorI2cRw(ZqI2cRw* op, int devId) {
  // Only version 1 of the operation record is accepted.
  if (!op || op->version != 1) return ZQ_ERROR_PARAMETER;
  if ((op->writeCount && !op->writeBuf) || (op->readCount && !op->readBuf)) return ZQ_ERROR_PARAMETER;
  if (op->writeCount > 0xFFFF || op->readCount > 0xFFFF) return ZQ_ERROR_PARAMETER;
  // A read sends the written bytes as its register phase (at most four).
  if (op->readCount && op->writeCount > 4) return ZQ_ERROR_PARAMETER;
  // lengthOrAddressBytes serves both forms. A pure write carries the data pointer and its length.
  // A read holds the register byte count instead, with the written bytes folded high byte first
  // into `reg` ({0x30,0x12} gives 0x3012).
  ZQCCM2_WITH_DEVICE(devId, {
    CtrlRawI2cBlock b{};
    b.slave = op->slave;
    if (op->readCount == 0) {
      b.writeData = op->writeBuf;
      b.lengthOrAddressBytes = static_cast<uint16_t>(op->writeCount);
      return zqccm2::Result(zqccm2::Ctrl(dev, 0, 8448, 0, &b, sizeof(b)));
    }
    uint32_t reg = 0;
    for (uint32_t i = 0; i < op->writeCount; ++i) reg = reg << 8 | op->writeBuf[i];
    b.reg = reg;
    b.lengthOrAddressBytes = static_cast<uint16_t>(op->writeCount);
    b.readLength = static_cast<uint16_t>(op->readCount);
    b.readData = op->readBuf;
    return zqccm2::Result(zqccm2::Ctrl(dev, 1, 8448, 0, &b, sizeof(b)));
  })
}
