/*
 * Builds and runs the Search dialog. The constructor creates the widgets, lays them out, wires the
 * buttons, shows the slot label and fills the tree. m_strTreeMode records what the tree holds:
 * "AllSensor" after FillSensorTree, "SearchResults" after RunSearch. It is emptied while the tree
 * is rebuilt, so any selection change during the rebuild shows no properties. OnTreeSelChanging
 * and SetCameraSlotFromTree both turn the selected item's text into a record through
 * FindGroupOfSensor, so they work on names rather than items. Camera assignments change only the
 * dialog's own m_Slots, which callers read through SlotRecord().
 */
#include "search_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "chipfind_text.h"

namespace chipfind {
namespace {

// These are the values of m_strTreeMode. An empty m_strTreeMode means the tree is being rebuilt.
constexpr const char* kAllSensor = "AllSensor";
constexpr const char* kSearchResults = "SearchResults";

QString Q(const char* s) { return QString::fromUtf8(s); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Returns 0 for a top-level item, 1 for any child and -1 for no item.
int Depth(const QTreeWidgetItem* item) { return item ? (item->parent() ? 1 : 0) : -1; }

// Maps the combo's text back to a mode by its index in kTexts.modes, so the combo's sorted order
// does not matter. Unknown text gives kOther.
SearchMode ModeOf(const QString& text) {
  for (int i = 0; i < 5; ++i)
    if (text == Q(kTexts.modes[i])) return static_cast<SearchMode>(i);
  return SearchMode::kOther;
}

}  // namespace

Search::Search(LibraryView& library, const CameraSensorSlots& slotRecord, QWidget* parent)
    : QDialog(parent), m_Library(library), m_Slots(slotRecord) {
  setWindowTitle(Q(kTexts.caption));
  // Each widget's object name is its numeric control id, e.g. "4000" for the key field, so
  // findChild can locate it by id.
  auto named = [](QWidget* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
  };
  m_pKey = static_cast<QLineEdit*>(named(new QLineEdit(this), IDC_KEY));
  m_pTree = static_cast<QTreeWidget*>(named(new QTreeWidget(this), IDC_TREE));
  m_pTree->setHeaderHidden(true);
  m_pList = static_cast<QTableWidget*>(named(new QTableWidget(this), IDC_PROPERTIES));
  m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_pList->horizontalHeader()->setSectionsMovable(true);
  m_pList->horizontalHeader()->setStretchLastSection(true);
  m_pList->verticalHeader()->hide();
  m_pMode = static_cast<QComboBox*>(named(new QComboBox(this), IDC_MODE));
  auto button = [this, &named](int id, const char* text) {
    auto* b = static_cast<QPushButton*>(named(new QPushButton(Q(text), this), id));
    // With autoDefault off, no button becomes the dialog's default, so Enter in the key field
    // neither searches nor closes the dialog.
    b->setAutoDefault(false);
    return b;
  };
  QPushButton* precise = button(IDC_PRECISE, kTexts.precise);
  QPushButton* fuzzy = button(IDC_FUZZY, kTexts.fuzzy);
  QPushButton* showAll = button(IDC_SHOW_ALL, kTexts.showAll);
  QPushButton* set1 = button(IDC_SET_CAMERA1, kTexts.setCamera1);
  QPushButton* set2 = button(IDC_SET_CAMERA2, kTexts.setCamera2);
  QPushButton* ok = button(1, kTexts.ok);
  m_pSlotText = static_cast<QLabel*>(named(new QLabel(Q(kTexts.slotsInitial), this), IDC_SLOTS));

  // The tree and the list: a 15-pixel font of the library's face, kept for the dialog.
  QFont font;
  // If neither named face is installed, the default family at the end of the list is used.
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("WenQuanYi Zen Hei"), font.family()});
  font.setPixelSize(15);
  font.setWeight(QFont::Normal);
  m_pTree->setFont(font);
  m_pList->setFont(font);

