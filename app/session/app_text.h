// The program's texts: one table with an English and a Chinese column. The column is
// chosen at compile time: the Chinese build (ostrevo-chs) is compiled with OSTREVO_CHS.
#pragma once

enum class TextId {
  kAppTitle,
  kNoTestrig,
  kTestrigConnected,
  kNoTestrigCheckPower,
  kRoiToCenter,
  kRoiToFull,
  kNoSensorTitle,
  kNoSensorForSetup,
  kTestSelLabel,
  kDeviceLabel,
  kDisplayLabel,
  kTestSel0,
  kTestSel1,
  kTestSel2,
  kDisplay0,
  kDisplay1,
  kDisplay2,
  kDisplay3,
  kDisplay4,
  kDisplay5,
  kDisplay6,
  kDisplay7,
  kDisplay8,
  kAboutMenu,
  kAboutText,
  kPinWorkingState,
  kCount
};

struct AppTextRow {
  TextId id;
  const char* english;
  const char* chinese;
};

// Rows in the order of TextId (checked below).
inline constexpr AppTextRow kAppTexts[] = {
    {TextId::kAppTitle, "Ostrevo", "Ostrevo"},
    {TextId::kNoTestrig, "No Testrig...", "测试板断开了..."},
    {TextId::kTestrigConnected, "Testrig Connected...", "测试板接上了..."},
    {TextId::kNoTestrigCheckPower, "No Testrig, Please check the power on or check USB cable",
     "没发现测试板，请确认电源是否闭合，USB线是否接好！"},
    {TextId::kRoiToCenter, "->Center", "->中心"},
    {TextId::kRoiToFull, "->Full", "->全幅"},
    {TextId::kNoSensorTitle, "(No Sensor)", "(No Sensor)"},
    {TextId::kNoSensorForSetup, "No sensor for setup!", "No sensor for setup!"},
    {TextId::kTestSelLabel, "Test Sel", "测试选择"},
    {TextId::kDeviceLabel, "Device", "测试板"},
    {TextId::kDisplayLabel, "Display", "显示大小"},
    {TextId::kTestSel0, "0: No test", "0: 不测试"},
    {TextId::kTestSel1, "1: Focus & Blemish", "1: 调焦和脏污"},
    {TextId::kTestSel2, "2: All test", "2: 全部测试"},
    {TextId::kDisplay0, "0: 50% Size", "0: 50% 大小"},
    {TextId::kDisplay1, "1: 75% Size", "1: 75% 大小"},
    {TextId::kDisplay2, "2: 100% Size", "2: 100% 大小"},
    {TextId::kDisplay3, "3: FullScreen", "3: 全屏"},
    {TextId::kDisplay4, "4: Fit Size", "4: 适应窗口"},
    {TextId::kDisplay5, "5: 1.5X", "5: 1.5倍"},
    {TextId::kDisplay6, "6: 2X", "6: 2倍"},
    {TextId::kDisplay7, "7: 3X", "7: 3倍"},
    {TextId::kDisplay8, "8: 1:1", "8: 1:1"},
    {TextId::kAboutMenu, "About Ostrevo...", "关于 Ostrevo..."},
    {TextId::kAboutText, "Ostrevo: camera module bench", "Ostrevo: 摄像头模组测试"},
    {TextId::kPinWorkingState, "Working State,You can't change Pin!!!", "Working State,You can't change Pin!!!"},
};

static_assert(sizeof(kAppTexts) / sizeof(kAppTexts[0]) == static_cast<size_t>(TextId::kCount),
              "one row per text");
constexpr bool AppTextsInOrder() {
  for (size_t i = 0; i < static_cast<size_t>(TextId::kCount); ++i)
    if (static_cast<size_t>(kAppTexts[i].id) != i) return false;
  return true;
}
static_assert(AppTextsInOrder(), "rows in the order of TextId");

// The text of this build's language (UTF-8).
constexpr const char* Tx(TextId id) {
#ifdef OSTREVO_CHS
  return kAppTexts[static_cast<size_t>(id)].chinese;
#else
  return kAppTexts[static_cast<size_t>(id)].english;
#endif
}
