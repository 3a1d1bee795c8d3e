// The debug dialog's view of the main window: the camera session's board, run state,
// acknowledge wait, scene and exposure table, focus motor and UART, and the main dialog's
// messages and ISP dialog. UI thread only.
#pragma once
#include <functional>

#include "app/dialogs/i2c_debug.h"

class CameraSession;

class SessionDebugHost : public I2cDebugHost {
 public:
  // `post` delivers a user message to the main window; `runIsp` runs the ISP dialog.
  SessionDebugHost(CameraSession& session, std::function<void(int, intptr_t, intptr_t)> post,
                   std::function<void()> runIsp);

  ZqSdk& Sdk() override;
  int DeviceId() const override;
  int RunState() const override;
  uint32_t AckWait() const override;
  void SetAckWait(uint32_t ms) override;
  bool HasActiveSensor() const override;
  bool HasInitList() const override;
  bool HasQuickList() const override;
  bool SceneLock() const override;
  void SetSceneLock(bool on) override;
  int CurrentScene() const override;
  void SetCurrentScene(int scene) override;
  ExpGainTable& ExpGain() override;
  void ApplyIsp(int scene) override;
  void SaveExpGainEntry(int scene) override;
  void WriteFocusPosition(int position) override;
  int FocusPosition() const override;
  void UartWrite(uint8_t slave, uint16_t reg, uint8_t value) override;
  void PostUserMessage(int n, intptr_t wParam, intptr_t lParam) override;
  void RunIspDialog() override;

 private:
  CameraSession& m_Session;
  std::function<void(int, intptr_t, intptr_t)> m_Post;
  std::function<void()> m_RunIsp;
};
