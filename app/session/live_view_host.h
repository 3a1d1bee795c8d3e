// What the live view needs of the window beyond SessionHost: timers, the state of the
// play controls, the preview layout, and the steps of later stages (focus search, image
// tests, recorder) that run on each frame. Every member has a default that does nothing,
// so a headless session runs without any of them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

struct CcmTestParams;
struct TestResults;

// The play controls as the session wants them shown.
struct PlayControls {
  bool playEnabled = true;
  bool playFocus = true;
  bool saveEnabled = false;
  bool roiEnabled = false;
  bool pinEnabled = true;
  bool afEnabled = false, farEnabled = false, nearEnabled = false;
  bool boardListVisible = true;  // Enum Dev, the device combo box, "Test Sel" and its combo box
  std::string playCaption;       // "PLAY" or "STOP"
  std::string roiCaption;        // the mode the ROI button selects next
  bool starting = false;         // play start is setting up the board (seconds)
  bool viewLive = false;         // the picture is a running view (false: the last run's picture)
  bool viewWaiting = false;      // the run goes on, but no frame came for a second
};

struct SensorConfig;

// What the focus steps need of a play run, handed over on the UI thread before the worker
// threads start. The receiver copies what it keeps of the sensor configuration.
struct FocusRunSetup {
  int deviceId = 0;
  const SensorConfig* sensor = nullptr;
  uint16_t afFar = 0, afNear = 1023;  // [AF] AF Far Value, AF Near Value
  int checkStep = 10;                 // [AF] AF_Check_Step
};

// The focus search's progress as the status line shows it (any thread).
struct FocusReadout {
  bool searching = false;
  int samples = 0, position = 0, value = 0, maxValue = 0, minValue = 0;
};

// What SAVE hands the image saver: the run's frame and sensor format and the save
// settings, taken on the UI thread once the worker threads have stopped.
struct SaveSetup {
  int deviceId = 0;
  int width = 0, height = 0;  // frame size
  int grabSize = 0;           // bytes of one grabbed frame
  int splitFrame = 0;         // frames come in two halves
  int type = 0, outformat = 0;
  int skipIsp = 0, monoShow = 0, rgb888 = 0;
  int saveEnable = 0, saveCount = 0, saveType = 0;
};

// UI thread only.
class LiveViewHost {
 public:
  virtual ~LiveViewHost() = default;
  virtual void SetTimer(int /*id*/, int /*ms*/) {}
  virtual void KillTimer(int /*id*/) {}
  virtual void ApplyPlayControls(const PlayControls& /*controls*/) {}
  virtual void LayoutPreview(int /*displayMode*/) {}
  virtual void RepaintWindow() {}
  virtual void DestroyDebugDialog() {}
  // SAVE's grabs and files, with the worker threads stopped (1, or 0 when the save's
  // buffers could not be had).
  virtual int SaveFrames(const SaveSetup& /*setup*/) { return 1; }
};

// What the image-test engine is built for: the frame the display thread hands over and
// how the sensor delivers it.
struct EngineSetup {
  uint16_t width = 0, height = 0;  // the frame's real size
  int testSelection = 0;           // [NORMAL] Test Selection (not 0)
  uint8_t playMode = 7;            // the play mode actually used (5: the 3 x 3 grid)
  int sensorType = 0;              // SensorConfig type (YUV types hand over YUV 4:2:2 frames)
  int outFormat = 0;               // SensorConfig outformat: the YUV byte order
  size_t frameBytes = 0;           // bytes of each raw frame
  // The 3 x 3 grid on the sensor window in the grid mode (sensor size, origin, window, gap).
  int sensorWidth = 0, sensorHeight = 0;
  int gridX0 = 0, gridY0 = 0, gridW = 0, gridH = 0, gridGapX = 0, gridGapY = 0;
};

