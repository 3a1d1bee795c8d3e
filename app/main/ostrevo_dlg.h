// COstrevoDlg: the operator program's main dialog. It lays out the controls of the main
// window (preview area, buttons, combo boxes, status texts), wires them to the headless
// CameraSession it owns, runs the session's timers 2, 3 and 5, turns keys and mouse
// actions into the session's shortcut table (an application event filter) and posted
// user messages into the session's handlers. It is the session's host on the UI thread:
// its windows, its live view (timers, play controls, preview) and the board set-up's
// links to the board list, the "Only_Grab" check box and the status line. The preview
// widget takes the session's frames.
#pragma once
#include <QDialog>
#include <QPointer>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/record/video_recording.h"
#include "app/config/settings_lock.h"
#include "app/focus/focus_search.h"
#include "app/save/image_saver.h"
#include "app/session/camera_session.h"
#include "app/session/frame_hook_set.h"
#include "app/session/live_view_host.h"
#include "app/session/preview_geometry.h"
#include "app/main/preview_layout.h"
#include "app/session/session_host.h"
#include "app/session/session_windows.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QVBoxLayout;
class PreviewWidget;
class UiThreadMailbox;
class Option;
class I2CDebug;
class I2cDebugHost;
class m_Config;
class CTestInfo;
class CIniFile;
class ImageTestHooks;
class PreviewPainter;
class CVideo;
class CProperty;
class CTroi;

// Control ids of the main dialog.
enum MainControlId : int {
  IDC_PLAY = 1000,
  IDC_SAVE = 1066,
  IDC_AF = 1035,
  IDC_FAR = 1117,
  IDC_NEAR = 1120,
  IDC_SETUP = 1033,
  IDC_EXIT = 1076,
  IDC_DEBUG = 1039,
  IDC_OPTION = 1038,
  IDC_PIN = 1019,
  IDC_ROI = 1040,
  IDC_ENUM_DEV = 1020,
  IDC_VIDEO = 1350,
  IDC_CONFIG = 1360,
  IDC_DISPLAY_SIZE = 1239,
  IDC_DEVICE = 1240,
  IDC_TEST_SEL = 1241,
  IDC_TEST_SEL_LABEL = 1233,
  IDC_ONLY_GRAB = 1359,
  IDC_STATUS = 1307,
  IDC_CURRENTS = 1232,
  IDC_OUT_FORMAT = 1368,
  IDC_PICTURE = 1008,
  IDC_PREVIEW_FRAME = 1231,
};

class COstrevoDlg : public QDialog, public SessionHost, public SessionWindows, public LiveViewHost {
  Q_OBJECT

 public:
  // `sdk`: the SDK seam the session calls (the real SDK when null).
  explicit COstrevoDlg(QWidget* parent = nullptr, ZqSdk* sdk = nullptr);
  ~COstrevoDlg() override;

  // The start-up sequence: board list, settings, pins, combo boxes, pane, timer 2 and the
  // shortcut filter; with `relaunchArgv` (the program's arguments) also the crash path
  // that reports and starts the program again. Returns true.
  bool OnInitDialog(char* const* relaunchArgv = nullptr);
  // EXIT: the close sequence, then the dialog ends with OK.
  void OnBnClickedExit();
  // A termination signal: windows waiting for the operator are closed as cancelled and the
  // program closes as EXIT closes it, but no box waits for a click; a second signal during
  // the close ends its waits.
  void OnTerminationSignal();
  // What the close reported (failures, a wait cut short), in order. While the close runs
  // each is shown in the status line and the log; after it they are shown in one box,
  // which a termination signal or kCloseBoxMs also ends (none after a termination signal).
  // A saved picture or a recording that fails is written to the log at once, with its
  // file's name, also when it fails after the close (the log is then all that tells).
  const std::vector<std::string>& CloseReports() const { return m_CloseReports; }
  static constexpr int kCloseBoxMs = 30000;

