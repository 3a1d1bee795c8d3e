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
  // 2 tested but not shown.
  virtual int EngineStep(const uint8_t* /*frame*/, const uint8_t* /*rgb*/, int /*w*/, int /*h*/) { return 0; }
  // Recorder step of the recording paths; -1 when the recording could not go on.
  virtual int RecordStep(const uint8_t* /*rgb*/, int /*w*/, int /*h*/) { return 0; }
  virtual void StopRecording() {}
  // The focus actuator's position written again after a re-initialisation (UI thread).
  virtual void WriteFocusPosition(int /*position*/) {}
  virtual void RebuildEngine(uint16_t /*w*/, uint16_t /*h*/, int /*testSelection*/) {}
  // The engine built with everything it needs of the play run (UI thread, workers stopped).
  virtual void BindEngine(const EngineSetup& s) { RebuildEngine(s.width, s.height, s.testSelection); }
  virtual void ReleaseEngine() {}
  // The test record as an immutable snapshot, handed over whenever the UI thread changed
  // it; the engine takes the newest at its next frame (UI thread).
  virtual void SetTestParams(std::shared_ptr<const CcmTestParams> /*params*/) {}
  // A copy of the engine's last results; false without an engine (UI thread).
  virtual bool EngineResults(TestResults* /*out*/) { return false; }
};
