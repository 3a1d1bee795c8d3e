// CameraSession: the camera session the main dialog drives, without any widget. It owns the
// open board (through the SDK seam), the sensor configurations and the active one, the main
// settings, the play state with its worker threads and frame buffers, the counters and the
// status texts. The dialog shows what it holds (timer 2) and forwards its buttons, keys and
// user messages; tests drive it the same way with a recording host and a real or fake SDK.
//
// Threads: the UI thread calls every operation unless its comment says otherwise. Fields the
// grab and display threads touch are atomics or are read and written through the guarded
// accessors below (status texts).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/config/main_settings.h"
#include "app/config/kit_pins.h"
#include "app/config/sensor_config.h"
#include "app/config/sensor_file.h"
#include "app/session/board_setup_types.h"
#include "app/session/display_sink_adapter.h"
#include "app/session/frame_watch.h"
#include "app/session/session_host.h"
#include "app/session/session_windows.h"
#include "app/session/zq_sdk.h"
#include "app/session/live_view_parts.h"

// Run state of a play run: 0 run, 1 pause, 2 stop.
enum RunState : uint8_t { kRunStateRun = 0, kRunStatePause = 1, kRunStateStop = 2 };

class CameraSession {
 public:
  CameraSession(ZqSdk& sdk, SessionHost& host);
  ~CameraSession();
  CameraSession(const CameraSession&) = delete;
  CameraSession& operator=(const CameraSession&) = delete;

  ZqSdk& Sdk() { return m_Sdk; }
  SessionHost& Host() { return m_Host; }

  // Status texts: written by the UI and worker threads, shown by timer 2.
  void SetStatus(const std::string& text);
  std::string Status() const;
  void SetCurrents(const std::string& text);
  std::string Currents() const;
  void SetLightText(const std::string& text);
  std::string LightText() const;
  void SetOutFormatText(const std::string& text);
  std::string OutFormatText() const;

  // ---- board and session ----
  int m_nDeviceId = 0;         // last argument of nearly every SDK call; written by OpenDevice
  int m_nBoardIndex = -1;      // board chosen in the device combo box
  std::string m_strDeviceName[8];
  int m_bDevicePresent = 0;    // 1 once the board answered
  int m_bPowerDown = 1;        // rails off at the next stop, applied again at the next start
  std::atomic<int> m_nCameraIndex{0};  // 0 camera 1, 1 camera 2 (the hot-plug watch resets it)
  SensorConfig m_SensorCam1, m_SensorCam2, m_SensorFile;
  SensorConfig* m_pSensorConfig = &m_SensorCam1;  // the active configuration
  int m_bConfigFileLoaded = 0;

  // ---- play state ----
  std::atomic<uint8_t> m_nRunState{kRunStateStop};
  std::atomic<int> m_bReinitPending{0};
  std::atomic<int> m_bAutoReplay{0};
  std::atomic<int> m_nOkCount{0}, m_nNgCount{0};
  std::atomic<int> m_nFramesGood{0}, m_nFramesBad{0};
  std::atomic<int> m_nTickCount{0};
  int m_bSplitFrame = 0;
  int m_bLinkChip = 0;
  uint16_t m_uLinkReg58 = 0, m_uLinkReg5C = 0;
  std::atomic<int> m_bRecordRequest{0};
  std::atomic<uint8_t> m_bTestEnabled{1};
  std::atomic<uint8_t> m_byTestItem{0};  // read by the engine on the display thread
  std::string m_strTestIniName;

  // ---- display geometry and timing ----
  uint16_t m_uFrameWidth = 640, m_uFrameHeight = 480;
  int m_GrabSize = 0;
  uint8_t m_byPlayMode = 0;
  int m_nIspProfile = 0;
  std::atomic<int64_t> m_llGrabStampUs{0};
  std::atomic<float> m_fDisplayFps{0.0f};
  std::atomic<int> m_nMipiClockHz{0};
  float m_fGainR = 1.0f, m_fGainG = 1.0f, m_fGainB = 1.0f;

