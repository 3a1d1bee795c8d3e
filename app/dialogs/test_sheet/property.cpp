/*
 * Builds the test-settings sheet: eleven setting pages created up front and hidden, a tab sheet,
 * and OK, CANCEL and APPLY buttons. OnInitDialog picks the tabs once through SheetTabs, and only
 * those pages are filled from the sheet's record and later read back. Reading back runs in two
 * passes: every shown page is checked before any page writes into the record, so a refusal leaves
 * the record as it was. The buttons, Escape and the window's close box report to the main window
 * through the post callback, and nothing here closes the dialog.
 */
#include "app/dialogs/test_sheet/property.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialogs/test_sheet/set_aeawb.h"
#include "app/dialogs/test_sheet/set_blemish.h"
#include "app/dialogs/test_sheet/set_color.h"
#include "app/dialogs/test_sheet/set_dead_pixel.h"
#include "app/dialogs/test_sheet/set_gray_scale.h"
#include "app/dialogs/test_sheet/set_mtf.h"
#include "app/dialogs/test_sheet/set_normal.h"
#include "app/dialogs/test_sheet/set_pod.h"
#include "app/dialogs/test_sheet/set_pog.h"
#include "app/dialogs/test_sheet/set_shading.h"
#include "app/dialogs/test_sheet/set_snr.h"
#include "app/dialogs/test_sheet/tab_sheet.h"

namespace {

// The message numbers posted to the main window, told apart by wParam: APPLY sends 1 with
// kMsgSaveAllSettings, and kMsgTestSetupClosed carries 2 for OK, 0 for CANCEL or Escape and 1 for
// the close box.
constexpr int kMsgSaveAllSettings = 0x35;
constexpr int kMsgTestSetupClosed = 0x39;

}  // namespace

std::vector<SheetTab> SheetTabs(int allTabs, int testSelection) {
  std::vector<SheetTab> tabs{{"Normal", CSetNormal::kResourceId}};
  // Example: SheetTabs(0, 2) gives only Normal, SheetTabs(1, 2) gives all eleven tabs, and
  // SheetTabs(1, 0) gives Normal, MTF and Blemish.
  if (!allTabs) return tabs;
  if (testSelection == 2) {
    tabs.insert(tabs.end(), {{"MTF", CSetMTF::kResourceId},
                             {"Color", CSetColor::kResourceId},
                             {"GrayScale", CSetGrayScale::kResourceId},
                             {"SNR", CSetSNR::kResourceId},
                             {"Shading", CSetShading::kResourceId},
                             {"AE/AWB", CSetAEAWB::kResourceId},
                             {"Blemish", CSetBlemish::kResourceId},
                             {"Dead", CSetDeadPixel::kResourceId},
                             {"POG", CSetPog::kResourceId},
                             {"POD", CSetPOD::kResourceId}});
  } else {
    tabs.insert(tabs.end(), {{"MTF", CSetMTF::kResourceId}, {"Blemish", CSetBlemish::kResourceId}});
  }
  return tabs;
}

