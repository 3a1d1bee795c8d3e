#include "app/record/video_recording.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/clock.h"

namespace fs = std::filesystem;

VideoRecording::VideoRecording(RecordingObserver* observer)
    : m_pObserver(observer ? observer : &m_NullObserver) {}

VideoRecording::~VideoRecording() { m_Recorder.CloseRecording(); }

void VideoRecording::SetSettings(const VideoSettings& settings) {
  {
    std::lock_guard<std::mutex> lock(m_SettingsLock);
    m_Settings = settings;
    if (m_bKeepReady) m_ReadySettings = settings;
  }
  // (While a recording is open, its close prepares the next one.)
  if (!m_Recorder.IsRecording()) PrepareNext();
}

void VideoRecording::KeepReady(bool on, const VideoSettings& settings) {
  {
    std::lock_guard<std::mutex> lock(m_SettingsLock);
    m_bKeepReady = on;
    if (on) m_ReadySettings = settings;
  }
  if (!on)
    m_Recorder.DropPrepared();
  else if (!m_Recorder.IsRecording())
    PrepareNext();
}

void VideoRecording::FrameSize(int width, int height) {
  {
    std::lock_guard<std::mutex> lock(m_SettingsLock);
    m_nFrameWidth = width;
    m_nFrameHeight = height;
  }
  if (!m_Recorder.IsRecording()) PrepareNext();
}

void VideoRecording::PrepareNext() {
  VideoSettings settings;
  int width = 0, height = 0;
  {
    std::lock_guard<std::mutex> lock(m_SettingsLock);
    if (!m_bKeepReady) return;
    settings = m_ReadySettings;
    width = m_nFrameWidth;
    height = m_nFrameHeight;
  }
  if (width > 0 && height > 0) m_Recorder.Prepare(width, height, settings.fpsVideo, settings.crfRate);
}

VideoSettings VideoRecording::Settings() const {
  std::lock_guard<std::mutex> lock(m_SettingsLock);
  return m_Settings;
}

fs::path VideoRecording::VideoFolder(const std::string& pathVideo) { return fs::path(pathVideo) / "Video"; }

void VideoRecording::Request(bool on, uint64_t published, int64_t atUs) {
  std::lock_guard<std::mutex> lock(m_CountLock);
  if (on) {
    if (m_Span.set && m_Span.stop == kOpenEnd) return;  // the request stands already
    if (m_Span.set && m_bOpened) {
      // The last request's recording is not closed yet: this one follows it.
      m_Next = Span{true, published, kOpenEnd, CMp4Recorder::kNow};
      return;
    }
    m_Span = Span{true, published, kOpenEnd, CMp4Recorder::kNow};
    m_nSeen = m_nFirstSeen = published;
    m_bOpened = false;
    return;
  }
  if (m_Next.set) {
    m_Next = Span{};  // withdrawn before its recording could open
  } else if (m_Span.set && m_Span.stop == kOpenEnd) {
    m_Span.stop = std::max(published, m_Span.first);
    m_Span.stopUs = atUs;
  }
}

RecorderStats VideoRecording::CountLocked(const RecorderStats& recorder) const {
  RecorderStats s = m_bOpened ? recorder : RecorderStats{};
  s.grabbed = static_cast<int64_t>(m_nSeen - m_Span.first);
  // So far: the frames seen but never handed over, and those the recorder dropped or
  // refused (the frames on their way through the encoder are not lost).
  s.lost = s.grabbed - s.offered + s.dropped + s.refused;
  // The encoder's time a frame beside the time between the camera's frames.
  const int64_t frames = static_cast<int64_t>(m_nSeen - m_nFirstSeen), spanUs = m_nSeenUs - m_nFirstSeenUs;
  s.encoderBehind = s.encoded >= 2 && frames > 0 && spanUs > 0 && s.encodeUs * frames > s.encoded * spanUs;
  return s;
}

RecorderStats VideoRecording::Stats() const {
  const RecorderStats recorder = m_Recorder.Stats();
  std::lock_guard<std::mutex> lock(m_CountLock);
  if (!m_Span.set || !m_bOpened) {
    if (m_bHaveLast) return m_Last;
    if (!m_Span.set) return recorder;
  }
  return CountLocked(recorder);
}

int VideoRecording::RecordFrame(int width, int height, const uint8_t* frame, int64_t arrivalUs,
                                CMp4Recorder::RowOrder order, uint64_t sequence) {
  if (sequence == 0) sequence = m_nUnnumbered + 1;
  m_nUnnumbered = sequence;
  bool next = false;
  {
    std::lock_guard<std::mutex> lock(m_CountLock);
    if (m_Span.set && sequence > m_Span.stop) {
      // Grabbed after the withdrawal: not the recording's. The display thread closes it
      // once it sees the request withdrawn, unless a new request came meanwhile: then
      // this frame is the new request's, and the last recording ends here.
      if (!m_Next.set) return 0;
      next = true;
    }
  }
  if (next) StopRecording();
  const int64_t seenUs = arrivalUs >= 0 ? arrivalUs : static_cast<int64_t>(platform::MonotonicMicros());
  {
    std::lock_guard<std::mutex> lock(m_CountLock);
    if (!m_Span.set) {
      // Frames without a request told (a caller that does not number them): the recording
      // answers for the frames from this one on.
      m_Span = Span{true, sequence - 1, kOpenEnd, CMp4Recorder::kNow};
      m_nSeen = m_nFirstSeen = sequence - 1;
      m_bOpened = false;
    }
    if (sequence <= m_Span.first) return 0;  // published before the request
    if (m_nSeen == m_Span.first) {
      m_nFirstSeen = sequence;
      m_nFirstSeenUs = seenUs;
    }
    if (sequence > m_nSeen) {
      m_nSeen = sequence;
      m_nSeenUs = seenUs;
    }
  }
  if (m_Recorder.IsRecording()) {
    // Grabbed while the file was opening: counted lost, not recorded (the file starts
    // when it opened).
    if (arrivalUs >= 0 && arrivalUs < m_Recorder.Stats().openedUs) return 0;
    m_Recorder.EncodeFrame(frame, width, height, arrivalUs, order);
    return 0;
  }
  {
    // Withdrawn before its recording opened: nothing opens for it, and its frames (this
    // one too) are counted lost when the display thread ends it.
    std::lock_guard<std::mutex> lock(m_CountLock);
    if (m_Span.stop != kOpenEnd) return 0;
  }
  // The frame passed with the opening is not recorded: the recording starts when it
  // opened, with the first frame grabbed after that, so that the time the opening took is
  // neither in the file nor in the elapsed time.
  return Open(width, height);
}

