// The session's side of the image tests: the test record's hand-over from the settings
// sheet, loading and saving test-parameter files through the chooser, stepping the test
// item and writing the test data. The record and its file, the item lists and the
// test-data format live in app/imagetest; the engine gets the record as snapshots.
// Every load and save carries the light panel's two levels while a panel answers: a
// load sends the file's levels to it, a save stores the levels it reports.
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/config/settings_file.h"
#include "app/imagetest/test_data_file.h"
#include "app/imagetest/test_ini_path.h"
#include "app/imagetest/test_items.h"
#include "app/imagetest/test_param_check.h"
#include "app/imagetest/test_param_file.h"
#include "app/session/app_text.h"
#include "app/session/camera_session.h"
#include "app/session/light_panel_levels.h"

namespace {

const char kLastTestIni[] = "Last Opened Test Ini file";

}  // namespace

void CameraSession::PublishTestParams() {
  m_pFrameHooks->SetTestParams(std::make_shared<const CcmTestParams>(m_TestSettings));
  if (m_nRunState != kRunStateStop) ReportTestParamProblems();
}

void CameraSession::ReportTestParamProblems() {
  // What the tests will refuse in the frame of this play run (the values stay stored).
  if (m_Settings.normal.Test_Selection == 0) return;
  for (const std::string& line : CheckTestParams(m_TestSettings, m_uFrameWidth, m_uFrameHeight))
    m_pWindows->AppendRichText(line, 255, 0, 0);
}

void CameraSession::LoadStartupTestParameters() {
  ZqlpPanelLevels panel;
  const TestParamResult r = LoadTestParameters(std::string(), m_TestSettings, &panel);
  if (!r.ok) m_pWindows->AppendRichText(r.message, 255, 0, 0);
  for (const std::string& line : r.refused) m_pWindows->AppendRichText(line, 255, 0, 0);
  PublishTestParams();
}

intptr_t CameraSession::OnMsgSaveAllSettings(intptr_t, intptr_t) {
  CcmTestParams edited;
  if (!m_pWindows->TestSheetParams(&edited)) return 0;
  // The engine reads snapshots: the live record changes at once, the engine takes the
  // new copy at its next frame, and the current item stays as it is.
  m_TestSettings = edited;
  PublishTestParams();
  SaveMainSettings();
  ZqlpPanelLevels panel;
  const TestParamResult r = SaveTestParameters(std::string(), m_TestSettings, m_pSensorConfig->SensorName, &panel);
  if (!r.ok) m_pWindows->AppendRichText(r.message, 255, 0, 0);
  return 0;
}

intptr_t CameraSession::OnMsgLoadTestIni(intptr_t, intptr_t) {
  std::string path = SettingsFile(DefaultTestParamPath()).GetString("NORMAL", kLastTestIni, "");
  if (!m_pWindows->ChooseTestIni("Open Test Parameter ini File", &path)) return 0;
  path = NormalizeTestIniPath(path);
  bool missing = false;
  if (!path.empty()) {
    m_pWindows->AppendTestInfoText("Load Test Settings from:" + path + "\n");
    ZqlpPanelLevels panel;
    const TestParamResult r = LoadTestParameters(path, m_TestSettings, &panel);
    if (!r.ok) {
      m_pWindows->AppendRichText(r.message, 255, 0, 0);
      return 0;  // the record, the remembered path and the pane stay as they were
    }
    // A file that is not there loads every default: said in red, and by the file line.
    missing = r.missing;
    if (missing) m_pWindows->AppendRichText(TxWith(TextId::kTestIniNotFound, path), 255, 0, 0);
    for (const std::string& line : r.refused) m_pWindows->AppendRichText(line, 255, 0, 0);
    PublishTestParams();
  }
  SettingsFile(DefaultTestParamPath()).WriteString("NORMAL", kLastTestIni, path);
  m_strTestIniName = TestIniFileName(path);
  const std::string shown = SettingsFile(DefaultTestParamPath()).GetString("NORMAL", kLastTestIni, "");
  m_pWindows->SetTestIniLabel(missing ? TxWith(TextId::kTestIniNotFoundLabel, shown) : shown);
  return 0;
}

intptr_t CameraSession::OnMsgSaveTestIni(intptr_t, intptr_t) {
  std::string path = SettingsFile(DefaultTestParamPath()).GetString("NORMAL", kLastTestIni, "");
  if (!m_pWindows->ChooseTestIni("Open Test Settings ini File", &path)) return 0;
  path = NormalizeTestIniPath(path);
  if (!path.empty()) {
    if (m_pSensorConfig->SensorName[0] == '\0') {
      m_pWindows->AppendRichText("No sensor: the test parameters were not saved.", 255, 0, 0);
      return 0;  // nothing stored: the remembered path stays
    }
    m_pWindows->AppendTestInfoText("Load Test Settings from:" + path + "\n");
    ZqlpPanelLevels panel;
    const TestParamResult r = SaveTestParameters(path, m_TestSettings, m_pSensorConfig->SensorName, &panel);
    if (!r.ok) {
      m_pWindows->AppendRichText(r.message, 255, 0, 0);
      return 0;
    }
  }
  SettingsFile(DefaultTestParamPath()).WriteString("NORMAL", kLastTestIni, path);
  return 0;
}

intptr_t CameraSession::OnMsgNextTestItem(intptr_t, intptr_t) {
  const NextItem next = NextTestItem(m_Settings.normal.Test_Selection, m_TestSettings,
                                     m_pWindows->TestInfoSelection(), m_byTestItem.load());
  if (!next.changed) return 0;
  m_byTestItem = next.item;
  m_pWindows->SelectTestInfoItem(next.index);
  if (NothingTested()) m_pWindows->HideResultPanel();
  return 0;
}

bool CameraSession::NothingTested() const { return m_byTestItem.load() == 0 && m_TestSettings.AutoChange_EN == 0; }

intptr_t CameraSession::OnMsgSaveTestData(intptr_t, intptr_t) {
  TestResults results;
  if (!m_pFrameHooks->EngineResults(&results)) return 0;
  const bool quick = m_TestSettings.QuickTest_EN != 0;
  // With automatic change the engine chose the item (or chart class) it tested.
  const int item = m_TestSettings.AutoChange_EN ? results.testedItem : m_byTestItem.load();
  if (item == 0) return 0;
  if (m_nRunState == kRunStateStop) {
    m_pWindows->AppendTestInfoText("Camera is closed!Please Open it.\n");
    return 0;
  }
  const std::tm now = m_RecordClock();
  std::error_code ignored;  // the dialog lets the operator choose another folder
  std::filesystem::create_directories(GetExeDir() + "TestData", ignored);
  std::string path;
  if (!m_pWindows->ChooseTestDataFile(ProposedTestDataPath(GetExeDir(), now), &path) || path.empty()) return 0;
  if (!IsTestDataName(path)) {
    m_pWindows->AppendRichText("Test data not saved: the file name must end in .txt", 255, 0, 0);
    return 0;
  }
  const std::vector<TestDataLine> lines = FormatTestDataRecord(results, m_TestSettings, item, quick, now);
  std::string error;
  if (!AppendTestDataRecord(path, lines, &error)) {
    m_pWindows->AppendRichText(error, 255, 0, 0);
    return 0;
  }
  for (const TestDataLine& l : lines)
    if (l.echo) m_pWindows->AppendTestInfoText(l.text + "\n");
  m_pWindows->AppendTestInfoText(">Save is finished...\n");
  return 0;
}
