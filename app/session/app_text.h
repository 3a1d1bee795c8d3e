// The program's texts: one table with an English and a Chinese column. The column is
// fixed when the program is built: ostrevo-chs links the Chinese one (text_column.h).
// Format texts keep the same conversions, in the same order, in both columns.
#pragma once
#include <cstddef>
#include <string>

#include "app/session/text_column.h"

// Each enumerator is the index of its row in kAppTexts, and kCount, kept last, is the number of
// rows. A new id goes before kCount, and its row goes at the same position in the table. Otherwise
// the static_asserts below stop the build.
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
  kPlay,
  kStop,
  kCountDown,
  kNoImageData,
  kHotPlugOut,
  kFindSensor,
  kReadoutMode,
  kReadout,
  kModeCenter,
  kModeGrids,
  kModeQuick,
  kModeFull,
  kRoiToQuick,
  kRoiToGrids,
  kSearching,
  kNoSensorTimed,
  kNoSecondSensorTimed,
  kSearched,
  kDontFindSensor,
  kCantFindSensor,
  kFindNewSensor,
  kWriteI2cError,
  kRailOutOfRange,
  // VIDEO button, video settings dialog and recording
  kChangeTestModeToNoTest,
  kVideoRecordFailed,
  kVideoStopFailed,
  kVideoFileIncomplete,
  kVideoKept,
  kVideoCaption,
  kVideoStoragePath,
  kVideoFrameRate,
  kVideoCrf,
  kVideoLoad,
  kVideoStart,
  kVideoStop,
  kVideoTimeLabel,
  kRecordingTimeLabel,
  kVideoExit,
  kVideoChooseFolder,
  kVideoSeconds,
  kVideoZeroSeconds,
  kVideoBadNumber,
  kVideoFramesDropped,
  kVideoStillWriting,
  kVideoEncoderBehind,
  kVideoFrameDropped,
  kVideoOpening,
  kVideoWaitingForPlay,
  kVideoNotPlaying,
  kVideoRecordingInto,
  kVideoFileSaved,
  kVideoNoFile,
  kVideoSeparator,
  kFrameBufferFailed,
  kViewStopped,
  kStarting,
  kSettingsInUse,
  kSettingsNotSaved,
  kPinFamilyRefused,
  kStoppedMark,
  kWaitingMark,
  kWritingSavedPictures,
  kSaveWaitCutShort,
  kSaveWaitTimedOut,
  // Result panels
  kPanelNotRun,
  kQuickNotRun,
  kSaveWaitEndedBySignal,
  // Test data and test-parameter files
  kRecordNotRun,
  kRecordOtherRun,
  kTestIniNotFoundLabel,
  kTestIniNotFound,
  kCount
};

