#include "app/main/ostrevo_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QShowEvent>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <thread>

#include "app/config/main_settings.h"
#include "app/config/sensor_file.h"
#include "app/config/settings_file.h"
#include "app/dialogs/config_chooser.h"
#include "app/dialogs/grid_dialog.h"
#include "app/dialogs/i2c_debug.h"
#include "app/dialogs/isp_settings.h"
#include "app/dialogs/login.h"
#include "app/dialogs/option_dialog.h"
#include "app/dialogs/pin_def.h"
#include "app/dialogs/zqlp100.h"
#include "app/imagetest/image_test_hooks.h"
#include "app/imagetest/overlay/preview_painter.h"
#include "app/dialogs/video_dlg.h"
#include "app/main/about_dialog.h"
#include "app/main/crash_relaunch.h"
#include "app/main/debug_dialog_host.h"
#include "app/main/message_box.h"
#include "app/main/preview_widget.h"
#include "app/main/shortcut_filter.h"
#include "app/main/test_info_pane.h"
#include "app/main/ui_thread_mailbox.h"
#include "app/main/user_message_event.h"
#include "app/session/app_text.h"
#include "platform/paths.h"
#include "ZqlpCon.h"

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr TextId kTestSelTexts[] = {TextId::kTestSel0, TextId::kTestSel1, TextId::kTestSel2};
constexpr TextId kDisplayTexts[] = {TextId::kDisplay0, TextId::kDisplay1, TextId::kDisplay2,
                                    TextId::kDisplay3, TextId::kDisplay4, TextId::kDisplay5,
                                    TextId::kDisplay6, TextId::kDisplay7, TextId::kDisplay8};

}  // namespace

COstrevoDlg::COstrevoDlg(QWidget* parent, ZqSdk* sdk) : QDialog(parent), m_uiThread(std::this_thread::get_id()) {
  if (!sdk) {
    m_pOwnSdk = std::make_unique<ZqSdk>();
    sdk = m_pOwnSdk.get();
  }
  m_pMailbox = new UiThreadMailbox(this);
  m_pFocus = std::make_unique<FocusSearch>(*sdk);
  // The saver's messages come from its writer thread too: shown on the UI thread, later.
  // The saver has written each to the log, naming the picture: once the close is past
  // (the saver writes what is left as the program ends) the log is all that tells.
  m_pSaver = std::make_unique<ImageSaver>(*sdk, [this](const std::string& text) {
    m_pMailbox->Post([this, text] { ShowLoggedFailure(text); });
  });
  m_pSession = std::make_unique<CameraSession>(*sdk, *this);
  m_pSession->SetWindows(this);
  BuildControls();
  m_pSession->SetFrameSink(m_pPreview);
  m_pSession->SetLiveViewHost(this);
  WireImageTests();
  m_pRecording = std::make_unique<VideoRecording>(&m_RecordingLink);
  m_FrameHooks.SetRecorder(&m_RecordingLink);
  m_FrameHooks.SetFocus(m_pFocus.get());
  m_pSession->SetFrameHooks(&m_FrameHooks);
  LinkBoardSetup();
  setWindowTitle(Q(Tx(TextId::kAppTitle)));
  // The program's main window, not a dialog of another: an ownerless dialog is made a
  // transient of the whole program, which window managers stack above every window the
  // program has, the test-information pane among them.
  if (!parent)
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
}

void COstrevoDlg::LinkBoardSetup() {
  BoardLinks& l = m_pSession->m_BoardLinks;
  l.enumerateBoards = [this] { return m_pSession->EnumerateBoards(); };
  l.boardCount = [this] { return m_pDevice->count(); };
  // The set-up indexes the board names with it: never below the first board.
  l.selectedBoard = [this] { return std::max(0, m_pDevice->currentIndex()); };
  l.onlyGrabChecked = [this] { return m_pOnlyGrab->isChecked() ? 1 : 0; };
  l.refreshStatus = [this] {
    RefreshTexts(CameraSession::kShowStatus);
    m_pStatus->repaint();  // the search runs on this thread: paint now, not when it ends
  };
  l.applicationTitle = [] { return std::string(Tx(TextId::kAppTitle)); };
  l.clearInfoPane = [this] {
    if (HasTestInfo()) SetTestInfoText("");
  };
  l.appendInfoLine = [this](const std::string& line) {
    if (!HasTestInfo()) return 0;
    AppendTestInfoText(line);
    return 1;
  };
}

COstrevoDlg::~COstrevoDlg() {
  // No encoder is prepared for a recording any more (the run's end would set one up).
  m_pRecording->KeepReady(false);
  // A run still going ends before the preview and the dialog's parts go.
  m_pSession->StopWorkerThreads();
  DestroyI2cDebug();  // its script run ends while the session's SDK is still there
  m_pSession->SetFrameSink(nullptr);
  m_pSession->SetLiveViewHost(nullptr);
  m_pSession->SetFrameHooks(nullptr);
  m_pRecording.reset();
  m_pMailbox->Close();
  if (m_pShortcutFilter) qApp->removeEventFilter(m_pShortcutFilter);
  for (auto& [id, timer] : m_Timers) timer->stop();
  // The board is closed once more as the dialog goes.
  m_pSession->Sdk().CloseDevice(m_pSession->m_nDeviceId);
  m_pSession->SetWindows(nullptr);
}

QPushButton* COstrevoDlg::AddButton(int id, const char* caption) {
  auto* button = new QPushButton(Q(caption), this);
  button->setAutoDefault(false);
  button->setProperty("controlId", id);
  m_Controls[id] = button;
  return button;
}

