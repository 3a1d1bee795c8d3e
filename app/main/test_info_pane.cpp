/*
 * Builds the "Test Info" pane and turns what the operator does there into `Send(n, wParam)` calls
 * to the main window. The text methods hide the result panel before they change the text. The
 * panel is a child of the text box, laid over its whole area. Its size goes to the listener on
 * show, on hide and on each resize of the text box. The pane filters key presses of itself and of
 * all its children: each key goes to HandleKey once, at its first receiver.
 */
#include "app/main/test_info_pane.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/imagetest/test_items.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The result panel over the pane's text: paints its image as it is.
class PanelView : public QWidget {
 public:
  // paintEvent fills every pixel (white, then the image), so Qt need not clear the background
  // first.
  explicit PanelView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  void SetImage(const QImage& image) {
    m_Image = image;
    update();
  }
  const QImage& Image() const { return m_Image; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // Drawn unscaled at the top left; where the image is smaller than the text area, the white
    // fill shows.
    p.drawImage(0, 0, m_Image);
  }

 private:
  QImage m_Image;
};

}  // namespace

CTestInfo::CTestInfo(QWidget* parent, SendFn send, std::function<int()> testSelection,
                     std::function<bool(QKeyEvent*)> forwardKey)
    // A tool window owned by the main window: it stays above it, whatever is clicked there.
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      m_Send(std::move(send)),
      m_TestSelection(std::move(testSelection)),
      m_ForwardKey(std::move(forwardKey)) {
  setWindowTitle("Test Info");
  setModal(false);
  // Shown or placed, the pane leaves the keyboard with the main window.
  setAttribute(Qt::WA_ShowWithoutActivating);

  m_pIniLabel = new QLabel("Please load test parameter file!", this);
  m_pIniLabel->setProperty("controlId", IDC_TEST_INI_LABEL);
  m_pIniLabel->setWordWrap(true);
  m_pIniLabel->setMinimumHeight(52);
  m_pIniLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_pIniLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

  m_pText = new QTextEdit(this);
  m_pText->setProperty("controlId", IDC_TEST_INFO_TEXT);
  m_pText->setReadOnly(true);
  m_pText->setLineWrapMode(QTextEdit::WidgetWidth);
  // As a child of the text box, the panel covers it and moves with it.
  m_pPanel = new PanelView(m_pText);
  m_pPanel->hide();

  auto button = [this](const char* text, int n) {
    auto* b = new QPushButton(text, this);
    // Not an auto-default button, so Enter in the pane presses none of them. A click sends `n`
    // with wParam 1: "TEST(&T)" sends 0x3a, 1, as keypad "+" does in HandleKey.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, n] { Send(n, 1); });
    return b;
  };
  auto* buttons = new QGridLayout;
  buttons->addWidget(button("LoadIni", 0x36), 0, 0);
  buttons->addWidget(button("SaveIni", 0x37), 0, 1);
  buttons->addWidget(button("SaveData", 0x38), 1, 0);
  buttons->addWidget(button("TEST(&T)", 0x3a), 1, 1);

  m_pItems = new QComboBox(this);
  m_pItems->setProperty("controlId", IDC_TEST_ITEMS);
  // Only the operator's choice is sent, not the refills and selections of the program.
  connect(m_pItems, &QComboBox::activated, this, [this](int index) { Send(0x3b, index); });

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(4, 4, 4, 4);
  root->addWidget(m_pIniLabel);
  root->addWidget(m_pText, 1);
  root->addLayout(buttons);
  root->addWidget(m_pItems);

  // 220 wide, 625 high until the main window places it in the strip it keeps for it.
  resize(220, 625);
  installEventFilter(this);
  // Every child that exists now is filtered, the hidden panel included.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

// The size listener belongs to the window that may already be going: it hears nothing of
// the pane's own end.
CTestInfo::~CTestInfo() { m_PanelSizeChanged = nullptr; }

void CTestInfo::Send(int n, intptr_t wParam) {
  // The reply of `m_Send` is dropped, lParam is always 0, and nothing happens without a sender.
  if (m_Send) m_Send(n, wParam, 0);
}

void CTestInfo::FillTestItems(int quick) {
  m_pItems->clear();
  // Test selection 0 when no reader was given.
  const int selection = m_TestSelection ? m_TestSelection() : 0;
  for (const std::string& entry : TestItemEntries(selection, quick)) m_pItems->addItem(Q(entry));
  m_pItems->setCurrentIndex(0);
}

int CTestInfo::Selection() const { return m_pItems->currentIndex(); }

void CTestInfo::Select(int index) {
  // Out-of-range indices are ignored: Select(7) on a five-item list leaves the choice as it is.
  if (index >= 0 && index < m_pItems->count()) m_pItems->setCurrentIndex(index);
}

QStringList CTestInfo::Items() const {
  QStringList items;
  for (int i = 0; i < m_pItems->count(); ++i) items << m_pItems->itemText(i);
  return items;
}

void CTestInfo::SetIniLabel(const std::string& text) { m_pIniLabel->setText(Q(text)); }
QString CTestInfo::IniLabel() const { return m_pIniLabel->text(); }
// Counts the UTF-16 units of the plain text.
size_t CTestInfo::TextLength() const { return static_cast<size_t>(m_pText->toPlainText().size()); }
void CTestInfo::SetText(const std::string& text) {
  HidePanel();
  m_pText->setPlainText(Q(text));
}
QString CTestInfo::PlainText() const { return m_pText->toPlainText(); }

void CTestInfo::AppendText(const std::string& text) {
  HidePanel();
  QTextCursor cursor(m_pText->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(Q(text), QTextCharFormat());
  // Scrolled to the end so the newest text is in view.
  m_pText->verticalScrollBar()->setValue(m_pText->verticalScrollBar()->maximum());
}

void CTestInfo::AppendColouredLine(const std::string& text, int r, int g, int b) {
  HidePanel();
  QTextCursor cursor(m_pText->document());
  cursor.movePosition(QTextCursor::End);
  QTextCharFormat format;
  format.setForeground(QColor(r, g, b));
  // The line break takes the colour too; AppendText's empty format keeps a colour from running on
  // into later plain text.
  cursor.insertText(Q(text + "\n"), format);
  m_pText->verticalScrollBar()->setValue(m_pText->verticalScrollBar()->maximum());
}

// Compares the full text, "&" included (for example "TEST(&T)"): the first match or nullptr.
QPushButton* CTestInfo::Button(const char* text) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == QString::fromUtf8(text)) return b;
  return nullptr;
}

