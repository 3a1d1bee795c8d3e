// ShowDialog, the library's one export.
#include <QApplication>
#include <cstring>
#include <memory>

#include "ChipFind.h"
#include "search_dialog.h"

namespace {

// The library's own view of the caller's sensor library, alive while the library is
// loaded; each call fills it afresh.
chipfind::LibraryView& LibraryCopy() {
  static chipfind::LibraryView copy;
  return copy;
}

}  // namespace

extern "C" CHIPFIND_API void ShowDialog(const SensorLibraryData* library, CameraSensorSlots* record) {
  if (!library || !record) return;
  try {
    // A host without a Qt application gets one for the call.
    std::unique_ptr<QApplication> ownApp;
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "ChipFind";
      static char* argv[] = {name, nullptr};
      ownApp = std::make_unique<QApplication>(argc, argv);
    }
    chipfind::LibraryView& copy = LibraryCopy();
    chipfind::CopyLibrary(*library, &copy);
    CameraSensorSlots slotRecord;
    std::memcpy(&slotRecord, record, sizeof(slotRecord));
    {
      chipfind::Search dialog(copy, slotRecord, QApplication::activeWindow());
      dialog.exec();
      std::memcpy(record, &dialog.SlotRecord(), sizeof(*record));
    }
    copy.vendors.clear();
  } catch (...) {
    // Nothing crosses the library's boundary; the record keeps what it held.
  }
}