  // ---- status ----
  std::string m_strRecordPath;  // record file, empty until its first use
  int m_nOutFormatOrder = 0;
  uint8_t m_byOutFormatKind = 0;
  uint8_t m_byLightSensorAddr = 0;  // I2C address of the light sensor, 0 = none

  // ==== start-up, board list, timers, keys, user messages, close ====
  // The dialog's timers and child windows (session_windows.h); none until the dialog sets
  // them, so a headless session opens no window.
  void SetWindows(SessionWindows* windows);
  SessionWindows& Windows() { return *m_pWindows; }
  void SetTimer(int id, int periodMs) { m_pWindows->SetTimer(id, periodMs); }
  void KillTimer(int id) { m_pWindows->KillTimer(id); }

  // The settings, pins and file buffers, read at start-up.
  MainSettings m_Settings;            // vgset.ini (LoadSettings, SaveSettings)
  KitPins m_KitPins;                  // the kit's pin labels and soft-pin codes
  SensorFileBuffers m_FileBuffers;    // read buffers of the loaded configuration file
  CcmTestParams m_TestSettings;       // the live test record; the engine reads snapshots of it

  // Start-up: the session's steps of the main dialog's initialisation (board list,
  // settings, pins, play mode, grid, sensor library, pane, limits, timer 2).
  void InitSession();
  // Shutdown: timers off, camera stopped and powered down, settings written, lists and
  // library freed, pane destroyed, board closed.
  void OnClose();
  int EnumerateBoards();         // number of boards listed in the device combo box
  void OnCbnSelchangeDevice();   // the device combo box's selection changed
  void OnCbnSelchangeTestSel(int selection);
  void OnBnClickedDebug();
  void OnBnClickedSetup();
  void OnBnClickedPin();
  // OPTION and Config buttons and their dialogs' messages (session_options.cpp).
  void OnBnClickedOption();
  void OnBnClickedConfig();
  intptr_t OnMsgApplyOptions(intptr_t wParam, intptr_t lParam);   // 0x34
  intptr_t OnMsgConfigChosen(intptr_t wParam, intptr_t lParam);   // 0x23
  intptr_t OnMsgConfigExport(intptr_t wParam, intptr_t lParam);   // 0x24
  void OnBnClickedVideo();  // VIDEO: the video settings dialog, while running without a test
  // ROI button: toggles full frame and the settings' play mode (re-initialising the
  // sensor) unless [NORMAL] Preview Mode Lock is set.
  void OnBnClickedRoi();
  // Key G: the grid-layout dialog on the active sensor's frame (2592 x 1944 when its size
  // is 0) with the [GRID] layout in use; nothing when one is open.
  void OpenGridDialog();
  // Writes vgset.ini from the session's records (the test record's copies taken first).
  bool SaveMainSettings();  // false when the file was not written (the operator is told)
  // Tells the operator when the settings were not written, and why.
  void ReportSettingsSaved(int saved, const std::string& why);
  // Another program owns the settings of this folder: this session writes none of them.
  void KeepSettingsFile(bool keep) { m_bKeepSettingsFile = keep; }
  bool KeepsSettingsFile() const { return m_bKeepSettingsFile; }
  // The play mode the settings ask for ([Normal] "Quick Preview Mode").
  uint8_t PlayModeFromSettings() const;
  void LoadGridSettings();  // [GRID], each key defaulting to its current value
  void SaveGridSettings();  // [GRID] and the window position [ROI]
  // The title of the ROI button for the current play mode.
  const char* RoiCaption() const;

  // Timers 2, 3 and 5. For timer 2 returns which status texts the dialog shows now.
  enum : unsigned { kShowStatus = 1, kShowCurrents = 2 };
  unsigned OnTimer(int id);
  uint16_t GetBoardKey();
  // Opens the board chosen in the board list when one is listed (the board watch, stopped).
  void OpenListedBoard();
  void HandleBoardKey(uint16_t key);

