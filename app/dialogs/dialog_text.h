// Texts of the tool dialogs that differ between the two language builds, one row each
// with an English and a Chinese column (the program's column: text_column.h). Texts
// that are the same in both builds stand in the dialogs' own files.
#pragma once
#include <cstddef>

#include "app/session/text_column.h"

enum class DlgText {
  kChipFindLibrary,
  kChipFindMissing,
  kPlayCenter,
  kPlayGrids,
  kPlayQuick,
  kPlayFull,
  kQuickNotSupported,
  kLightPanelTitle,
  kLightMain,
  kLightSub,
  kScene0,
  kScene1,
  kScene2,
  kScene3,
  kScene4,
  kScene5,
  kScene6,
  kSceneQuickNone,
  kSheetEnterInt,
  kSheetEnterUnsigned,
  kSheetEnterNumber,
  kSheetIntRange,
  kSheetNumberRange,
  kSheetPogSizes,
  kSheetPodSizes,
  kPinFileNotSaved,
  kPinMapNotStored,
  kValueNotRead,
  kCount
};

struct DlgTextRow {
  DlgText id;
  const char* english;
  const char* chinese;
};

inline constexpr DlgTextRow kDlgTexts[] = {
    {DlgText::kChipFindLibrary, "libENG_ChipFind.so", "libCHS_ChipFind.so"},
    {DlgText::kChipFindMissing,
     "libENG_ChipFind.so file does not exist,Please libENG_ChipFind.so files on the same level with the "
     "application's Bin directory。",
     "libCHS_ChipFind.so文件不存在,请将libCHS_ChipFind.so文件在放在与应用程序同级的Bin目录下."},
    {DlgText::kPlayCenter, "Center", "中心"},
    {DlgText::kPlayGrids, "9 Grids", "九宫"},
    {DlgText::kPlayQuick, "Quick", "快速"},
    {DlgText::kPlayFull, "Full", "全幅"},
    {DlgText::kQuickNotSupported, "Current Sensor doesn't support Quick mode", "当前sensor不支持[快速]模式"},
    {DlgText::kLightPanelTitle, "Light Source", "光源"},
    {DlgText::kLightMain, "Main", "主光"},
    {DlgText::kLightSub, "Sub", "辅光"},
    {DlgText::kScene0, "Scene0: Normal", "场景0: 通用"},
    {DlgText::kScene1, "Scene1: Center/9 Grids", "场景1: 中心/九宫"},
    {DlgText::kScene2, "Scene2: Quick", "场景2: 快速"},
    {DlgText::kScene3, "Scene3: Full", "场景3: 全幅"},
    {DlgText::kScene4, "Scene4: AF", "场景4: 自动对焦"},
    {DlgText::kScene5, "Scene5: FAR", "场景5: 远焦"},
    {DlgText::kScene6, "Scene6: NEAR", "场景6: 近焦"},
    {DlgText::kSceneQuickNone, "XXXXXX: Not Supported", "XXXXX: 不支持"},
    // The settings sheet's refusals: the page and field first, then what the field takes.
    {DlgText::kSheetEnterInt, "%s: Please enter an integer.", "%s: 请输入一个整数。"},
    {DlgText::kSheetEnterUnsigned, "%s: Please enter a positive integer.", "%s: 请输入一个正整数。"},
    {DlgText::kSheetEnterNumber, "%s: Please enter a number.", "%s: 请输入一个数字。"},
    {DlgText::kSheetIntRange, "%s: Please enter an integer between %s and %s.", "%s: 请输入一个介于 %s 和 %s 之间的整数。"},
    {DlgText::kSheetNumberRange, "%s: Please enter a number between %s and %s.", "%s: 请输入一个介于 %s 和 %s 之间的数字。"},
    {DlgText::kSheetPogSizes,
     "%s: SizeB / compress ratio (%d) must be greater than SizeA / compress ratio (%d).",
     "%s: SizeB / 压缩比 (%d) 必须大于 SizeA / 压缩比 (%d)。"},
    {DlgText::kSheetPodSizes, "%s: SizeB (%d) must be greater than SizeA (%d).", "%s: SizeB (%d) 必须大于 SizeA (%d)。"},
    // A failed write of the pin dialog: the file named is left as it was.
    {DlgText::kPinFileNotSaved, "The pin file %.400s could not be written; it was left as it was.",
     "无法写入引脚文件 %.400s，原文件未改动。"},
    {DlgText::kPinMapNotStored, "The pin map could not be stored in %.400s; the file was left as it was.",
     "无法将引脚映射保存到 %.400s，原文件未改动。"},
    {DlgText::kValueNotRead, "not read", "未读到"},
};
static_assert(sizeof(kDlgTexts) / sizeof(kDlgTexts[0]) == static_cast<size_t>(DlgText::kCount), "one row per text");
constexpr bool DlgTextsInOrder() {
  for (size_t i = 0; i < static_cast<size_t>(DlgText::kCount); ++i)
    if (static_cast<size_t>(kDlgTexts[i].id) != i) return false;
  return true;
}
static_assert(DlgTextsInOrder(), "rows in the order of DlgText");

inline const char* Dx(DlgText id) {
  const auto& row = kDlgTexts[static_cast<size_t>(id)];
  return ChineseTexts() ? row.chinese : row.english;
}
