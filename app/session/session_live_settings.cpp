// The main settings the live view reads, its links into the board set-up, and the steps
// of the board and sensor set-up it runs, in one place.
#include "app/config/settings_file.h"
#include "app/session/camera_session.h"
#include "app/session/app_text.h"

// Each callback captures this, so the session must outlive any use of m_BoardLinks. The result is
// always true.
bool CameraSession::LinkLiveView() {
  BoardLinks& l = m_BoardLinks;
  // DelayMs takes 16 bits, so a longer wait wraps: 70000 ms becomes 4464 ms.
  l.delayMs = [](uint32_t ms) { DelayMs(static_cast<uint16_t>(ms)); };
  l.writeRecordLine = [this](const std::string& text) { return WriteRecordLine(text); };
  l.updateSupplyCurrentText = [this] { UpdateSupplyCurrentText(); };
  l.getPlayMode = [this] { return GetPlayMode(); };
  l.applyIspAndOpenVideo = [this] { return ApplyIspAndOpenVideo(); };
  l.stopWorkerThreads = [this] { StopWorkerThreads(); };
  l.readBackRegisterList = [this](uint8_t slave, const uint32_t* list, int count, uint8_t mode) {
    return ReadBackRegisterList(slave, list, count, mode);
  };
  l.setPlayButtonText = [this](const std::string& text) {
    // Only the exact caption "PLAY" is replaced by the session's own text; any other caption is
    // shown as given, then pushed to the controls.
    m_Controls.playCaption = text == "PLAY" ? Tx(TextId::kPlay) : text;
    ApplyControls();
  };
  return true;
}

// A copy taken at the time of the call: later changes to the settings reach the live view only
// through a new capture.
LiveOptions CameraSession::CaptureLiveOptions() const {
  const MainSettings& m = m_Settings;
  LiveOptions o;
  o.showDis = m.normal.Show_Dis;
  o.onlyGrab = m.normal.ONLY_Grab;
  o.skipIsp = m.normal.Skip_ISP;
  o.monoShow = m.normal.Mono_Show;
  o.crossShow = m.normal.Cross_Show;
  o.circleShow = m.normal.Circle_Show;
  o.infoOnVideo = m.normal.InfoOnVideoEnable;
  o.resetPinCheck = m.normal.RESET_PIN_CHECK_ENABLE;
  o.pwdnPinCheck = m.normal.PWDN_PIN_CHECK_ENABLE;
  o.aimPinCheck = m.normal.AIM_PIN_CHECK_ENABLE;
  o.separateRgbIr = m.separatergb_ir.m_SeparateRGB_IR_EN;
  o.separateRgb = m.separatergb_ir.m_SeparateRGB_EN;
  o.separateIr = m.separatergb_ir.m_SeparateIR_EN;
  o.rgb888 = m.ap0102at.RGB888_Enabled;
  o.rotate90 = m.flip_en.m_Rotate90;
  o.videoFlag = m.software_mode.m_VideoFlag;
  // Only the low two bits of the output order are kept, so 6 gives 2.
  o.colourOrder = m_nOutFormatOrder & 3;
  return o;
}

int CameraSession::PreviewModeLocked() const { return m_Settings.normal.Preview_Mode_Lock; }
int CameraSession::RunStateLocked() const { return m_Settings.normal.Run_State_Lock; }
int CameraSession::TestSelection() const { return m_Settings.normal.Test_Selection; }
int CameraSession::DisplayMode() const { return m_Settings.normal.Display_Mode; }
int CameraSession::PwdnPinCheck() const { return m_Settings.normal.PWDN_PIN_CHECK_ENABLE; }
uint8_t CameraSession::VideoFlag() const { return m_Settings.software_mode.m_VideoFlag; }

GridLayout CameraSession::CurrentGrid() const {
  const auto& g = m_Settings.grid;
  GridLayout l;
  l.x0 = g.x0;
  l.y0 = g.y0;
  l.hw = g.hw;
  l.vw = g.vw;
  l.hb = g.hb;
  l.vb = g.vb;
  return l;
}

// Read from the settings file on every call: the record file can be switched on while the
// program runs.
bool CameraSession::RecordFileEnabled() const { return GetProfileInt("Record", "RecordFile_Enable", 0) != 0; }
// A failed reading clears the setting until the settings are read again.
bool CameraSession::LightSensorCheckOn() const { return m_Settings.light_sensor.Check_On != 0; }
void CameraSession::ClearLightSensorCheck() { m_Settings.light_sensor.Check_On = 0; }

void CameraSession::RereadSkipIsp() {
  // The current value is the default, so a missing key leaves the setting as it was.
  m_Settings.normal.Skip_ISP = GetProfileInt("NORMAL", "Skip ISP", m_Settings.normal.Skip_ISP);
}

// Each value falls back to the RawIspSettings default, except dead-pixel clearing, which falls
// back to the stored setting and is written back. The matrix is switched on by every call.
RawIspSettings CameraSession::ReadRawIspSettings() {
  RawIspSettings r;
  r.gamma = GetProfileInt("RAW", "Gamma", r.gamma);
  r.contrast = GetProfileInt("RAW", "Contrast", r.contrast);
  r.sharpness = GetProfileInt("RAW", "Sharpness", r.sharpness);
  r.saturation = GetProfileInt("RAW", "Saturation", r.saturation);
  r.gainR = GetProfileInt("RAW", "R_DigitalGain", r.gainR);
  r.gainG = GetProfileInt("RAW", "G_DigitalGain", r.gainG);
  r.gainB = GetProfileInt("RAW", "B_DigitalGain", r.gainB);
  r.deadClear = GetProfileInt("RAW", "bDeadClear", m_Settings.raw.bDeadClear);
  r.noiseLevel = GetProfileInt("RAW", "NoiseLevel", r.noiseLevel);
  r.algorithm = GetProfileInt("RAW", "Algrithm", r.algorithm);
  m_Settings.raw.bDeadClear = r.deadClear;
  m_Settings.raw.MatrixEnable = 1;
  return r;
}

void CameraSession::ApplyVideoSettings() {
  const int dev = m_nDeviceId;
  const auto& n = m_Settings.normal;
  // The virtual channel and its filter are read from the settings file on each call and default to
  // 0.
  m_Sdk.SetMipiImageVC(static_cast<uint32_t>(GetProfileInt("MIPI", "ImageVc", 0)),
                       GetProfileInt("MIPI", "VcFilterEnable", 0), 1, dev);
  // The packet filter is sent only when packet filtering is exactly 1, with the three stored IDs
  // and the stored count.
  if (n.EnMipiPacket == 1) {
    const int32_t ids[3] = {n.iPackID01, n.iPackID02, n.iPackID03};
    m_Sdk.SetMipiPacketFilter(ids, n.iPackIDNum, dev);
  }
}

void CameraSession::IdentifyActiveSensor() { IdentifySensor(m_pSensorConfig, 255, 1); }
// ApplyIsp does not read its second argument, so the -1 has no effect.
void CameraSession::ApplyIspProfile(int profile) { ApplyIsp(profile, -1); }