void COstrevoDlg::BuildControls() {
  // Preview area: a sunken frame (1231) holding the picture (1008).
  m_pPreviewFrame = new QFrame(this);
  m_pPreviewFrame->setFrameShape(QFrame::StyledPanel);
  m_pPreviewFrame->setFrameShadow(QFrame::Sunken);
  m_pPreviewFrame->setProperty("controlId", IDC_PREVIEW_FRAME);
  m_pPreviewFrame->setProperty("dialogSurface", true);
  m_Controls[IDC_PREVIEW_FRAME] = m_pPreviewFrame;
  // The picture is placed inside it for the display size (LayoutPreview), not by a layout.
  m_pPreviewFrame->setMinimumSize(320, 240);
  m_pPreviewFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_pPreviewFrame->installEventFilter(this);
  m_pPreview = new PreviewWidget(m_pPreviewFrame);
  m_pPicture = m_pPreview;
  m_pPicture->setProperty("controlId", IDC_PICTURE);
  m_pPicture->setMinimumSize(0, 0);
  m_Controls[IDC_PICTURE] = m_pPicture;

  // Buttons, two to a row, PLAY across the top.
  auto* buttons = new QGridLayout;
  buttons->setHorizontalSpacing(6);
  buttons->setVerticalSpacing(6);
  QPushButton* play = AddButton(IDC_PLAY, Tx(TextId::kPlay));
  play->setMinimumHeight(44);
  QFont bold = play->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  play->setFont(bold);
  buttons->addWidget(play, 0, 0, 1, 2);
  buttons->addWidget(AddButton(IDC_SAVE, "SAVE"), 1, 0);
  buttons->addWidget(AddButton(IDC_ROI, "->Full"), 1, 1);
  buttons->addWidget(AddButton(IDC_FAR, "FAR"), 2, 0);
  buttons->addWidget(AddButton(IDC_NEAR, "NEAR"), 2, 1);
  QPushButton* af = AddButton(IDC_AF, "AF");
  af->hide();
  buttons->addWidget(AddButton(IDC_VIDEO, "VIDEO"), 3, 0);
  buttons->addWidget(AddButton(IDC_CONFIG, "Config"), 3, 1);
  buttons->addWidget(AddButton(IDC_DEBUG, "DEBUG"), 4, 0);
  buttons->addWidget(AddButton(IDC_OPTION, "OPTION"), 4, 1);
  buttons->addWidget(AddButton(IDC_PIN, "PIN"), 5, 0);
  buttons->addWidget(AddButton(IDC_SETUP, "SETUP"), 5, 1);
  buttons->addWidget(AddButton(IDC_ENUM_DEV, "Enum Dev"), 6, 0);
  buttons->addWidget(AddButton(IDC_EXIT, "EXIT"), 6, 1);

  m_pOnlyGrab = new QCheckBox(Q("Only_Grab"), this);
  m_pOnlyGrab->setProperty("controlId", IDC_ONLY_GRAB);
  m_Controls[IDC_ONLY_GRAB] = m_pOnlyGrab;

  auto makeCombo = [this](int id) {
    auto* combo = new QComboBox(this);
    combo->setProperty("controlId", id);
    combo->setMinimumContentsLength(14);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_Controls[id] = combo;
    return combo;
  };
  m_pDevice = makeCombo(IDC_DEVICE);
  m_pDevice->setMinimumContentsLength(24);  // "Device #1: " and the board's name
  m_pTestSel = makeCombo(IDC_TEST_SEL);
  m_pDisplaySize = makeCombo(IDC_DISPLAY_SIZE);
  auto* combos = new QGridLayout;
  auto* deviceLabel = new QLabel(Q(Tx(TextId::kDeviceLabel)), this);
  m_pDeviceLabel = deviceLabel;
  auto* testLabel = new QLabel(Q(Tx(TextId::kTestSelLabel)), this);
  testLabel->setProperty("controlId", IDC_TEST_SEL_LABEL);
  m_Controls[IDC_TEST_SEL_LABEL] = testLabel;
  auto* displayLabel = new QLabel(Q(Tx(TextId::kDisplayLabel)), this);
  combos->addWidget(deviceLabel, 0, 0);
  combos->addWidget(m_pDevice, 1, 0);
  combos->addWidget(testLabel, 2, 0);
  combos->addWidget(m_pTestSel, 3, 0);
  combos->addWidget(displayLabel, 4, 0);
  combos->addWidget(m_pDisplaySize, 5, 0);
  // The board list hides while a run is on; the display size keeps its place.
  for (QWidget* w : std::initializer_list<QWidget*>{m_Controls[IDC_ENUM_DEV], deviceLabel, m_pDevice, testLabel, m_pTestSel}) {
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
  }

  auto* side = new QVBoxLayout;
  side->addLayout(buttons);
  side->addSpacing(8);
  side->addWidget(m_pOnlyGrab);
  side->addSpacing(8);
  side->addLayout(combos);
  side->addStretch(1);

  auto* sideBox = new QWidget(this);
  sideBox->setLayout(side);
  sideBox->setFixedWidth(sideBox->sizeHint().width() + 12);

  // Status texts along the bottom.
  auto makeText = [this](int id) {
    auto* label = new QLabel(this);
    label->setProperty("controlId", id);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setMinimumWidth(80);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    m_Controls[id] = label;
    return label;
  };
  m_pStatus = makeText(IDC_STATUS);
  m_pCurrents = makeText(IDC_CURRENTS);
  m_pOutFormat = makeText(IDC_OUT_FORMAT);
  // The status line (a run's counts, rates and size) takes the whole width; currents and
  // output format share the row below it.
  auto* texts = new QGridLayout;
  texts->addWidget(m_pStatus, 0, 0, 1, 2);
  texts->addWidget(m_pCurrents, 1, 0);
  texts->addWidget(m_pOutFormat, 1, 1);
  texts->setColumnStretch(0, 4);
  texts->setColumnStretch(1, 1);

  // The pane's strip: kept free between the preview and the buttons while the pane shows.
  m_pPaneSlot = new QWidget(this);
  m_pPaneSlot->setFixedWidth(kTestInfoPaneWidth);
  m_pPaneSlot->hide();
  m_pPaneSlot->installEventFilter(this);

  auto* top = new QHBoxLayout;
  top->addWidget(m_pPreviewFrame, 1);
  top->addWidget(m_pPaneSlot);
  top->addWidget(sideBox);
  auto* root = new QVBoxLayout(this);
  root->addLayout(top, 1);
  root->addLayout(texts);

  connect(play, &QPushButton::clicked, this, [this] { m_pSession->OnBnClickedPlay(); RefreshTexts(CameraSession::kShowStatus); });
  connect(static_cast<QPushButton*>(m_Controls[IDC_SETUP]), &QPushButton::clicked, this,
          [this] { m_pSession->OnBnClickedSetup(); });
  connect(static_cast<QPushButton*>(m_Controls[IDC_EXIT]), &QPushButton::clicked, this, [this] { OnBnClickedExit(); });
  connect(static_cast<QPushButton*>(m_Controls[IDC_DEBUG]), &QPushButton::clicked, this, [this] {
    // The controls' values first, as the button reads them.
    m_pSession->m_Settings.normal.ONLY_Grab = m_pOnlyGrab->isChecked() ? 1 : 0;
    m_pSession->OnBnClickedDebug();
    RefreshTexts(CameraSession::kShowStatus);
  });
  connect(static_cast<QPushButton*>(m_Controls[IDC_PIN]), &QPushButton::clicked, this,
          [this] { m_pSession->OnBnClickedPin(); });
  connect(static_cast<QPushButton*>(m_Controls[IDC_OPTION]), &QPushButton::clicked, this,
          [this] { m_pSession->OnBnClickedOption(); });
  connect(static_cast<QPushButton*>(m_Controls[IDC_CONFIG]), &QPushButton::clicked, this,
          [this] { m_pSession->OnBnClickedConfig(); });
  connect(static_cast<QPushButton*>(m_Controls[IDC_VIDEO]), &QPushButton::clicked, this,
          [this] { m_pSession->OnBnClickedVideo(); });
  connect(static_cast<QPushButton*>(m_Controls[IDC_ROI]), &QPushButton::clicked, this, [this] {
    m_pSession->OnBnClickedRoi();
    RefreshTexts(CameraSession::kShowStatus);
  });
  connect(static_cast<QPushButton*>(m_Controls[IDC_ENUM_DEV]), &QPushButton::clicked, this,
          [this] {
            m_pSession->EnumerateBoards();
            RefreshTexts(CameraSession::kShowStatus);
          });
  connect(m_pDevice, &QComboBox::currentIndexChanged, this, [this] {
    m_pSession->OnCbnSelchangeDevice();
    RefreshControlsFromSettings();
  });
  connect(m_pTestSel, &QComboBox::currentIndexChanged, this, [this] { OnCbnSelchangeTestSel(); });
  connect(m_pDisplaySize, &QComboBox::currentIndexChanged, this, [this] { OnCbnSelchangeDisplaySize(); });
  connect(static_cast<QPushButton*>(m_Controls[IDC_SAVE]), &QPushButton::clicked, this, [this] {
    m_pSession->OnBnClickedSave();
    RefreshTexts(CameraSession::kShowStatus);
  });
  connect(af, &QPushButton::clicked, this, [this] { OnBnClickedAf(); });
  connect(static_cast<QPushButton*>(m_Controls[IDC_FAR]), &QPushButton::clicked, this,
          [this] { m_pFocus->OnBnClickedFar(); });
  connect(static_cast<QPushButton*>(m_Controls[IDC_NEAR]), &QPushButton::clicked, this,
          [this] { m_pFocus->OnBnClickedNear(); });
  connect(m_pOnlyGrab, &QCheckBox::toggled, this,
          [this](bool on) { m_pSession->m_Settings.normal.ONLY_Grab = on ? 1 : 0; });
}

