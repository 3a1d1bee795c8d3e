// Texts of the live view in the two language builds: one table, English and Chinese
// columns side by side, the column chosen when the program is compiled.
#pragma once

namespace live_texts {

#ifdef OSTREVO_CHS
// This is set when the build defines OSTREVO_CHS, and every text below then takes its Chinese
// column.
constexpr bool kChinese = true;
#else
constexpr bool kChinese = false;
#endif

// The choice depends on a compile-time constant, so each text below is a constant that is fixed to
// one of its two literals when the program is compiled.
constexpr const char* Pick(const char* en, const char* chs) { return kChinese ? chs : en; }

inline constexpr const char* kPlay = Pick("PLAY", "播放");
inline constexpr const char* kStop = Pick("STOP", "停止");
inline constexpr const char* kNoTestrig = Pick("No Testrig...", "测试板断开了...");
// This is a printf-style format that takes one int, the count-down in milliseconds.
inline constexpr const char* kCountDown = Pick("Unplug the camera module,count down:%d ms", "请拔掉模组，倒计时：%d ms");
inline constexpr const char* kNoImageData = Pick("No Image data,Play again...", "无图像数据,请重新播放...");
inline constexpr const char* kHotPlugOut =
    Pick("Hot Plug Out,Please plug in new module...", "摄像头模组热拔出，请插上新模组....");
inline constexpr const char* kFindSensor = Pick("Find Sensor...", "模组已经热插上...");
// The four %03d fields print integers zero-padded to three digits, so 7 prints as 007. The
// trailing %s takes a string.
inline constexpr const char* kReadoutMode =
    Pick(") Current Mouse Position:RGBY(%03d, %03d, %03d, %03d); Current%s", ") 当前鼠标位置:RGBY(%03d, %03d, %03d, %03d); 当前%s");
// This matches the format above without the trailing %s, so it takes exactly four ints.
inline constexpr const char* kReadout =
    Pick(") Current Mouse Position:RGBY(%03d, %03d, %03d, %03d)", ") 当前鼠标位置:RGBY(%03d, %03d, %03d, %03d)");
inline constexpr const char* kModeCenter = Pick("Play Mode: Center", "播放模式：中心");
inline constexpr const char* kModeGrids = Pick("Play Mode: 9 Grids", "播放模式：九宫");
inline constexpr const char* kModeQuick = Pick("Play Mode: Quick", "播放模式：快速");
inline constexpr const char* kModeFull = Pick("Play Mode: Full", "播放模式：全幅");
// These are the Full and Center modes in a short form that begins with an arrow.
inline constexpr const char* kRoiFull = Pick("->Full", "->全幅");
inline constexpr const char* kRoiCenter = Pick("->Center", "->中心");

}  // namespace live_texts
