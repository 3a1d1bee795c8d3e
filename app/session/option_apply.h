// The option dialog's values and how they move between the main settings and the dialog:
// filled from the settings when the OPTION button opens the dialog, taken back into the
// settings when the dialog reports that it closed (WM_USER + 0x34), and the receiver
// settings applied to the open board. No widget here: the dialog only shows and edits an
// OptionValues, the session does the rest.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/config/kit_pins.h"
#include "app/config/main_settings.h"
#include "app/session/rail_table.h"

class ZqSdk;

inline constexpr int kOptionPinCount = 45;
inline constexpr int kCameraNameSize = 64;  // one vendor or sensor name, zero-terminated

// Rail voltages the option dialog accepts, in millivolts.
inline constexpr int kRailMinMv = 0;
inline constexpr int kRailMaxMv = 5000;

// The dialog's members. Rails are by RailPosition (AVDD, DOVDD, DVDD, AFVCC, VPP, AUX1,
// AVDD2); texts are what the dialog's edits show.
struct OptionValues {
  int playModeIndex = -1;  // 0 Center, 1 9 Grids, 2 Quick, 3 Full
  int previewLock = 0;
  std::string afAddressText;  // "%02x"
  int afType = 0;             // focus-motor driver index 0..19
  int railMv[kRailPositions] = {};
  int railOn[kRailPositions] = {};
  int railRange[kRailPositions] = {};  // 0 mA, 1 uA, 2 nA
  int powerUseDefault = 0;
  int i2cRate = 0;  // 0 100K, 1 400K, 2 1M
  int i2cSclMode = 0;  // "I2C Push"
  double mclkMHz = 24.0, mclk2MHz = 24.0;
  int mipiClkLp = 0, mipiLpChk = 0, mipiClkCont = 0, mipiLrte = 0;
  int mipiPhase = 0;  // 0..7 eighths
  int mipiType = 0;   // 0 D-PHY, 1 D-PHY deskew, 2 C-PHY
  int mipiLanes = 0;  // lane-count index, lanes - 1
  int resetPinCheck = 0, pwdnPinCheck = 0, aimPinCheck = 0;
  int openShortEnable = 0;
  std::string openStdText, shortStdText;  // volts, "%4.2f"
  int pinCheck[kOptionPinCount] = {};
  int multiCamMode = 0;  // 0 auto search, 1 specified sensors
  // Camera 1 vendor, camera 1 sensor, camera 2 vendor, camera 2 sensor: 64 bytes each,
  // zero-terminated (the layout of slots 0 and 1 of the sensor-search record).
  char cameraNames[4 * kCameraNameSize] = {};
  int showDis = 0, showCross = 0, showCircle = 0, showMono = 0;
  int pclkPolarity = 0, hsyncPolarity = 0, vsyncPolarity = 0;
  std::string pinLabels[kOptionPinCount];  // shown only
};

// What the sensor-dependent parts of the dialog need of the active sensor.
struct OptionSensorInfo {
  bool present = false;
  int width = 0, height = 0;
  int quickListCount = 0;
};

// Play mode <-> list index: 0 <-> 0, 5 <-> 1, 6 <-> 2, 7 <-> 3 (other modes show as 0).
int PlayModeListIndex(uint8_t playMode);
uint8_t PlayModeFromListIndex(int index);  // an unselected list gives 0

// The focus-motor address text: "%x", 0 when unreadable, clamped to 0..254.
int ParseAfAddress(const std::string& text);

// Open and short limits: code x 1.5 / 512 volts shown "%4.2f"; a text is read with "%f"
// (0 when unreadable), clamped to 0.02..1.5 V and stored as the truncated code.
std::string OpenShortText(int code);
uint16_t OpenShortCode(const std::string& text);

// The 45 pin checks and the two open/short masks: pin k (0-based, the dialog's order) is
// bit k of the low mask for k < 32, bit k - 32 of the high mask otherwise.
void UnpackPinChecks(int low, int high, int checks[kOptionPinCount]);
void PackPinChecks(const int checks[kOptionPinCount], int* low, int* high);

// Copies `text` into a 64-byte name field: at most 63 bytes, the rest zero.
void SetCameraName(char* field, const std::string& text);

// The dialog's values from the settings; `playMode` is what GetPlayMode gives.
OptionValues OptionValuesFromSettings(const MainSettings& settings, uint8_t playMode, const KitPins& pins);

// Takes the dialog's values into the settings ("Quick Preview Mode" is written by the
// caller). `opened` are the values the dialog was opened with: an open or short text the
// operator left as it was keeps the stored code (so opening and closing the dialog does
// not move the limits). A rail voltage outside kRailMinMv..kRailMaxMv is not taken; its
// position is added to `refusedRails`.
void TakeOptionValues(const OptionValues& values, const OptionValues& opened, MainSettings& settings,
                      std::vector<int>* refusedRails = nullptr);

// The parallel and MIPI receiver, clock phase, mono and cross display of the settings,
// applied to the open board as the option dialog's close does.
void ApplyReceiverOptions(ZqSdk& sdk, int deviceId, const MainSettings& settings);
