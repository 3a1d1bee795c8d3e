// The hot-plug watch: after a failed grab it pauses the view, tells a vanished board from
// a vanished module, counts down while the old module still answers, waits for a new
// module to answer steadily and asks the UI thread to stop or restart play (message 0x46).
#include <cstdio>

#include "app/session/camera_session.h"
#include "app/session/app_text.h"

namespace {

// The message number handed to PostUserMessage, which the host turns into WM_USER + 0x46 on the UI
// thread; the arguments are (1, 0) when no camera is found and (0, 0x11) when a new module
// answered steadily.
constexpr int kMsgReplay = 0x46;

}  // namespace

// Returns 1 only when a new module answered fourteen probes in a row and the restart message was
// posted; every other exit returns 0. An automatic replay already under way ends the watch at
// once.
int CameraSession::HandleHotPlug(int goodFrames) {
  const int dev = m_nDeviceId;
  if (m_bAutoReplay) return 0;
  // A board that no longer answers needs no module watch: the camera index drops to 0 and the UI
  // thread is asked to stop.
  if (m_Sdk.IsDevConnect(dev) != 1) {
    SetStatus(Tx(TextId::kNoTestrig));
    m_nCameraIndex = 0;
    m_Host.PostUserMessage(kMsgReplay, 1, 0);
    return 0;
  }
  // A stop that came first is kept: the pause only replaces a running state. A run that
  // is paused already is watched all the same, so that the run ends with a message.
  if (IsStopping()) return 0;
  // The 50 ms after the pause gives the grab a moment to settle before the first probe.
  PauseRun();
  DelayMs(50);

  // Unplug count-down: the module is gone once a probe fails.
  int n = goodFrames != 0 ? 300 : 600;
  // The shown count-down starts at five times the probe budget and drops by 5 per probe. After
  // good frames it starts at 300 probes (1500 shown), otherwise at 600 (3000 shown).
  int c = 5 * n;
  bool gone = false;
  while (!IsStopping()) {
    if (m_bAutoReplay) return 0;
    char text[128];
    snprintf(text, sizeof(text), Tx(TextId::kCountDown), c);
    SetStatus(text);
    const int r = ProbeModule();
    // ProbeResetCheck can set m_bLinkChip while it probes, so a probe that finds the link chip
    // ends the count-down just as a failed probe does.
    if (m_bLinkChip == 1 || r != 1) {
      gone = true;
      break;
    }
    --n;
    c -= 5;
    if (n == 0) break;
    DelayMs(2);
  }
  if (IsStopping()) return 0;
  // The old module answered every probe of the budget, so there is nothing to replug. The UI
  // thread is told to stop and the status says no image data.
  if (!gone) {
    m_nCameraIndex = 0;
    m_Host.PostUserMessage(kMsgReplay, 1, 0);
    SetStatus(Tx(TextId::kNoImageData));
    return 0;
  }

  if (m_bAutoReplay || IsStopping()) return 0;
  const SensorConfig& active = *m_pSensorConfig;
  uint8_t p;
  if (m_bLinkChip) {
    p = 0;
  } else if (m_nCameraIndex.load() == 0) {
    const int b = (!m_SensorCam2.ParaList.empty() ? m_SensorCam2.pin : m_SensorCam1.pin) & 0xFF;
    // Example: camera 0, an empty second list and a first pin of 2 (even) give bit 2. An active
    // pin of 3 adds its low two bits, so p = 7.
    p = static_cast<uint8_t>(((b & 1) == 0 ? 4 : 0) | (active.pin & 3));
  } else {
    const int b = !m_SensorCam1.ParaList.empty() ? m_SensorCam2.pin : m_SensorCam1.pin;
    // Here an even pin gives bit 0, bit 1 of the active pin stays in place, and its bit 0 moves to
    // bit 2. Example: pin 3 and active pin 1 give p = 4.
    p = static_cast<uint8_t>(((b & 1) == 0 ? 1 : 0) | (active.pin & 2) | ((active.pin & 1) ? 4 : 0));
  }
  SetStatus(Tx(TextId::kHotPlugOut));
  if (!m_bLinkChip) {
    m_Sdk.SensorEnable(p, 1, dev);
    DelayMs(30);
  }

  // Re-plug wait: fourteen answers in a row, 20 ms apart.
  unsigned d = 0;
  while (!IsStopping()) {
    // The board is checked on each pass, so a board pulled during the wait still stops play.
    if (m_Sdk.IsDevConnect(dev) != 1) {
      m_nCameraIndex = 0;
      SetStatus(Tx(TextId::kNoTestrig));
      m_Host.PostUserMessage(kMsgReplay, 1, 0);
      return 0;
    }
    // d is a shift register of recent probe outcomes with the newest in bit 0. A failure zeroes
    // it, so the 0x3FFF test is met on the fourteenth success in a row, each success followed by
    // 20 ms.
    d = (2 * d) & 0xFFFF;
    const int r = ProbeModule();
    if (r == 1) {
      DelayMs(20);
      d |= 1;
      if ((d & 0x3FFF) == 0x3FFF) {
        SetStatus(Tx(TextId::kFindSensor));
        m_nCameraIndex = 0;
        m_Host.PostUserMessage(kMsgReplay, 0, 0x11);
        return 1;
      }
    } else {
      if (!m_bLinkChip) {
        // A failed probe cycles the enable mask through p^5 and p^2 before restoring p. Example: p
        // = 7 gives 2, then 5, then 7, 10 ms apart.
        m_Sdk.SensorEnable(static_cast<uint8_t>(p ^ 5), 1, dev);
        DelayMs(10);
        m_Sdk.SensorEnable(static_cast<uint8_t>(p ^ 2), 1, dev);
        DelayMs(10);
        m_Sdk.SensorEnable(p, 1, dev);
      }
      DelayMs(30);
      d = 0;
    }
  }
  return 0;
}

