// The SDK's status window (see sdk_status_window.h).
#include "sdk/sdk_status_window.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace zqccm2 {
namespace {

// Shown for any value not read, or read empty.
constexpr const char* kNotRead = "-";

// The texts are UTF-8, which the Chinese column needs.
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

StatusWindow::StatusWindow(const StatusTexts& texts, std::unique_ptr<StatusSource> source, QWidget* parent,
                           int intervalMs)
    : QWidget(parent, Qt::Window), m_texts(texts), m_source(std::move(source)) {
  setObjectName("zqccm2StatusWindow");
  // With this attribute, the close() calls in Refresh also delete the window.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Text(texts.title));

  auto* top = new QVBoxLayout(this);
  auto* board = new QGroupBox(Text(texts.boardGroup), this);
  auto* boardForm = new QFormLayout(board);
  m_name = AddRow(boardForm, texts.name, "name");
  m_kit = AddRow(boardForm, texts.kit, "kit");
  m_serial = AddRow(boardForm, texts.serial, "serial");
  m_firmware = AddRow(boardForm, texts.firmware, "firmware");
  m_fpga = AddRow(boardForm, texts.fpga, "fpga");
  top->addWidget(board);

  auto* link = new QGroupBox(Text(texts.linkGroup), this);
  auto* linkForm = new QFormLayout(link);
  m_connection = AddRow(linkForm, texts.connection, "connection");
  m_grab = AddRow(linkForm, texts.grab, "grab");
  m_rate = AddRow(linkForm, texts.frameRate, "frameRate");
  m_committed = AddRow(linkForm, texts.committed, "committed");
  m_lost = AddRow(linkForm, texts.lost, "lost");
  m_errors = AddRow(linkForm, texts.errors, "errors");
  m_timeouts = AddRow(linkForm, texts.timeouts, "timeouts");
  top->addWidget(link);

  m_busy = new QLabel(Text(texts.busy), this);
  m_busy->setObjectName("busy");
  m_busy->setWordWrap(true);
  m_busy->setVisible(false);
  top->addWidget(m_busy);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* close = new QPushButton(Text(texts.close), this);
  close->setObjectName("close");
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  buttons->addWidget(close);
  top->addLayout(buttons);

  // The labels all exist by now. Refresh runs once at once, so values appear before the first
  // tick.
  m_timer.setInterval(intervalMs);
  connect(&m_timer, &QTimer::timeout, this, &StatusWindow::Refresh);
  m_timer.start();
  Refresh();
}

StatusWindow::~StatusWindow() { m_timer.stop(); }

// The label has no parent until addRow takes it. Its minimum width fits the widest expected value,
// so changing numbers do not resize the form.
QLabel* StatusWindow::AddRow(QFormLayout* form, const char* text, const char* objectName) {
  auto* value = new QLabel(kNotRead);
  value->setObjectName(objectName);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  value->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000000 (000.000)")));
  form->addRow(Text(text), value);
  return value;
}

void StatusWindow::Refresh() {
  if (!m_source) return;
  bool busy = false;
  // Identity is read only until one read succeeds. A busy answer retries it at the next tick,
  // while the link is read on every tick.
  if (!m_haveIdentity) {
    const StatusSource::Answer a = m_source->ReadIdentity(&m_identity);
    // A board no longer open stops the timer and closes the window, which then deletes itself.
    if (a == StatusSource::Answer::kGone) {
      m_timer.stop();
      close();
      return;
    }
    m_haveIdentity = a == StatusSource::Answer::kRead;
    busy = a == StatusSource::Answer::kBusy;
    if (m_haveIdentity) ShowIdentity();
  }
  LinkReading reading;
  const StatusSource::Answer a = m_source->ReadLink(&reading);
  if (a == StatusSource::Answer::kGone) {
    m_timer.stop();
    close();
    return;
  }
  if (a == StatusSource::Answer::kRead) {
    m_link = reading;
    m_haveLink = true;
    ShowLink();
  } else {
    busy = true;
  }
  // A busy board keeps the last values on show, marked as such.
  m_busy->setVisible(busy && (m_haveLink || m_haveIdentity));
}

void StatusWindow::ShowIdentity() {
  auto orNotRead = [](const std::string& s) { return s.empty() ? QString(kNotRead) : QString::fromStdString(s); };
  m_name->setText(orNotRead(m_identity.name));
  // A kit of 0 or less counts as not read.
  m_kit->setText(m_identity.kit > 0 ? QString::number(m_identity.kit) : QString(kNotRead));
  m_serial->setText(orNotRead(m_identity.serial));
  m_firmware->setText(orNotRead(m_identity.firmware));
  m_fpga->setText(orNotRead(m_identity.fpga));
  // The title gains the board's name only when a name was read.
  if (!m_identity.name.empty())
    setWindowTitle(Text(m_texts.title) + " - " + QString::fromStdString(m_identity.name));
}

void StatusWindow::ShowLink() {
  const LinkReading& r = m_link;
  m_connection->setText(Text(r.connected ? m_texts.connected : m_texts.disconnected));
  // Without an opened grab, every counter goes back to "-" so that no stale figure stays.
  if (!r.grabOpened) {
    m_grab->setText(Text(m_texts.notOpened));
    for (QLabel* l : {m_rate, m_committed, m_lost, m_errors, m_timeouts}) l->setText(kNotRead);
    return;
  }
  m_grab->setText(Text(r.grabRunning ? m_texts.running : m_texts.stopped));
  // Three decimals: 29.97 shows as "29.970".
  m_rate->setText(QString::number(static_cast<double>(r.frameRate), 'f', 3));
  m_committed->setText(QString::number(r.committed));
  m_lost->setText(QString::number(r.lost));
  m_errors->setText(QString::number(r.errors));
  m_timeouts->setText(QString::number(r.timeouts));
}

}  // namespace zqccm2
