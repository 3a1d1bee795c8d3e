#include "app/config/main_settings.h"

int LoadSettings(MainSettings&, TestRecordSettings&) { return 1; }

int SaveSettings(const MainSettings&, const TestRecordSettings&, const RawIspValues*) { return 1; }

void TakeTestRecordCopies(MainSettings& settings, const TestRecordSettings& test) {
  settings.af.AF_Far_Value = static_cast<uint16_t>(test.AF_Far_Value);
  settings.af.AF_Near_Value = static_cast<uint16_t>(test.AF_Near_Value);
  settings.normal.InfoOnVideoEnable = test.InfoOnVideoEnable;
}
