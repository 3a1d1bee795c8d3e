/*
 * Moves the option dialog's values between MainSettings and an OptionValues in both directions,
 * and pushes the receiver part of the settings to an open board. OptionValuesFromSettings fills
 * the dialog, TakeOptionValues writes the edited values back, and ApplyReceiverOptions then sends
 * the updated settings through ZqSdk. Rails and NameField let the seven rails and four name fields
 * be walked by index on both sides, and the text and mask helpers are inverse pairs shared by the
 * two directions.
 */
#include "app/session/option_apply.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/session/receiver_words.h"
#include "app/session/zq_sdk.h"

namespace {

// The settings of the seven rails by position.
struct RailRefs {
  int* mv[kRailPositions];
  int* on[kRailPositions];
  int* range[kRailPositions];
};

// One table of field addresses serves both directions, so rail i names the same AVDD..AVDD2 field
// when reading and writing; it takes a writable reference, hence the copy in
// OptionValuesFromSettings.
RailRefs Rails(DpsSettings& d) {
  return {{&d.AVDD_mv, &d.DOVDD_mv, &d.DVDD_mv, &d.AFVCC_mv, &d.VPP_mv, &d.AUX1_mv, &d.AVDD2_mv},
          {&d.AVDD_SW, &d.DOVDD_SW, &d.DVDD_SW, &d.AFVCC_SW, &d.VPP_SW, &d.AUX1_SW, &d.AVDD2_SW},
          {&d.AVDD_WorkRange, &d.DOVDD_WorkRange, &d.DVDD_WorkRange, &d.AFVCC_WorkRange, &d.VPP_WorkRange,
           &d.AUX1_WorkRange, &d.AVDD2_WorkRange}};
}

// Slot i (0..3) of the four 64-byte name fields: slot 2 starts at byte 128.
char* NameField(OptionValues& v, int i) { return v.cameraNames + i * kCameraNameSize; }
const char* NameField(const OptionValues& v, int i) { return v.cameraNames + i * kCameraNameSize; }

// A name field read as text: never past its 63rd byte, whatever the field holds.
std::string FieldText(const char* field) { return std::string(field, strnlen(field, kCameraNameSize - 1)); }

}  // namespace

// Any mode other than 5, 6 or 7 lands on list entry 0.
int PlayModeListIndex(uint8_t playMode) {
  switch (playMode) {
    case 5: return 1;
    case 6: return 2;
    case 7: return 3;
    default: return 0;
  }
}

uint8_t PlayModeFromListIndex(int index) {
  static constexpr uint8_t kModes[4] = {0, 5, 6, 7};
  return index >= 0 && index < 4 ? kModes[index] : 0;
}

int ParseAfAddress(const std::string& text) {
  unsigned value = 0;
  // "%x" takes the digits with or without a 0x prefix: "1a" gives 26, "ff" gives 255 and is
  // clamped to 254.
  if (std::sscanf(text.c_str(), "%x", &value) != 1) return 0;
  return static_cast<int>(std::min(value, 254u));
}

std::string OpenShortText(int code) {
  char text[32];
  // Code 256 gives 256 x 1.5 / 512 = 0.75 V, shown "0.75".
  const float volts = static_cast<float>(code) * 1.5f / 512.0f;
  std::snprintf(text, sizeof(text), "%4.2f", static_cast<double>(volts));
  return text;
}

uint16_t OpenShortCode(const std::string& text) {
  float volts = 0.0f;
  // A text that is not a number, or is NaN or infinite, reads as 0 V, and the clamp below raises
  // it to 0.02 V, which stores code 6.
  if (std::sscanf(text.c_str(), "%f", &volts) != 1 || !std::isfinite(volts)) volts = 0.0f;
  volts = std::clamp(volts, 0.02f, 1.5f);
  // The cast truncates: "0.50" gives 170.67 and stores 170, so a round trip through text can move
  // a code by one.
  return static_cast<uint16_t>(static_cast<int>(volts * 512.0f / 1.5f));
}

void UnpackPinChecks(int low, int high, int checks[kOptionPinCount]) {
  const uint32_t lo = static_cast<uint32_t>(low), hi = static_cast<uint32_t>(high);
  // Bit k of the low mask for pins 0..31, bit k - 32 of the high mask for pins 32..44; each check
  // comes out 0 or 1.
  for (int k = 0; k < kOptionPinCount; ++k) checks[k] = k < 32 ? (lo >> k) & 1 : (hi >> (k - 32)) & 1;
}

void PackPinChecks(const int checks[kOptionPinCount], int* low, int* high) {
  uint32_t lo = 0, hi = 0;
  for (int k = 0; k < kOptionPinCount; ++k) {
    // Any nonzero check counts as set.
    if (!checks[k]) continue;
    if (k < 32)
      lo |= 1u << k;
    else
      hi |= 1u << (k - 32);
  }
  *low = static_cast<int>(lo);
  *high = static_cast<int>(hi);
}