  // The modes, listed sorted as the control sorts them; "Search by Name" selected.
  QStringList modes;
  for (const char* m : kTexts.modes) modes << Q(m);
  // After sorting, the combo's rows no longer follow kTexts.modes. The name mode is therefore
  // selected by finding its text, not by index 0.
  modes.sort();
  m_pMode->addItems(modes);
  m_pMode->setCurrentIndex(m_pMode->findText(Q(kTexts.modes[0])));

  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(m_pMode);
  searchRow->addWidget(m_pKey, 1);
  searchRow->addWidget(precise);
  searchRow->addWidget(fuzzy);
  searchRow->addWidget(showAll);
  auto* panes = new QHBoxLayout;
  panes->addWidget(m_pTree, 1);
  panes->addWidget(m_pList, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(set1);
  bottom->addWidget(set2);
  bottom->addWidget(m_pSlotText, 1);
  bottom->addWidget(ok);
  auto* root = new QVBoxLayout(this);
  root->addLayout(searchRow);
  root->addLayout(panes, 1);
  root->addLayout(bottom);
  m_pKey->setMinimumWidth(180);
  setMinimumSize(780, 480);
  resize(900, 560);

  connect(precise, &QPushButton::clicked, this, [this] { RunSearch(false); });
  connect(fuzzy, &QPushButton::clicked, this, [this] { RunSearch(true); });
  connect(showAll, &QPushButton::clicked, this, [this] { FillSensorTree(); });
  connect(set1, &QPushButton::clicked, this, [this] { SetCameraSlotFromTree(0); });
  connect(set2, &QPushButton::clicked, this, [this] { SetCameraSlotFromTree(1); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Only the new current item is passed on; the previous one is ignored.
  connect(m_pTree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnTreeSelChanging(current); });

  ShowSlots();
  FillSensorTree();
}

void Search::ShowSlots() {
  // FieldText's default size bounds each slot's sensor name. The label shows no vendor names.
  const std::string text = "Cam1:" + FieldText(m_Slots.entries[0].sensorName) +
                           "; Cam2:" + FieldText(m_Slots.entries[1].sensorName);
  m_pSlotText->setText(Q(text));
}

void Search::FillSensorTree() {
  m_strTreeMode.clear();  // no properties while the tree is rebuilt
  m_pTree->clear();
  auto* favorites = new QTreeWidgetItem(m_pTree, QStringList(Q(kTexts.favorites)));
  for (size_t i = 0; i < kRecentSensorCount; ++i) {
    const std::string name = FieldText(m_Library.recent.names[i], kLibraryNameSize);
    // Empty entries, including favourites zeroed by SetCameraSlotFromTree, and the end marker are
    // skipped, so gaps in the recent list show no blank rows.
    if (name.empty() || name == kVendorEndMarker) continue;
    new QTreeWidgetItem(favorites, QStringList(Q(name)));
  }
  for (const VendorNode* vendor : m_Library.vendors) {
    if (!vendor) continue;
    // A vendor group is added even when it has no records.
    auto* group = new QTreeWidgetItem(m_pTree, QStringList(Q(FieldText(vendor->name, sizeof(vendor->name)))));
    for (const auto& record : vendor->records) {
      if (!record) continue;
      new QTreeWidgetItem(group, QStringList(Q(FieldText(record->SensorName, sizeof(record->SensorName)))));
    }
  }
  // A folder is selected: no sensor's properties stand beside it.
  ShowSensorProperties(nullptr, {});
  // This selection fires OnTreeSelChanging while the mode is still empty, so it shows nothing. The
  // mode is set only after it.
  m_pTree->setCurrentItem(favorites);
  favorites->setExpanded(true);
  m_strTreeMode = kAllSensor;
}

void Search::RunSearch(bool fuzzy) {
  const std::string key = m_pKey->text().toStdString();
  const SearchMode mode = ModeOf(m_pMode->currentText());
  const std::vector<Hit> hits = FindMatchingSensors(m_Library, mode, key, fuzzy, kTexts.mipiVendorOnly);
  m_strTreeMode.clear();
  m_pTree->clear();
  // Hits are top-level siblings of this header, not its children. Every item therefore has depth
  // 0, and the header is told apart by its text.
  auto* header = new QTreeWidgetItem(m_pTree, QStringList(Q(hits.empty() ? kTexts.notFoundRoot : kTexts.foundRoot)));
  for (const Hit& hit : hits)
    new QTreeWidgetItem(m_pTree, QStringList(Q(FieldText(hit.record->SensorName, sizeof(hit.record->SensorName)))));
  m_strTreeMode = kSearchResults;
  // The mode is already set here, and the header's text is excluded in OnTreeSelChanging, so
  // selecting it shows no properties.
  m_pTree->setCurrentItem(header);
}

void Search::SetCameraSlotFromTree(int k) {
  if (k > 2 || k < 0) return;
  QTreeWidgetItem* item = m_pTree->currentItem();
  const int depth = Depth(item);
  const std::string text = item ? item->text(0).toStdString() : std::string();
  // In the full tree, depth-1 items are the sensors, whether under Favorites or under a vendor.
  if (m_strTreeMode == kAllSensor && depth == 1) {
    const Hit hit = FindGroupOfSensor(m_Library, text);
    if (hit.vendor) {
      SetCameraSlot(&m_Slots, k, FieldText(hit.vendor->name, sizeof(hit.vendor->name)), text);
      ShowSlots();
      return;
    }
    // Reaching this point means the selected name has no record in the library, as with a stale
    // favourite.
    ShowTip(kTexts.settingFailure);
    if (item->parent() && item->parent()->text(0) == Q(kTexts.favorites)) {
      const int index = FindFavoriteIndex(m_Library, text);
      // The entry is zeroed only in the LibraryView's recent list. Its tree item stays until the
      // next FillSensorTree skips it.
      if (index >= 0) std::memset(m_Library.recent.names[index], 0, kLibraryNameSize);
    }
    return;
  }
  // In search results, every item other than the found header is handled as a sensor. A name with
  // no record changes nothing and shows no tip.
  if (m_strTreeMode == kSearchResults && item && item->text(0) != Q(kTexts.foundRoot)) {
    const Hit hit = FindGroupOfSensor(m_Library, text);
    if (hit.vendor) {
      SetCameraSlot(&m_Slots, k, FieldText(hit.vendor->name, sizeof(hit.vendor->name)), text);
      ShowSlots();
    }
    return;
  }
  // Reached with no selection, with a folder selected in the full tree, or while the mode is
  // empty.
  ShowTip(kTexts.selectFirst);
}

void Search::OnTreeSelChanging(QTreeWidgetItem* item) {
  // Only a sensor shows properties: a folder ("Favorites", a vendor, the search's header)
  // or a name without a record shows none, never the sensor shown before.
  const SensorRecord* record = nullptr;
  std::string vendor;
  const std::string text = item ? item->text(0).toStdString() : std::string();
  // In the full tree only depth-1 items are sensors. The record stays null when the name has no
  // record.
  if (item && m_strTreeMode == kAllSensor && Depth(item) == 1) {
    const Hit hit = FindGroupOfSensor(m_Library, text);
    record = hit.record;
    vendor = item->parent()->text(0).toStdString();
  } else if (item && m_strTreeMode == kSearchResults && item->text(0) != Q(kTexts.foundRoot) &&
             item->text(0) != Q(kTexts.notFoundRoot)) {
    const Hit hit = FindGroupOfSensor(m_Library, text);
    // The comma expression assigns both record and vendor, and only when both were found.
    if (hit.record && hit.vendor) record = hit.record, vendor = FieldText(hit.vendor->name, sizeof(hit.vendor->name));
  }
  ShowSensorProperties(record, vendor);
}

void Search::ShowSensorProperties(const SensorRecord* record, const std::string& vendor) {
  // A null record gives zero rows, but the columns and headers are still set up below.
  const auto rows = record ? SensorProperties(*record, vendor) : std::vector<std::pair<std::string, std::string>>{};
  // QTableWidget::clear also drops the header labels, so they are set again on every call.
  m_pList->clear();
  m_pList->setColumnCount(2);
  m_pList->setHorizontalHeaderLabels({Q(kTexts.columnProperty), Q(kTexts.columnValue)});
  m_pList->setRowCount(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    m_pList->setItem(static_cast<int>(i), 0, new QTableWidgetItem(Q(rows[i].first)));
    m_pList->setItem(static_cast<int>(i), 1, new QTableWidgetItem(Q(rows[i].second)));
  }
  // Column widths come from the viewport width, with a floor of 360. A 500-pixel viewport gives
  // columns of 200 and 250; anything under 360 gives 144 and 180.
  const int width = std::max(m_pList->viewport()->width(), 360);
  m_pList->setColumnWidth(0, width * 40 / 100);
  m_pList->setColumnWidth(1, width * 50 / 100);
  m_pList->verticalHeader()->setDefaultSectionSize(20);
}

// Virtual, so a subclass can replace the modal message box.
void Search::ShowTip(const char* text) { QMessageBox::information(this, Q(kTexts.tips), Q(text)); }

}  // namespace chipfind
