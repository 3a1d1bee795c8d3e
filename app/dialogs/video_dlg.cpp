#include "app/dialogs/video_dlg.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/config/settings_file.h"
#include "app/session/app_text.h"
#include "platform/clock.h"

namespace {

const char kSection[] = "SetttingVideo";  // (sic) the section's name in base.ini

QString Q(const char* text) { return QString::fromUtf8(text); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// base.ini in the program folder, addressed directly: the process-wide current settings
// file is never switched away from vgset.ini, which other threads may be reading.
SettingsFile BaseIni() { return SettingsFile(GetExeDir() + "base.ini"); }

// A whole number in [lo, hi] with nothing else but blanks around it.
bool ParseWhole(const QString& text, int lo, int hi, int* value) {
  bool ok = false;
  const long long v = text.trimmed().toLongLong(&ok, 10);
  if (!ok || v < lo || v > hi) return false;
  *value = static_cast<int>(v);
  return true;
}

std::string Format(const char* format, const char* field, int lo, int hi) {
  char text[512];
  snprintf(text, sizeof(text), format, field, lo, hi);
  return text;
}

}  // namespace

CVideo::CVideo(QWidget* parent, PostMessageFn post) : QDialog(parent), m_Post(std::move(post)) {
  const SettingsFile ini = BaseIni();
  PathVideo = ini.GetString(kSection, "PathVideo", GetModuleDirNoSlash());
  FpsVideo = ini.GetInt(kSection, "FpsVideo", 30);
  CrfRate = ini.GetInt(kSection, "CrfRate", 30);
  setWindowTitle(Q(Tx(TextId::kVideoCaption)));
  BuildControls();
  ShowMembers();
}

CVideo::~CVideo() {
  m_EditsChanged = nullptr;  // an edit losing its focus as the dialog goes tells no one
  StopElapsedTimer();
}

void CVideo::BuildControls() {
  auto label = [this](TextId id) { return new QLabel(Q(Tx(id)), this); };
  auto button = [this](int id, TextId text) {
    auto* b = new QPushButton(Q(Tx(text)), this);
    b->setAutoDefault(false);
    b->setProperty("controlId", id);
    m_Controls[id] = b;
    return b;
  };
  auto edit = [this](int id) {
    auto* e = new QLineEdit(this);
    e->setProperty("controlId", id);
    m_Controls[id] = e;
    return e;
  };
  auto time = [this](int id) {
    auto* t = new QLabel(this);
    t->setProperty("controlId", id);
    t->setAlignment(Qt::AlignCenter);
    t->setFrameShape(QFrame::Panel);
    t->setFrameShadow(QFrame::Sunken);
    t->setMinimumWidth(90);
    m_Controls[id] = t;
    return t;
  };

  m_pPath = edit(IDC_VIDEO_PATH);
  m_pPath->setMinimumWidth(260);
  m_pFps = edit(IDC_VIDEO_FPS);
  m_pCrf = edit(IDC_VIDEO_CRF);
  for (QLineEdit* e : {m_pFps, m_pCrf}) e->setMaximumWidth(70);
  m_pVideoTime = time(IDC_VIDEO_TIME);
  m_pRecordingTime = time(IDC_RECORDING_TIME);
  m_pDropped = new QLabel(this);
  m_pDropped->setProperty("controlId", IDC_VIDEO_DROPPED);
  m_pDropped->setAlignment(Qt::AlignCenter);
  m_Controls[IDC_VIDEO_DROPPED] = m_pDropped;
  m_pFile = new QLabel(this);
  m_pFile->setProperty("controlId", IDC_VIDEO_FILE);
  m_pFile->setAlignment(Qt::AlignCenter);
  m_pFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_Controls[IDC_VIDEO_FILE] = m_pFile;
  QPushButton* load = button(IDC_VIDEO_LOAD, TextId::kVideoLoad);
  QPushButton* start = button(IDC_VIDEO_START, TextId::kVideoStart);
  QPushButton* stop = button(IDC_VIDEO_STOP, TextId::kVideoStop);
  QPushButton* exit = button(IDC_VIDEO_EXIT, TextId::kVideoExit);
  exit->setDefault(true);

  auto* grid = new QGridLayout;
  grid->addWidget(label(TextId::kVideoStoragePath), 0, 0);
  grid->addWidget(m_pPath, 0, 1, 1, 3);
  grid->addWidget(load, 0, 4);
  grid->addWidget(label(TextId::kVideoFrameRate), 1, 0);
  grid->addWidget(m_pFps, 1, 1);
  grid->addWidget(label(TextId::kVideoCrf), 1, 2, Qt::AlignRight);
  grid->addWidget(m_pCrf, 1, 3);
  grid->addWidget(start, 2, 1);
  grid->addWidget(stop, 2, 3);
  grid->addWidget(label(TextId::kVideoTimeLabel), 3, 0);
  grid->addWidget(m_pVideoTime, 3, 1);
  grid->addWidget(label(TextId::kRecordingTimeLabel), 3, 2, Qt::AlignRight);
  grid->addWidget(m_pRecordingTime, 3, 3);
  grid->addWidget(m_pDropped, 4, 0, 1, 5);
  grid->addWidget(m_pFile, 5, 0, 1, 5);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(exit);
  auto* root = new QVBoxLayout(this);
  root->addLayout(grid);
  root->addSpacing(6);
  root->addLayout(bottom);

  m_pTimer1 = new QTimer(this);
  m_pTimer1->setInterval(500);
  connect(m_pTimer1, &QTimer::timeout, this, [this] { OnTimer1(); });
  connect(load, &QPushButton::clicked, this, [this] { OnBnClickedLoad(); });
  connect(start, &QPushButton::clicked, this, [this] { OnBnClickedStartVideo(); });
  connect(stop, &QPushButton::clicked, this, [this] { OnBnClickedStopVideo(); });
  connect(exit, &QPushButton::clicked, this, [this] { OnBnClickedExit(); });
  for (QLineEdit* e : {m_pPath, m_pFps, m_pCrf})
    connect(e, &QLineEdit::editingFinished, this, [this] {
      if (m_EditsChanged) m_EditsChanged();
    });
}

QWidget* CVideo::Control(int id) const {
  auto it = m_Controls.find(id);
  return it == m_Controls.end() ? nullptr : it->second;
}

void CVideo::ShowMembers() {
  m_pPath->setText(Q(PathVideo));
  m_pFps->setText(QString::number(FpsVideo));
  m_pCrf->setText(QString::number(CrfRate));
}

bool CVideo::EditedSettings(std::string* path, int* fps, int* crf) const {
  *path = m_pPath->text().trimmed().toStdString();
  return ParseWhole(m_pFps->text(), kMinFps, kMaxFps, fps) && ParseWhole(m_pCrf->text(), kMinCrf, kMaxCrf, crf);
}

bool CVideo::TakeEdits() {
  PathVideo = m_pPath->text().trimmed().toStdString();
  bool ok = true;
  if (!ParseWhole(m_pFps->text(), kMinFps, kMaxFps, &FpsVideo)) {
    ShowError(Format(Tx(TextId::kVideoBadNumber), Tx(TextId::kVideoFrameRate), kMinFps, kMaxFps));
    ok = false;
  }
  if (!ParseWhole(m_pCrf->text(), kMinCrf, kMaxCrf, &CrfRate)) {
    ShowError(Format(Tx(TextId::kVideoBadNumber), Tx(TextId::kVideoCrf), kMinCrf, kMaxCrf));
    ok = false;
  }
  return ok;
}

QString CVideo::ChooseFolder(const QString& start) {
  return QFileDialog::getExistingDirectory(this, Q(Tx(TextId::kVideoChooseFolder)), start,
                                           QFileDialog::ShowDirsOnly);
}

void CVideo::ShowError(const std::string& text) {
  QMessageBox::warning(this, windowTitle(), Q(text));
}

void CVideo::OnBnClickedLoad() {
  QString folder = ChooseFolder(m_pPath->text());
  if (folder.isEmpty()) return;
  while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  PathVideo = folder.toStdString();
  m_pPath->setText(folder);
}

void CVideo::OnBnClickedStartVideo() {
  // A frame rate or rate factor the recorder would refuse is refused here, before
  // anything starts.
  if (!TakeEdits()) return;
  // A recording that stands already goes on; a new one counts from 0 once its file
  // opened, and the last one's length goes (it is not this one's). Until the file is
  // open the dialog says it is opening.
  if (m_bRecording == 0) {
    m_nOpenedUs = -1;
    m_strLastElapsed = Tx(TextId::kVideoZeroSeconds);
    m_pVideoTime->setText(Q(m_strLastElapsed));
    m_pRecordingTime->clear();
    m_pDropped->setText(Q(Tx(TextId::kVideoOpening)));
    if (!m_bFileOpen) m_pFile->clear();
  }
  m_bRecording = 1;
  if (m_Post) m_Post(0x21, 1, 0);
}

void CVideo::OnBnClickedStopVideo() {
  // The recording's time ends now: the length is taken before anything else.
  const int64_t now = static_cast<int64_t>(platform::MonotonicMicros());
  if (m_bRecording != 0 && m_nOpenedUs >= 0) m_strLastElapsed = ElapsedText(ElapsedSeconds(now));
  m_bRecording = 0;
  if (m_Post) m_Post(0x22, 0, 0);
  m_pTimer1->stop();  // a tick still due would show the elapsed time again
  m_pVideoTime->setText(Q(Tx(TextId::kVideoZeroSeconds)));
  m_pRecordingTime->setText(Q(m_strLastElapsed));
  // No file open: nothing is opening or waiting for PLAY any more.
  if (!m_bFileOpen) m_pDropped->clear();
  ShowRecordingState();
}

void CVideo::OnBnClickedExit() {
  TakeEdits();  // a bad number keeps the value it had
  m_bRecording = 0;
  if (m_Post) m_Post(0x22, reinterpret_cast<intptr_t>(this), 0);
  const SettingsFile ini = BaseIni();
  ini.WriteString(kSection, "PathVideo", PathVideo);
  ini.WriteInt(kSection, "FpsVideo", FpsVideo);
  ini.WriteInt(kSection, "CrfRate", CrfRate);
  ShowMembers();
  QDialog::accept();
}

void CVideo::reject() { OnBnClickedExit(); }

void CVideo::StartElapsedTimer() {
  m_bFileOpen = true;  // the main window starts the timer when the recording opened
  // From the file's opening, which the readout tells (the call comes a little later).
  const Readout r = ReadNow();
  m_nOpenedUs = r.openedUs >= 0 ? r.openedUs : static_cast<int64_t>(platform::MonotonicMicros());
  m_pTimer1->start();
  OnTimer1();
  ShowRecordingState();
}

void CVideo::RecordingOpened(const std::string& file) {
  m_pRecordingTime->clear();  // a length shown now would be the last recording's
  ShowFile(Tx(TextId::kVideoRecordingInto), file);
  StartElapsedTimer();
}

void CVideo::RecordingClosed(const Closed& closed) {
  m_bFileOpen = false;
  StopElapsedTimer();
  const std::string dropped = DroppedText(closed.lost, closed.encoderBehind);
  if (closed.requestStands && m_bRecording != 0) {
    // Play stopped during the recording: its file is closed, the request stands and the
    // next PLAY records into a new file. The count starts again there.
    char length[64];
    snprintf(length, sizeof(length), Tx(TextId::kVideoSeconds), static_cast<int>(closed.recordedUs / 1000000));
    m_strLastElapsed = length;
    m_nOpenedUs = -1;
    m_pVideoTime->setText(Q(Tx(TextId::kVideoZeroSeconds)));
    m_pRecordingTime->setText(Q(m_strLastElapsed));
    m_pDropped->setText(Q(Tx(TextId::kVideoWaitingForPlay)));
  } else if (m_bRecording != 0) {
    // A new request came after StopVideo: its file opens next.
    m_pDropped->setText(Q(Tx(TextId::kVideoOpening)));
  } else {
    m_pDropped->setText(Q(dropped));
  }
  // While the state line says what comes next, the file line carries the count too.
  const std::string more = m_bRecording != 0 ? dropped : std::string();
  if (closed.file.empty()) {
    // No frame reached a file (withdrawn too soon): none is left, every frame counted.
    m_pFile->setText(Q(Tx(TextId::kVideoNoFile)) + (more.empty() ? QString() : Q(Tx(TextId::kVideoSeparator)) + Q(more)));
    m_pFile->setToolTip({});
  } else {
    ShowFile(Tx(TextId::kVideoFileSaved), closed.file, more);
  }
}

void CVideo::RequestEnded(const std::string& why) {
  m_bRecording = 0;
  StopElapsedTimer();
  m_nOpenedUs = -1;
  m_pVideoTime->setText(Q(Tx(TextId::kVideoZeroSeconds)));
  m_pDropped->setText(Q(why));
}

void CVideo::ShowFile(const char* format, const std::string& file, const std::string& more) {
  const std::string name = std::filesystem::path(file).filename().string();
  char text[512];
  snprintf(text, sizeof(text), format, name.c_str());
  QString line = Q(text);
  if (!more.empty()) line += Q(Tx(TextId::kVideoSeparator)) + Q(more);
  m_pFile->setText(line);
  m_pFile->setToolTip(Q(file));
}

std::string CVideo::DroppedText(int64_t lost, bool encoderBehind) {
  char text[256];
  snprintf(text, sizeof(text), Tx(lost == 1 ? TextId::kVideoFrameDropped : TextId::kVideoFramesDropped),
           static_cast<long long>(lost));
  std::string line = text;
  if (encoderBehind) line += std::string(" ") + Tx(TextId::kVideoEncoderBehind);
  return line;
}

// While the recording runs: the frames it dropped so far. After StopVideo, until the main
// window says the recording is closed: that the file is still being written.
void CVideo::ShowRecordingState() {
  if (!m_bFileOpen) return;
  if (m_bRecording == 0) {
    m_pDropped->setText(Q(Tx(TextId::kVideoStillWriting)));
  } else {
    const Readout r = ReadNow();
    m_pDropped->setText(Q(DroppedText(r.lost, r.encoderBehind)));
  }
}

int CVideo::ElapsedSeconds(int64_t nowUs) const {
  return m_nOpenedUs >= 0 && nowUs > m_nOpenedUs ? static_cast<int>((nowUs - m_nOpenedUs) / 1000000) : 0;
}

void CVideo::StopElapsedTimer() {
  if (m_pTimer1) m_pTimer1->stop();
}

bool CVideo::ElapsedTimerActive() const { return m_pTimer1->isActive(); }

std::string CVideo::ElapsedText(int seconds) {
  char text[64];
  snprintf(text, sizeof(text), Tx(TextId::kVideoSeconds), seconds);
  return text;
}

void CVideo::OnTimer1() {
  if (m_bRecording == 0) return;  // stopped: Video_Time stays at 00
  const int seconds = ElapsedSeconds(static_cast<int64_t>(platform::MonotonicMicros()));
  m_strLastElapsed = ElapsedText(seconds);
  m_pVideoTime->setText(Q(m_strLastElapsed));
  ShowRecordingState();
}