QWidget* COstrevoDlg::Control(int id) const {
  auto it = m_Controls.find(id);
  return it == m_Controls.end() ? nullptr : it->second;
}

void COstrevoDlg::SetPreviewWidget(QWidget* widget) {
  if (!widget || widget == m_pPicture) return;
  // The frames go to the new widget before the old one goes.
  auto* preview = qobject_cast<PreviewWidget*>(widget);
  m_pSession->SetFrameSink(preview);
  m_pPreview = preview;
  widget->setParent(m_pPreviewFrame);
  widget->setGeometry(m_pPicture->geometry());
  widget->show();
  m_Controls[IDC_PICTURE] = widget;
  widget->setProperty("controlId", IDC_PICTURE);
  m_pPicture->deleteLater();
  m_pPicture = widget;
  if (m_pShortcutFilter) static_cast<ShortcutFilter*>(m_pShortcutFilter)->SetPicture(widget);
}

bool COstrevoDlg::OnInitDialog(char* const* relaunchArgv) {
  if (relaunchArgv) {
    static char executable[4096];
    const ssize_t n = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
    if (n > 0) {
      executable[n] = '\0';
      static const std::string logFolder = platform::ProgramFolder() + "Log";
      InstallProgramCrashHandler(executable, relaunchArgv, logFolder.c_str());
    }
  }

  // A second program from the same folder would overwrite this one's settings at close
  // (or the other way round): only the first one writes them.
  const std::string folder = GetExeDir();
  if (!m_SettingsLock.Acquire(folder)) {
    m_pSession->KeepSettingsFile(true);
    char text[512];
    std::snprintf(text, sizeof(text), Tx(TextId::kSettingsInUse), folder.c_str());
    ShowMessage(text, Tx(TextId::kAppTitle), 0x30);
  }

  m_pSession->InitSession();

  static_cast<QPushButton*>(m_Controls[IDC_ROI])->setText(Q(m_pSession->RoiCaption()));

  {
    const QSignalBlocker block(m_pTestSel);
    m_pTestSel->clear();
    for (TextId id : kTestSelTexts) m_pTestSel->addItem(Q(Tx(id)));
  }
  {
    const QSignalBlocker block(m_pDisplaySize);
    m_pDisplaySize->clear();
    for (TextId id : kDisplayTexts) m_pDisplaySize->addItem(Q(Tx(id)));
  }
  RefreshControlsFromSettings();

  for (int id : {IDC_FAR, IDC_NEAR, IDC_AF, IDC_SAVE, IDC_ROI}) m_Controls[id]->setEnabled(false);
  RefreshTexts(CameraSession::kShowStatus);  // e.g. that no board is attached
  LayoutMainWindow();

  if (!m_pShortcutFilter) {
    m_pShortcutFilter = new ShortcutFilter(this, m_pPicture, m_pSession.get());
    qApp->installEventFilter(m_pShortcutFilter);
  }
  return true;
}

void COstrevoDlg::RefreshControlsFromSettings() {
  const auto& normal = m_pSession->m_Settings.normal;
  {
    const QSignalBlocker block(m_pTestSel);
    m_pTestSel->setCurrentIndex(normal.Test_Selection >= 0 && normal.Test_Selection < m_pTestSel->count()
                                    ? normal.Test_Selection
                                    : -1);
  }
  {
    const QSignalBlocker block(m_pDisplaySize);
    m_pDisplaySize->setCurrentIndex(normal.Display_Mode < m_pDisplaySize->count() ? normal.Display_Mode : -1);
  }
  {
    const QSignalBlocker block(m_pOnlyGrab);
    m_pOnlyGrab->setChecked(normal.ONLY_Grab != 0);
  }
}

void COstrevoDlg::OnCbnSelchangeTestSel() {
  m_pSession->OnCbnSelchangeTestSel(m_pTestSel->currentIndex());
  m_pTestSel->setFocus();
}

void COstrevoDlg::RefreshTexts(unsigned show) {
  if (show & CameraSession::kShowStatus) {
    m_pStatus->setText(Q(m_pSession->Status()));
    m_pOutFormat->setText(Q(m_pSession->OutFormatText()));
  }
  if (show & CameraSession::kShowCurrents) m_pCurrents->setText(Q(m_pSession->Currents()));
}

