// VideoRecording: the display thread's two recording steps over the MP4 recorder. While a
// recording is requested the display thread hands each shown frame to RecordFrame, which
// queues it (and opens the recording first, unless OpenNow did); when
// the request is withdrawn (or the opening failed) it calls StopRecording once, which
// closes the recording. The folder, frame rate and rate factor come from the video
// settings dialog as a snapshot the UI thread hands over before it asks for a recording.
//
// The recording answers for every frame the camera gave from the request to its
// withdrawal (the UI thread tells both with the frame exchange's count, Request): each is
// in the file or counted lost. Lost are the frames the display thread left behind (it
// takes only the newest; the numbers it skipped tell them), the one that opened the file
// and those grabbed while it was opening, the frames the recorder dropped, and what a
// failed write cut off. The file's time zero is the moment it opened and it ends at the
// withdrawal, so it lasts as long as the elapsed time the dialog counts from the opening.
//
// The recording opens as soon as the display thread sees it asked for (OpenNow, before it
// takes the next frame), or else with the first frame handed over. While the video dialog
// is open (KeepReady) an encoder is kept prepared for the dialog's settings at the size of
// the frames the display thread hands over (FrameSize), so that the opening only creates
// the file; an edit made since is still what the recording gets (a prepared encoder that
// does not fit is dropped and the open sets up its own).
//
// A request withdrawn before its recording opened opens none, and a recording closed
// with no frame in its file leaves no file: the request's frames are all counted lost.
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

// How a recording ended, beside its figures.
struct RecordingEnd {
  std::filesystem::path file;  // the file it left; empty when none was kept (no frame reached it)
  bool requestStands = false;  // closed while the request stands (play stopped or paused):
                               // frames that come again record into a new file
};

class RecordingObserver {
 public:
  virtual ~RecordingObserver() = default;
  // A recording opened into `file`: start the elapsed-time display, show the mark.
  virtual void RecordingOpened(const std::filesystem::path& file) { (void)file; }
  // The recording is being closed: stop the elapsed-time display, take the mark away.
  virtual void RecordingStopping() {}
  // The recording is closed and its file is whole (or as whole as a failed write left
  // it), or a request was withdrawn before any frame of it reached a file; `stats` are
  // the recording's, with the frames it lost (FramesLost).
  virtual void RecordingClosed(const RecorderStats& stats, const RecordingEnd& end) { (void)stats, (void)end; }
  // A fault to report; `detail` names the file or the cause.
  virtual void RecordingFailed(RecordingFault fault, const std::string& detail) { (void)fault, (void)detail; }
};

class VideoRecording {
 public:
  explicit VideoRecording(RecordingObserver* observer = nullptr);
  ~VideoRecording();  // closes a recording still open

  // UI thread: the dialog's settings for the next recording that opens (and for the
  // encoder kept ready).
  void SetSettings(const VideoSettings& settings);
  VideoSettings Settings() const;
  // UI thread: while `on` (the video dialog is open), keep an encoder prepared for
  // `settings` (as the dialog's edits stand) at the size FrameSize told; off drops it.
  void KeepReady(bool on, const VideoSettings& settings = {});
  // Display thread, as it starts: the size of the frames it would hand over.
  void FrameSize(int width, int height);

  // UI thread: a recording is asked for (`on`; a request that stands already is kept) or
  // the request withdrawn, at `atUs` (the recorder's clock), when the frame exchange had
  // published `published` frames. The recording answers for the frames numbered above the
  // request's count up to the withdrawal's, and ends at the withdrawal's time.
  void Request(bool on, uint64_t published, int64_t atUs);

