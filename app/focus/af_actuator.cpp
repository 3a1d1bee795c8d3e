/*
 * Moves an autofocus lens for one device. Positions go to a VCM driver chip found over I2C or,
 * without one, into the sensor registers named by the config's far and near lists. StartRun sets
 * the device, lists and far/near bounds, and clears the cached driver slave and type. The next
 * DetectFocusDriver, WriteFocusPosition or MoveToEnd probes and identifies the chip again. Public
 * entry points take m_Lock; the *Locked helpers and the Write/Read I2C helpers run with it held
 * and use the cached slave.
 */
#include "app/focus/af_actuator.h"

#include <algorithm>

#include "app/config/sensor_config.h"
#include "platform/clock.h"

namespace {

// Copies the list's words into a vector owned by the result, so AfSensorLists does not refer back
// to `cfg`.
std::vector<uint32_t> Words(const SensorConfig& cfg, SensorListId id) {
  const auto span = SensorConfigListWords(cfg, id);
  return {span.begin(), span.end()};
}

}  // namespace

AfSensorLists AfSensorLists::From(const SensorConfig& cfg) {
  AfSensorLists s;
  s.slave = static_cast<uint8_t>(cfg.SlaveID);
  s.mode = static_cast<uint8_t>(cfg.mode);
  s.ext0 = cfg.Ext0;
  s.farList = Words(cfg, kAF_FarParaList);
  s.nearList = Words(cfg, kAF_NearParaList);
  s.autoList = Words(cfg, kAF_AutoParaList);
  return s;
}

// Clearing m_byVcmSlave makes the next detection probe again, since DetectLocked returns early
// only while it is nonzero.
void AfActuator::StartRun(int deviceId, const AfSensorLists& sensor, uint16_t far, uint16_t near) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_nDeviceId = deviceId;
  m_Sensor = sensor;
  m_uAfFar = far;
  m_uAfNear = near;
  m_nAfPosition = 0;
  m_byVcmSlave = 0;
  m_byVcmType = 0;
}

bool AfActuator::HasSensorLists() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  // Both lists are required, matching the check in WriteSensorLocked.
  return !m_Sensor.farList.empty() && !m_Sensor.nearList.empty();
}

AfSensorLists AfActuator::Sensor() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Sensor;
}

// `far` is the lower bound and `near` the upper. For example, with far=100 and near=900, p=950
// becomes 100 with wrap and 900 without wrap.
int AfActuator::WriteFocusPosition(int p, bool wrap) {
  const int far = m_uAfFar, near = m_uAfNear;
  if (wrap) {
    if (p > near) p = far;
    else if (p < far) p = near;
  } else {
    p = std::max(std::min(p, near), far);
  }
  std::lock_guard<std::mutex> lock(m_Lock);
  m_nAfPosition = p;
  // Detection runs under the same lock as the write. Once a driver answers, the position is sent
  // as a code of p*16; WriteCodeLocked shifts most codes right by 4, so p=300 gives code 4800 and
  // value 300.
  if (DetectLocked() == 1) {
    WriteCodeLocked(static_cast<uint16_t>((static_cast<unsigned>(p) * 16u) & 0xFFFFu));
    return 1;
  }
  // With no driver found, the position goes to the sensor registers; the function returns 1 either
  // way.
  WriteSensorLocked(p);
  return 1;
}

void AfActuator::WriteSensorLocked(int p) {
  const std::vector<uint32_t>& far = m_Sensor.farList;
  if (far.empty() || m_Sensor.nearList.empty()) return;
  const int dev = m_nDeviceId;
  const size_t n = far.size();
  // Only the far list's register words are used: far[n-2] is the last register and far[n-4] the
  // one before it. For example, p=0x1A5 gives hi=0x01 and lo=0xA0.
  const uint16_t hi = static_cast<uint16_t>((static_cast<unsigned>(p) & 0xFFFFu) >> 8);
  // The low byte keeps only its upper four bits, as the sensors' focus registers take it.
  const uint16_t lo = static_cast<uint16_t>(p & 0xF0);
  // With ext0 0, one register takes the whole value. With 1, the earlier register takes the high
  // byte and the last takes the low byte; 2 swaps them. Any other ext0 writes nothing.
  switch (m_Sensor.ext0) {
    case 0:
      m_Sdk.WriteSensorReg(m_Sensor.slave, static_cast<uint16_t>(far[n - 2]), static_cast<uint16_t>(p), m_Sensor.mode,
                           dev);
      break;
    case 1:
    case 2: {
      // Two registers: the list must name both (two pairs at least).
      if (n < 4) break;
      const uint16_t rLast = static_cast<uint16_t>(far[n - 2]), rPrev = static_cast<uint16_t>(far[n - 4]);
      const bool highFirst = m_Sensor.ext0 == 1;
      m_Sdk.WriteSensorReg(m_Sensor.slave, rPrev, highFirst ? hi : lo, m_Sensor.mode, dev);
      m_Sdk.WriteSensorReg(m_Sensor.slave, rLast, highFirst ? lo : hi, m_Sensor.mode, dev);
      break;
    }
    default:
      break;
  }
}