  // Shortcuts: one table of keys and mouse actions; PreTranslateInput answers true when
  // the input was handled and goes no further.
  enum class Input : uint8_t { kKey, kWheelTowardUser, kWheelAway, kMiddleButton, kRightButton };
  struct Shortcut {
    Input input;
    uint16_t keys[3];     // virtual-key codes (kKey only; 0 = unused)
    const char* name;
    bool (CameraSession::*action)();  // true: handled
  };
  static const Shortcut* ShortcutTable(size_t* count);
  bool PreTranslateInput(Input input, uint16_t virtualKey = 0, bool overPicture = true);

  // User messages WM_USER + n, posted (or sent) to the dialog: the dialog hands each to
  // OnUserMessage on the UI thread.
  intptr_t OnUserMessage(int n, intptr_t wParam, intptr_t lParam);
  intptr_t OnMsgVideoStart(intptr_t wParam, intptr_t lParam);        // 0x21
  intptr_t OnMsgVideoStop(intptr_t wParam, intptr_t lParam);         // 0x22
  intptr_t OnMsgSetOutFormat(intptr_t wParam, intptr_t lParam);      // 0x32
  intptr_t OnMsgI2cDebugClosed(intptr_t wParam, intptr_t lParam);    // 0x33
  intptr_t OnMsgTestSetupClosed(intptr_t wParam, intptr_t lParam);   // 0x39
  intptr_t OnMsgSelectTestItem(intptr_t wParam, intptr_t lParam);    // 0x3b
  intptr_t OnMsgRoiGridUpdate(intptr_t wParam, intptr_t lParam);     // 0x47
  intptr_t OnMsgRoiGridClosed(intptr_t wParam, intptr_t lParam);     // 0x48
  intptr_t OnMsgPlayModeChange(intptr_t wParam, intptr_t lParam);    // 0x49
  intptr_t OnMsgAppendInfo(intptr_t wParam, intptr_t lParam);        // 0x4d (wParam: malloc'd text)
  // Test parameters, their files, the test items and the test data (session_image_tests.cpp).
  intptr_t OnMsgSaveAllSettings(intptr_t wParam, intptr_t lParam);   // 0x35
  intptr_t OnMsgLoadTestIni(intptr_t wParam, intptr_t lParam);       // 0x36
  intptr_t OnMsgSaveTestIni(intptr_t wParam, intptr_t lParam);       // 0x37
  intptr_t OnMsgSaveTestData(intptr_t wParam, intptr_t lParam);      // 0x38
  intptr_t OnMsgNextTestItem(intptr_t wParam, intptr_t lParam);      // 0x3a
  // Whether the current item tests nothing ("Nothing" chosen and no automatic change):
  // no result panel stands then, the last item's is taken away.
  bool NothingTested() const;
  void LoadStartupTestParameters();  // vgset.ini's test sections, then PublishTestParams
  void PublishTestParams();          // a snapshot of m_TestSettings to the engine
  void ReportTestParamProblems();    // pane lines for what the tests refuse in this frame

 private:
  // DEBUG and OPTION: the board chosen in the list, opened when it is not (the list made
  // first when it is empty); false when there is no board.
  bool OpenChosenBoard();
  bool KeyEscape();
  bool KeyPlay();
  bool KeyCamera1();
  bool KeyCamera2();
  bool KeyIspDialog();
  bool KeyTestInfo();
  bool KeyStatusDialog();
  bool KeyLoadConfig();
  bool KeyStopReplay();
  bool KeyFocusCheck();
  bool KeyNextOrReplay();
  bool KeyGridDialog();
  bool WheelTowardUser();
  bool WheelAway();
  bool MiddleButton();
  bool RightButton();
  void SwitchCamera(int index, bool powerDownAlways);
  void CopyGridFromDialog();
  PinDialogRunner PinRunner();
  static SessionWindows* NoWindows();
  SessionWindows* m_pWindows = NoWindows();
  bool m_bKeepSettingsFile = false;

 public:

