// VideoRecording: the display thread's two recording steps over the MP4 recorder. While a
// recording is requested the display thread hands each shown frame to RecordFrame, which
// opens the recording with the first frame and queues every later one; when
// the request is withdrawn (or the opening failed) it calls StopRecording once, which
// closes the recording. The folder, frame rate and rate factor come from the video
// settings dialog as a snapshot the UI thread hands over before it asks for a recording.
//
// What the operator must see (the elapsed-time display, the recording mark, errors) goes
// to an observer; its calls come from the display thread and must not wait for the UI
// thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/record/mp4_recorder.h"

// The recording settings of the video dialog ([SetttingVideo] of base.ini).
struct VideoSettings {
  std::string pathVideo;  // base folder; the recordings go into its "Video" folder
  int fpsVideo = 30;
  int crfRate = 30;
};

enum class RecordingFault {
  kOpenFailed,      // the recording could not be opened
  kStopFailed,      // a recording is still open after closing it twice
  kFileIncomplete,  // closed, but parts of the file could not be written (the recorder's
                    // Stats() say how much of the recording the file keeps)
};

class RecordingObserver {
 public:
  virtual ~RecordingObserver() = default;
  // A recording opened into `file`: start the elapsed-time display, show the mark.
  virtual void RecordingOpened(const std::filesystem::path& file) { (void)file; }
  // The recording is being closed: stop the elapsed-time display, take the mark away.
  virtual void RecordingStopping() {}
  // The recording is closed and its file is whole (or as whole as a failed write left
  // it); `stats` are the recording's, with the frames it dropped.
  virtual void RecordingClosed(const RecorderStats& stats) { (void)stats; }
  // A fault to report; `detail` names the file or the cause.
  virtual void RecordingFailed(RecordingFault fault, const std::string& detail) { (void)fault, (void)detail; }
};

class VideoRecording {
 public:
  explicit VideoRecording(RecordingObserver* observer = nullptr);
  ~VideoRecording();  // closes a recording still open

  // UI thread: the dialog's settings for the next recording that opens.
  void SetSettings(const VideoSettings& settings);
  VideoSettings Settings() const;

  // Display thread. `frame`: width x height RGB24 pixels in `order`, grabbed at `arrivalUs`
  // (monotonic microseconds; CMp4Recorder::kNow: now). -1 when the recording could not be
  // opened (reported to the observer), else 0.
  int RecordFrame(int width, int height, const uint8_t* frame, int64_t arrivalUs = CMp4Recorder::kNow,
                  CMp4Recorder::RowOrder order = CMp4Recorder::RowOrder::kTopDown);
  // Display thread: ends the recording; returns 0.
  int StopRecording();
  // Any thread: a recording is open that has no room for another frame now.
  bool Behind() const { return m_Recorder.Behind(); }
  // Frames the open or last recording lost: dropped by the recorder or refused for their
  // size (any thread).
  static int64_t FramesLost(const RecorderStats& stats) { return stats.dropped + stats.refused; }

  CMp4Recorder& Recorder() { return m_Recorder; }
  const CMp4Recorder& Recorder() const { return m_Recorder; }

  // The folder of the recordings under the dialog's base folder.
  static std::filesystem::path VideoFolder(const std::string& pathVideo);

 private:
  RecordingObserver m_NullObserver;
  RecordingObserver* m_pObserver;
  mutable std::mutex m_SettingsLock;  // guards m_Settings
  VideoSettings m_Settings;
  CMp4Recorder m_Recorder;
};