int AfActuator::DetectFocusDriver() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return DetectLocked();
}

// Writes with a one-byte register address to the cached slave; the result is true only when the
// SDK returns 1.
bool AfActuator::Write(uint8_t reg, const std::vector<uint8_t>& bytes) {
  return m_Sdk.WriteSensorI2c(m_byVcmSlave, reg, 1, bytes.data(), static_cast<uint16_t>(bytes.size()), m_nDeviceId) ==
         1;
}

// The raw forms pass a register width of 0, so the bytes go out as they are.
bool AfActuator::WriteRaw(const std::vector<uint8_t>& bytes) {
  return m_Sdk.WriteSensorI2c(m_byVcmSlave, 0, 0, bytes.data(), static_cast<uint16_t>(bytes.size()), m_nDeviceId) == 1;
}

std::vector<uint8_t> AfActuator::Read(uint8_t reg, int count) {
  // The buffer starts zeroed, and the read call's result is not looked at.
  std::vector<uint8_t> b(static_cast<size_t>(count), 0);
  m_Sdk.ReadSensorI2c(m_byVcmSlave, reg, 1, b.data(), static_cast<uint16_t>(count), 0, m_nDeviceId);
  return b;
}

std::vector<uint8_t> AfActuator::ReadRaw(int count) {
  std::vector<uint8_t> b(static_cast<size_t>(count), 0);
  m_Sdk.ReadSensorI2c(m_byVcmSlave, 0, 0, b.data(), static_cast<uint16_t>(count), 0, m_nDeviceId);
  return b;
}

int AfActuator::DetectLocked() {
  // A found slave is cached, so probing happens once per run.
  if (m_byVcmSlave != 0) return 1;
  // The type is set to default before probing, so it stays default when no address answers. The
  // slave then stays 0, and the next call probes again.
  m_byVcmType = kAfDriverDefault;
  const int dev = m_nDeviceId;
  uint8_t found = 0;
  for (uint8_t address : {uint8_t{0xE4}, uint8_t{0x1C}, uint8_t{0x18}}) {
    // A zero-length write is used as the probe: the first of the three addresses to return 1 wins.
    if (m_Sdk.WriteSensorI2c(address, 0, 0, nullptr, 0, dev) == 1) {
      found = address;
      break;
    }
  }
  if (found == 0) return 0;
  m_byVcmSlave = found;

  m_byVcmType = IdentifyLocked();
  return 1;
}

// The tests run in a fixed order, and most of them write registers before reading. A later test
// therefore runs on a chip the earlier tests have already written to, and the first match wins.
// The slave 0xE4 is typed from its address alone, with no read.
uint8_t AfActuator::IdentifyLocked() {
  if (m_byVcmSlave == 0xE4) {
    Write(0x96, {0x01});
    Write(0xE0, {0x01});
    platform::SleepMs(20);
    return kAfDriverLC898219;
  }
  if (Read(0x00, 1)[0] == 0x53 && Read(0x01, 1)[0] == 0x03) {
    Write(0x02, {0x00});
    Write(0x11, {0xAC});
    Write(0x1B, {0x00});
    Write(0x17, {0x03});
    platform::SleepMs(10);
    return kAfDriverZC533;
  }
  Write(0x03, {0x05});
  if (Read(0x03, 1)[0] == 0x05) {
    const uint8_t mode = Read(0x05, 1)[0];
    if (mode == 0x60 || mode == 0x79) {
      Write(0x01, {0x09});
      Write(0x05, {0x79});
      return kAfDriverDW9718;
    }
  }
  WriteRaw({0x00, 0x00, 0x33, 0x45});
  if (ReadRaw(4) == std::vector<uint8_t>{0x00, 0x00, 0x33, 0x40}) {
    WriteRaw({0x00, 0x00, 0x00, 0x00});
    return kAfDriverFP5512;
  }
  Write(0x05, {0x01});
  if (Read(0x05, 1)[0] == 0x01) {
    Write(0x01, {0x01});
    if (Read(0x05, 1)[0] == 0x00) return kAfDriverAD5823;
  }
  WriteRaw({0xC0, 0x01});
  // The last checks only read register 0; if none matches, the type is default.
  if (ReadRaw(1)[0] == 0xC0 && Read(0x00, 2) == std::vector<uint8_t>{0x00, 0x01}) return kAfDriverBU64241;
  if (Read(0x00, 1)[0] == 0x24) return kAfDriverDW9761;
  if (Read(0x00, 1)[0] == 0xF2) return kAfDriverDW9800;
  if (Read(0x00, 1)[0] == 0xF9) return kAfDriverFP5518;
  return kAfDriverDefault;
}

