// Play start and stop, the worker threads and the frame exchange.
// (Placeholders until the live view lands: play never starts.)
#include "app/session/camera_session.h"

int CameraSession::StartPlay(int) { return 0; }
void CameraSession::StopPlay() { m_nRunState = kRunStateStop; }
void CameraSession::OnBnClickedPlay() {
  if (m_nRunState != kRunStateStop) {
    m_bPowerDown = 1;
    StopPlay();
  } else {
    StartPlay(0);
  }
}
intptr_t CameraSession::OnMsgPlay(intptr_t, intptr_t) { return 0; }
intptr_t CameraSession::OnMsgReplay(intptr_t, intptr_t) { return 0; }
void CameraSession::ReinitSensor(int) {}
void CameraSession::ReleasePlayResources() {}