void SetCameraName(char* field, const std::string& text) {
  // Zeroing the whole field first leaves it terminated even when the text fills all 63 copied
  // bytes.
  std::memset(field, 0, kCameraNameSize);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), kCameraNameSize - 1));
}

OptionValues OptionValuesFromSettings(const MainSettings& s, uint8_t playMode, const KitPins& pins) {
  OptionValues v;
  const NormalSettings& n = s.normal;
  v.playModeIndex = PlayModeListIndex(playMode);
  v.previewLock = n.Preview_Mode_Lock;
  char address[16];
  // Only the low byte is shown, as two lowercase hex digits: SlaveID 26 gives "1a".
  std::snprintf(address, sizeof(address), "%02x", static_cast<unsigned>(s.af.SlaveID) & 0xFFu);
  v.afAddressText = address;
  v.afType = s.af.Type;
  // A copy, because Rails needs a writable DpsSettings and `s` is const; it is only read here.
  DpsSettings dps = s.dps;
  const RailRefs r = Rails(dps);
  for (int i = 0; i < kRailPositions; ++i) {
    v.railMv[i] = *r.mv[i];
    v.railOn[i] = *r.on[i];
    v.railRange[i] = *r.range[i];
  }
  v.powerUseDefault = s.dps.Sensor_Power_Use_Default;
  v.i2cRate = n.I2CRateEx;
  v.i2cSclMode = n.I2C_SCL_Mode;
  v.mclkMHz = n.MCLK_KHZ;
  v.mclk2MHz = n.MCLK2_KHZ;
  v.mipiClkLp = n.MIPI_CLK_LP;
  v.mipiLpChk = n.MIPI_LP_CHK;
  v.mipiClkCont = n.MIPI_CLK_CONT;
  v.mipiLrte = n.MIPI_LRTE;
  v.mipiPhase = n.MIPI_CLK_PHASE;
  v.mipiType = n.MIPI_Type;
  v.mipiLanes = n.MIPI_LANE_Cnt;
  v.resetPinCheck = n.RESET_PIN_CHECK_ENABLE;
  v.pwdnPinCheck = n.PWDN_PIN_CHECK_ENABLE;
  v.aimPinCheck = n.AIM_PIN_CHECK_ENABLE;
  v.openShortEnable = s.zqos.ZQOS_ENABLE;
  v.openStdText = OpenShortText(s.zqos.ZQOS_Open_Standard);
  v.shortStdText = OpenShortText(s.zqos.ZQOS_Short_Standard);
  UnpackPinChecks(s.zqos.ZQOS_Pin_Mask, s.zqos.ZQOS_Pin_Mask_High, v.pinCheck);
  v.multiCamMode = n.MultiCamMode;
  // FieldText bounds each read at 63 bytes, so a settings field without a terminator cannot run
  // past its 64 bytes.
  SetCameraName(NameField(v, 0), FieldText(n.Multi_Cam1_Vendor));
  SetCameraName(NameField(v, 1), FieldText(n.Multi_Cam1_Camera));
  SetCameraName(NameField(v, 2), FieldText(n.Multi_Cam2_Vendor));
  SetCameraName(NameField(v, 3), FieldText(n.Multi_Cam2_Camera));
  v.showDis = n.Show_Dis;
  v.showCross = n.Cross_Show;
  v.showCircle = n.Circle_Show;
  v.showMono = n.Mono_Show;
  v.pclkPolarity = n.PCLK_Polarity;
  v.hsyncPolarity = n.HSYNC_Polarity;
  v.vsyncPolarity = n.VSYNC_Polarity;
  for (int i = 0; i < kOptionPinCount; ++i) v.pinLabels[i] = pins.m_strPinName[i];
  return v;
}