int VideoRecording::OpenNow(int width, int height) {
  if (m_Recorder.IsRecording()) return 0;
  {
    std::lock_guard<std::mutex> lock(m_CountLock);
    // Nothing asked for, or withdrawn before its recording opened.
    if (!m_Span.set || m_Span.stop != kOpenEnd) return 0;
  }
  return Open(width, height);
}

int VideoRecording::Open(int width, int height) {
  const VideoSettings settings = Settings();
  const fs::path folder = VideoFolder(settings.pathVideo);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) fs::create_directory(folder, ec);  // one level; errors show at the open
  m_Recorder.m_nWidth = width;
  m_Recorder.m_nHeight = height;
  m_Recorder.m_nFps = settings.fpsVideo;
  m_Recorder.m_nCrf = settings.crfRate;
  m_Recorder.m_Folder = folder;
  m_Recorder.m_bTimeFromOpen = true;
  if (!m_Recorder.OpenRecording()) {
    m_pObserver->RecordingFailed(RecordingFault::kOpenFailed, m_Recorder.LastError());
    m_Recorder.CloseRecording();
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(m_CountLock);
    m_bOpened = true;
    m_bHaveLast = false;
  }
  m_pObserver->RecordingOpened(m_Recorder.FileName());
  return 0;
}

int VideoRecording::StopRecording() {
  m_pObserver->RecordingStopping();
  int64_t endUs = CMp4Recorder::kNow;
  {
    std::lock_guard<std::mutex> lock(m_CountLock);
    if (m_Span.set && m_Span.stop != kOpenEnd) endUs = m_Span.stopUs;
  }
  const bool wasOpen = m_Recorder.IsRecording();
  int result = m_Recorder.CloseRecording(endUs);
  if (m_Recorder.IsRecording()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    result = m_Recorder.CloseRecording(endUs);
    if (m_Recorder.IsRecording())
      m_pObserver->RecordingFailed(RecordingFault::kStopFailed, m_Recorder.FileName().string());
  }
  RecorderStats closed;
  RecordingEnd end;
  bool report = false;
  {
    std::lock_guard<std::mutex> lock(m_CountLock);
    if (wasOpen && !m_Recorder.IsRecording()) {
      closed = CountLocked(m_Recorder.Stats());
      // Every frame of the request up to its withdrawal (or the last one the display
      // thread took, when the run ended first) is in the file or lost.
      if (m_Span.stop != kOpenEnd) closed.grabbed = static_cast<int64_t>(m_Span.stop - m_Span.first);
      closed.lost = closed.grabbed - closed.keptSamples;
      end.file = m_Recorder.FileName();
      end.requestStands = m_Span.set && m_Span.stop == kOpenEnd && !m_Next.set;
      report = true;
    } else if (!wasOpen && m_Span.set && m_Span.stop != kOpenEnd && m_Span.stop > m_Span.first) {
      // Withdrawn before its recording opened: no file, and every frame of it lost.
      closed.grabbed = closed.lost = static_cast<int64_t>(m_Span.stop - m_Span.first);
      report = true;
    }
    if (report) {
      m_Last = closed;
      m_bHaveLast = true;
    }
    // What the next recording answers for: a request made meanwhile; or, while this one
    // stands (a paused or stopped run closed the recording), the frames after the last one
    // seen; or none.
    if (m_Next.set) {
      m_Span = m_Next;
      m_Next = Span{};
    } else if (m_Span.set && m_Span.stop == kOpenEnd) {
      m_Span.first = m_nSeen;
    } else {
      m_Span = Span{};
    }
    m_nSeen = m_nFirstSeen = m_Span.first;
    m_bOpened = false;
  }
  // A file that no frame reached (the request withdrawn, or play stopped, right after it
  // opened) holds nothing to play: it is removed, and the request's frames are counted lost.
  if (report && !end.file.empty() && closed.keptSamples == 0) {
    std::error_code ec;
    fs::remove(end.file, ec);
    end.file.clear();
  }
  if (result == -3) m_pObserver->RecordingFailed(RecordingFault::kFileIncomplete, m_Recorder.LastError());
  if (report) m_pObserver->RecordingClosed(closed, end);
  // The next recording's encoder is set up now, while nothing is asked of it.
  if (!m_Recorder.IsRecording()) PrepareNext();
  return 0;
}
