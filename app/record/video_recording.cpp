#include "app/record/video_recording.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

VideoRecording::VideoRecording(RecordingObserver* observer)
    : m_pObserver(observer ? observer : &m_NullObserver) {}

VideoRecording::~VideoRecording() { m_Recorder.CloseRecording(); }

void VideoRecording::SetSettings(const VideoSettings& settings) {
  std::lock_guard<std::mutex> lock(m_SettingsLock);
  m_Settings = settings;
}

VideoSettings VideoRecording::Settings() const {
  std::lock_guard<std::mutex> lock(m_SettingsLock);
  return m_Settings;
}

fs::path VideoRecording::VideoFolder(const std::string& pathVideo) { return fs::path(pathVideo) / "Video"; }

int VideoRecording::RecordFrame(int width, int height, const uint8_t* frame, int64_t arrivalUs,
                                CMp4Recorder::RowOrder order) {
  if (m_Recorder.IsRecording()) {
    m_Recorder.EncodeFrame(frame, width, height, arrivalUs, order);
    return 0;
  }
  const VideoSettings settings = Settings();
  const fs::path folder = VideoFolder(settings.pathVideo);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) fs::create_directory(folder, ec);  // one level; errors show at the open
  m_Recorder.m_nWidth = width;
  m_Recorder.m_nHeight = height;
  m_Recorder.m_nFps = settings.fpsVideo;
  m_Recorder.m_nCrf = settings.crfRate;
  m_Recorder.m_Folder = folder;
  if (!m_Recorder.OpenRecording()) {
    m_pObserver->RecordingFailed(RecordingFault::kOpenFailed, m_Recorder.LastError());
    m_Recorder.CloseRecording();
    return -1;
  }
  m_pObserver->RecordingOpened(m_Recorder.FileName());
  // The frame passed with the opening call is not recorded: the recording starts with the
  // first frame that arrives once it is open, so that the time the opening took (seconds
  // on a busy machine) is no frame's duration.
  return 0;
}

int VideoRecording::StopRecording() {
  m_pObserver->RecordingStopping();
  const bool wasOpen = m_Recorder.IsRecording();
  int result = m_Recorder.CloseRecording();
  if (m_Recorder.IsRecording()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    result = m_Recorder.CloseRecording();
    if (m_Recorder.IsRecording())
      m_pObserver->RecordingFailed(RecordingFault::kStopFailed, m_Recorder.FileName().string());
  }
  if (result == -3) m_pObserver->RecordingFailed(RecordingFault::kFileIncomplete, m_Recorder.LastError());
  if (wasOpen && !m_Recorder.IsRecording()) m_pObserver->RecordingClosed(m_Recorder.Stats());
  return 0;
}