// The first enabled pin check decides, in the order reset, power-down, aim. Without one, the probe
// returns the raw SDK result of reading the flag register.
int CameraSession::ProbeModule() {
  const LiveOptions& opts = m_LiveOpts;
  if (opts.resetPinCheck) return ProbeResetCheck();
  if (opts.pwdnPinCheck) return ProbePwdnCheck();
  if (opts.aimPinCheck) return ProbeAimCheck();
  const SensorConfig& a = *m_pSensorConfig;
  uint16_t v = 0;
  return m_Sdk.ReadSensorReg(static_cast<uint8_t>(a.SlaveID), static_cast<uint16_t>(a.FlagReg), &v,
                             static_cast<uint8_t>(a.mode), m_nDeviceId);
}

namespace {

// Register access at the active sensor's address and mode.
struct SensorBus {
  ZqSdk& sdk;
  uint8_t slave, mode;
  int dev;
  bool Read(uint16_t reg, uint16_t* v) const { return sdk.ReadSensorReg(slave, reg, v, mode, dev) == 1; }
  // Unlike Read, this keeps the SDK's raw result, which the probes pass back as their own.
  int ReadResult(uint16_t reg, uint16_t* v) const { return sdk.ReadSensorReg(slave, reg, v, mode, dev); }
  bool Write(uint16_t reg, uint16_t v) const { return sdk.WriteSensorReg(slave, reg, v, mode, dev) == 1; }
};

}  // namespace