// The per-frame steps of later stages. The frame steps run on the display thread; the
// engine is built and released on the UI thread while the worker threads are stopped.
class LiveFrameHooks {
 public:
  virtual ~LiveFrameHooks() = default;
  // Focus step on the converted frame; false ends the frame without showing it.
  virtual bool FocusStep(uint8_t* /*rgb*/, int /*w*/, int /*h*/) { return true; }
  // Engine step: 0 no engine (the session shows the frame), 1 the engine showed it,
  // 2 tested but not shown. Null `frame` and `rgb`: the frame was not converted whole
  // (NeedsFullFrame said no); the engine takes what changed since (the test record) and
  // tests nothing.
  virtual int EngineStep(const uint8_t* /*frame*/, const uint8_t* /*rgb*/, int /*w*/, int /*h*/) { return 0; }
  // Recorder step of the recording paths: the frame as the live picture shows it, its rows
  // the picture's top row first or (`bottomUp`) its bottom row first, grabbed at
  // `arrivalUs` (monotonic microseconds) and numbered `sequence` by the frame exchange
  // (the frames between two numbers were left behind); -1 when the recording could not go
  // on.
  virtual int RecordStep(const uint8_t* /*rgb*/, int /*w*/, int /*h*/, int64_t /*arrivalUs*/,
                         uint64_t /*sequence*/, bool /*bottomUp*/) {
    return 0;
  }
  virtual void StopRecording() {}
  // Display thread: a recording is asked for and none is open: open it now, at w x h,
  // before the next frame is taken; -1 when it could not be opened.
  virtual int RecordOpen(int /*w*/, int /*h*/) { return 0; }
  // Display thread, as it starts: the size of the frames a recording would get (a
  // recorder may prepare for it).
  virtual void RecordFrameSize(int /*w*/, int /*h*/) {}
  // UI thread: a recording was asked for (`on`) or the request withdrawn, at `atUs`
  // (monotonic microseconds), when the exchange had published `published` frames: the
  // recording answers for the frames numbered above it, up to the withdrawal's.
  virtual void RecordRequest(bool /*on*/, uint64_t /*published*/, int64_t /*atUs*/) {}
  // True while a recording is open that has no room for another frame now (its encoder
  // or its disk is behind): the display thread then lets the live view drop pictures
  // rather than hand over frames the recording would drop. Display thread.
  virtual bool RecorderBehind() const { return false; }
  // Whether the recording takes the picture of the frame grabbed at `arrivalUs` (monotonic
  // microseconds): not for a frame grabbed while it was opening (counted lost). The
  // display thread then spares the frame's conversion and hands RecordStep a null
  // picture. Display thread.
  virtual bool RecordWantsPicture(int64_t /*arrivalUs*/) const { return true; }
  // The focus actuator's position written again after a re-initialisation (UI thread).
  virtual void WriteFocusPosition(int /*position*/) {}
  // Focus: a play run starts (position 0, check off, the driver IC looked for anew; true
  // when AF, FAR and NEAR have something to drive) or stops (check off). UI thread.
  virtual bool FocusPlayStart(const FocusRunSetup& /*setup*/) { return false; }
  virtual void FocusPlayStop() {}
  // Whether FocusStep runs on this frame (search or check), and whether the search runs.
  virtual bool FocusActive() const { return false; }
  virtual bool FocusSearchRunning() const { return false; }
  // Whether a step needs this frame converted at its full size (a focus step, a bound
  // engine that tests it); when none does, the display thread may convert only a
  // picture-sized image. Display thread. Hooks that do not say need every frame whole.
  virtual bool NeedsFullFrame() const { return true; }
  virtual FocusReadout FocusState() const { return {}; }
  // Key C: the focus check starts on a w × h frame (not while a search runs); key S ends
  // search and check. UI thread.
  virtual void StartFocusCheck(int /*w*/, int /*h*/) {}
  virtual void StopFocus() {}
  virtual void RebuildEngine(uint16_t /*w*/, uint16_t /*h*/, int /*testSelection*/) {}
  // The engine built with everything it needs of the play run (UI thread, workers stopped).
  virtual void BindEngine(const EngineSetup& s) { RebuildEngine(s.width, s.height, s.testSelection); }
  virtual void ReleaseEngine() {}
  // The test record as an immutable snapshot, handed over whenever the UI thread changed
  // it; the engine takes the newest at its next frame (UI thread).
  virtual void SetTestParams(std::shared_ptr<const CcmTestParams> /*params*/) {}
  // A copy of the engine's last results; false without an engine (UI thread).
  virtual bool EngineResults(TestResults* /*out*/) { return false; }
  // The engine's marks on the live picture. The display thread hands over the frame's view
  // settings ([NORMAL] InfoOnVideoEnable, Cross Show, Circle Show) before each engine step;
  // the picture shown for a frameW x frameH frame is drawn on when OverlayWanted, in place:
  // cw x ch pixels of B, G, R bytes, top row first, shown in a view `viewW` wide (the
  // picture keeps the frame's aspect, so it can be narrower than its view) (display thread).
  virtual void OverlaySettings(int /*infoOnVideo*/, int /*cross*/, int /*circle*/) {}
  virtual bool OverlayWanted(int /*frameW*/, int /*frameH*/) { return false; }
  virtual void DrawOverlay(uint8_t* /*bgr*/, int /*cw*/, int /*ch*/, int /*frameW*/, int /*frameH*/, int /*viewW*/) {}
};