// The row repeats its own id only so that AppTextsInOrder can check the table's order at compile
// time. Tx indexes the table by position.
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
    {TextId::kPlay, "PLAY", "播放"},
    {TextId::kStop, "STOP", "停止"},
    {TextId::kCountDown, "Unplug the camera module,count down:%d ms", "请拔掉模组，倒计时：%d ms"},
    {TextId::kNoImageData, "No Image data,Play again...", "无图像数据,请重新播放..."},
    {TextId::kHotPlugOut, "Hot Plug Out,Please plug in new module...", "摄像头模组热拔出，请插上新模组...."},
    {TextId::kFindSensor, "Find Sensor...", "模组已经热插上..."},
    {TextId::kReadoutMode, ") Current Mouse Position:RGBY(%03d, %03d, %03d, %03d); Current%s", ") 当前鼠标位置:RGBY(%03d, %03d, %03d, %03d); 当前%s"},
    {TextId::kReadout, ") Current Mouse Position:RGBY(%03d, %03d, %03d, %03d)", ") 当前鼠标位置:RGBY(%03d, %03d, %03d, %03d)"},
    {TextId::kModeCenter, "Play Mode: Center", "播放模式：中心"},
    {TextId::kModeGrids, "Play Mode: 9 Grids", "播放模式：九宫"},
    {TextId::kModeQuick, "Play Mode: Quick", "播放模式：快速"},
    {TextId::kModeFull, "Play Mode: Full", "播放模式：全幅"},
    {TextId::kRoiToQuick, "->Quick", "->快速"},
    {TextId::kRoiToGrids, "->9 Grids", "->九宫"},
    {TextId::kSearching, "Searching, Please wait...", "正在搜索模组，请稍候..."},
    {TextId::kNoSensorTimed, "Time Used: %dms, No sensor...", "用时: %dms, 没有发现模组..."},
    {TextId::kNoSecondSensorTimed, "Time Used: %dms, No Second sensor...", "用时: %dms, 没有发现第二个模组..."},
    {TextId::kSearched, "Searched:%04d, Sensor:%.63s", "已搜索:%04d, 模组:%.63s"},
    {TextId::kDontFindSensor, "Don't find sensor...", "没有找到模组..."},
    {TextId::kCantFindSensor, "Can't find sensor!!!", "找不到模组!!!"},
    {TextId::kFindNewSensor, "Find new sensor...", "发现新模组..."},
    {TextId::kWriteI2cError, "Write I2C Error!!!", "写I2C出错!!!"},
    {TextId::kRailOutOfRange, "%s: voltage out of range (%d..%d mV), the previous value is kept",
     "%s: 电压超出范围 (%d..%d mV), 保留原值"},
    {TextId::kChangeTestModeToNoTest, "Please change the Test mode to No Test", "Please change the Test mode to No Test"},
    {TextId::kVideoRecordFailed, "视频录制失败", "视频录制失败"},
    {TextId::kVideoStopFailed, "停止异常", "停止异常"},
    {TextId::kVideoFileIncomplete, "The video file could not be written completely:\n%s",
     "视频文件没有完整写入:\n%s"},
    {TextId::kVideoKept, "The file keeps the first %.1f s of the %.1f s recorded.", "文件保留了前 %.1f 秒 (共录制 %.1f 秒)。"},
    {TextId::kVideoCaption, "Video", "录像"},
    {TextId::kVideoStoragePath, "storage path:", "存储路径:"},
    {TextId::kVideoFrameRate, "frame rate:", "帧率:"},
    {TextId::kVideoCrf, "CRF bit rate:", "CRF码率:"},
    {TextId::kVideoLoad, "Load", "浏览"},
    {TextId::kVideoStart, "StartVideo", "开始录像"},
    {TextId::kVideoStop, "StopVideo", "停止录像"},
    {TextId::kVideoTimeLabel, "Video_Time", "录像时间"},
    {TextId::kRecordingTimeLabel, "Recording_Time", "录制时长"},
    {TextId::kVideoExit, "Exit", "退出"},
    {TextId::kVideoChooseFolder, "从下面选文件夹目录:", "从下面选文件夹目录:"},
    {TextId::kVideoSeconds, "%02d秒", "%02d秒"},
    {TextId::kVideoZeroSeconds, "00秒", "00秒"},
    {TextId::kVideoBadNumber, "%s must be a whole number from %d to %d.", "%s必须是%d到%d之间的整数。"},
    {TextId::kVideoFramesDropped, "%lld frames dropped", "丢弃了 %lld 帧"},
    {TextId::kVideoStillWriting, "Still writing the file...", "正在写入文件..."},
    {TextId::kVideoEncoderBehind, "(the encoder cannot keep up at this size)", "(编码器跟不上此尺寸)"},
    {TextId::kVideoFrameDropped, "%lld frame dropped", "丢弃了 %lld 帧"},
    {TextId::kVideoOpening, "Opening the file...", "正在打开文件..."},
    {TextId::kVideoWaitingForPlay, "Waiting for PLAY: the recording goes on in a new file",
     "等待 PLAY：录像将在新文件中继续"},
    {TextId::kVideoNotPlaying, "The camera is not playing: press PLAY first", "相机未在播放：请先按 PLAY"},
    {TextId::kVideoRecordingInto, "Recording into %s", "正在录制到 %s"},
    {TextId::kVideoFileSaved, "Saved %s", "已保存 %s"},
    {TextId::kVideoNoFile, "No file: no frame was recorded", "没有文件：未录下任何帧"},
    {TextId::kVideoSeparator, "; ", "；"},
    {TextId::kFrameBufferFailed, "Not enough memory for the frame buffers, play stopped",
     "帧缓存内存不足，已停止播放"},
    {TextId::kViewStopped, "STOPPED (last picture) - %.200s", "已停止（最后一帧）- %.200s"},
    {TextId::kStarting, "Starting...", "正在启动..."},
    {TextId::kSettingsInUse,
     "Another Ostrevo uses the settings of this folder (%.200s): this one will not save its settings",
     "本目录的设置正被另一个 Ostrevo 使用（%.200s）：本程序不会保存设置"},
    {TextId::kSettingsNotSaved, "The settings were not saved to %.300s; it keeps the settings it had.\n%.600s",
     "设置没有保存到 %.300s，该文件保留原来的设置。\n%.600s"},
    {TextId::kPinFamilyRefused, "%.63s is not served by the %.15s pins: choose the %.15s pin family (PIN Channel=%d)",
     "%.63s 不能使用 %.15s 引脚：请选择 %.15s 引脚类型 (PIN Channel=%d)"},
    {TextId::kStoppedMark, "STOPPED", "已停止"},
    {TextId::kWaitingMark, "WAITING FOR FRAMES", "等待图像帧"},
    {TextId::kWritingSavedPictures, "Writing the saved pictures...", "正在写入保存的图片..."},
    {TextId::kSaveWaitCutShort,
     "EXIT did not wait for the saved pictures: those not yet written may be missing (the log tells which failed)",
     "退出时没有等待保存的图片：尚未写入的图片可能缺失（日志中记录失败的图片）"},
    {TextId::kSaveWaitTimedOut,
     "The saved pictures were not all written within %d s: those not yet written may be missing (the log tells which failed)",
     "保存的图片没有在 %d 秒内全部写入：尚未写入的图片可能缺失（日志中记录失败的图片）"},
    {TextId::kPanelNotRun, "NOT RUN", "未测试"},
    {TextId::kQuickNotRun, "NG (not run)", "NG (未测试)"},
    {TextId::kSaveWaitEndedBySignal,
     "A termination signal ended the wait for the saved pictures: those not yet written may be missing (the log names them)",
     "终止信号结束了对保存图片的等待：尚未写入的图片可能缺失（日志中列出失败的图片）"},
    // The record keeps "NOT RUN" in both programs: the readers of test-data files look for it.
    {TextId::kRecordNotRun, "NOT RUN: %s", "NOT RUN（未测试）: %s"},
    {TextId::kRecordOtherRun, "the last run tested another item", "上次运行测试的是其他项目"},
    {TextId::kTestIniNotFoundLabel, "%s (not found: the default test parameters are in force)",
     "%s（文件不存在：当前使用默认测试参数）"},
    {TextId::kTestIniNotFound, "Test parameter file not found: %s. Every test parameter is at its default.",
     "测试参数文件不存在：%s。所有测试参数已恢复为默认值。"},
};

