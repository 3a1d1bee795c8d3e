/*
 * Binds the session to its SDK and host and guards its four status texts. Each text is written and
 * read under m_TextLock, so worker threads and timer 2 can use them at the same time.
 */
#include "app/session/camera_session.h"

// Only references are kept, so the SDK and host must outlive the session.
CameraSession::CameraSession(ZqSdk& sdk, SessionHost& host) : m_Sdk(sdk), m_Host(host) {}

// The worker threads use the session's members to the end: they are stopped and joined
// before any member goes.
CameraSession::~CameraSession() { StopWorkerThreads(); }

void CameraSession::SetStatus(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_TextLock);
  m_strStatus = text;
}
std::string CameraSession::Status() const {
  std::lock_guard<std::mutex> lock(m_TextLock);
  // Returns a copy made under the lock, so the caller's string stays valid after a later
  // SetStatus.
  return m_strStatus;
}
void CameraSession::SetCurrents(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_TextLock);
  m_strCurrents = text;
}
std::string CameraSession::Currents() const {
  std::lock_guard<std::mutex> lock(m_TextLock);
  return m_strCurrents;
}
void CameraSession::SetLightText(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_TextLock);
  m_strLight = text;
}
std::string CameraSession::LightText() const {
  std::lock_guard<std::mutex> lock(m_TextLock);
  return m_strLight;
}
void CameraSession::SetOutFormatText(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_TextLock);
  m_strOutFormat = text;
}
std::string CameraSession::OutFormatText() const {
  std::lock_guard<std::mutex> lock(m_TextLock);
  return m_strOutFormat;
}
