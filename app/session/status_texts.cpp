/*
 * Builds the live view's status and title strings from plain inputs, with no shared state between
 * calls. Each formatting function writes into a fixed local buffer with snprintf, so an overlong
 * result is cut short rather than overflowing. PixelReadoutTitle joins ReadoutLuma's value,
 * PlayModeName's text and a caller-given light suffix onto the window title.
 */
#include "app/session/status_texts.h"

#include <cstdio>

#include "app/session/app_text.h"
#include "platform/text.h"

// An order outside 0..3 yields nothing before any table is read; a type outside 0..11 falls back
// to the literal text; kind 2 picks the YUV orders, any other kind the raw ones. Example: type 7,
// order 2, kind 1 gives "RAW12@GB_RG".
std::optional<std::string> OutFormatText(int type, int order, int kind) {
  static const char* const kTypes[] = {"RAW10@",    "RAW8@",    "YUV422_8@", "RAW16@",     "RGB565@",    "YUV_SPI@",
                                       "RAW10@",    "RAW12@",   "YUV_MTK_S@", "YUV422_10@", "YUV422_12@", "RAW14@"};
  static const char* const kYuvOrders[] = {"YUYY", "YVYU", "UYVY", "VYUY"};
  static const char* const kRawOrders[] = {"RG_GB", "GR_BG", "GB_RG", "BG_GR"};
  if (order < 0 || order > 3) return std::nullopt;
  const std::string typeText = type >= 0 && type <= 11 ? kTypes[type] : "0x06:raw10";
  return typeText + (kind == 2 ? kYuvOrders[order] : kRawOrders[order]);
}

std::string LightText(int64_t v, uint8_t sensorAddress) {
  if (v < 0) return {};
  char text[96];
  // At address 0x88 the reading packs two values: bits from 16 up are printed as proximity and the
  // low 16 bits as light, so v = 0x30064 prints 03 and 0100.
  if (sensorAddress == 0x88)
    snprintf(text, sizeof(text), "     (Proxmity : %02d; Light:%04d)", static_cast<int>(v >> 16),
             static_cast<int>(v & 0xFFFF));
  else
    snprintf(text, sizeof(text), "     (Light : %04d mV)", static_cast<int>(v));
  return text;
}

bool KitHasCurrents(int kit) {
  // False for kits below 146 and for the five listed ids; every other kit is true.
  return !(kit < 146 || kit == 304 || kit == 305 || kit == 561 || kit == 562 || kit == 563);
}

// 680 is tested first, so it gives 12; kit 1168 itself gives 4.
int CurrentRailX(int kit) { return kit == 680 ? 12 : kit > 1168 ? 14 : 4; }

std::string CurrentsTextStopped(const int64_t sums[5]) {
  char text[160];
  // Dividing by 10000 takes the mean of ten nA readings and turns it into µA: a sum of 25000
  // prints 2.5.
  auto mean = [&](int i) { return static_cast<double>(static_cast<float>(sums[i]) / 10000.0f); };
  snprintf(text, sizeof(text), "Iav:%.1f;Ido:%.1f;Idv:%.1f;Iaf:%.1f;Ivp2:%.1f(uA)", mean(0), mean(1), mean(2),
           mean(3), mean(4));
  return text;
}

std::string CurrentsTextRunning(const int readings[5], int kit) {
  char text[160];
  // Dividing nA by 1e6 gives mA; kits above 1168 label rail x Ivp2 instead of Ivp.
  auto ma = [&](int i) { return static_cast<double>(static_cast<float>(readings[i]) / 1000000.0f); };
  snprintf(text, sizeof(text),
           kit > 1168 ? "Ivp2:%.1f:Iav:%.1f;Ido:%.1f;Idv:%.1f;Iaf:%.1f(mA)"
                      : "Ivp:%.1f:Iav:%.1f;Ido:%.1f;Idv:%.1f;Iaf:%.1f(mA)",
           ma(4), ma(0), ma(1), ma(2), ma(3));
  return text;
}

const char* PlayModeName(uint8_t mode) {
  // Modes 0 to 4 share the centre name.
  if (mode <= 4) return Tx(TextId::kModeCenter);
  switch (mode) {
    case 5: return Tx(TextId::kModeGrids);
    case 6: return Tx(TextId::kModeQuick);
    case 7: return Tx(TextId::kModeFull);
    default: return "";
  }
}

// The weights sum to 4096 and the 2048 rounds to nearest, so white (255, 255, 255) gives exactly
// 255.
int ReadoutLuma(int r, int g, int b) { return (1225 * r + 2404 * g + 467 * b + 2048) >> 12; }

std::optional<std::string> PixelReadoutTitle(const std::string& title, bool inPreview, int r, int g, int b,
                                             bool large, uint8_t playMode, const std::string& light) {
  if (inPreview) {
    char readout[256];
    const int y = ReadoutLuma(r, g, b);
    if (large)
      snprintf(readout, sizeof(readout), Tx(TextId::kReadoutMode), r, g, b, y, PlayModeName(playMode));
    else
      snprintf(readout, sizeof(readout), Tx(TextId::kReadout), r, g, b, y);
    // The title is kept up to its first ')' (all of it when there is none), then the readout and
    // light suffix are appended.
    return title.substr(0, title.find(')')) + readout + light;
  }
  // Outside the preview, the title changes only when a light suffix exists; it then replaces
  // everything from the first '('.
  if (light.empty()) return std::nullopt;
  return std::string(platform::TrimBlanks(title.substr(0, title.find('(')))) + light;
}