void COstrevoDlg::OnTimerTick(int id) {
  unsigned show = m_pSession->OnTimer(id);
  if (id == 3) {
    // Timer 3 changes the board state text while stopped: show it at once.
    show |= CameraSession::kShowStatus;
    // Every fifth tick of a run: the pixel under the cursor in the title.
    if (m_pSession->m_nRunState == kRunStateRun && m_pSession->m_nTickCount % 5 == 0) UpdatePixelReadout();
  }
  RefreshTexts(show);
}

void COstrevoDlg::UpdatePixelReadout() {
  const QPoint at = m_pPicture->mapFromGlobal(QCursor::pos());
  const bool inPreview = m_pPicture->isVisible() && m_pPicture->rect().contains(at);
  const QRgb pixel = inPreview && m_pPreview ? m_pPreview->PixelAt(at) : qRgb(0, 0, 0);
  m_pSession->UpdatePixelReadout(windowTitle().toStdString(), inPreview, qRed(pixel), qGreen(pixel), qBlue(pixel));
}

void COstrevoDlg::ApplyPlayControls(const PlayControls& c) {
  auto* play = static_cast<QPushButton*>(m_Controls[IDC_PLAY]);
  play->setEnabled(c.playEnabled);
  if (c.starting) {
    // The board set-up runs on this thread for seconds: show that now, not when it ends.
    play->setText(Q(Tx(TextId::kStarting)));
    play->repaint();
  } else if (!c.playCaption.empty()) {
    play->setText(Q(c.playCaption));
  }
  if (c.playFocus && c.playEnabled) play->setFocus();
  if (m_pPreview)
    m_pPreview->SetView(c.viewLive      ? PreviewWidget::View::kLive
                        : c.viewWaiting ? PreviewWidget::View::kWaiting
                                        : PreviewWidget::View::kStopped);
  if (!c.viewLive) RefreshTexts(CameraSession::kShowStatus);  // the status line says it too
  m_Controls[IDC_SAVE]->setEnabled(c.saveEnabled);
  auto* roi = static_cast<QPushButton*>(m_Controls[IDC_ROI]);
  roi->setEnabled(c.roiEnabled);
  if (!c.roiCaption.empty()) roi->setText(Q(c.roiCaption));
  m_Controls[IDC_PIN]->setEnabled(c.pinEnabled);
  m_Controls[IDC_AF]->setEnabled(c.afEnabled);  // (the AF button itself stays hidden)
  m_Controls[IDC_FAR]->setEnabled(c.farEnabled);
  m_Controls[IDC_NEAR]->setEnabled(c.nearEnabled);
  for (QWidget* w : {m_Controls[IDC_ENUM_DEV], static_cast<QWidget*>(m_pDeviceLabel), m_Controls[IDC_DEVICE],
                     m_Controls[IDC_TEST_SEL_LABEL], m_Controls[IDC_TEST_SEL]})
    w->setVisible(c.boardListVisible);
}

ScreenMetrics COstrevoDlg::CurrentScreen() const {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  ScreenMetrics m;
  if (screen) {
    m.width = screen->geometry().width();
    m.height = screen->geometry().height();
  }
  m.caption = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  return m;
}

void COstrevoDlg::LayoutMainWindow() {
  const CameraSession& s = *m_pSession;
  const NormalSettings& n = s.m_Settings.normal;
  const ScreenMetrics screen = CurrentScreen();
  const PreviewRect w = LayoutMainWindowRect(screen, n.Display_Mode, s.m_nBoardIndex);
  // The pane's strip first: the picture is laid out in what it leaves.
  m_bTestInfoShown = n.Show_Test_Information != 0;
  m_pPaneSlot->setVisible(m_pTestInfo && m_bTestInfoShown);
  QPoint origin;
  if (const QScreen* sc = this->screen()) origin = sc->geometry().topLeft();
  // The rectangle is the whole window, its title bar and frame included: the client area
  // is what lies inside the frame. (A client area placed at the rectangle would push the
  // title bar above the screen's edge.)
  const QRect outer(origin + QPoint(w.x, w.y), QSize(w.w, w.h));
  const QRect frame = frameGeometry(), inner = geometry();
  const QMargins margins = isVisible() ? QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                                                  frame.right() - inner.right(), frame.bottom() - inner.bottom())
                                       : QMargins();
  // Not framed yet: the layout is made again once the window manager has framed it.
  m_bRefitWhenFramed = margins.isNull();
  // The controls keep their places beside the picture: the window is never made smaller
  // than they need.
  const QRect client = outer.marginsRemoved(margins);
  setGeometry(QRect(client.topLeft(), client.size().expandedTo(minimumSizeHint())));
  if (QLayout* l = layout()) l->activate();  // the preview area takes its new size now
  LayoutPreview(n.Display_Mode);
  const bool stopped = s.m_nRunState == kRunStateStop;
  for (QWidget* c : {m_Controls[IDC_ENUM_DEV], static_cast<QWidget*>(m_pDeviceLabel), m_Controls[IDC_DEVICE],
                     m_Controls[IDC_TEST_SEL_LABEL], m_Controls[IDC_TEST_SEL]})
    c->setVisible(stopped);
  PlaceTestInfo();
}

void COstrevoDlg::PlaceTestInfo() {
  const bool shown = m_pTestInfo && m_bTestInfoShown;
  if (m_pPaneSlot->isVisibleTo(this) != shown) {
    m_pPaneSlot->setVisible(shown);
    if (QLayout* l = layout()) l->activate();  // the preview gives the strip its width now
    LayoutPreview(m_pSession->m_Settings.normal.Display_Mode);
  }
  if (!m_pTestInfo) return;
  // The pane shows with the main window, not before it: a window manager only keeps an
  // owned window above an owner it already manages.
  if (!shown || !isVisible()) {
    m_pTestInfo->hide();
    return;
  }
  const QRect slot(m_pPaneSlot->mapToGlobal(QPoint(0, 0)), m_pPaneSlot->size());
  auto marginsOf = [](const QWidget* w) {
    const QRect frame = w->frameGeometry(), inner = w->geometry();
    return w->isVisible() ? QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                                     frame.right() - inner.right(), frame.bottom() - inner.bottom())
                          : QMargins();
  };
  // Until the window manager has framed the pane, its frame is taken to be the main
  // window's: the title bar then lies inside the strip too.
  QMargins margins = marginsOf(m_pTestInfo);
  if (margins.isNull()) margins = marginsOf(this);
  m_pTestInfo->setGeometry(slot.marginsRemoved(margins));
  m_pTestInfo->show();
}

void COstrevoDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  // Laid out before it was shown, the window had no frame yet: now the frame fits too
  // (or as soon as the window manager has framed it). The pane comes up after it.
  if (frameGeometry().size() != size()) LayoutMainWindow();
  QTimer::singleShot(0, this, [this] { PlaceTestInfo(); });
}

void COstrevoDlg::RefitWhenFramed() {
  if (!m_bRefitWhenFramed || !isVisible() || frameGeometry().size() == size()) return;
  m_bRefitWhenFramed = false;
  QTimer::singleShot(0, this, [this] { LayoutMainWindow(); });
}

void COstrevoDlg::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  RefitWhenFramed();
  if (m_pTestInfo && m_pTestInfo->isVisible()) PlaceTestInfo();
}

void COstrevoDlg::OnCbnSelchangeDisplaySize() {
  const int selection = m_pDisplaySize->currentIndex();
  if (selection < 0) return;
  NormalSettings& n = m_pSession->m_Settings.normal;
  n.Display_Mode = static_cast<uint8_t>(selection);
  n.Show_Test_Information = selection != 0 && n.Test_Selection != 0 ? 1 : 0;
  LayoutMainWindow();
  update();
}

void COstrevoDlg::LayoutPreview(int displayMode) {
  if (!m_pPicture || !m_pPreviewFrame) return;
  const CameraSession& s = *m_pSession;
  const QRect inside = m_pPreviewFrame->contentsRect().adjusted(2, 2, -2, -2);
  ::PreviewArea area;
  area.W = std::max(inside.width(), 0);
  area.H = std::max(inside.height(), 0);
  area.top = 0;
  // The pane has a strip of its own beside the preview area (PlaceTestInfo): none of the
  // area is under it.
  area.P = 0;
  const PreviewRect r = ::LayoutPreview(displayMode, area, s.m_uFrameWidth, s.m_uFrameHeight);
  m_pPicture->setGeometry(inside.x() + r.x, inside.y() + r.y, r.w, r.h);
  PreviewGeometry g;
  g.pictureW = r.w;
  g.pictureH = r.h;
  g.areaW = area.W;
  g.areaH = area.H;
  g.displayMode = s.m_Settings.normal.Display_Mode;
  g.fullScreen = IsFullScreenPicture(r.w, area.W);
  m_PreviewGeometry.Publish(g);
  if (m_pImageTests) m_pImageTests->SetFullScreenWidth(area.W);
  m_pPicture->update();
}

bool COstrevoDlg::eventFilter(QObject* watched, QEvent* event) {
  // The preview area changed size (the window was resized): the picture follows.
  if (watched == m_pPreviewFrame && event->type() == QEvent::Resize)
    LayoutPreview(m_pSession->m_Settings.normal.Display_Mode);
  // The pane's strip moved or changed size: the pane follows it.
  if (watched == m_pPaneSlot && (event->type() == QEvent::Resize || event->type() == QEvent::Move) && m_pTestInfo &&
      m_pTestInfo->isVisible())
    PlaceTestInfo();
  return QDialog::eventFilter(watched, event);
}

void COstrevoDlg::RepaintWindow() { update(); }

QMenu* COstrevoDlg::BuildContextMenu() {
  auto* menu = new QMenu(this);
  QAction* about = menu->addAction(Q(Tx(TextId::kAboutMenu)));
  connect(about, &QAction::triggered, this, [this] { RunAboutBox(); });
  return menu;
}

void COstrevoDlg::contextMenuEvent(QContextMenuEvent* event) {
  // The right button switches the camera (the shortcut table); the menu comes from the
  // keyboard only.
  if (event->reason() == QContextMenuEvent::Mouse) {
    event->ignore();
    return;
  }
  QMenu* menu = BuildContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
  event->accept();
}

void COstrevoDlg::keyPressEvent(QKeyEvent* event) {
  // Shift+F10 opens the context menu as the menu key does (the platform turns that key
  // into a context-menu event of its own), under the control that has the keys.
  if (event->key() == Qt::Key_F10 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
    QWidget* focus = focusWidget() ? focusWidget() : this;
    const QPoint at = focus->mapTo(this, focus->rect().center());
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, mapToGlobal(at), event->modifiers());
    contextMenuEvent(&menu);
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void COstrevoDlg::RunAboutBox() {
  CAboutDlg about(this);
  about.exec();
}

void COstrevoDlg::DestroyDebugDialog() { DestroyI2cDebug(); }

void COstrevoDlg::OnBnClickedAf() {
  CameraSession& s = *m_pSession;
  if (s.m_nRunState != kRunStateRun || !m_Controls[IDC_AF]->isEnabled()) return;
  // The focus window follows the cursor when it lies over the picture.
  const QPoint at = m_pPicture->mapFromGlobal(QCursor::pos());
  const QRect r = m_pPicture->rect();
  int cursor[2] = {0, 0};
  const bool inside = m_pPicture->isVisible() && r.contains(at) && r.width() > 0 && r.height() > 0;
  if (inside) {
    cursor[0] = at.x() * s.m_uFrameWidth / r.width();
    cursor[1] = at.y() * s.m_uFrameHeight / r.height();
  }
  switch (m_pFocus->OnBnClickedAf(s.m_uFrameWidth, s.m_uFrameHeight, inside ? cursor : nullptr)) {
    case FocusSearch::AfStart::kListRefused:
      ShowMessage("AF command error!", "", 0);
      break;
    case FocusSearch::AfStart::kSearchStarted:
      s.m_nIspProfile = s.m_Settings.normal.Run_State_Lock ? 0 : 4;
      break;
    default:
      break;
  }
}

bool COstrevoDlg::ChooseSaveFile(const std::string& proposed, std::string* path, int* filterIndex) {
  // The saver's filter list ("Name|*.ext|…||") as the file dialog's filters.
  const QStringList parts = Q(ImageSaver::FilterList()).split('|', Qt::SkipEmptyParts);
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
  QFileDialog chooser(this);
  chooser.setAcceptMode(QFileDialog::AcceptSave);
  chooser.selectFile(Q(proposed));
  chooser.setFileMode(QFileDialog::AnyFile);
  chooser.setOption(QFileDialog::DontConfirmOverwrite, false);
  chooser.setNameFilters(filters);
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
  *path = chooser.selectedFiles().front().toStdString();
  *filterIndex = static_cast<int>(filters.indexOf(chooser.selectedNameFilter())) + 1;
  return true;
}

int COstrevoDlg::SaveFrames(const SaveSetup& setup) {
  return m_pSaver->Save(setup, [this](const std::string& proposed, std::string* path, int* filter) {
    return ChooseSaveFile(proposed, path, filter);
  });
}

void COstrevoDlg::SetTimer(int id, int periodMs) {
  QTimer*& timer = m_Timers[id];
  if (!timer) {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, id] { OnTimerTick(id); });
  }
  timer->start(periodMs);
}