int AfActuator::WriteFocusCode(uint16_t code) {
  std::lock_guard<std::mutex> lock(m_Lock);
  return WriteCodeLocked(code);
}

// `v` is the code shifted right by 4. AD5823 and BU64241 keep its low 10 bits. The default driver
// instead sends the code's high byte as the register and its low byte as the value.
int AfActuator::WriteCodeLocked(uint16_t c) {
  const uint16_t v = static_cast<uint16_t>(c >> 4);
  const auto b = [](unsigned x) { return static_cast<uint8_t>(x & 0xFF); };
  switch (m_byVcmType) {
    case kAfDriverDefault:
      return m_Sdk.WriteSensorReg(m_byVcmSlave, static_cast<uint16_t>(c >> 8), static_cast<uint16_t>(c & 0xFF), 0,
                                  m_nDeviceId);
    case kAfDriverAD5823: {
      const unsigned w = v & 0x3FFu;
      return Write(0x04, {b(w >> 8), b(w)}) ? 1 : 0;
    }
    case kAfDriverFP5512:
      return WriteRaw({b(c >> 8), b(c), 0x00, 0x00}) ? 1 : 0;
    case kAfDriverDW9718:
      return Write(0x02, {b(v >> 8), b(v)}) ? 1 : 0;
    case kAfDriverBU64241: {
      const unsigned w = v & 0x3FFu;
      return WriteRaw({b(0xC0u | (w >> 8)), b(w)}) ? 1 : 0;
    }
    case kAfDriverDW9761:
      // Two single-byte writes; only the second write's result is returned.
      Write(0x03, {b(v >> 8)});
      return Write(0x04, {b(v)}) ? 1 : 0;
    case kAfDriverDW9800:
    case kAfDriverZC533:
      return Write(0x03, {b(v >> 8), b(v)}) ? 1 : 0;
    case kAfDriverFP5518:
      // The two setup writes go before the value, and only the last write's result is returned.
      Write(0x02, {0x00});
      Write(0x06, {0x11});
      Write(0x03, {b(v >> 8)});
      return Write(0x04, {b(v)}) ? 1 : 0;
    case kAfDriverLC898219:
      return Write(0x84, {b(v >> 8), b(v)}) ? 1 : 0;
    default:
      return 0;
  }
}

void AfActuator::MoveToEnd(bool nearEnd) {
  const int target = nearEnd ? m_uAfNear.load() : m_uAfFar.load();
  // DetectFocusDriver releases m_Lock before WriteFocusPosition takes it again, since a std::mutex
  // cannot be locked twice by one thread.
  if (DetectFocusDriver() == 1) {
    WriteFocusPosition(target, false);
    return;
  }
  std::lock_guard<std::mutex> lock(m_Lock);
  const std::vector<uint32_t>& list = nearEnd ? m_Sensor.nearList : m_Sensor.farList;
  // With no driver and an empty list, nothing is written and the position is left unchanged.
  if (list.empty()) return;
  m_nAfPosition = target;
  // Without a driver, the end is reached by sending the whole near or far list through
  // InitSensor2. The recorded position is set to the bound, not read back.
  m_Sdk.InitSensor2(m_Sensor.slave, list.data(), static_cast<int>(list.size()), m_Sensor.mode, m_nDeviceId);
}