bool CTestInfo::HandleKey(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return true;  // swallowed: the pane stays open
  if (event->modifiers() & Qt::KeypadModifier) {
    switch (event->key()) {
      case Qt::Key_0:
        // Keypad 0 sends message 0x45 with wParam 170 at once.
        if (m_Send) m_Send(0x45, 170, 0);
        return true;
      case Qt::Key_Asterisk:
        // Sends what choosing item 7 in the list sends; the list itself then shows item 2 when the
        // test selection is 1, else item 7. Select emits no `activated`, so nothing is sent twice.
        Send(0x3b, 7);
        Select((m_TestSelection ? m_TestSelection() : 0) == 1 ? 2 : 7);
        return true;
      case Qt::Key_Plus:
        Send(0x3a, 1);
        return true;
      case Qt::Key_Slash:
        Send(0x3b, 1);
        Select(1);
        return true;
      default:
        break;
    }
  }
  // Any other key goes to the main window's shortcuts; without a forwarder it is not taken.
  return m_ForwardKey && m_ForwardKey(event);
}

void CTestInfo::ShowPanel(const QImage& panel) {
  // A null image leaves the panel as it was.
  if (panel.isNull()) return;
  static_cast<PanelView*>(m_pPanel)->SetImage(panel);
  // The geometry is taken from the text box now, and raise keeps the panel above the box's own
  // children.
  m_pPanel->setGeometry(m_pText->rect());
  m_pPanel->show();
  m_pPanel->raise();
}

void CTestInfo::HidePanel() { m_pPanel->hide(); }
bool CTestInfo::PanelShown() const { return m_pPanel->isVisible(); }
QImage CTestInfo::PanelImage() const { return static_cast<PanelView*>(m_pPanel)->Image(); }
QSize CTestInfo::PanelSize() const { return isVisible() ? m_pText->size() : QSize(0, 0); }

void CTestInfo::SetPanelSizeListener(std::function<void(int, int)> sizeChanged) {
  m_PanelSizeChanged = std::move(sizeChanged);
  // The listener hears the current size at once, not only the next change.
  PanelSizeChanged();
}

void CTestInfo::PanelSizeChanged() {
  // The panel's geometry follows the text box here too, whatever the listener does.
  m_pPanel->setGeometry(m_pText->rect());
  const QSize size = PanelSize();
  if (m_PanelSizeChanged) m_PanelSizeChanged(size.width(), size.height());
}

void CTestInfo::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // By now isVisible is true, so the listener hears the text box's size; after a hide it hears 0 x
  // 0.
  PanelSizeChanged();
}

void CTestInfo::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  PanelSizeChanged();
}

bool CTestInfo::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pText && event->type() == QEvent::Resize) PanelSizeChanged();
  if (event->type() == QEvent::KeyPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    // A key a child leaves travels on to its parents: it is handled at its first receiver only.
    const bool seen = key->timestamp() == m_lastKeyStamp && key->key() == m_lastKey && widget && m_pLastReceiver &&
                      widget != m_pLastReceiver && widget->isAncestorOf(m_pLastReceiver);
    m_lastKeyStamp = key->timestamp();
    m_lastKey = key->key();
    m_pLastReceiver = widget;
    // Keys of other windows pass; a taken key goes no further.
    if (widget && widget->window() == this && !seen) return HandleKey(key);
  }
  return QDialog::eventFilter(watched, event);
}
