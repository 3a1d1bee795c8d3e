// Search: the modal dialog of the sensor-search library. A tree of the library (recently
// found sensors under "Favorites", then every vendor group with its sensors) or of a
// search's hits, the selected sensor's properties, and the buttons that assign the
// selected sensor to camera 1 or camera 2 of the slot record.
#pragma once
#include <QDialog>
#include <string>

#include "search_core.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace chipfind {

class Search : public QDialog {
 public:
  enum ControlId : int {
    IDC_KEY = 4000, IDC_TREE = 4001, IDC_PROPERTIES = 4002, IDC_MODE = 4003, IDC_PRECISE = 4004,
    IDC_FUZZY = 4005, IDC_SHOW_ALL = 4006, IDC_SET_CAMERA1 = 4007, IDC_SET_CAMERA2 = 4008, IDC_SLOTS = 4009,
  };

  Search(LibraryView& library, const CameraSensorSlots& slotRecord, QWidget* parent = nullptr);

  const CameraSensorSlots& SlotRecord() const { return m_Slots; }
  const std::string& TreeMode() const { return m_strTreeMode; }

  void FillSensorTree();
  void RunSearch(bool fuzzy);
  void SetCameraSlotFromTree(int k);

 protected:
  virtual void ShowTip(const char* text);

 private:
  void ShowSlots();
  void ShowSensorProperties(const SensorRecord* record, const std::string& vendor);
  void OnTreeSelChanging(QTreeWidgetItem* item);

  LibraryView& m_Library;
  CameraSensorSlots m_Slots{};
  std::string m_strTreeMode;
  QLineEdit* m_pKey = nullptr;
  QTreeWidget* m_pTree = nullptr;
  QTableWidget* m_pList = nullptr;
  QComboBox* m_pMode = nullptr;
  QLabel* m_pSlotText = nullptr;
};

}  // namespace chipfind
