// The record file and the status texts the live view owns: supply currents, the light
// sensor, the pixel readout of the title and the output format.
#include "app/config/settings_file.h"
#include "app/session/camera_session.h"
#include "app/session/status_texts.h"

// False when the record file is off. The path is set once, at the first write, from that moment's
// time (m_RecordClock when set, else local time), so every later line goes to the same file.
bool CameraSession::WriteRecordLine(const std::string& text) {
  if (!RecordFileEnabled()) return false;
  const std::tm now = m_RecordClock ? m_RecordClock() : RecordLocalTime();
  if (m_strRecordPath.empty()) m_strRecordPath = GetExeDir() + RecordFileName(now);
  return AppendRecordLine(m_strRecordPath, now, text);
}

// Gives -1 when there is no address, when the check is off, or when the first read fails, and a
// failed read also clears the check. For an address other than 0x88, the value is register 2
// shifted down 5 with its low two bits cleared, so 0x1234 gives 0x90.
int64_t CameraSession::ReadLightSensor() {
  if (m_byLightSensorAddr == 0 || !LightSensorCheckOn()) return -1;
  const int dev = m_nDeviceId;
  uint16_t first = 0;
  int ok;
  int64_t value = -1;
  if (m_byLightSensorAddr == 0x88) {
    ok = m_Sdk.ReadSensorReg(0x88, 10, &first, 0, dev);
    if (ok == 1) {
      uint16_t light = 0;
      m_Sdk.ReadSensorReg(0x88, 11, &light, 2, dev);
      // Both halves as they came: a proximity of 0x8000 or more is a reading too.
      value = (static_cast<int64_t>(first) << 16) | light;
    }
  } else {
    ok = m_Sdk.ReadSensorReg(m_byLightSensorAddr, 2, &first, 2, dev);
    if (ok == 1) value = (first >> 5) & 0x7FC;
  }
  if (ok != 1) {
    ClearLightSensorCheck();
    return -1;
  }
  return value;
}

// The light text is refreshed first. While stopped, ten readings per rail are summed; while
// running, one reading is taken. Any negative reading returns early and leaves the previous
// current text.
void CameraSession::UpdateSupplyCurrentText() {
  SetLightText(::LightText(ReadLightSensor(), m_byLightSensorAddr));
  const int dev = m_nDeviceId;
  const int kit = m_Sdk.GetKitType(dev);
  if (!KitHasCurrents(kit)) {
    SetCurrents("");
    return;
  }
  const int rails[5] = {0, 1, 2, 3, CurrentRailX(kit)};
  int values[5] = {};
  if (m_nRunState == kRunStateStop) {
    int64_t sums[5] = {};
    for (int k = 0; k < 10; ++k) {
      m_Sdk.PmuGetCurrent(rails, values, 5, dev);
      for (int i = 0; i < 5; ++i) {
        if (values[i] < 0) return;
        sums[i] += values[i];
      }
    }
    SetCurrents(CurrentsTextStopped(sums));
  } else {
    m_Sdk.PmuGetCurrent(rails, values, 5, dev);
    for (int v : values)
      if (v < 0) return;
    SetCurrents(CurrentsTextRunning(values, kit));
  }
  if (GetProfileInt("Record", "RealTime_Enable", 0) != 0) WriteRecordLine("Current:" + Currents());
}

// A sensor of at least 1600 x 1200 counts as large. The title changes only when PixelReadoutTitle
// returns a new one.
void CameraSession::UpdatePixelReadout(const std::string& title, bool inPreview, int r, int g, int b) {
  if (m_nRunState == kRunStateStop) return;
  const SensorConfig& a = *m_pSensorConfig;
  const auto next = PixelReadoutTitle(title, inPreview, r, g, b, a.width >= 1600 && a.height >= 1200, m_byPlayMode,
                                      LightText());
  if (next) m_Host.SetTitle(*next);
}

void CameraSession::UpdateOutFormatText(int order, uint8_t kind) {
  if (const auto text = ::OutFormatText(m_pSensorConfig->type, order, kind)) SetOutFormatText(*text);
}