  CameraSession& Session() { return *m_pSession; }
  ImageSaver& Saver() { return *m_pSaver; }
  QWidget* Control(int id) const;
  // The preview area (control 1008): the live view's widget; another widget can take its
  // place (the session's frames then go to it when it is a PreviewWidget, else nowhere).
  QWidget* PreviewArea() const { return m_pPicture; }
  PreviewWidget* Preview() const { return m_pPreview; }
  void SetPreviewWidget(QWidget* widget);
  // The window and its controls for [NORMAL] Display Mode: full screen, or a quarter of it
  // in display size 0; the picture laid out (LayoutPreview); the board list shown while
  // stopped; the test-information pane shown as [NORMAL] Show Test Information says.
  void LayoutMainWindow();
  // The test-information pane in the strip the layout keeps for it between the preview
  // and the button column (shown as [NORMAL] Show Test Information says), its frame
  // within the strip, never over a control.
  void PlaceTestInfo();
  QWidget* TestInfoSlot() const { return m_pPaneSlot; }
  // Combo box 1239 changed: the display size and the pane's setting, then the layout.
  void OnCbnSelchangeDisplaySize();
  // The picture's geometry as last laid out, for drawing on the display thread.
  const PreviewGeometryBox& PreviewGeometryState() const { return m_PreviewGeometry; }
  CTroi* GridDialog() const;
  bool IsTimerActive(int id) const;

  // A sent message: handled at once, on the UI thread.
  intptr_t SendUserMessage(int n, intptr_t wParam, intptr_t lParam);

  // SessionHost
  void PostUserMessage(int n, intptr_t wParam, intptr_t lParam) override;
  int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override;
  void SetTitle(const std::string& title) override;
  void CancelWorkerMessages(bool cancel) override;

  // SessionWindows and LiveViewHost: the numbered timers are the dialog's.
  void SetTimer(int id, int periodMs) override;
  void KillTimer(int id) override;
  // LiveViewHost
  void ApplyPlayControls(const PlayControls& controls) override;
  // The picture inside the preview area (control 1231) for a display size.
  void LayoutPreview(int displayMode) override;
  void RepaintWindow() override;
  void DestroyDebugDialog() override;
  int SaveFrames(const SaveSetup& setup) override;  // the image saver, with the file dialog
  // SessionWindows
  void SetBoardList(const std::vector<std::string>& lines) override;
  int BoardSelection() const override;
  int BoardCount() const override;
  bool ClickIfEnabled(int controlId) override;
  // The SDK's own windows are the dialog's children: the dialog runs modal, and a window
  // of no parent would take no input beside it.
  void* NativeParent() override { return static_cast<QWidget*>(this); }
  std::string ChooseSensorConfigFile() override;
  // The tool dialogs (app/dialogs).
  int RunLogin() override;
  int RunPinDialog(PinDialogState& dialog) override;
  bool HasOptionDialog() const override;
  bool OpenOptionDialog(const OptionValues& values, const OptionSensorInfo& sensor) override;
  bool TakeOptionDialog(OptionValues& values, OptionValues& opened) override;
  bool HasI2cDebug() const override;
  bool OpenI2cDebug(const I2cDebugSetup& setup) override;
  void DestroyI2cDebug() override;
  bool RunIspDialog(int deviceId) override;
  I2CDebug* DebugDialog() const;
  bool HasConfigChooser() const override;
  bool OpenConfigChooser(const std::string& currentPath) override;
  std::string ChosenConfigPath() const override;
  Option* OptionDialog() const;
  m_Config* ConfigChooser() const;
  // SessionWindows: the test-information pane and the test files (ostrevo_dlg_test_info.cpp).
  bool CreateTestInfo(bool show, int quickTest) override;
  void DestroyTestInfo() override;
  bool HasTestInfo() const override;
  void ShowTestInfo(bool show) override;
  void FocusMainWindow() override;
  void HideResultPanel() override;
  void FillTestInfoItems(int quickTest) override;
  size_t TestInfoTextLength() const override;
  void SetTestInfoText(const std::string& text) override;
  void AppendTestInfoText(const std::string& text) override;
  void AppendRichText(const std::string& text, int r, int g, int b) override;
  int TestInfoSelection() const override;
  void SelectTestInfoItem(int index) override;
  void SetTestIniLabel(const std::string& text) override;
  bool ChooseTestIni(const std::string& caption, std::string* path) override;
  bool ChooseTestDataFile(const std::string& proposed, std::string* path) override;
  CTestInfo* TestInfo() const { return m_pTestInfo; }
  // SessionWindows: the test-settings sheet (ostrevo_dlg_test_sheet.cpp).
  bool HasTestSheet() const override;
  bool OpenTestSheet(const std::string& title, int sensorFlag) override;
  void DestroyTestSheet() override;
  bool TestSheetParams(CcmTestParams* out) const override;
  CProperty* TestSheet() const;
  ImageTestHooks* ImageTests() const { return m_pImageTests.get(); }
  // The engine's result panel, composed on the display thread, blitted in the pane.
  void ShowResultPanel(const QImage& panel) override;
  PreviewPainter* Painter() const { return m_pPainter.get(); }
  bool OpenVideoDialog() override;
  // The grid-layout dialog (modeless, one at a time).
  bool HasGridDialog() const override;
  bool OpenGridDialog(const GridSettings& grid, int frameWidth, int frameHeight) override;
  GridSettings GridDialogValues() const override;
  void DestroyGridDialog() override;

