// Play modes, the ROI of a play mode and the opening of video with the ISP defaults of a
// play start.
#include <algorithm>

#include "app/config/settings_file.h"
#include "app/session/camera_session.h"
#include "app/session/app_text.h"

namespace {

// Types 2, 5, 8, 9 and 10 get the YUV422 output format; every other type gets the raw one.
bool IsYuvType(int type) { return type == 2 || type == 5 || type == 8 || type == 9 || type == 10; }

}  // namespace

// Quick Preview Mode counts as 7 when the setting is missing.
uint8_t CameraSession::GetPlayMode() {
  return PlayModeFromSetting(GetProfileInt("Normal", "Quick Preview Mode", 7), m_pSensorConfig);
}

void CameraSession::SwitchPlayMode(uint8_t mode) {
  m_byPlayMode = mode;
  // The profile is 0 while the run state is locked. Otherwise mode 0 gives 1, mode 6 gives 2, and
  // any other mode, such as 7, gives 3.
  m_nIspProfile = RunStateLocked() ? 0 : mode == 0 ? 1 : mode == 6 ? 2 : 3;
  ApplyIspProfile(m_nIspProfile);
  SetupRoiAndOpenVideo(mode);
}

// Takes the largest of the sensor size and the streamed frame size at 3 bytes a pixel, the grab
// size and the video size, with negatives counted as 0. A 1920 x 1080 sensor alone needs
// 6,220,800.
size_t CameraSession::RequiredFrameBytes() const {
  const SensorConfig& a = *m_pSensorConfig;
  const size_t sensor = static_cast<size_t>(std::max(a.width, 0)) * static_cast<size_t>(std::max(a.height, 0)) * 3;
  const size_t frame = static_cast<size_t>(m_uFrameWidth) * m_uFrameHeight * 3;
  const size_t grab = static_cast<size_t>(std::max(m_GrabSize, 0));
  return std::max({sensor, frame, grab, static_cast<size_t>(m_nVideoBytes)});
}

// Runs in this order: ROI offsets, plan and frame size, device init, ROI, port, MIPI and grab
// size. Then video is opened, buffers are grown, the ISP profile is reapplied, and the captions
// and test engine are renewed.
void CameraSession::SetupRoiAndOpenVideo(uint8_t mode) {
  const SensorConfig& a = *m_pSensorConfig;
  const int dev = m_nDeviceId;
  const uint8_t type = static_cast<uint8_t>(a.type);
  int roiX0 = 0, roiY0 = 0;
  const GridLayout grid = ClampGrid(CurrentGrid(), a.width, a.height);
  {
    const SettingsFile roi(GetExeDir() + "RoiConfig.ini");
    // The offsets are read per sensor name and are 0 when missing.
    roiX0 = roi.GetInt(a.SensorName, "roi_x0", 0);
    roiY0 = roi.GetInt(a.SensorName, "roi_y0", 0);
  }
  const RoiPlan plan = PlanRoi(mode, a, grid, roiX0, roiY0);
  m_uFrameWidth = plan.frameWidth;
  m_uFrameHeight = plan.frameHeight;

  m_Sdk.InitDevice(static_cast<ZqDisplaySink*>(&m_DisplaySink), static_cast<uint16_t>(a.width),
                   static_cast<uint16_t>(a.height), static_cast<uint8_t>(a.port), type, 1, 0, dev);
  // A split frame asks for half the plan's height.
  m_Sdk.SetRoi(plan.x, plan.y, plan.w, m_bSplitFrame ? plan.h / 2 : plan.h, plan.gx, plan.gy, plan.nx, plan.ny, 1, dev);
  m_Sdk.SetSensorPort(static_cast<uint8_t>(a.port), static_cast<uint16_t>(a.width), static_cast<uint16_t>(a.height),
                      dev);
  m_Sdk.SetMipiClkPhase(0, dev);
  m_Sdk.SetMipiEnable(1, dev);
  uint32_t sdkSize = 0;
  m_Sdk.CalculateGrabSize(&sdkSize, dev);
  m_GrabSize = static_cast<int>(std::min<uint32_t>(sdkSize, 0x7FFFFFFF));

  const int kit = m_Sdk.GetKitType(dev);
  // Kits 662 and later with VideoFlag 1 open video once at width x height x 3 with target format
  // 32. The second open below is given at least that size again.
  if (kit >= 662 && VideoFlag() == 1) {
    m_Sdk.GrabHold(dev);
    m_Sdk.SetTargetFormat(32, dev);
    m_Sdk.GrabRestart(0.0, 0, dev);
    m_Sdk.OpenVideo(static_cast<uint32_t>(a.width) * static_cast<uint32_t>(a.height) * 3, dev);
  }
  if (PwdnPinCheck()) {
    const uint8_t slave = static_cast<uint8_t>(a.SlaveID), i2cMode = static_cast<uint8_t>(a.mode);
    m_Sdk.ReadSensorReg(slave, 0x58, &m_uLinkReg58, i2cMode, dev);
    m_Sdk.ReadSensorReg(slave, 0x5C, &m_uLinkReg5C, i2cMode, dev);
  }
  m_nVideoBytes = VideoGrabSize(a.type, a.width, a.height, sdkSize);
  if (kit >= 662 && VideoFlag() == 1)
    m_nVideoBytes = std::max<uint32_t>(m_nVideoBytes, static_cast<uint32_t>(a.width) * a.height * 3);
  m_Sdk.OpenVideo(m_nVideoBytes, dev);
  // From here on, the grab size is the plan's w x h x nx x ny, so 640 x 480 x 2 x 2 gives
  // 1,228,800.
  m_GrabSize = plan.w * plan.h * plan.nx * plan.ny;

  // The frame buffers follow the frame that actually streams (a quick size or a grid can
  // be larger than width × height of the configuration allowed for).
  if (m_Frames.Capacity() != 0 && RequiredFrameBytes() > m_Frames.Capacity()) {
    // Workers stop before their buffers are replaced. Buffers not yet allocated (capacity 0) are
    // left alone.
    StopWorkerThreads();
    m_Frames.Allocate(RequiredFrameBytes());
    m_Frames.Zero();
  }

  ApplyIspProfile(m_nIspProfile);
  m_pLiveHost->LayoutPreview(DisplayMode());

  if (plan.mode != 7) {
    m_Controls.roiCaption = Tx(TextId::kRoiToFull);
  } else {
    // In mode 7, the caption names the mode the setting leads to next: 6 for quick, 5 for grids,
    // anything else for centre.
    const uint8_t next = GetPlayMode();
    m_Controls.roiCaption = next == 6 ? Tx(TextId::kRoiToQuick) : next == 5 ? Tx(TextId::kRoiToGrids) : Tx(TextId::kRoiToCenter);
  }
  ApplyControls();

  // The engine is released on every call and bound again only when a test is selected, using this
  // play's frame and grid.
  m_pFrameHooks->ReleaseEngine();
  PublishTestParams();
  if (TestSelection() != 0) {
    EngineSetup e;
    e.width = m_uFrameWidth;
    e.height = m_uFrameHeight;
    e.testSelection = TestSelection();
    e.playMode = plan.mode;
    e.sensorType = a.type;
    e.outFormat = a.outformat;
    e.frameBytes = static_cast<size_t>(std::max(m_GrabSize, 0));
    e.sensorWidth = a.width;
    e.sensorHeight = a.height;
    e.gridX0 = grid.x0, e.gridY0 = grid.y0, e.gridW = grid.hw, e.gridH = grid.vw;
    e.gridGapX = grid.hb, e.gridGapY = grid.vb;
    m_pFrameHooks->BindEngine(e);
    ReportTestParamProblems();
  }
}