int CameraSession::ProbeResetCheck() {
  const SensorConfig& a = *m_pSensorConfig;
  const SensorBus bus{m_Sdk, static_cast<uint8_t>(a.SlaveID), static_cast<uint8_t>(a.mode), m_nDeviceId};
  uint16_t flag = 0;
  const int r = bus.ReadResult(static_cast<uint16_t>(a.FlagReg), &flag);
  if (r != 1) return 0;
  uint16_t v = 0;
  const bool a0D = bus.Read(0x0D, &v);
  if (v == 0x94) {
    if (!a0D) return r;
    uint16_t w = 0;
    if (!bus.Read(0x0E, &w) || w == 0) return 0;
    // Finding this device marks the link chip, which also ends HandleHotPlug's count-down.
    m_bLinkChip = 1;
    uint16_t x = 0;
    const bool b = bus.Read(0x06, &x);
    if (x == 0x1F) {
      if (!b) return 0;
      uint16_t y = 0;
      return bus.Read(0x0BCB, &y) && (y & 1) ? 1 : 0;
    }
    if (x == 0xDF && b) {
      uint16_t z = 0;
      return bus.Read(0x13, &z) && (z & 8) ? 1 : 0;
    }
    return 0;
  }
  if (v == 0xA0 && a0D) {
    uint16_t w = 0;
    if (!bus.Read(0x4C, &w) || w != 5) return 0;
    m_bLinkChip = 1;
    uint16_t x = 0;
    if (!bus.Read(0x06, &x)) return 0;
    uint16_t y = 0;
    // The lowest of bits 0x10, 0x20 and 0x40 that is set picks the status register. Example: x =
    // 0x30 reads 0x1A.
    if (x & 0x10) return bus.Read(0x1A, &y) && (y & 8) ? 1 : 0;
    if (x & 0x20) return bus.Read(0x0A, &y) && (y & 8) ? 1 : 0;
    if (x & 0x40) return bus.Read(0x0C, &y) && (y & 8) ? 1 : 0;
    return bus.Read(0x0BCB, &y) && (y & 1) ? 1 : 0;
  }
  return r;
}

int CameraSession::ProbePwdnCheck() {
  const SensorConfig& a = *m_pSensorConfig;
  const SensorBus bus{m_Sdk, static_cast<uint8_t>(a.SlaveID), static_cast<uint8_t>(a.mode), m_nDeviceId};
  // The bus is reset before each probe, before the flag register is read.
  m_Sdk.ResetSensorI2cBus(m_nDeviceId);
  uint16_t flag = 0;
  const int r = bus.ReadResult(static_cast<uint16_t>(a.FlagReg), &flag);
  if (r != 1) return 0;
  uint16_t id[6] = {};
  // A failed read leaves its byte at 0, and any id mismatch falls through to the flag result.
  for (int i = 0; i < 6; ++i) bus.Read(static_cast<uint16_t>(0xF0 + i), &id[i]);
  if (id[0] != 0x5F || id[1] != 0x55 || id[2] != 0x42 || id[3] != 0x39) return r;
  uint16_t v = 0;
  if (id[4] == 0x33 && id[5] == 0x34) return bus.Read(0x04, &v) && (v & 4) ? 1 : 0;
  if (id[4] == 0x35 && id[5] == 0x34) return bus.Read(0x04, &v) && v == 0xD3 ? 1 : 0;
  // This device is given the two stored link values. The address read back from 0x5C is then
  // probed, and it answers only if its register 0 holds that same address.
  if (id[4] == 0x36 && id[5] == 0x30) {
    if (!bus.Write(0x4C, 1)) return 0;
    bus.Write(0x58, m_uLinkReg58);
    bus.Write(0x5C, m_uLinkReg5C);
    uint16_t addr = 0;
    bus.Read(0x5C, &addr);
    const SensorBus remote{m_Sdk, static_cast<uint8_t>(addr), bus.mode, m_nDeviceId};
    uint16_t w = 0;
    return remote.Read(0, &w) && w == addr ? 1 : 0;
  }
  return r;
}

int CameraSession::ProbeAimCheck() {
  const SensorConfig& a = *m_pSensorConfig;
  const SensorBus bus{m_Sdk, static_cast<uint8_t>(a.SlaveID), static_cast<uint8_t>(a.mode), m_nDeviceId};
  uint16_t flag = 0;
  const int r = bus.ReadResult(static_cast<uint16_t>(a.FlagReg), &flag);
  if (r != 1) return 0;
  // This write uses mode 0, not the sensor's mode. If it fails, the flag result is returned
  // unchanged.
  if (m_Sdk.WriteSensorReg(bus.slave, 0xFF, 0, 0, m_nDeviceId) != 1) return r;
  uint16_t v = 0;
  bus.Read(0x96, &v);
  // A failed read leaves v at 0, so the probe reports 0.
  return v & 1;
}
