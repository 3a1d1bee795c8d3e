// The device configuration file: an ini file of device options that a read of control
// code 13 names. Every key is read as an integer; a missing file, section or key
// gives the default (for the BUFFER and GRAB keys: the value in force).
#include <string>

#include "driver/device/zq_dev_base.h"
#include "platform/ini.h"

int ZqDevBase::LoadConfigIni(const char* path) {
  const std::string file = path ? path : "";
  auto get = [&file](const char* section, const char* key, int def) {
    return platform::ReadIniInt(file, section, key, def);
  };
  DeviceConfigValues& c = m_Config;
  m_iCompatStatus = get("CONFIG", "compatiable", 1) == 1 ? ZQ_OK : ZQ_ERROR_NOT_SUPPORTED;
  c.autoDeadClean = get("ISP", "AutoDeadClean", 0) == 1;
  m_byHotCpth = static_cast<uint8_t>(get("ISP", "HotCpth", 10));
  m_byDeadCpth = static_cast<uint8_t>(get("ISP", "DeadCpth", 10));
  c.yuvIspEn = get("ISP", "YuvIspEn", 1);
  // Four-cell sensors: the 2x2 rearrangement before MIPI raw frames are demosaicked.
  m_bRearrange2x2 = get("ISP", "Rearrange2x2", 0) == 1;
  c.crossHorizontalWidth = static_cast<uint16_t>(get("ISP", "CrossHorizonalWidth", 1));
  c.crossVerticalWidth = static_cast<uint16_t>(get("ISP", "CrossVerticalWidth", 1));
  c.virtualDevice = get("ZqVirtulDev", "Enable", 0) == 1;
  c.nonContinuousClk = get("MIPI", "NonContinuousClk", 1);
  c.frameLossNum = static_cast<uint8_t>(get("MIPI", "FrameLossNum", 8));
  c.vppMapVpp2 = get("Power", "VppMapVpp2", 1);
  c.vppMapAux1 = get("Power", "VppMapAux1", 0);
  c.yuv16Bit = get("Parallel", "Yuv16Bit", 0);
  c.lp00MinTime = get("MIPI", "Lp00MinTime", 0);
  c.mipiCtrl = get("MIPI", "MipiCtrl", 0);
  c.fcErrRn = get("MIPI", "FcErrRn", 1) != 0;
  c.fltDt = get("MIPI", "FltDt", 0) != 0;
  c.multVcPreDropFrame = get("MIPI", "MultVcPreDropFrame", 0) != 0;
  c.setVcSP = get("MIPI", "SetVcSP", 1) != 0;
  c.bufferMode = static_cast<uint8_t>(get("BUFFER", "Mode", 0));

  BufferConfig b = m_Buffer;
  b.Skip = static_cast<uint32_t>(get("BUFFER", "Skip", static_cast<int>(m_Buffer.Skip)));
  b.UpLimit = static_cast<uint32_t>(get("BUFFER", "UpLimit", static_cast<int>(m_Buffer.UpLimit)));
  b.Frames = static_cast<uint32_t>(get("BUFFER", "Frames", static_cast<int>(m_Buffer.Frames)));
  b.Lite = static_cast<uint32_t>(get("BUFFER", "Lite", static_cast<int>(m_Buffer.Lite)));
  b.Drop = static_cast<uint32_t>(get("BUFFER", "Drop", static_cast<int>(m_Buffer.Drop)));
  b.FrameLatency = static_cast<uint32_t>(get("BUFFER", "FrameLatency", static_cast<int>(m_Buffer.FrameLatency)));
  b.FrameAvg = static_cast<uint32_t>(get("BUFFER", "FrameAvg", static_cast<int>(m_Buffer.FrameAvg)));
  // A record the device refuses (UpLimit above its buffer) keeps the earlier values.
  ZqDevBase::SetFrameBufferConfig(&b);

  c.sensorI2cAutoRapid = get("SensorI2C", "AutoRapid", 1);
  m_iGrabTimeout = get("GRAB", "TimeOut", m_iGrabTimeout);
  c.grabContinue = get("GRAB", "GrabContinue", 1);
  c.grabContinueCnt = static_cast<uint8_t>(get("GRAB", "GrabContinueCnt", 2));
  c.pmuParamCheck = get("Pmu", "ParamCheck", 0) != 0;
  c.fanMode = static_cast<uint8_t>(get("Fan", "Mode", 0));
  c.hispiMsb = get("Hispi", "Msb", 0);
  c.stradding = get("MIPI", "Stradding", 1) != 0;
  // These two keys end in a blank.
  c.weakSignal = get("MIPI", "WeakSignal ", 0);
  c.multVcTargetTypeEn = get("MIPI", "MultVcTargetTypeEn ", 1);
  return ZQ_OK;
}
