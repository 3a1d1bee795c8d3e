// Board opening and configuration for play, sensor search and initialisation, standby.
// (Placeholders until the board set-up lands: every operation reports failure.)
#include "app/session/camera_session.h"

int CameraSession::OpenAndConfigureDevice(int) { return 0; }
void CameraSession::UpdateTitle(const std::string& suffix) { m_Host.SetTitle(suffix); }
int CameraSession::SetSoftPins(int) { return 0; }
int CameraSession::StopCameraAndStandby() { return 1; }
int CameraSession::PowerDownSensor() { return 0; }
void CameraSession::ResetCurrentRangeAndPowerDown() {}
int CameraSession::ConfigureUart() { return 0; }