CProperty::CProperty(QWidget* parent, PostFn post) : QDialog(parent), m_Post(std::move(post)) {
  setObjectName(QString::number(kResourceId));
  setWindowTitle(QStringLiteral("CCM_TEST Setup"));
  m_pTabSheet = new CTabSheet(this);
  m_pNormal = new CSetNormal(this);
  m_AllPages = {new CSetAEAWB(this),     new CSetMTF(this),   new CSetShading(this), new CSetBlemish(this),
                m_pNormal,               new CSetColor(this), new CSetGrayScale(this), new CSetSNR(this),
                new CSetDeadPixel(this), new CSetPog(this),   new CSetPOD(this)};
  // Pages start hidden, so a page that no tab uses never appears on the dialog.
  for (CSetPage* page : m_AllPages) page->hide();

  auto makeButton = [this](int id, const char* text) {
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    button->setObjectName(QString::number(id));
    // Auto-default is off on all three buttons, so none becomes the dialog's default and Enter in
    // a field presses none of them.
    button->setAutoDefault(false);
    return button;
  };
  m_pOk = makeButton(IDOK, "OK");
  m_pCancel = makeButton(IDCANCEL, "CANCEL");
  m_pApply = makeButton(IDAPPLY, "APPLY");
  connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_pApply, &QPushButton::clicked, this, [this] { OnApply(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_pOk);
  buttons->addWidget(m_pCancel);
  buttons->addWidget(m_pApply);
  auto* column = new QVBoxLayout(this);
  column->addWidget(m_pTabSheet, 1);
  column->addLayout(buttons);
}

CProperty::~CProperty() = default;

bool CProperty::OnInitDialog() {
  // The tabs, and with them the pages this sheet fills and reads, are fixed here: a
  // later change of the main window's selection does not change what APPLY reads.
  if (m_pTabSheet->PageCount() > 0) return true;  // once per sheet
  for (const SheetTab& tab : SheetTabs(m_bAllTabs, m_nTestSelection)) {
    CSetPage* page = PageById(tab.resourceId);
    // A page joins m_Shown only when the tab sheet accepts it, so the fill and the read-back touch
    // exactly the pages on tabs.
    if (m_pTabSheet->AddPage(tab.name, page, tab.resourceId)) m_Shown.push_back(page);
  }
  CopyParamsToPages();
  // The Normal page gets its own setup after its fields are filled, with the test selection and
  // the light-panel flag.
  m_pNormal->OnInitDialog(m_nTestSelection, m_bLightPanelOnline);
  m_pTabSheet->Show();
  return true;
}

CSetPage* CProperty::PageById(int resourceId) const {
  // Linear search over the eleven pages; nullptr for an id that none of them has.
  for (CSetPage* page : m_AllPages)
    if (page->ResourceId() == resourceId) return page;
  return nullptr;
}

QPushButton* CProperty::Button(int id) const {
  switch (id) {
    case IDOK: return m_pOk;
    case IDCANCEL: return m_pCancel;
    case IDAPPLY: return m_pApply;
    default: return nullptr;
  }
}

void CProperty::CopyParamsToPages() {
  for (CSetPage* page : m_Shown) {
    page->FromParams(m_TestParams);
    page->LoadControls();
  }
}

bool CProperty::CopyPagesToParams(std::string* problem) {
  for (CSetPage* page : m_Shown) {
    // First pass: each shown page, in tab order, checks its controls. The first refusal ends the
    // loop, so later pages are not checked and the message names one field only.
    if (!page->StoreControls(problem)) {
      m_pTabSheet->setCurrentWidget(page);
      // Focus goes to the refused control only when the page names one.
      if (QWidget* control = page->RefusedControl()) control->setFocus();
      return false;
    }
  }
  // Every page was accepted: only now does the record change.
  for (CSetPage* page : m_Shown) page->ToParams(m_TestParams);
  return true;
}

void CProperty::OnApply() {
  std::string problem;
  if (!CopyPagesToParams(&problem)) {
    ShowMessage(problem);
    return;
  }
  m_Post(kMsgSaveAllSettings, 1, 0);
}

void CProperty::OnOK() {
  std::string problem;
  if (!CopyPagesToParams(&problem)) {
    ShowMessage(problem);
    return;
  }
  m_Post(kMsgTestSetupClosed, 2, 0);
}

void CProperty::OnCancel() { m_Post(kMsgTestSetupClosed, 0, 0); }

// Escape reaches reject. Overriding it posts CANCEL's message instead of letting QDialog hide the
// sheet.
void CProperty::reject() { OnCancel(); }

void CProperty::closeEvent(QCloseEvent* event) {
  // The main window deletes the sheet when it handles the message.
  event->ignore();
  // As with CANCEL, nothing is read back from the pages.
  m_Post(kMsgTestSetupClosed, 1, 0);
}

void CProperty::ShowMessage(const std::string& text) {
  QMessageBox::warning(this, windowTitle(), QString::fromStdString(text));
}