// Raw types 0, 1, 3, 6, 7 and 11 take their ISP values from the raw settings, with gains given in
// hundredths, so 150 becomes 1.5. Always returns 1.
int CameraSession::ApplyIspAndOpenVideo() {
  const SensorConfig& a = *m_pSensorConfig;
  const int dev = m_nDeviceId;
  RereadSkipIsp();
  m_Sdk.SetYuvCoefficient(0, 1.15f, -0.336f, -0.698f, 1.371f, 1.732f, dev);
  const int type = a.type;
  if (type == 0 || type == 1 || type == 3 || type == 6 || type == 7 || type == 11) {
    const RawIspSettings raw = ReadRawIspSettings();
    m_fGainR = static_cast<float>(raw.gainR) / 100.0f;
    m_fGainG = static_cast<float>(raw.gainG) / 100.0f;
    m_fGainB = static_cast<float>(raw.gainB) / 100.0f;
    m_Sdk.SetDeadPixelsClean(raw.deadClear, dev);
    m_Sdk.SetNoiseReduction(raw.noiseLevel, dev);
    m_Sdk.SetRaw2RgbAlgorithm(static_cast<uint8_t>(raw.algorithm), dev);
    m_Sdk.SetGamma(raw.gamma & 0xFF, dev);
    m_Sdk.SetContrast(raw.contrast & 0xFF, dev);
    m_Sdk.SetSharpness(raw.sharpness & 0xFF, dev);
    m_Sdk.SetSaturation(raw.saturation & 0xFF, dev);
    m_Sdk.SetDigitalGain(m_fGainR, m_fGainG, m_fGainB, dev);
    m_Sdk.SetMatrixEnable(1, dev);
  }
  ApplyVideoSettings();
  // Order and kind are reset from the configuration, replacing any order set by the format
  // message.
  m_nOutFormatOrder = a.outformat;
  m_byOutFormatKind = static_cast<uint8_t>(type);
  if (IsYuvType(type))
    m_Sdk.SetYUV422Format(static_cast<uint8_t>(a.outformat), dev);
  else
    m_Sdk.SetRawFormat(static_cast<uint8_t>(a.outformat), dev);
  // SwitchPlayMode opens video with the profile of the current mode.
  SwitchPlayMode(m_byPlayMode);
  m_pLiveHost->LayoutPreview(DisplayMode());
  return 1;
}