void COstrevoDlg::KillTimer(int id) {
  auto it = m_Timers.find(id);
  if (it != m_Timers.end() && it->second) it->second->stop();
}

bool COstrevoDlg::IsTimerActive(int id) const {
  auto it = m_Timers.find(id);
  return it != m_Timers.end() && it->second && it->second->isActive();
}

void COstrevoDlg::SetBoardList(const std::vector<std::string>& lines) {
  const QSignalBlocker block(m_pDevice);
  m_pDevice->clear();
  for (const auto& line : lines) m_pDevice->addItem(Q(line));
  if (!lines.empty()) m_pDevice->setCurrentIndex(0);
}

int COstrevoDlg::BoardSelection() const { return m_pDevice->currentIndex(); }
int COstrevoDlg::BoardCount() const { return m_pDevice->count(); }

bool COstrevoDlg::ClickIfEnabled(int controlId) {
  auto* button = qobject_cast<QPushButton*>(Control(controlId));
  if (!button || !button->isEnabled()) return false;
  button->click();
  return true;
}

std::string COstrevoDlg::ChooseSensorConfigFile() {
  QFileDialog chooser(this, QString(), Q(SensorConfigFolder()), Q("Ini File(*.ini)"));
  chooser.setFileMode(QFileDialog::ExistingFile);
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return {};
  return chooser.selectedFiles().first().toStdString();
}

int COstrevoDlg::RunLogin() {
  CLogin login(this);
  return login.exec() == QDialog::Accepted ? 1 : 2;
}

int COstrevoDlg::RunPinDialog(PinDialogState& dialog) {
  CPinDef pins(dialog, this);
  return pins.exec() == QDialog::Accepted ? 1 : 2;
}

Option* COstrevoDlg::OptionDialog() const { return m_pOptionDlg.data(); }
m_Config* COstrevoDlg::ConfigChooser() const { return m_pConfigDlg.data(); }

bool COstrevoDlg::HasOptionDialog() const { return !m_pOptionDlg.isNull(); }

bool COstrevoDlg::OpenOptionDialog(const OptionValues& values, const OptionSensorInfo& sensor) {
  if (m_pOptionDlg) return false;
  auto* dialog = new Option(this, values, sensor, m_pSession->m_pSensorLibrary,
                            [this](int n) { PostUserMessage(n, reinterpret_cast<intptr_t>(m_pOptionDlg.data()), 0); });
  // "Light" opens the light-panel dialog, enabled only while a panel answers.
  dialog->SetLightPanel([] { return CheckZQLPOnLine() == 1; }, [dialog] {
    CZqlp100 light(dialog);
    light.exec();
  });
  m_pOptionDlg = dialog;
  dialog->show();
  return true;
}

bool COstrevoDlg::TakeOptionDialog(OptionValues& values, OptionValues& opened) {
  if (!m_pOptionDlg) return false;
  values = m_pOptionDlg->Values();
  opened = m_pOptionDlg->OpenedValues();
  delete m_pOptionDlg.data();
  return true;
}

I2CDebug* COstrevoDlg::DebugDialog() const { return m_pI2cDebugDlg.data(); }

bool COstrevoDlg::HasI2cDebug() const { return !m_pI2cDebugDlg.isNull(); }

bool COstrevoDlg::OpenI2cDebug(const I2cDebugSetup& setup) {
  if (m_pI2cDebugDlg) return false;
  m_pI2cDebugHost = std::make_unique<SessionDebugHost>(
      *m_pSession, [this](int n, intptr_t w, intptr_t l) { PostUserMessage(n, w, l); },
      [this] { RunIspDialog(m_pSession->m_nDeviceId); });
  m_pI2cDebugDlg = new I2CDebug(this, *m_pI2cDebugHost, setup);
  m_pI2cDebugDlg->show();
  return true;
}

void COstrevoDlg::DestroyI2cDebug() {
  // The dialog waits for a running script as it goes.
  delete m_pI2cDebugDlg.data();
  m_pI2cDebugHost.reset();
}

bool COstrevoDlg::RunIspDialog(int deviceId) {
  CZqISPSet isp(this, m_pSession->Sdk(), deviceId);
  isp.exec();
  return true;
}

bool COstrevoDlg::HasConfigChooser() const { return !m_pConfigDlg.isNull(); }

bool COstrevoDlg::OpenConfigChooser(const std::string& currentPath) {
  // One chooser at a time: a second press brings the open one forward; a closed one is
  // made anew, so that it lists the folder as it is now.
  if (m_pConfigDlg && !m_pConfigDlg->isVisible()) delete m_pConfigDlg.data();
  if (!m_pConfigDlg) {
    m_pConfigDlg = new m_Config(this, [this](int n) { PostUserMessage(n, reinterpret_cast<intptr_t>(m_pConfigDlg.data()), 0); },
                                platform::ProgramFolder());
    m_pConfigDlg->setAttribute(Qt::WA_DeleteOnClose, false);
    m_pConfigDlg->SetCurrentPath(currentPath);
  }
  m_pConfigDlg->show();
  m_pConfigDlg->raise();
  m_pConfigDlg->activateWindow();
  return true;
}

std::string COstrevoDlg::ChosenConfigPath() const { return m_pConfigDlg ? m_pConfigDlg->ChosenPath() : std::string(); }

bool COstrevoDlg::OpenVideoDialog() {
  // One dialog for the window: a second press shows it again.
  if (!m_pVideoDlg) {
    m_pVideoDlg = new CVideo(this, [this](int n, intptr_t wParam, intptr_t lParam) { PostUserMessage(n, wParam, lParam); });
    m_pVideoDlg->SetRecordingReadout([this] { const RecorderStats s = m_pRecording->Stats(); return CVideo::Readout{s.openedUs, VideoRecording::FramesLost(s), s.encoderBehind}; });
    // The recorder keeps an encoder ready for the dialog's settings as they are edited,
    // so that StartVideo's recording opens with its file alone.
    m_pVideoDlg->SetEditsChanged([this] { KeepRecorderReady(); });
  }
  KeepRecorderReady();
  m_pVideoDlg->show();
  m_pVideoDlg->raise();
  m_pVideoDlg->activateWindow();
  return true;
}

