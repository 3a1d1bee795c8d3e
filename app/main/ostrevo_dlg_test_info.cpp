// The main dialog's test-information pane and test-file choosers (its SessionWindows side).
#include <QFileDialog>
#include <QKeyEvent>

#include "app/imagetest/image_test_hooks.h"
#include "app/imagetest/overlay/preview_painter.h"
#include "app/main/ui_thread_mailbox.h"
#include "app/main/ini_file_dialog.h"
#include "app/main/ostrevo_dlg.h"
#include "app/main/shortcut_filter.h"
#include "app/main/test_info_pane.h"

bool COstrevoDlg::CreateTestInfo(bool show, int quickTest) {
  DestroyTestInfo();
  auto send = [this](int n, intptr_t w, intptr_t l) { return SendUserMessage(n, w, l); };
  auto selection = [this] { return m_pSession->m_Settings.normal.Test_Selection; };
  // Keys the pane does not take go to the main window's shortcuts, as they would from
  // any of its own controls.
  auto forward = [this](QKeyEvent* event) {
    const uint16_t vk = ShortcutFilter::VirtualKeyOf(event);
    return vk != 0 && m_pSession->PreTranslateInput(CameraSession::Input::kKey, vk);
  };
  m_pTestInfo = new CTestInfo(this, send, selection, forward);
  m_pTestInfo->FillTestItems(quickTest);
  m_bTestInfoShown = show;
  PlaceTestInfo();
  m_pTestInfo->SetPanelSizeListener([this](int w, int h) {
    if (m_pPainter) m_pPainter->SetPanelSize(w, h);
  });
  return true;
}

void COstrevoDlg::DestroyTestInfo() {
  if (m_pPainter) m_pPainter->SetPanelSize(0, 0);
  if (m_pTestInfo) m_pTestInfo->SetPanelSizeListener({});
  delete m_pTestInfo;
  m_pTestInfo = nullptr;
  if (m_pPaneSlot) m_pPaneSlot->hide();
}

bool COstrevoDlg::HasTestInfo() const { return m_pTestInfo != nullptr; }

void COstrevoDlg::ShowTestInfo(bool show) {
  if (!m_pTestInfo) return;
  m_bTestInfoShown = show;
  PlaceTestInfo();
}

void COstrevoDlg::FocusMainWindow() {
  // The keys go on to the control that had them last (the window's own focus widget).
  activateWindow();
  if (QWidget* focus = focusWidget())
    focus->setFocus(Qt::ShortcutFocusReason);
  else
    setFocus(Qt::ShortcutFocusReason);
}

void COstrevoDlg::FillTestInfoItems(int quickTest) {
  if (m_pTestInfo) m_pTestInfo->FillTestItems(quickTest);
}

size_t COstrevoDlg::TestInfoTextLength() const { return m_pTestInfo ? m_pTestInfo->TextLength() : 0; }

void COstrevoDlg::SetTestInfoText(const std::string& text) {
  if (m_pTestInfo) m_pTestInfo->SetText(text);
}

void COstrevoDlg::AppendTestInfoText(const std::string& text) {
  if (m_pTestInfo) m_pTestInfo->AppendText(text);
}

void COstrevoDlg::AppendRichText(const std::string& text, int r, int g, int b) {
  if (m_pTestInfo) m_pTestInfo->AppendColouredLine(text, r, g, b);
}

int COstrevoDlg::TestInfoSelection() const { return m_pTestInfo ? m_pTestInfo->Selection() : 0; }

void COstrevoDlg::SelectTestInfoItem(int index) {
  if (m_pTestInfo) m_pTestInfo->Select(index);
}

void COstrevoDlg::SetTestIniLabel(const std::string& text) {
  if (m_pTestInfo) m_pTestInfo->SetIniLabel(text);
}

int COstrevoDlg::RunIniChooser(CIniFile& chooser) { return chooser.exec(); }

QString COstrevoDlg::RunTestDataDialog(const QString& proposed) {
  return QFileDialog::getSaveFileName(this, QString(), proposed, "txt File(*.txt)", nullptr,
                                      QFileDialog::DontConfirmOverwrite);
}

bool COstrevoDlg::ChooseTestIni(const std::string& caption, std::string* path) {
  CIniFile chooser(this);
  chooser.SetPath(*path);
  chooser.SetCaption(caption);
  if (RunIniChooser(chooser) != QDialog::Accepted) return false;
  *path = chooser.Path();
  return true;
}

bool COstrevoDlg::ChooseTestDataFile(const std::string& proposed, std::string* path) {
  const QString chosen = RunTestDataDialog(QString::fromStdString(proposed));
  if (chosen.isEmpty()) return false;
  *path = chosen.toStdString();
  return true;
}

void COstrevoDlg::HideResultPanel() {
  if (m_pTestInfo) m_pTestInfo->HidePanel();
}

void COstrevoDlg::ShowResultPanel(const QImage& panel) {
  if (m_pTestInfo && m_pTestInfo->isVisible()) m_pTestInfo->ShowPanel(panel);
}

void COstrevoDlg::WireImageTests() {
  m_pImageTests = std::make_unique<ImageTestHooks>();
  m_pImageTests->SetTestItemSource(&m_pSession->m_byTestItem);
  // Panels are composed on the display thread; the UI thread only takes the newest.
  m_pPainter = std::make_unique<PreviewPainter>();
  m_pPainter->SetPanelReady([this] {
    m_pMailbox->Post([this] {
      const QImage panel = m_pPainter->TakePanel();
      // A test still under way when "Nothing" was chosen shows no panel after it.
      if (!panel.isNull() && !m_pSession->NothingTested()) ShowResultPanel(panel);
    });
  });
  m_pImageTests->SetView(m_pPainter.get());
  // The preview is full-screen when it is as wide as the layout's area (kept up to date
  // by every layout).
  m_pImageTests->SetFullScreenWidth(m_PreviewGeometry.Snapshot().areaW);
  m_FrameHooks.SetEngine(m_pImageTests.get());
}
