// CVideo: the video settings dialog (modeless). It edits the folder, frame rate and rate
// factor of the recordings, keeps them in base.ini [SetttingVideo], and asks the main
// window to start and stop recording (messages 0x21 and 0x22); it never touches the
// recorder. The main window tells it when the recording's file opens and closes, and when
// a request ends without a recording; the dialog shows what the recorder does: the file
// opening, the file being recorded into (its name), the frames dropped, the file still
// being written after StopVideo, the file that closed, and, when play stopped during a
// recording (the request stands), that the recording waits for PLAY to go on in a new
// file. The elapsed time counts from the moment the file opened (when the file's time
// starts), and StopVideo ends it (when the file's time ends).
#pragma once
#include <QDialog>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QLabel;
class QLineEdit;
class QTimer;

// Control ids of the dialog.
enum VideoControlId : int {
  IDC_VIDEO_PATH = 1369,
  IDC_VIDEO_LOAD = 1373,
  IDC_VIDEO_FPS = 1370,
  IDC_VIDEO_CRF = 1371,
  IDC_VIDEO_START = 1372,
  IDC_VIDEO_STOP = 1306,
  IDC_VIDEO_TIME = 1374,
  IDC_RECORDING_TIME = 1375,
  IDC_VIDEO_DROPPED = 1376,  // what the recorder does: opening, frames dropped, still writing, waiting for PLAY
  IDC_VIDEO_FILE = 1377,     // the file being recorded into, or the one that closed
  IDC_VIDEO_EXIT = 1,
};

class CVideo : public QDialog {
  Q_OBJECT

 public:
  // How the dialog reaches the main window: a posted WM_USER + n message.
  using PostMessageFn = std::function<void(int n, intptr_t wParam, intptr_t lParam)>;
  static constexpr int kMinFps = 1, kMaxFps = 240, kMinCrf = 1, kMaxCrf = 51;

  // Reads the settings from base.ini in the program folder (defaults: the program folder,
  // 30, 30).
  CVideo(QWidget* parent, PostMessageFn post);
  ~CVideo() override;

  // Bound to the edits; taken from them by StartVideo and Exit.
  std::string PathVideo;
  int FpsVideo = 30;
  int CrfRate = 30;
  int m_bRecording = 0;  // 1 after StartVideo, 0 after StopVideo or Exit

  // Timer 1 (500 ms): the elapsed time of the running recording. Started when the
  // recording opened (RecordingOpened) and stopped when the recording closes.
  void StartElapsedTimer();
  void StopElapsedTimer();
  bool ElapsedTimerActive() const;

  // What the dialog reads of the running or last recording, with the elapsed time (the
  // main window gives it; any thread may have counted the figures).
  struct Readout {
    int64_t openedUs = -1;       // when the file opened (monotonic microseconds), -1 not yet
    int64_t lost = 0;            // frames grabbed over it that are not in the file
    bool encoderBehind = false;  // the encoder is slower than the camera's frames come
  };
  void SetRecordingReadout(std::function<Readout()> readout) { m_Readout = std::move(readout); }
  // The main window: the recording's file `file` opened; the elapsed time starts.
  void RecordingOpened(const std::string& file);
  // The main window: a recording was closed and its file is whole (or none was kept).
  // Until then, after StopVideo, the dialog says the file is still being written.
  struct Closed {
    int64_t lost = 0;            // frames grabbed over it that are not in the file
    bool encoderBehind = false;  // the encoder was slower than the camera's frames came
    std::string file;            // the file it left; empty: none (no frame reached it)
    int64_t recordedUs = 0;      // its length
    bool requestStands = false;  // closed as play stopped: the recording goes on at the next PLAY
  };
  void RecordingClosed(const Closed& closed);
  // The main window: the request ended without a recording, for `why` (the opening
  // failed, the camera does not play); StartVideo asks again.
  void RequestEnded(const std::string& why);
  // "N frames dropped" ("1 frame dropped"), and why when the encoder is behind.
  static std::string DroppedText(int64_t lost, bool encoderBehind = false);
  // The edits as numbers the recorder takes, without taking them into the members or
  // telling what is wrong; false when a number is not one.
  bool EditedSettings(std::string* path, int* fps, int* crf) const;
  // Called when an edit was finished (the main window prepares the recorder for it).
  void SetEditsChanged(std::function<void()> changed) { m_EditsChanged = std::move(changed); }

  // The buttons.
  void OnBnClickedLoad();
  void OnBnClickedStartVideo();
  void OnBnClickedStopVideo();
  void OnBnClickedExit();

  QWidget* Control(int id) const;
  // The elapsed-time text of `seconds` ("%02d秒").
  static std::string ElapsedText(int seconds);

 protected:
  void reject() override;  // Esc and the close box end the dialog as Exit does
  // The folder chooser (tests replace it): the chosen folder, empty when cancelled.
  virtual QString ChooseFolder(const QString& start);
  // A message box (tests replace it).
  virtual void ShowError(const std::string& text);

 private:
  void BuildControls();
  void ShowMembers();
  // The edits into the members; false (and a message naming the field) when a number is
  // not a whole number in range, which then keeps its member.
  bool TakeEdits();
  void OnTimer1();

  PostMessageFn m_Post;
  std::map<int, QWidget*> m_Controls;
  QLineEdit* m_pPath = nullptr;
  QLineEdit* m_pFps = nullptr;
  QLineEdit* m_pCrf = nullptr;
  QLabel* m_pVideoTime = nullptr;      // 1374
  QLabel* m_pRecordingTime = nullptr;  // 1375
  QLabel* m_pDropped = nullptr;        // 1376
  QLabel* m_pFile = nullptr;           // 1377
  std::function<Readout()> m_Readout;
  std::function<void()> m_EditsChanged;
  Readout ReadNow() const { return m_Readout ? m_Readout() : Readout{}; }
  bool m_bFileOpen = false;  // a recording opened and is not closed yet
  void ShowRecordingState();
  // The file line: `format` ("%s") with the file's name (its path as the tip).
  void ShowFile(const char* format, const std::string& file, const std::string& more = {});
  // Whole seconds from the file's opening to `nowUs`.
  int ElapsedSeconds(int64_t nowUs) const;
  QTimer* m_pTimer1 = nullptr;
  std::string m_strLastElapsed;
  int64_t m_nOpenedUs = -1;  // the running recording's opening (monotonic microseconds)
};
