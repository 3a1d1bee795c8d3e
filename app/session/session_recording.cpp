// The VIDEO button. The recording itself runs on the display thread (the recording paths
// of session_workers.cpp) through the frame hooks; the dialog asks for it with messages
// 0x21 and 0x22.
#include "app/session/app_text.h"
#include "app/session/camera_session.h"

void CameraSession::OnBnClickedVideo() {
  if (m_nRunState != kRunStateRun) return;
  // Recording and testing exclude each other.
  if (m_Settings.normal.Test_Selection != 0) {
    m_Host.ShowMessage(Tx(TextId::kChangeTestModeToNoTest), "", 0);
    return;
  }
  m_pWindows->OpenVideoDialog();
}