void TakeOptionValues(const OptionValues& v, const OptionValues& opened, MainSettings& s,
                      std::vector<int>* refusedRails) {
  NormalSettings& n = s.normal;
  n.Preview_Mode_Lock = v.previewLock;
  s.af.SlaveID = ParseAfAddress(v.afAddressText);
  s.af.Type = v.afType;
  const RailRefs r = Rails(s.dps);
  for (int i = 0; i < kRailPositions; ++i) {
    // A voltage outside 0..5000 mV keeps the stored one, yet the rail's switch and range below are
    // still taken.
    if (v.railMv[i] >= kRailMinMv && v.railMv[i] <= kRailMaxMv)
      *r.mv[i] = v.railMv[i];
    else if (refusedRails)
      refusedRails->push_back(i);
    *r.on[i] = v.railOn[i];
    *r.range[i] = v.railRange[i];
  }
  s.dps.Sensor_Power_Use_Default = v.powerUseDefault;
  n.I2CRateEx = v.i2cRate;
  n.I2C_SCL_Mode = v.i2cSclMode;
  // A clock that is no number keeps the one before.
  if (std::isfinite(v.mclkMHz)) n.MCLK_KHZ = v.mclkMHz;
  if (std::isfinite(v.mclk2MHz)) n.MCLK2_KHZ = v.mclk2MHz;
  n.MIPI_CLK_LP = v.mipiClkLp;
  n.MIPI_LP_CHK = v.mipiLpChk;
  n.MIPI_CLK_CONT = v.mipiClkCont;
  n.MIPI_LRTE = v.mipiLrte;
  n.MIPI_CLK_PHASE = static_cast<uint8_t>(v.mipiPhase);
  n.MIPI_Type = static_cast<int16_t>(v.mipiType);
  n.MIPI_LANE_Cnt = static_cast<int16_t>(v.mipiLanes);
  n.RESET_PIN_CHECK_ENABLE = v.resetPinCheck;
  n.PWDN_PIN_CHECK_ENABLE = v.pwdnPinCheck;
  n.AIM_PIN_CHECK_ENABLE = v.aimPinCheck;
  s.zqos.ZQOS_ENABLE = v.openShortEnable;
  // Code 171 shows "0.50", but "0.50" reads back as 170, so only a text the operator changed is
  // converted and an untouched one keeps its exact code.
  if (v.openStdText != opened.openStdText) s.zqos.ZQOS_Open_Standard = static_cast<int16_t>(OpenShortCode(v.openStdText));
  if (v.shortStdText != opened.shortStdText) s.zqos.ZQOS_Short_Standard = OpenShortCode(v.shortStdText);
  // Both masks are rebuilt from the checks alone; bits above pin 44 come out 0.
  PackPinChecks(v.pinCheck, &s.zqos.ZQOS_Pin_Mask, &s.zqos.ZQOS_Pin_Mask_High);
  n.MultiCamMode = static_cast<uint8_t>(v.multiCamMode);
  SetCameraName(n.Multi_Cam1_Vendor, FieldText(NameField(v, 0)));
  SetCameraName(n.Multi_Cam1_Camera, FieldText(NameField(v, 1)));
  SetCameraName(n.Multi_Cam2_Vendor, FieldText(NameField(v, 2)));
  SetCameraName(n.Multi_Cam2_Camera, FieldText(NameField(v, 3)));
  n.Show_Dis = v.showDis;
  n.Cross_Show = v.showCross;
  n.Circle_Show = v.showCircle;
  n.Mono_Show = v.showMono;
  n.PCLK_Polarity = v.pclkPolarity;
  n.HSYNC_Polarity = v.hsyncPolarity;
  n.VSYNC_Polarity = v.vsyncPolarity;
}

// Each register block is first read from the board and the new word is built from the current one
// before it is written back.
void ApplyReceiverOptions(ZqSdk& sdk, int dev, const MainSettings& s) {
  const NormalSettings& n = s.normal;
  uint32_t para = 0;
  sdk.GetParaCtrl(&para, dev);
  sdk.SetParaCtrl(ParallelPolarityWord(para, n.PCLK_Polarity, n.HSYNC_Polarity, n.VSYNC_Polarity), dev);

  ZqMipiCtrlEx mipi{};
  sdk.GetMipiCtrlEx(&mipi, dev);
  mipi.type = static_cast<uint8_t>(n.MIPI_Type);
  // MIPI_LANE_Cnt holds the lane count minus one, so index 3 sends 4 lanes.
  mipi.lanes = static_cast<uint8_t>(n.MIPI_LANE_Cnt + 1);
  mipi.lp00MinTime = s.mipi.m_uLp00MinTime;
  mipi.control = MipiControlWord(mipi.control, n.Show_Dis, n.MIPI_CLK_LP, n.MIPI_CLK_CONT, n.MIPI_LP_CHK, n.MIPI_LRTE);
  sdk.SetMipiCtrlEx(&mipi, dev);
  ZqErrFrameFilter filter{};
  sdk.GetErrFrameFilter(&filter, dev);
  // Both the CRC and the length filter are 0 when Show_Dis is set and 1 otherwise.
  filter.crcFilter = filter.lengthFilter = n.Show_Dis ? 0 : 1;
  sdk.SetErrFrameFilter(&filter, dev);

  // Clock phase, mono and cross are sent as they stand, without reading the board first.
  sdk.SetMipiClkPhase(n.MIPI_CLK_PHASE, dev);
  sdk.SetMonoMode(n.Mono_Show, dev);
  sdk.SetCrossOn(n.Cross_Show, dev);
}