  // ==== board opening, sensor search, ISP, open/short, standby, register writer ====
  // (members and operations of the board and sensor set-up go here)
  int OpenAndConfigureDevice(int startMode);  // 1 = ready for video, 0 = failed
  void UpdateTitle(const std::string& suffix);
  int SetSoftPins(int flag);
  // Returns 1. `closing`: the program ends, nobody reads the standby current on screen, so
  // it is measured (with its settling waits) only where the record file takes it.
  int StopCameraAndStandby(bool closing = false);
  int PowerDownSensor();
  void ResetCurrentRangeAndPowerDown();
  int ConfigureUart();

  // Power rails: all of them (rise, range, limit, speed, switches, voltages), or only the
  // switches and voltages (1 = done or no board, 0 = a call failed). Failures are shown
  // in a message box naming the call; during play start the box is deferred (below).
  void ApplyVoltages();
  int SetRailVoltages();
  // Sensor clock in MHz; a target of 0.01 or less is derived from the settings.
  void SetMclk(double currentMHz, double targetMHz);
  void ApplyGpioControl();
  int SetUpLightSensor();  // nonzero = a light sensor answered

  // Sensor search and initialisation.
  int SearchAndInitSensor(int startMode);  // 1 = a sensor is initialised
  int InitSpecifiedSensors();
  // 1 = this sensor answers and `cfg` is now active; 0 = not this sensor or refused on
  // this pin channel; else the SDK's error. A camera of 2 or more means the current one.
  int IdentifySensor(SensorConfig* cfg, int camera, int pulse);
  int CheckSensorFlags(const SensorConfig& cfg);
  // The 3-bit pin-level code of SensorEnable for `cfg` on `camera` (0 or 1).
  uint8_t PinLevelCode(const SensorConfig& cfg, int camera) const;
  // The initialisation step: the sensor's list by the play mode; true when it took.
  bool InitialiseSensor(const SensorConfig& cfg);

  // Exposure and gain of the active sensor.
  void ApplyIspAtStart(int profile);
  void ApplyIsp(int profile, int unused = -1);
  // Writes `value` over `count` registers (most significant part first) and the list's
  // closing write, if it has one.
  void WriteSplitValue(const int* regs, int count, int value, std::span<const uint32_t> list);
  void SaveExpGainEntry(int entry);

  // Open/short test of the module's pins: 1 passed, 0 failed, -1 not tested.
  int OpenShortTest();

  // Register-list writer (1 = every write succeeded) and UART command transfer.
  int WriteRegisterList(uint8_t slave, const uint32_t* list, int count, uint8_t mode);
  int UartTransfer(uint8_t slave, uint32_t reg, int addrBytes, const uint8_t* data, int count, uint8_t* answer,
                   int answerLength);

  // Message boxes that play start held back: they must not run while the play lock is
  // held (a nested event loop could start or stop play again). StartPlay shows them once
  // it has released the lock; outside play start boxes are shown at once.
  void ShowDeferredBoardMessages();
  bool BoardSetupRunning() const { return m_nBoardSetupDepth > 0; }
  void ShowBoardMessage(const std::string& text);  // at once, or deferred during play start
  uint32_t KitNumber();                            // GetKitType, taken as unsigned
  RailSettings CurrentRailSettings() const;

  BoardLinks m_BoardLinks = DefaultBoardLinks(this);
  SensorLibraryData* m_pSensorLibrary = &GlobalSensorLibrary();
  int m_nGpioEnable = 0;                 // [GPIO_CONTROL] Gpio_EN, read by ApplyGpioControl
  ExpGainTable m_ExpGain;                // exposure and gain table of the active sensor
  std::string m_strOsResult;             // "OS test Result : PASS" / "... NG"
  std::vector<std::string> m_DeferredBoardMessages;
  int m_nBoardSetupDepth = 0;

  // ==== play start/stop, frame exchange, worker threads, hot plug, record file ====
  // (members and operations of the live view go here)
  int StartPlay(int startMode);  // 0 ordinary, 10 from the loaded file, else a restart; 1 = started
  void StopPlay();
  void OnBnClickedPlay();
  intptr_t OnMsgPlay(intptr_t wParam, intptr_t lParam);    // WM_USER + 0x45
  intptr_t OnMsgReplay(intptr_t wParam, intptr_t lParam);  // WM_USER + 0x46
  void ReinitSensor(int mode);  // -1 stop, re-initialise, restart; 0 stop and re-initialise; 1 restart
  void ReleasePlayResources();

