// CTestInfo: the modeless "Test Info" pane beside the main window. It holds the test-item
// list, the LoadIni / SaveIni / SaveData / TEST buttons, the line with the loaded
// test-parameter file and the text the main window and the result panels write. Every
// action goes to the main window as a sent user message; the pane keeps no test state.
// UI thread only.
#pragma once
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QTextEdit;
class QPushButton;
class QKeyEvent;

// Control ids of the pane.
enum TestInfoControlId : int {
  IDC_TEST_INI_LABEL = 1229,
  IDC_TEST_INFO_TEXT = 1123,
  IDC_TEST_ITEMS = 1170,
};

class CTestInfo : public QDialog {
  Q_OBJECT

 public:
  // `send` delivers a user message to the main window at once (WM_USER + n); `testSelection`
  // reads the main window's [NORMAL] Test Selection; `forwardKey` gives a key the pane does
  // not take to the main window's shortcuts (true when it was handled there).
  using SendFn = std::function<intptr_t(int n, intptr_t wParam, intptr_t lParam)>;
  CTestInfo(QWidget* parent, SendFn send, std::function<int()> testSelection,
            std::function<bool(QKeyEvent*)> forwardKey = {});
  ~CTestInfo() override;

  // Refills the list for the test selection and the quick flag and selects index 0.
  void FillTestItems(int quick);
  int Selection() const;
  void Select(int index);
  QStringList Items() const;

  void SetIniLabel(const std::string& text);
  QString IniLabel() const;
  size_t TextLength() const;
  void SetText(const std::string& text);
  void AppendText(const std::string& text);
  // A line in colour (red, green, blue 0..255), ending in a line break.
  void AppendColouredLine(const std::string& text, int r, int g, int b);
  QString PlainText() const;
  QPushButton* Button(const char* text) const;

  // The result panel: the engine's finished picture shown over the text (a plain blit)
  // until the text changes again. The panel's size is the text's; `sizeChanged` hears of
  // every change (0 x 0 while the pane is hidden).
  void ShowPanel(const QImage& panel);
  // Takes the panel away: the text shows again.
  void HidePanel();
  bool PanelShown() const;
  QImage PanelImage() const;
  QSize PanelSize() const;
  void SetPanelSizeListener(std::function<void(int w, int h)> sizeChanged);

  // The pane's key handling: true when the key was taken (Escape is not: the pane stays
  // open and the key goes nowhere).
  bool HandleKey(QKeyEvent* event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override {}  // Escape and the window's close never end the pane
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Send(int n, intptr_t wParam);
  void PanelSizeChanged();

  SendFn m_Send;
  std::function<int()> m_TestSelection;
  std::function<bool(QKeyEvent*)> m_ForwardKey;
  QLabel* m_pIniLabel = nullptr;
  QTextEdit* m_pText = nullptr;
  QComboBox* m_pItems = nullptr;
  QWidget* m_pPanel = nullptr;  // over the text: paints the last result panel
  std::function<void(int, int)> m_PanelSizeChanged;
  unsigned long m_lastKeyStamp = 0;
  int m_lastKey = 0;
  QPointer<QWidget> m_pLastReceiver;
};