  // Display thread. `frame`: width x height RGB24 pixels in `order`, grabbed at `arrivalUs`
  // (monotonic microseconds; CMp4Recorder::kNow: now), numbered `sequence` by the frame
  // exchange (0: not numbered, each call is the next frame). -1 when the recording could
  // not be opened (reported to the observer), else 0. A frame numbered outside the request
  // is not the recording's and is left out; a frame grabbed before the recording opened,
  // or handed over without its picture (`frame` null) once it is open, is counted lost.
  int RecordFrame(int width, int height, const uint8_t* frame, int64_t arrivalUs = CMp4Recorder::kNow,
                  CMp4Recorder::RowOrder order = CMp4Recorder::RowOrder::kTopDown, uint64_t sequence = 0);
  // Display thread: a recording is asked for and none is open: opens it now, at `width` x
  // `height`, before the next frame is taken. -1 when it could not be opened (reported to
  // the observer), else 0 (also when it is open already, or nothing is asked for).
  int OpenNow(int width, int height);
  // Display thread: ends the recording; returns 0.
  int StopRecording();
  // Any thread: a recording is open that has no room for another frame now.
  bool Behind() const { return m_Recorder.Behind(); }
  // Display thread: whether RecordFrame takes the picture of a frame grabbed at
  // `arrivalUs` (CMp4Recorder::kNow: now). False for a frame grabbed before the open
  // recording opened (counted lost): such a frame may be handed over without its picture
  // (null). The frame that opens a recording is shown as any other.
  bool WantsPicture(int64_t arrivalUs) const {
    return !m_Recorder.IsRecording() || arrivalUs < 0 || arrivalUs >= m_Recorder.Stats().openedUs;
  }
  // Any thread: the open or last recording's figures, with the camera's frames it answers
  // for (grabbed, lost, encoderBehind).
  RecorderStats Stats() const;
  // Frames the recording lost so far; once it is closed, exactly the frames grabbed over
  // it that the file lacks.
  static int64_t FramesLost(const RecorderStats& stats) {
    return stats.grabbed > 0 ? stats.lost : stats.dropped + stats.refused;
  }

  CMp4Recorder& Recorder() { return m_Recorder; }
  const CMp4Recorder& Recorder() const { return m_Recorder; }

  // The folder of the recordings under the dialog's base folder.
  static std::filesystem::path VideoFolder(const std::string& pathVideo);

 private:
  static constexpr uint64_t kOpenEnd = UINT64_MAX;
  // The frames a request answers for: numbered above `first`, up to `stop`.
  struct Span {
    bool set = false;
    uint64_t first = 0;
    uint64_t stop = kOpenEnd;  // kOpenEnd while the request stands
    int64_t stopUs = CMp4Recorder::kNow;
  };
  // The figures of the span's recording so far (m_CountLock held).
  RecorderStats CountLocked(const RecorderStats& recorder) const;
  // Opens the recording of the current span at width x height: -1 when it failed.
  int Open(int width, int height);
  // Prepares the encoder kept ready, when one is wanted and its size is known.
  void PrepareNext();

  RecordingObserver m_NullObserver;
  RecordingObserver* m_pObserver;
  mutable std::mutex m_SettingsLock;  // guards m_Settings and what follows it
  VideoSettings m_Settings;
  bool m_bKeepReady = false;
  VideoSettings m_ReadySettings;      // the settings the encoder kept ready is for
  int m_nFrameWidth = 0, m_nFrameHeight = 0;  // the display thread's frames
  CMp4Recorder m_Recorder;

  mutable std::mutex m_CountLock;  // guards what follows
  Span m_Span;                      // the current request's frames
  Span m_Next;                      // a request made before the last one's recording closed
  uint64_t m_nSeen = 0;             // the newest frame of the span the display thread took
  uint64_t m_nFirstSeen = 0;        // the first one, and when both were grabbed
  int64_t m_nFirstSeenUs = 0, m_nSeenUs = 0;
  bool m_bOpened = false;           // the span's recording opened: the recorder's figures are its
  bool m_bHaveLast = false;         // m_Last holds a closed recording's figures
  RecorderStats m_Last;
  uint64_t m_nUnnumbered = 0;       // display thread: the number of the last unnumbered frame
};