  // Where frames, timers, control states and the later stages' frame steps go. Set them
  // while play is stopped; the objects must outlive the session's play runs.
  void SetFrameSink(FrameSink* sink);
  void SetLiveViewHost(LiveViewHost* host) { m_pLiveHost = host ? host : &m_NullLiveHost; }
  void SetFrameHooks(LiveFrameHooks* hooks) {
    m_pFrameHooks = hooks ? hooks : &m_NullFrameHooks;
    m_DisplaySink.SetOverlay(m_pFrameHooks);
  }
  // The focus motor moved by hand (the debug dialog's slider), UI thread.
  void WriteFocusPosition(int position) { m_pFrameHooks->WriteFocusPosition(position); }
  // Where the focus motor stands now (the last position written, by hand or by a search).
  int FocusPosition() const { return m_pFrameHooks->FocusState().position; }
  const PlayControls& Controls() const { return m_Controls; }

  // Run state changes. The stop request is separate so that nothing can turn a stop back
  // into a pause or a run: PauseRun and ResumeRun change the state only by compare and
  // swap from the state they expect, and never once a stop was requested.
  void RequestStop();
  bool PauseRun();   // 0 → 1
  bool ResumeRun();  // 1 → 0
  bool IsStopping() const { return m_bStopRequest.load() || m_nRunState.load() == kRunStateStop; }

  // A run counts OK when it had fewer than 10 bad grabs and at least one frame.
  static bool RunVerdictOk(int framesGood, int framesBad) { return framesBad < 10 && framesGood != 0; }
  // Waits until more than ms milliseconds have passed; returns the elapsed microseconds.
  static uint64_t DelayMs(uint16_t ms);
  // Repeats an initialisation list's register accesses as reads (waits, slave and mode
  // changes included); the values are not kept. Returns 1.
  int ReadBackRegisterList(uint8_t slave, const uint32_t* list, int count, uint8_t mode);

  // Worker threads (UI thread). Start resets the frame counters before the threads run;
  // it starts nothing and answers false when a frame buffer is missing. Stop requests the
  // stop and joins both threads; a grab still waiting for a frame after kGrabWakeMs is
  // woken by closing video, so a stop never waits for the grab time-out.
  bool StartWorkerThreads();
  void StopWorkerThreads();
  static constexpr uint32_t kGrabWakeMs = 150;
  // The live options as the settings hold them now, published to the worker threads,
  // which pick them up before their next frame (UI thread; timer 2 calls it too, so a
  // setting changed in the settings record reaches the threads within one tick).
  void PublishLiveOptions();
  // The options the worker threads follow now (any thread).
  LiveOptions CurrentLiveOptions() const { return m_LiveOptsBox.Snapshot(); }
  bool WorkersRunning() const { return m_GrabThread.joinable() || m_DisplayThread.joinable(); }

  // Hot-plug watch (grab thread) and its module probes: 1 = the module answers.
  int HandleHotPlug(int goodFrames);
  int ProbeModule();
  int ProbeResetCheck();
  int ProbePwdnCheck();
  int ProbeAimCheck();

  // Record file and status texts (UI thread).
  bool WriteRecordLine(const std::string& text);
  void UpdateSupplyCurrentText();
  int64_t ReadLightSensor();  // 0 .. 0xFFFFFFFF, or -1
  // cursor over the preview with the screen pixel under it; `title` is the current title.
  void UpdatePixelReadout(const std::string& title, bool inPreview, int r, int g, int b);
  void UpdateOutFormatText(int order, uint8_t kind);
  RecordClock m_RecordClock = RecordLocalTime;  // local time of the record file and the test data

  // Play modes, ROI and video (UI thread, worker threads stopped).
  uint8_t GetPlayMode();
  void SwitchPlayMode(uint8_t mode);
  void SetupRoiAndOpenVideo(uint8_t mode);
  int ApplyIspAndOpenVideo();
  // Bytes each frame buffer must hold for the open video (frame, grab and conversion sizes).
  size_t RequiredFrameBytes() const;