// A TextId added without a row, or a row added without a TextId, changes one of the two counts and
// fails the build here.
static_assert(sizeof(kAppTexts) / sizeof(kAppTexts[0]) == static_cast<size_t>(TextId::kCount),
              "one row per text");
// Runs at compile time. Row i must carry the id whose value is i, so a row put in the wrong place
// is caught even when the count agrees.
constexpr bool AppTextsInOrder() {
  for (size_t i = 0; i < static_cast<size_t>(TextId::kCount); ++i)
    if (static_cast<size_t>(kAppTexts[i].id) != i) return false;
  return true;
}
// Once this check and the count check pass, Tx can use the id as an index without searching.
static_assert(AppTextsInOrder(), "rows in the order of TextId");

// The next printf conversion of `s` from `i` on ("%d", "%04d", "%.63s"); i is left past it.
constexpr bool NextConversion(const char* s, size_t& i, size_t& start, size_t& length) {
  // The scan stops at the terminator. A '%' as the last character reads '\0' as its next
  // character: that is not a letter, so the '%' counts as plain text and the loop ends.
  for (; s[i] != '\0'; ++i) {
    if (s[i] != '%') continue;
    // "%%" is a literal percent sign. Stepping i onto the second '%' keeps that sign from starting
    // a conversion on the next pass.
    if (s[i + 1] == '%') {
      ++i;
      continue;
    }
    // Flags, width and precision as these texts use them, then the letter; a '%' that
    // is not followed by that ("50% Size") is plain text.
    size_t k = i + 1;
    while ((s[k] >= '0' && s[k] <= '9') || s[k] == '.' || s[k] == '-' || s[k] == 'l' || s[k] == 'h') ++k;
    // In "50% Size" the character after '%' is a space, so k does not move and the test fails; the
    // '%' is plain text. Only digits, '.', '-', 'l' and 'h' are taken between '%' and the letter.
    // A text that used '+', ' ', '#' or '*' there would have that '%' read as plain text, and it
    // would not be compared.
    if (!((s[k] >= 'a' && s[k] <= 'z') || (s[k] >= 'A' && s[k] <= 'Z'))) continue;
    // For "%04d" at the start of a text: start = 0, length = 4, and i = 4, so the next call goes
    // on after the 'd'. For "%lld" the two 'l's are taken as flags and the length is 4.
    start = i;
    length = k + 1 - i;
    i = k + 1;
    return true;
  }
  // On false, i is left at the terminator, so further calls on the same string keep returning
  // false.
  return false;
}
constexpr bool SameConversions(const char* a, const char* b) {
  // Each string keeps its own position, so the plain text between conversions may differ entirely.
  // Only the conversions themselves are paired off in order.
  size_t i = 0, j = 0;
  while (true) {
    size_t sa = 0, la = 0, sb = 0, lb = 0;
    const bool more = NextConversion(a, i, sa, la);
    // The strings must run out of conversions together. A column with one conversion more or fewer
    // returns false here.
    if (more != NextConversion(b, j, sb, lb)) return false;
    if (!more) return true;
    // The lengths are compared before the characters, so no character past the shorter conversion
    // is read. "%d" against "%04d" fails on length, and "%d" against "%s" fails on the letter.
    if (la != lb) return false;
    for (size_t k = 0; k < la; ++k)
      if (a[sa + k] != b[sb + k]) return false;
  }
}
// Every row is checked, including those without conversions, where both scans find nothing and
// agree. The Chinese column's UTF-8 bytes are never letters, digits or flags, so they pass as
// plain text.
constexpr bool AppTextFormatsAgree() {
  for (const AppTextRow& row : kAppTexts)
    if (!SameConversions(row.english, row.chinese)) return false;
  return true;
}
// A row whose two columns differ in their conversions fails the build, so a printf-style call with
// the same arguments fits either column.
static_assert(AppTextFormatsAgree(), "both columns of a format text take the same arguments");

// The text of the program's language (UTF-8).
inline const char* Tx(TextId id) {
  // The asserts above guarantee that the row at this index carries this id. kCount is a count, not
  // a text.
  const AppTextRow& row = kAppTexts[static_cast<size_t>(id)];
  // Both columns are kept in the binary; only the pointer returned depends on the language.
  return ChineseTexts() ? row.chinese : row.english;
}

// A text of one "%s" with the string put in its place, whatever its length.
inline std::string TxWith(TextId id, const std::string& arg) {
  // Only the first "%s" is replaced, and any other conversion in the text stays as written. A text
  // without "%s" comes back unchanged. The argument goes in as it is, so a '%' inside it is not
  // read as a conversion. TxWith(TextId::kVideoFileSaved, "a.mp4") gives "Saved a.mp4" in the
  // English column.
  std::string text = Tx(id);
  const size_t at = text.find("%s");
  // replace takes out the two characters of "%s" and puts the whole argument in their place. No
  // width or precision applies here, unlike the "%.200s"-style limits the format texts use with
  // printf.
  if (at != std::string::npos) text.replace(at, 2, arg);
  return text;
}
