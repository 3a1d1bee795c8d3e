// The main settings the live view reads, its links into the board set-up, and the steps
// of the board and sensor set-up it runs, in one place.
#include "app/config/settings_file.h"
#include "app/session/camera_session.h"
#include "app/session/live_texts.h"

bool CameraSession::LinkLiveView() {
  BoardLinks& l = m_BoardLinks;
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
    m_Controls.playCaption = text == "PLAY" ? live_texts::kPlay : text;
    ApplyControls();
  };
  return true;
}

// Until the session holds the main settings record, the live view reads its keys from the
// current settings file.
LiveOptions CameraSession::CaptureLiveOptions() const {
  LiveOptions o;
  o.showDis = GetProfileInt("NORMAL", "Show Dis", 0);
  o.onlyGrab = GetProfileInt("NORMAL", "ONLY_Grab", 0);
  o.skipIsp = GetProfileInt("NORMAL", "Skip ISP", 0);
  o.monoShow = GetProfileInt("NORMAL", "Mono Show", 0);
  o.crossShow = GetProfileInt("NORMAL", "Cross Show", 0);
  o.circleShow = GetProfileInt("NORMAL", "Circle Show", 0);
  o.infoOnVideo = GetProfileInt("NORMAL", "InfoOnVideoEnable", 1);
  o.resetPinCheck = GetProfileInt("NORMAL", "RESET PIN CHECK ENABLE", 0);
  o.pwdnPinCheck = GetProfileInt("NORMAL", "PWDN PIN CHECK ENABLE", 0);
  o.aimPinCheck = GetProfileInt("NORMAL", "AIM PIN CHECK ENABLE", 0);
  o.separateRgbIr = GetProfileInt("SeparateRGB_IR", "m_SeparateRGB_IR_EN", 0);
  o.separateRgb = GetProfileInt("SeparateRGB_IR", "m_SeparateRGB_EN", 0);
  o.separateIr = GetProfileInt("SeparateRGB_IR", "m_SeparateIR_EN", 0);
  o.rgb888 = GetProfileInt("AP0102AT", "RGB888_Enabled", 0);
  o.rotate90 = GetProfileInt("Flip_En", "m_Rotate90", 0);
  o.videoFlag = static_cast<uint8_t>(GetProfileInt("SoftWare_Mode", "m_VideoFlag", 0));
  return o;
}

int CameraSession::PreviewModeLocked() const { return GetProfileInt("NORMAL", "Preview Mode Lock", 1); }
int CameraSession::RunStateLocked() const { return GetProfileInt("NORMAL", "Run State Lock", 1); }
int CameraSession::TestSelection() const { return GetProfileInt("NORMAL", "Test Selection", 0); }
int CameraSession::DisplayMode() const { return GetProfileInt("NORMAL", "Display Mode", 4); }
int CameraSession::PwdnPinCheck() const { return GetProfileInt("NORMAL", "PWDN PIN CHECK ENABLE", 0); }
uint8_t CameraSession::VideoFlag() const {
  return static_cast<uint8_t>(GetProfileInt("SoftWare_Mode", "m_VideoFlag", 0));
}

GridLayout CameraSession::CurrentGrid() const {
  GridLayout g;
  g.x0 = GetProfileInt("GRID", "x0", g.x0);
  g.y0 = GetProfileInt("GRID", "y0", g.y0);
  g.hw = GetProfileInt("GRID", "hw", g.hw);
  g.vw = GetProfileInt("GRID", "vw", g.vw);
  g.hb = GetProfileInt("GRID", "hb", g.hb);
  g.vb = GetProfileInt("GRID", "vb", g.vb);
  return g;
}

// Read from the settings file on every call: the record file can be switched on while the
// program runs.
bool CameraSession::RecordFileEnabled() const { return GetProfileInt("Record", "RecordFile_Enable", 0) != 0; }
bool CameraSession::LightSensorCheckOn() const {
  return !m_bLightCheckCleared && GetProfileInt("LIGHT_SENSOR", "Check On", 0) != 0;
}
void CameraSession::ClearLightSensorCheck() { m_bLightCheckCleared = true; }

void CameraSession::RereadSkipIsp() {}

RawIspSettings CameraSession::ReadRawIspSettings() {
  RawIspSettings r;
  r.gamma = GetProfileInt("RAW", "Gamma", r.gamma);
  r.contrast = GetProfileInt("RAW", "Contrast", r.contrast);
  r.sharpness = GetProfileInt("RAW", "Sharpness", r.sharpness);
  r.saturation = GetProfileInt("RAW", "Saturation", r.saturation);
  r.gainR = GetProfileInt("RAW", "R_DigitalGain", r.gainR);
  r.gainG = GetProfileInt("RAW", "G_DigitalGain", r.gainG);
  r.gainB = GetProfileInt("RAW", "B_DigitalGain", r.gainB);
  r.deadClear = GetProfileInt("RAW", "bDeadClear", r.deadClear);
  r.noiseLevel = GetProfileInt("RAW", "NoiseLevel", r.noiseLevel);
  r.algorithm = GetProfileInt("RAW", "Algrithm", r.algorithm);
  WriteProfileInt("RAW", "MatrixEnable", 1);
  return r;
}

void CameraSession::ApplyVideoSettings() {
  const int dev = m_nDeviceId;
  m_Sdk.SetMipiImageVC(static_cast<uint32_t>(GetProfileInt("MIPI", "ImageVc", 0)),
                       GetProfileInt("MIPI", "VcFilterEnable", 0), 1, dev);
  if (GetProfileInt("NORMAL", "EnMipiPacket", 0) == 1) {
    const int32_t ids[3] = {GetProfileInt("NORMAL", "iPackID01", 0), GetProfileInt("NORMAL", "iPackID02", 0),
                            GetProfileInt("NORMAL", "iPackID03", 0)};
    m_Sdk.SetMipiPacketFilter(ids, GetProfileInt("NORMAL", "iPackIDNum", 0), dev);
  }
}

void CameraSession::IdentifyActiveSensor() { IdentifySensor(m_pSensorConfig, 255, 1); }
void CameraSession::ApplyIspProfile(int profile) { ApplyIsp(profile, -1); }