CTroi* COstrevoDlg::GridDialog() const { return m_pGridDlg.data(); }

bool COstrevoDlg::HasGridDialog() const { return !m_pGridDlg.isNull(); }

bool COstrevoDlg::OpenGridDialog(const GridSettings& grid, int frameWidth, int frameHeight) {
  if (m_pGridDlg) return false;
  auto* dialog = new CTroi(this, [this](int n, intptr_t wParam, intptr_t lParam) { PostUserMessage(n, wParam, lParam); });
  dialog->SetFrameSize(frameWidth, frameHeight);
  dialog->SetValues(grid);
  dialog->OnInitDialog();
  m_pGridDlg = dialog;
  dialog->show();
  return true;
}

GridSettings COstrevoDlg::GridDialogValues() const { return m_pGridDlg ? m_pGridDlg->Values() : m_pSession->m_Settings.grid; }

void COstrevoDlg::DestroyGridDialog() { delete m_pGridDlg.data(); }

int COstrevoDlg::RecordingLink::RecordStep(const uint8_t* rgb, int w, int h, int64_t arrivalUs, uint64_t sequence, bool bottomUp) {
  return m_pDlg->m_pRecording->RecordFrame(
      w, h, rgb, arrivalUs, bottomUp ? CMp4Recorder::RowOrder::kBottomUp : CMp4Recorder::RowOrder::kTopDown, sequence);
}

void COstrevoDlg::RecordingLink::StopRecording() { m_pDlg->m_pRecording->StopRecording(); }

void COstrevoDlg::KeepRecorderReady() {
  if (!m_pVideoDlg || !m_pRecording || m_bClosed) return;
  VideoSettings settings{m_pVideoDlg->PathVideo, m_pVideoDlg->FpsVideo, m_pVideoDlg->CrfRate};
  // Edits that are not numbers yet keep what the members hold.
  std::string path;
  int fps = 0, crf = 0;
  if (m_pVideoDlg->EditedSettings(&path, &fps, &crf)) settings = {path, fps, crf};
  m_pRecording->KeepReady(true, settings);
}

void COstrevoDlg::RecordingOpened(const std::filesystem::path& file) {
  m_pMailbox->Post([this, file] {
    if (m_pVideoDlg) m_pVideoDlg->RecordingOpened(file.string());
    if (m_pPreview) m_pPreview->SetRecordingMark(true);
  });
}

void COstrevoDlg::RecordingStopping() {
  m_pMailbox->Post([this] {
    if (m_pVideoDlg) m_pVideoDlg->StopElapsedTimer();
    if (m_pPreview) m_pPreview->SetRecordingMark(false);
  });
}

void COstrevoDlg::RecordingClosed(const RecorderStats& stats, const RecordingEnd& end) {
  const CVideo::Closed closed{VideoRecording::FramesLost(stats), stats.encoderBehind, end.file.string(),
                              stats.recordedUs, end.requestStands};
  m_pMailbox->Post([this, closed] {
    if (m_pVideoDlg) m_pVideoDlg->RecordingClosed(closed);
  });
}

void COstrevoDlg::RecordingFailed(RecordingFault fault, const std::string& detail) {
  std::string text;
  switch (fault) {
    case RecordingFault::kOpenFailed:
      text = Tx(TextId::kVideoRecordFailed);
      // The display thread gave the request up: the dialog no longer waits for the file.
      m_pMailbox->Post([this] {
        if (m_pVideoDlg) m_pVideoDlg->RequestEnded(Tx(TextId::kVideoRecordFailed));
      });
      break;
    case RecordingFault::kStopFailed: text = Tx(TextId::kVideoStopFailed); break;
    case RecordingFault::kFileIncomplete: {
      char line[1024];
      snprintf(line, sizeof(line), Tx(TextId::kVideoFileIncomplete), detail.c_str());
      text = line;
      // How much of the recording the file still plays.
      const RecorderStats stats = m_pRecording->Recorder().Stats();
      snprintf(line, sizeof(line), Tx(TextId::kVideoKept), stats.keptUs / 1e6, stats.recordedUs / 1e6);
      text += "\n";
      text += line;
      break;
    }
  }
  // The cause on a line of its own below the message.
  if (fault != RecordingFault::kFileIncomplete && !detail.empty()) text += "\n" + detail;
  // The log first, with the file's name: a recording that fails as the program closes may
  // find no window left to show it.
  std::string line = text;
  std::replace(line.begin(), line.end(), '\n', ' ');
  const std::string file = m_pRecording->Recorder().FileName().string();
  if (!file.empty() && line.find(file) == std::string::npos) line += " (" + file + ")";
  std::fprintf(stderr, "%s\n", line.c_str());
  if (OnUiThread() && m_bClosed)
    NoteWhileClosing(text, 0, true);
  else
    m_pMailbox->Post([this, text] { ShowLoggedFailure(text); });
}

void COstrevoDlg::ShowLoggedFailure(const std::string& text) {
  if (m_bClosed)
    NoteWhileClosing(text, 0, true);
  else
    RunMessageBox(text, "", 0);
}

bool COstrevoDlg::OnUiThread() const { return std::this_thread::get_id() == m_uiThread; }

void COstrevoDlg::PostUserMessage(int n, intptr_t wParam, intptr_t lParam) {
  if (OnUiThread()) {
    QCoreApplication::postEvent(this, new UserMessageEvent(n, wParam, lParam));
    return;
  }
  // From a worker: the event is made and posted on the UI thread.
  const bool queued = m_pMailbox->Post(
      [this, n, wParam, lParam] { QCoreApplication::postEvent(this, new UserMessageEvent(n, wParam, lParam)); });
  if (!queued && n == 0x4d) std::free(reinterpret_cast<void*>(wParam));
}

intptr_t COstrevoDlg::SendUserMessage(int n, intptr_t wParam, intptr_t lParam) {
  const intptr_t result = m_pSession->OnUserMessage(n, wParam, lParam);
  RefreshTexts(CameraSession::kShowStatus);
  return result;
}

