// Binding to the kit image library, made on first use: the library is loaded by name
// from the plug-in's own folder, and a missing library or function shows only at the
// first call that needs it (its pointer is null then).
#pragma once
#include "ZqccmKit.h"

struct KitFunctions {
  using Bayer = int (*)(KitImage, KitImage, int);
  using Plain = int (*)(KitImage, KitImage);
  Bayer bayer2rgbRoi = nullptr;
  Bayer bayer2rgbSharpRoi = nullptr;
  Bayer bayer2greenRoi = nullptr;
  Bayer bayer2grayRoi = nullptr;
  Plain mipi10ToRawRoi = nullptr;
  Plain mipi12ToRawRoi = nullptr;
  Plain mipi14ToRawRoi = nullptr;
  Plain p10ToRaw8Roi = nullptr;
  Plain p12ToRaw8Roi = nullptr;
  Bayer raw8ToP16Roi = nullptr;
  Bayer yuv4222rgbRoi = nullptr;
  Plain imageSum = nullptr;
  Bayer imageDiv = nullptr;
};

// File name of the kit library beside the plug-in.
inline constexpr const char kKitLibraryName[] = "libZqccmKit.so";

// Loads the library once per process; later calls return the same table.
const KitFunctions& Kit();

// Kit Bayer code for the plug-in's order (0 RG/GB, 1 GR/BG, 2 GB/RG, 3 BG/GR).
inline int KitBayerCode(int order) {
  switch (order) {
    case 0: return KIT_BAYER_RGGB;
    case 1: return KIT_BAYER_GRBG;
    case 2: return KIT_BAYER_GBRG;
    case 3: return KIT_BAYER_BGGR;
    default: return KIT_BAYER_RGGB;
  }
}

// Kit YUV code for the plug-in's YUV order (0 YCbYCr, 1 YCrYCb, 2 CbYCrY, 3 CrYCbY).
inline int KitYuvCode(int order) {
  switch (order) {
    case 0: return KIT_YUV_YCBYCR;
    case 1: return KIT_YUV_YCRYCB;
    case 2: return KIT_YUV_CBYCRY;
    case 3: return KIT_YUV_CRYCBY;
    default: return KIT_YUV_YCBYCR;
  }
}
