// Texts of the sensor-search library: English in libENG_ChipFind.so, Chinese in
// libCHS_ChipFind.so (compiled with CHIPFIND_CHS).
#pragma once

namespace chipfind {

// All user-visible texts of the dialog in one place. The dialog reads them only through kTexts, so
// the two libraries differ only in these values.
struct Texts {
  const char* caption;
  const char* precise;
  const char* fuzzy;
  const char* showAll;
  const char* setCamera1;
  const char* setCamera2;
  const char* ok;
  const char* slotsInitial;
  const char* columnProperty;
  const char* columnValue;
  // ModeOf casts an index in this array to SearchMode, so these five must stay in the order of
  // SearchMode's first five enumerators.
  const char* modes[5];  // by name, MIPI, width, height, port type
  const char* foundRoot;
  const char* notFoundRoot;
  const char* favorites;
  const char* settingFailure;
  const char* selectFirst;
  const char* tips;
  // When true, the MIPI search looks only at records of the vendor named exactly "MIPI". The
  // dialog passes it to FindMatchingSensors.
  bool mipiVendorOnly;
};

inline constexpr Texts kEnglish = {
    "Search Sensor", "Precise Search", "Fuzzy Search", "Show All Sensor", "Set Camera1", "Set Camera2", "OK", "",
    "Property", "Property Value",
    {"Search by Name", "Search by MIPI", "Search by Width", "Search by Height", "Search by Port Type"},
    "Find the following Sensor:", "N0 Find Sensor", "Favorites",
    "Setting failure,The library file no reason Sensor Data,The system will automatically remove the Sensor!",
    "Please list on the left,select the Sensor!", "Tips", false};

inline constexpr Texts kChinese = {
    "搜索Sensor", "精确搜索", "模糊搜索", "显示所有的Sensor", "设置为摄像头1", "设置为摄像头2", "返回", "MSG",
    "属 性", "属性值",
    {"按名称搜索", "搜索MIPI的Sensor", "按宽度搜索", "按高度搜索", "按接口类型搜索"},
    "找到如下Sensor:", "未找到Sensor", "Favorites",
    "设置失败,原因库文件中没有该Sensor的数据,系统将自动删除该Sensor!", "请先在左边的Sensor列表中,选择Sensor!",
    "温馨提示!", true};

#ifdef CHIPFIND_CHS
// Chosen at compile time. Every use of the texts goes through this reference.
inline constexpr const Texts& kTexts = kChinese;
#else
inline constexpr const Texts& kTexts = kEnglish;
#endif

}  // namespace chipfind