bool COstrevoDlg::event(QEvent* event) {
  // The window manager's frame arrives after the window was shown, with its first paint.
  if (event->type() == QEvent::Paint || event->type() == QEvent::Resize) RefitWhenFramed();
  const int n = UserMessageEvent::NumberOf(event);
  if (n >= 0) {
    auto* message = static_cast<UserMessageEvent*>(event);
    if (m_bClosed) {
      // Closed: the session is shut down and starts nothing more; a text handed over
      // with the message is still freed.
      if (n == 0x4d) std::free(reinterpret_cast<void*>(message->WParam()));
      return true;
    }
    // A recording opens with the video dialog's settings as they stand at its start.
    if (n == 0x21 && m_pVideoDlg)
      m_pRecording->SetSettings({m_pVideoDlg->PathVideo, m_pVideoDlg->FpsVideo, m_pVideoDlg->CrfRate});
    // The dialog's Exit: no encoder is kept ready any more.
    if (n == 0x22 && message->WParam() != 0) m_pRecording->KeepReady(false);
    SendUserMessage(n, message->WParam(), message->LParam());
    // A request the session does not take (the camera does not play) is not left
    // looking as if its file were opening.
    if (n == 0x21 && m_pVideoDlg && m_pSession->m_nRunState != kRunStateRun)
      m_pVideoDlg->RequestEnded(Tx(TextId::kVideoNotPlaying));
    return true;
  }
  return QDialog::event(event);
}

int COstrevoDlg::RunMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  const std::unique_ptr<QMessageBox> box = BuildMessageBox(this, text, caption, flags);
  return MessageBoxAnswer(box->exec());
}

int COstrevoDlg::ShowMessage(const std::string& text, const std::string& caption, unsigned flags) {
  if (OnUiThread()) return m_bClosed ? NoteWhileClosing(text, flags) : RunMessageBox(text, caption, flags);
  // From a worker thread: the box runs on the UI thread and the worker waits for it; a
  // dialog that is going, or a stop that waits for this worker, answers Cancel. The job
  // keeps its own copies: a cancelled sender may have returned before its box closes.
  auto result = std::make_shared<std::atomic<int>>(2);
  if (!m_pMailbox->Run([this, result, text, caption, flags] {
        *result = m_bClosed ? NoteWhileClosing(text, flags) : RunMessageBox(text, caption, flags);
      }))
    return 2;
  return result->load();
}

void COstrevoDlg::CancelWorkerMessages(bool cancel) { m_pMailbox->CancelRuns(cancel); }

void COstrevoDlg::SetTitle(const std::string& title) {
  if (OnUiThread())
    setWindowTitle(Q(title));
  else
    m_pMailbox->Post([this, title] { setWindowTitle(Q(title)); });
}

void COstrevoDlg::OnClose() {
  if (m_bClosed) {
    m_bSaverWaitCancelled = true;  // a second EXIT or signal ends the wait for the saver
    return;
  }
  m_bClosed = true;
  WaitForSavedPictures();
  m_pSession->m_Settings.normal.ONLY_Grab = m_pOnlyGrab->isChecked() ? 1 : 0;
  m_pSession->OnClose();
  ShowCloseReports();
}

int COstrevoDlg::NoteWhileClosing(const std::string& text, unsigned flags, bool logged) {
  // No box with an event loop of its own: the close goes on, and the report is shown in
  // the status line and the log at once and in one box when the close is done.
  m_CloseReports.push_back(text);
  if (!logged) std::fprintf(stderr, "%s\n", text.c_str());
  ShowCloseStatus(text);
  // A question is answered as if the operator had declined it.
  switch (flags & 0x0F) {
    case 0: return 1;
    case 4: return 7;
    default: return 2;
  }
}

void COstrevoDlg::ShowCloseStatus(const std::string& text) {
  if (m_pSession->Status() == text) return;
  m_pSession->SetStatus(text);
  RefreshTexts(CameraSession::kShowStatus);
  m_pStatus->repaint();
}

void COstrevoDlg::ShowCloseReports() {
  if (m_CloseReports.empty() || m_bTerminating) return;
  std::string text;
  for (const std::string& line : m_CloseReports) text += (text.empty() ? "" : "\n") + line;
  // The operator who pressed EXIT reads it; the close's deadline or a termination signal
  // ends the box as well, so the program never waits for a click for ever.
  QTimer deadline;
  deadline.setSingleShot(true);
  connect(&deadline, &QTimer::timeout, this, [this] { EndModalWindows(); });
  deadline.start(kCloseBoxMs);
  RunMessageBox(text, Tx(TextId::kAppTitle), 0x30);
}

void COstrevoDlg::EndModalWindows() {
  // Each one answers as cancelled; its own event loop ends when this returns to it.
  for (int i = 0; i < 16; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == this) return;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }
}

void COstrevoDlg::OnTerminationSignal() {
  if (m_bClosed) m_bSignalDuringClose = true;
  m_bTerminating = true;
  EndModalWindows();
  OnBnClickedExit();
}

void COstrevoDlg::WaitForSavedPictures() {
  // The pictures SAVE queued are written before the board closes (their conversions need
  // it). The status line says so; user input waits, a second EXIT or termination signal
  // ends the wait, and so does the saver's own time limit. What the saver reports
  // meanwhile is shown here (in the status line: no box waits for a click), while the
  // event loop still runs.
  if (m_pSaver->WaitIdle(0)) return;
  for (int id : {2, 3, 5}) KillTimer(id);  // as the close does next: no tick starts anything now
  const std::string waiting = Tx(TextId::kWritingSavedPictures);
  QElapsedTimer clock;
  clock.start();
  m_bSaverWaitCancelled = false;
  bool idle = false;
  do {
    // The run's own status (the grab thread's counts) does not hide what EXIT waits for,
    // nor what failed on the way.
    ShowCloseStatus(m_CloseReports.empty() ? waiting : waiting + " " + m_CloseReports.back());
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
  } while (!(idle = m_pSaver->WaitIdle(20)) && !m_bSaverWaitCancelled && clock.elapsed() < ImageSaver::kQueueWaitMs);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);  // the saver's last reports
  // Pictures not yet written have not failed: the saver still tries them as the program
  // ends (without the board a conversion fails, and the log names the picture). What cut
  // the wait short is said, not "failed to save!".
  if (!idle) {
    char text[400];
    if (m_bSaverWaitCancelled)
      std::snprintf(text, sizeof(text), "%s",
                    Tx(m_bSignalDuringClose ? TextId::kSaveWaitEndedBySignal : TextId::kSaveWaitCutShort));
    else
      std::snprintf(text, sizeof(text), Tx(TextId::kSaveWaitTimedOut), ImageSaver::kQueueWaitMs / 1000);
    NoteWhileClosing(text, 0);
  }
}

void COstrevoDlg::OnBnClickedExit() {
  OnClose();
  accept();
}

void COstrevoDlg::closeEvent(QCloseEvent* event) {
  OnClose();
  QDialog::closeEvent(event);
}

void COstrevoDlg::reject() {
  OnClose();
  QDialog::reject();
}