  // What the recording steps tell the window (display thread): handed to the UI thread,
  // never waited for.
  void RecordingOpened(const std::filesystem::path& file);
  void RecordingStopping();
  void RecordingFailed(RecordingFault fault, const std::string& detail);
  void RecordingClosed(const RecorderStats& stats, const RecordingEnd& end);
  // UI thread: keeps an encoder ready for the video dialog's settings as they stand.
  void KeepRecorderReady();
  CVideo* VideoDialog() const { return m_pVideoDlg; }
  VideoRecording& Recording() { return *m_pRecording; }

  // The window's context menu (the keyboard's menu key or Shift+F10: the right button
  // belongs to the camera switch). It holds the About entry. The caller owns the menu.
  QMenu* BuildContextMenu();

 protected:
  bool event(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The About box, run modally (tests replace it).
  virtual void RunAboutBox();
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  // The message box itself (tests replace it).
  virtual int RunMessageBox(const std::string& text, const std::string& caption, unsigned flags);
  // The test-parameter chooser, run modally, and the test-data file dialog (tests replace them).
  virtual int RunIniChooser(CIniFile& chooser);
  virtual QString RunTestDataDialog(const QString& proposed);
  // The screen the window lays itself out on (tests replace it).
  virtual ScreenMetrics CurrentScreen() const;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void RefitWhenFramed();

 private:
  void BuildControls();
  QPushButton* AddButton(int id, const char* caption);
  void RefreshTexts(unsigned show);
  void RefreshControlsFromSettings();
  void OnTimerTick(int id);
  void LinkBoardSetup();
  void UpdatePixelReadout();
  void OnClose();
  void OnCbnSelchangeTestSel();
  bool OnUiThread() const;
  void OnBnClickedAf();
  bool ChooseSaveFile(const std::string& proposed, std::string* path, int* filterIndex);

  std::unique_ptr<ZqSdk> m_pOwnSdk;
  // Focus search and image saver: they outlive the session's play runs.
  std::unique_ptr<FocusSearch> m_pFocus;
  std::unique_ptr<ImageSaver> m_pSaver;
  std::unique_ptr<CameraSession> m_pSession;
  std::map<int, QWidget*> m_Controls;
  std::map<int, QTimer*> m_Timers;
  QFrame* m_pPreviewFrame = nullptr;
  QWidget* m_pPaneSlot = nullptr;  // the pane's strip beside the preview, shown with the pane
  bool m_bTestInfoShown = false;    // the pane is to be shown (its strip kept)
  bool m_bRefitWhenFramed = false;  // laid out before the window had its frame
  PreviewGeometryBox m_PreviewGeometry;  // the picture's geometry, read by the display thread
  QPointer<CTroi> m_pGridDlg;            // the one grid-layout dialog, until its 0x48 is handled
  QWidget* m_pPicture = nullptr;
  PreviewWidget* m_pPreview = nullptr;  // the picture while it is the live view's widget
  QLabel* m_pDeviceLabel = nullptr;
  QComboBox* m_pDevice = nullptr;
  QComboBox* m_pTestSel = nullptr;
  QComboBox* m_pDisplaySize = nullptr;
  QCheckBox* m_pOnlyGrab = nullptr;
  QLabel* m_pStatus = nullptr;
  QLabel* m_pCurrents = nullptr;
  QLabel* m_pOutFormat = nullptr;
  QObject* m_pShortcutFilter = nullptr;
  UiThreadMailbox* m_pMailbox = nullptr;  // work handed over by the worker threads
  CTestInfo* m_pTestInfo = nullptr;  // the test-information pane, while it exists
  std::unique_ptr<PreviewPainter> m_pPainter;      // the engine's overlays and result panels
  std::unique_ptr<ImageTestHooks> m_pImageTests;  // the image-test engine's frame steps
  void WireImageTests();
  bool m_bClosed = false;
  bool m_bSaverWaitCancelled = false;
  bool m_bTerminating = false;  // a termination signal came: nobody is asked anything now
  std::vector<std::string> m_CloseReports;
  void WaitForSavedPictures();  // EXIT and termination: the saver's queue first
  // A box's text during the close; `logged`: its sender wrote it to the log already.
  int NoteWhileClosing(const std::string& text, unsigned flags, bool logged = false);
  // A failure that its sender wrote to the log already: a box, or during the close a note.
  void ShowLoggedFailure(const std::string& text);
  bool m_bSignalDuringClose = false;  // a termination signal came while the close ran
  void ShowCloseStatus(const std::string& text);
  void ShowCloseReports();
  void EndModalWindows();
  std::thread::id m_uiThread;
  QPointer<Option> m_pOptionDlg;     // the one option dialog, until its 0x34 is handled
  QPointer<m_Config> m_pConfigDlg;   // the one configuration chooser
  // The display thread's frame hooks and the recording's observer: an object of its own,
  // which stays whole while the dialog's destructors run and stop the threads.
  class RecordingLink : public LiveFrameHooks, public RecordingObserver {
   public:
    explicit RecordingLink(COstrevoDlg* dlg) : m_pDlg(dlg) {}
    int RecordStep(const uint8_t* rgb, int w, int h, int64_t arrivalUs, uint64_t sequence, bool bottomUp) override;
    void StopRecording() override;
    void RecordRequest(bool on, uint64_t published, int64_t atUs) override { m_pDlg->m_pRecording->Request(on, published, atUs); }
    void RecordingOpened(const std::filesystem::path& file) override { m_pDlg->RecordingOpened(file); }
    void RecordingStopping() override { m_pDlg->RecordingStopping(); }
    void RecordingClosed(const RecorderStats& stats, const RecordingEnd& end) override {
      m_pDlg->RecordingClosed(stats, end);
    }
    int RecordOpen(int w, int h) override { return m_pDlg->m_pRecording->OpenNow(w, h); }
    void RecordFrameSize(int w, int h) override { m_pDlg->m_pRecording->FrameSize(w, h); }
    bool RecorderBehind() const override { return m_pDlg->m_pRecording->Behind(); }
    bool RecordWantsPicture(int64_t arrivalUs) const override { return m_pDlg->m_pRecording->WantsPicture(arrivalUs); }
    void RecordingFailed(RecordingFault fault, const std::string& detail) override {
      m_pDlg->RecordingFailed(fault, detail);
    }

   private:
    COstrevoDlg* m_pDlg;
  };
  RecordingLink m_RecordingLink{this};
  FrameHookSet m_FrameHooks;  // the steps of the focus search, the image tests and the recorder
  std::unique_ptr<VideoRecording> m_pRecording;  // the recorder the display thread drives
  CVideo* m_pVideoDlg = nullptr;                 // the video settings dialog, once opened
  SettingsLock m_SettingsLock;  // this program owns the folder's settings while it runs
  QPointer<I2CDebug> m_pI2cDebugDlg;  // the one debug dialog, until its 0x33 is handled
  std::unique_ptr<I2cDebugHost> m_pI2cDebugHost;
  QPointer<CProperty> m_pTestSheet;  // the one test-settings sheet, until its 0x39 is handled
};
