/*
 * Adapts the camera session to the debug dialog's host interface. Each call reads or writes the
 * session's fields or forwards to its methods. The two callbacks given at construction deliver
 * user messages and run the ISP dialog. The host holds only a reference to the session, so the
 * session must outlive it.
 */
#include "app/main/debug_dialog_host.h"

#include <algorithm>

#include "app/session/camera_session.h"

SessionDebugHost::SessionDebugHost(CameraSession& session, std::function<void(int, intptr_t, intptr_t)> post,
                                   std::function<void()> runIsp)
    : m_Session(session), m_Post(std::move(post)), m_RunIsp(std::move(runIsp)) {}

ZqSdk& SessionDebugHost::Sdk() { return m_Session.Sdk(); }
int SessionDebugHost::DeviceId() const { return m_Session.m_nDeviceId; }
int SessionDebugHost::RunState() const { return m_Session.m_nRunState.load(); }
uint32_t SessionDebugHost::AckWait() const {
  // A negative stored wait reads as 0 instead of wrapping to a huge unsigned value: -5 gives 0,
  // 300 gives 300.
  return static_cast<uint32_t>(std::max(0, m_Session.m_Settings.ack_wait.m_uAckWait));
}
void SessionDebugHost::SetAckWait(uint32_t ms) { m_Session.m_Settings.ack_wait.m_uAckWait = static_cast<int>(ms); }
bool SessionDebugHost::HasActiveSensor() const { return m_Session.m_pSensorConfig != nullptr; }
// With no active sensor configuration, both list checks answer false without reading any list
// size.
bool SessionDebugHost::HasInitList() const {
  return m_Session.m_pSensorConfig && m_Session.m_pSensorConfig->ParaListSize > 0;
}
bool SessionDebugHost::HasQuickList() const {
  return m_Session.m_pSensorConfig && m_Session.m_pSensorConfig->Quick_ParaListSize > 0;
}
bool SessionDebugHost::SceneLock() const { return m_Session.m_Settings.normal.Run_State_Lock != 0; }
void SessionDebugHost::SetSceneLock(bool on) { m_Session.m_Settings.normal.Run_State_Lock = on ? 1 : 0; }
int SessionDebugHost::CurrentScene() const { return m_Session.m_nIspProfile; }
// An out-of-range scene is pulled to the nearest end: 9 is stored as 6 and -1 as 0.
void SessionDebugHost::SetCurrentScene(int scene) { m_Session.m_nIspProfile = std::clamp(scene, 0, 6); }
ExpGainTable& SessionDebugHost::ExpGain() { return m_Session.m_ExpGain; }
void SessionDebugHost::ApplyIsp(int scene) { m_Session.ApplyIsp(scene, -1); }
void SessionDebugHost::SaveExpGainEntry(int scene) { m_Session.SaveExpGainEntry(scene); }
void SessionDebugHost::WriteFocusPosition(int position) { m_Session.WriteFocusPosition(position); }
int SessionDebugHost::FocusPosition() const { return m_Session.FocusPosition(); }
void SessionDebugHost::UartWrite(uint8_t slave, uint16_t reg, uint8_t value) {
  // The answer byte the transfer reads back is kept only here and then dropped; the caller learns
  // nothing of it.
  uint8_t answer = 0;
  m_Session.UartTransfer(slave, reg, 2, &value, 1, &answer, 1);
}
void SessionDebugHost::PostUserMessage(int n, intptr_t wParam, intptr_t lParam) { m_Post(n, wParam, lParam); }
void SessionDebugHost::RunIspDialog() { m_RunIsp(); }
