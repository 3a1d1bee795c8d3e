// The image tests: the test-parameter record every chart test reads, with the file
// defaults as its initial values. A plain value (no pointers, no strings): copies are
// whole assignments, and the engine reads an immutable shared copy of it.
#pragma once
#include <cstdint>

struct MtfBlockParams {
  int32_t x = 0, y = 0;      // block centre, percent of the frame width and height
  float limit = 30.0f;       // below it: at most OK2
  float limit2 = 20.0f;      // below it: NG
  int32_t enable = 0;        // 0 or 1
  int32_t width = 50, height = 50;  // pixels
  bool operator==(const MtfBlockParams&) const = default;
};

// The POG and POD settings of the record (named apart from the measurement library's
// search settings, which the tests build from them).
struct PogTestParams {
  int32_t POG_bTestEn = 1;
  int32_t POG_iSizeA = 35, POG_iSizeB = 175;
  double POG_Thres = 0.50;
  double POG_ThresFilter = 0.65;
  int32_t POG_iNum = 800;
  int32_t POG_iZoomRate = 4;
  bool operator==(const PogTestParams&) const = default;
};

struct PodTestParams {
  int32_t POD_iSizeA = 1, POD_iSizeB = 31;
  double POD_Thres = 10, POD_ThresFilter = 15;
  int32_t POD_iNum = 23;
  int32_t POD_bWeight_IC = 1;
  int32_t POD_bWhithPixel = 1;
  bool operator==(const PodTestParams&) const = default;
};

struct PointPercent {
  int32_t x = 0, y = 0;
  bool operator==(const PointPercent&) const = default;
};

struct CcmTestParams {
  CcmTestParams();

  MtfBlockParams mtf[20];
  int32_t WOI_width = 50, WOI_height = 50;  // "_MTF" WOI width / height (kept, unused)
  int32_t MTF_Difference = 100;
  int32_t Position_X = 20, Position_Y = 50, Position_Width = 25, Position_Height = 25;

  // Blemish
  int32_t BlockA_width = 25, BlockA_height = 25;
  int32_t BlockA_BlemishSize = 2, BlockA_BlemishDepth = 15;
  int32_t BlockB_BlemishSize = 3, BlockB_BlemishDepth = 25;

  // Shading
  PointPercent shading[5];
  int32_t Shading_WOI_width = 8, Shading_WOI_height = 8;
  int32_t LuminanceShadingLimit = 45;
  int32_t CornerDifferenceLimit = 40;
  int32_t ColorShadingLimit = 20;

  // AE/AWB
  int32_t AE_Low_Limit = 50, AE_High_Limit = 160, AWB_Limit = 20;

  // Main settings file keys ([NORMAL], [AF]): working copies edited by the settings sheet.
  int32_t InfoOnVideoEnable = 1;
  int32_t MTF_EN = 1, Color_EN = 1, GrayScale_EN = 1, Blemish_EN = 1, Shading_EN = 1, AEAWB_EN = 1,
          SNR_EN = 1, DEAD_EN = 1;
  int32_t QuickTest_EN = 0;
  int32_t AutoChange_EN = 0;
  int32_t AF_Far_Value = 0;
  int32_t AF_Near_Value = 1023;

  // Grey scale. The expected levels and chroma pairs are bytes (0..255) held in ints, so
  // that a value outside a byte read from a file stays in the record, where it stops its
  // test like any other refused value.
  PointPercent gray[6];
  int32_t Glux[6] = {220, 160, 120, 80, 50, 20};
  int32_t GrayScale_Width = 20, GrayScale_Height = 20;
  int32_t GrayScale_Offset = 20;

  // Colour
  PointPercent color[6];
  int32_t CbStd[6] = {128, 128, 128, 128, 128, 128};
  int32_t CrStd[6] = {128, 128, 128, 128, 128, 128};
  int32_t Color_Width = 20, Color_Height = 20;
  int32_t Color_Offset = 30;

  int32_t SNR_Limit = 20;

  // Dead and wound pixels
  int32_t DeadA_Size = 1, DeadB_Size = 1, DeadA_Count = 3, DeadB_Count = 4, DeadA_Std = 80, DeadB_Std = 120;
  int32_t WoundA_Size = 1, WoundB_Size = 1, WoundA_Count = 4, WoundB_Count = 6, WoundA_Std = 50, WoundB_Std = 80;

  PogTestParams pog[3];  // SIR_POG, MIR_POG, BIR_POG
  PodTestParams pod;

  bool operator==(const CcmTestParams&) const = default;
};

// The file defaults that are not single values: block centres and enables, points, POG classes.
inline CcmTestParams::CcmTestParams() {
  static const int kX[20] = {45, 20, 20, 80, 80, 55, 30, 30, 70, 70, 80, 65, 65, 60, 60, 65, 65, 60, 60, 60};
  static const int kY[20] = {50, 20, 80, 80, 20, 50, 30, 70, 70, 30, 30, 30, 25, 30, 25, 30, 25, 30, 25, 25};
  for (int i = 0; i < 20; ++i) {
    mtf[i].x = kX[i];
    mtf[i].y = kY[i];
    mtf[i].enable = i < 10 ? 1 : 0;
  }
  static const PointPercent kShading[5] = {{50, 50}, {10, 10}, {10, 90}, {90, 90}, {90, 10}};
  for (int i = 0; i < 5; ++i) shading[i] = kShading[i];
  for (int i = 0; i < 6; ++i) {
    color[i] = {40 + 5 * i, 20};
    gray[i] = {40 + 5 * i, 80};
  }
  static const int kPogA[3] = {35, 70, 110}, kPogB[3] = {175, 350, 550}, kPogNum[3] = {800, 2000, 10000};
  for (int i = 0; i < 3; ++i) {
    pog[i].POG_iSizeA = kPogA[i];
    pog[i].POG_iSizeB = kPogB[i];
    pog[i].POG_iNum = kPogNum[i];
  }
}
