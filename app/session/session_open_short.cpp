// The open/short test of the module's pins at play start.
#include <cstdio>
#include <string>

#include "app/session/camera_session.h"
#include "app/session/kit_traits.h"
#include "app/session/rail_table.h"

namespace {

constexpr int kPins = 45;
// A voltage reading equal to this value counts as no reading, so that pin is left out of the
// report whatever its flag says.
constexpr int32_t kNoReading = 65535000;
constexpr const char* kPass = "OS test Result : PASS";
constexpr const char* kNg = "OS test Result : NG";

// A limit code (units of 1.5 V / 512) in microvolts, in single precision as the board's
// tools compute it.
int32_t LimitMicrovolts(int code) {
  // The code is scaled in single precision and truncated toward zero. For example, code 100 gives
  // 100 × 1.5 × 1000000 / 512 = 292968.75, which becomes 292968 µV.
  return static_cast<int32_t>(static_cast<float>(code) * 1.5f * 1000000.0f * (1.0f / 512.0f));
}

}  // namespace

int CameraSession::OpenShortTest() {
  const auto& z = m_Settings.zqos;
  // Returns -1 when the test is switched off or the kit has no open/short unit. This is distinct
  // from 0 (NG or read failure) and 1 (PASS), so callers can tell "not tested" apart.
  if (z.ZQOS_ENABLE == 0) return -1;
  const uint32_t kit = KitNumber();
  if (!HasOpenShortUnit(kit)) return -1;
  if (HasLaneNamedPins(kit)) {
    static const char* const kLaneNames[10] = {"D0A", "D0B", "D0C", "D1A", "D1B", "D1C", "D2A", "D2B", "NC", "D2C"};
    // The lane names overwrite name entries 9 to 18, which the report prints as Pin10 to Pin19.
    for (int i = 0; i < 10; ++i) m_KitPins.m_strPinName[9 + i] = kLaneNames[i];
  }
  m_BoardLinks.clearInfoPane();

  const int dev = m_nDeviceId;
  const RailTable rails = RailTable::ForKit(kit);
  const int off[kRailPositions] = {};
  const int mv[kRailPositions] = {1500, 1500, 1500, 1500, 1500, 1500, 1500};
  // Every listed rail first gets the all-zero switch states, then 1500 mV each. Only the first
  // rails.count entries of the arrays are used.
  m_Sdk.PmuSetOnOff(rails.ids, off, rails.count, dev);
  m_Sdk.PmuSetVoltage(rails.ids, mv, rails.count, dev);

  int32_t openLimit[kPins], shortLimit[kPins];
  for (int i = 0; i < kPins; ++i) {
    openLimit[i] = LimitMicrovolts(z.ZQOS_Open_Standard);
    shortLimit[i] = LimitMicrovolts(z.ZQOS_Short_Standard);
  }
  // Every pin gets the same open and short limits, taken from the two settings codes.
  m_Sdk.OS_Config(1150000, openLimit, shortLimit, kPins, 2000, 1000, dev);
  uint8_t mask[8];
  for (int i = 0; i < 4; ++i) {
    // The low four mask bytes come from ZQOS_Pin_Mask and the high four from ZQOS_Pin_Mask_High,
    // least significant byte first. For example, 0x00000201 gives mask[0]=0x01 and mask[1]=0x02.
    mask[i] = static_cast<uint8_t>(static_cast<uint32_t>(z.ZQOS_Pin_Mask) >> (8 * i));
    mask[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(z.ZQOS_Pin_Mask_High) >> (8 * i));
  }
  m_Sdk.LC_OS_CommandConfig(132, mask, 10, dev);

  int32_t readingsA[kPins] = {}, volts[kPins] = {};
  uint8_t flags[kPins] = {};
  const int ret = m_Sdk.OS_Read(readingsA, volts, flags, 0, 1, kPins, dev);
  if (ret != 1) {
    // Without readings there is no verdict: the start stops rather than pass untested.
    char text[96];
    snprintf(text, sizeof(text), "OS_Read failed with err:%d\n", ret);
    m_strOsResult = kNg;
    m_BoardLinks.writeRecordLine(text);
    ShowBoardMessage(text);
    return 0;
  }

  // Pins 6 to 9 may sit low: a flag there counts only above the short limit.
  for (int i = 5; i <= 8; ++i)
    if (flags[i] && volts[i] <= shortLimit[i]) flags[i] = 0;
  std::string report;
  for (int i = 0; i < kPins; ++i) {
    // Only a flagged pin with a real reading produces a line. An empty report is the PASS case.
    if (volts[i] == kNoReading || !flags[i]) continue;
    char line[160];
    snprintf(line, sizeof(line), "Pin%02d, %s, Vol=%.3f(V)\n", i + 1, m_KitPins.m_strPinName[i].c_str(),
             static_cast<double>(static_cast<float>(volts[i]) / 1000000.0f));
    report += line;
  }
  if (report.empty()) {
    m_strOsResult = kPass;
    return 1;
  }
  m_BoardLinks.writeRecordLine(report);
  if (m_Settings.normal.Show_Test_Information) {
    m_BoardLinks.appendInfoLine(report);
    m_BoardLinks.appendInfoLine(kNg);
  } else {
    ShowBoardMessage(report);
    m_strOsResult = kNg;
  }
  // With Show_Test_Information set, the report and the NG line go to the info pane; otherwise they
  // go to a board message.
  return 0;
}
