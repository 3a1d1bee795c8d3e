// Exposure, gain and digital gains of the active sensor: the table of the sensor's
// exposure and gain registers, completed from its configuration at play start, applied
// by profile, and stored back entry by entry.
#include <algorithm>
#include <span>

#include "app/session/camera_session.h"

namespace {

constexpr uint32_t kClosingWrite = 0xFFFF0000u;

// A stored gain in hundredths: 1.00 and above as it stands, anything lower (and an unset
// -1, taken as a very large gain) as given by the rule below.
float DigitalGain(int stored) {
  const uint32_t v = static_cast<uint32_t>(stored);
  return v >= 100 ? static_cast<float>(v) / 100.0f : 1.0f;
}

bool IsClosingWrite(std::span<const uint32_t> list) {
  return list.size() >= 2 && list[list.size() - 2] >= kClosingWrite;
}

// Registers named by a list: pairs 2 onwards of a list of 4, 6, 8 or 10 values, less a
// closing write at its end.
void RegistersFromList(std::span<const uint32_t> list, int* regs, int* count) {
  const size_t n = list.size();
  if (n != 4 && n != 6 && n != 8 && n != 10) return;
  const int taken = static_cast<int>(n / 2) - 1;
  for (int i = 0; i < taken; ++i) regs[i] = static_cast<int>(list[2 + 2 * i]);
  *count = taken;
  if (IsClosingWrite(list)) {
    regs[taken - 1] = -1;
    *count = taken - 1;
  }
}

int ProfileEntry(int profile) { return std::clamp(profile, 0, 19); }

}  // namespace

void CameraSession::ApplyIspAtStart(int profile) {
  if (m_pSensorConfig == nullptr) return;
  const SensorConfig& c = *m_pSensorConfig;
  ExpGainTable& t = m_ExpGain;
  ResetExpGainTable(t);
  LoadExpGainTable(c.SensorName, t);

  const auto exposure = SensorConfigListWords(c, kExposure_ParaList);
  const auto gain = SensorConfigListWords(c, kGain_ParaList);
  if (!exposure.empty()) {
    if (t.exp_range[0] == -1) t.exp_range[0] = static_cast<int>(exposure[0]);
    if (t.exp_range[1] == -1) t.exp_range[1] = static_cast<int>(exposure[1]);
  }
  const uint32_t twiceHeight = 2u * static_cast<uint32_t>(c.height);
  const uint32_t expMax = std::min(static_cast<uint32_t>(t.exp_range[1]), twiceHeight);
  t.exp_range[1] = static_cast<int>(expMax);
  t.exp_range[0] = static_cast<int>(std::min(static_cast<uint32_t>(t.exp_range[0]), expMax));
  if (!gain.empty()) {
    if (t.gain_range[0] == -1) t.gain_range[0] = static_cast<int>(gain[0]);
    if (t.gain_range[1] == -1) t.gain_range[1] = static_cast<int>(gain[1]);
  }
  const uint32_t g0 = static_cast<uint32_t>(t.gain_range[0]), g1 = static_cast<uint32_t>(t.gain_range[1]);
  t.gain_range[0] = static_cast<int>(std::min(g0, g1));
  t.gain_range[1] = static_cast<int>(std::max(g0, g1));
  if (t.exp_reg_count == 0) RegistersFromList(exposure, t.exp_reg, &t.exp_reg_count);
  if (t.gain_reg_count == 0) RegistersFromList(gain, t.gain_reg, &t.gain_reg_count);

  int* entry = t.func[ProfileEntry(profile)];
  const float r = DigitalGain(entry[2]), g = DigitalGain(entry[3]), b = DigitalGain(entry[4]);
  if (r < 5.0f && g < 5.0f && b < 5.0f) {
    m_Sdk.SetDigitalGain(r, g, b, m_nDeviceId);
    m_Sdk.SetMatrixEnable(1, m_nDeviceId);
  } else {
    entry[2] = entry[3] = entry[4] = 100;
  }
}

void CameraSession::WriteSplitValue(const int* regs, int count, int value, std::span<const uint32_t> list) {
  const SensorConfig& c = *m_pSensorConfig;
  const uint8_t slave = static_cast<uint8_t>(c.SlaveID), mode = static_cast<uint8_t>(c.mode);
  const unsigned width = (c.mode == 2 || c.mode == 4) ? 16 : 8;
  const uint64_t mask = (uint64_t{1} << width) - 1;
  const uint64_t v = static_cast<uint32_t>(value);
  if (count == 1) {
    m_Sdk.WriteSensorReg(slave, static_cast<uint16_t>(regs[0]), static_cast<uint16_t>(v), mode, m_nDeviceId);
  } else {
    for (int i = 0; i < count; ++i) {
      // A value is 32 bits: parts shifted out entirely are 0 (four 16-bit registers).
      const unsigned shift = static_cast<unsigned>(count - 1 - i) * width;
      const uint64_t part = shift < 64 ? (v >> shift) & mask : 0;
      m_Sdk.WriteSensorReg(slave, static_cast<uint16_t>(regs[i]), static_cast<uint16_t>(part), mode, m_nDeviceId);
    }
  }
  if (IsClosingWrite(list)) {
    const size_t n = list.size();
    m_Sdk.WriteSensorReg(slave, static_cast<uint16_t>(list[n - 2] & 0xFFFF), static_cast<uint16_t>(list[n - 1] & 0xFFFF),
                         mode, m_nDeviceId);
  }
}

void CameraSession::ApplyIsp(int profile, int /*unused*/) {
  if (m_pSensorConfig == nullptr) return;
  const SensorConfig& c = *m_pSensorConfig;
  const ExpGainTable& t = m_ExpGain;
  const int* entry = t.func[ProfileEntry(profile)];
  const float r = DigitalGain(entry[2]), g = DigitalGain(entry[3]), b = DigitalGain(entry[4]);
  m_Sdk.SetGamma(100, m_nDeviceId);
  m_Sdk.SetContrast(100, m_nDeviceId);
  m_Sdk.SetSaturation(128, m_nDeviceId);
  if (r < 5.0f && g < 5.0f && b < 5.0f) {
    m_Sdk.SetDigitalGain(r, g, b, m_nDeviceId);
  } else {
    m_Sdk.SetDigitalGain(1.0f, 1.0f, 1.0f, m_nDeviceId);
    m_Sdk.SetMatrixEnable(1, m_nDeviceId);
  }
  const int expCount = std::clamp(t.exp_reg_count, 0, 4), gainCount = std::clamp(t.gain_reg_count, 0, 4);
  if (expCount == 0) return;  // without exposure registers nothing is written
  if (entry[0] != -1) WriteSplitValue(t.exp_reg, expCount, entry[0], SensorConfigListWords(c, kExposure_ParaList));
  if (gainCount > 0 && entry[1] != -1)
    WriteSplitValue(t.gain_reg, gainCount, entry[1], SensorConfigListWords(c, kGain_ParaList));
}

void CameraSession::SaveExpGainEntry(int entry) {
  if (m_pSensorConfig == nullptr) return;
  SaveExpGainTable(m_pSensorConfig->SensorName, m_ExpGain, entry);
}
