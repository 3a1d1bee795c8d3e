// The settings the worker threads follow during a play run, taken as one snapshot when
// the threads start, so that the option dialog can change the settings meanwhile without
// the threads reading a half-written record.
#pragma once
#include <cstdint>

struct LiveOptions {
  int showDis = 0;         // [NORMAL] Show Dis: publish frames with CRC errors too
  int onlyGrab = 0;        // [NORMAL] ONLY_Grab: no hot-plug watch after a failed grab
  int skipIsp = 0;         // [NORMAL] Skip ISP
  int monoShow = 0;        // [NORMAL] Mono Show
  int crossShow = 0;       // [NORMAL] Cross Show
  int circleShow = 0;      // [NORMAL] Circle Show
  int infoOnVideo = 1;     // [NORMAL] InfoOnVideoEnable
  int resetPinCheck = 0;   // [NORMAL] RESET PIN CHECK ENABLE
  int pwdnPinCheck = 0;    // [NORMAL] PWDN PIN CHECK ENABLE
  int aimPinCheck = 0;     // [NORMAL] AIM PIN CHECK ENABLE
  int separateRgbIr = 0;   // [SeparateRGB_IR] m_SeparateRGB_IR_EN
  int separateRgb = 0;     // [SeparateRGB_IR] m_SeparateRGB_EN
  int separateIr = 0;      // [SeparateRGB_IR] m_SeparateIR_EN
  int rgb888 = 0;          // [AP0102AT] RGB888_Enabled
  int rotate90 = 0;        // [Flip_En] m_Rotate90
  uint8_t videoFlag = 0;   // [SoftWare_Mode] m_VideoFlag
};

// The [RAW] ISP defaults a play start applies to raw sensors.
struct RawIspSettings {
  int gamma = 100, contrast = 100, sharpness = 0, saturation = 128;
  int gainR = 100, gainG = 100, gainB = 100;  // hundredths
  int deadClear = 0, noiseLevel = 10, algorithm = 0;
};