  FrameExchange m_Frames;  // the four frame buffers and lock A
  std::mutex m_csPlay;     // lock B: play start and stop
  uint32_t m_nVideoBytes = 0;  // the byte count OpenVideo was given

  // SAVE: the worker threads stop, the image saver grabs and writes (through the live
  // view host), the threads start again.
  void OnBnClickedSave();
  // Requests the stop and waits at most `ms` for each thread's end; false (threads left
  // to end by themselves, joined by the next stop) when one did not end in time.
  bool StopWorkerThreadsWithin(uint32_t ms);

  // Connects the board set-up's links to the live view (waits, record file, currents,
  // play mode, video opening, thread stop, register read-back, PLAY caption). Runs as the
  // initialiser of m_bLiveLinked, after m_BoardLinks was built.
  bool LinkLiveView();
  const bool m_bLiveLinked = LinkLiveView();

 private:

  // The main settings the live view reads (one place, so that the settings record's
  // layout is known to this file pair only).
  LiveOptions CaptureLiveOptions() const;
  int PreviewModeLocked() const;
  int RunStateLocked() const;
  int TestSelection() const;
  int DisplayMode() const;
  int PwdnPinCheck() const;
  uint8_t VideoFlag() const;
  GridLayout CurrentGrid() const;
  bool RecordFileEnabled() const;
  bool LightSensorCheckOn() const;
  void ClearLightSensorCheck();
  void ApplyVideoSettings();  // the MIPI and packet settings of a play start
  RawIspSettings ReadRawIspSettings();  // also sets [RAW] MatrixEnable to 1
  void RereadSkipIsp();
  // Steps of the board and sensor set-up that the live view runs.
  void IdentifyActiveSensor();
  void ApplyIspProfile(int profile);

  void GrabThread();
  void DisplayThread();
  void GreyPreview();
  void ApplyControls();
  void StopPlayLocked();

  // Video is closed before it is opened again; OpenVideo twice makes the device refuse
  // (UI thread).
  int OpenVideoClosedFirst(uint32_t bytes);
  void CloseVideoIfOpen();
  bool m_bVideoOpen = false;
  // Stops a run that can no longer go on (UI thread): threads, video, power, controls.
  void AbandonRun(const std::string& status);
  // The status line and the play controls say that the picture is the last run's.
  void MarkViewStopped();

  std::atomic<bool> m_bStopRequest{false};
  LiveOptions m_LiveOpts;  // snapshot for the grab thread's hot-plug probes, taken before it starts
  LiveOptionsBox m_LiveOptsBox;  // the display options, picked up for every frame
  FrameWatch m_FrameWatch;       // the picture goes stale when frames stop coming
  // Timer 2 while a run goes on: a picture without frames for a second is marked stale
  // (as a stop marks it) and the shown verdicts are cleared; frames again make it live.
  void WatchPictureFreshness();
  std::unique_ptr<platform::Event> m_hGrabDone, m_hDisplayDone;
  std::jthread m_GrabThread, m_DisplayThread;
  // Ends a run still going when the session is destroyed, before the threads are joined.
  // (The window stops play before it lets the session go; this only keeps a forgotten stop
  // from hanging the program at exit.)
  struct StopOnDestroy {
    CameraSession* session;
    ~StopOnDestroy() { session->RequestStop(); }
  } m_StopOnDestroy{this};
  DisplaySinkAdapter m_DisplaySink;
  LiveViewHost m_NullLiveHost;
  LiveViewHost* m_pLiveHost = &m_NullLiveHost;
  LiveFrameHooks m_NullFrameHooks;
  LiveFrameHooks* m_pFrameHooks = &m_NullFrameHooks;
  PlayControls m_Controls;

 private:
  ZqSdk& m_Sdk;
  SessionHost& m_Host;

  mutable std::mutex m_TextLock;  // guards the four texts below
  std::string m_strStatus;
  std::string m_strCurrents;
  std::string m_strLight;
  std::string m_strOutFormat;
};
