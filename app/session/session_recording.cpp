// The VIDEO button and the video dialog's requests (messages 0x21 and 0x22). The recording
// itself runs on the display thread (the recording paths of session_workers.cpp) through
// the frame hooks.
#include "app/session/app_text.h"
#include "app/session/camera_session.h"
#include "platform/clock.h"

void CameraSession::OnBnClickedVideo() {
  if (m_nRunState != kRunStateRun) return;
  // Recording and testing exclude each other.
  if (m_Settings.normal.Test_Selection != 0) {
    m_Host.ShowMessage(Tx(TextId::kChangeTestModeToNoTest), "", 0);
    return;
  }
  m_pWindows->OpenVideoDialog();
}

intptr_t CameraSession::OnMsgVideoStart(intptr_t wParam, intptr_t) {
  if (m_nRunState == kRunStateRun) {
    // The recording learns which frames are its own (those published from now on) before
    // the display thread can hand it one. Then the request, then the recording mode: the
    // display thread that sees the mode finds the request set (the display thread's end
    // of a recording checks it again, in the other order).
    const uint64_t published = m_Frames.Published();
    m_pFrameHooks->RecordRequest(true, published, static_cast<int64_t>(platform::MonotonicMicros()));
    m_bRecordRequest = static_cast<int>(wParam);
    m_bTestEnabled = 0;
  }
  return 0;
}

intptr_t CameraSession::OnMsgVideoStop(intptr_t, intptr_t) {
  // The recording ends here, with the frames published so far: a frame the display thread
  // hands over before it sees the request withdrawn is not the recording's. (Every frame
  // counted in `published` was grabbed before the time read after it.)
  const uint64_t published = m_Frames.Published();
  m_pFrameHooks->RecordRequest(false, published, static_cast<int64_t>(platform::MonotonicMicros()));
  m_bRecordRequest = 0;
  return 0;
}
