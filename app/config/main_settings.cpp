#include "app/config/main_settings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/config/settings_file.h"
#include "platform/ini.h"
#include "platform/ini_lock.h"
#include "platform/text.h"

namespace {

// The file's clock keys hold kHz; below 6 MHz the clock falls back to 24 MHz.
double ClockFromKhz(int khz) {
  double mhz = khz / 1000.0;
  return mhz < 6.0 ? 24.0 : mhz;
}

// MHz to the file's kHz, rounded to the nearest kHz so that a value read from the file
// is written back unchanged (8001 kHz is 8.001 MHz, which times 1000 lies just below
// 8001); out-of-range values are held to 0 .. INT_MAX.
int ClockToKhz(double mhz) {
  double khz = std::round(mhz * 1000.0);
  if (!(khz > 0)) return 0;
  return khz >= 2147483647.0 ? 2147483647 : static_cast<int>(khz);
}

// A digital gain as the file holds it: x 100, to the nearest step (a gain of 0.53 held
// in single precision lies just below 0.53).
int GainToFile(float gain) {
  double v = std::round(static_cast<double>(gain) * 100.0);
  return v >= 2147483647.0 ? 2147483647 : static_cast<int>(v);
}

// The file's open/short open standard and its field are each 511 minus the other.
int16_t OpenStandardFromFile(int value) { return static_cast<int16_t>(511 - static_cast<int64_t>(value)); }
int OpenStandardToFile(int16_t field) { return 511 - field; }

template <size_t N>
void CopyText(char (&dest)[N], const std::string& text) {
  size_t n = std::min(text.size(), N - 1);
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

int Flag(int value) { return value != 0 ? 1 : 0; }

// Reader and writer on one file, named like the helpers they forward to. The writers do
// not write: they add the key's new value to `writes`, which the save then makes one
// change of the file.
struct File {
  SettingsFile f;
  mutable std::vector<platform::IniWrite> writes;
  int Int(const char* section, const char* key, int def) const { return f.GetInt(section, key, def); }
  int Hex(const char* section, const char* key, int def) const { return f.GetHex(section, key, def); }
  template <size_t N>
  void Str(const char* section, const char* key, char (&field)[N]) const {
    CopyText(field, f.GetString(section, key, Text(field)));
  }
  void Put(const char* section, const char* key, std::string value) const {
    writes.push_back({section, key, std::move(value)});
  }
  void PutInt(const char* section, const char* key, int value) const { Put(section, key, std::to_string(value)); }
  // "%x": lower case without prefix, a negative value as its 32-bit two's complement.
  void PutHex(const char* section, const char* key, int value) const {
    char text[16];
    std::snprintf(text, sizeof(text), "%x", static_cast<unsigned>(value));
    Put(section, key, text);
  }
  // The reader trims a value and strips one pair of surrounding quotes: a text in quotes,
  // or one that starts or ends with a blank, is written inside one more pair, so a load
  // after a save gives it back unchanged.
  template <size_t N>
  void PutStr(const char* section, const char* key, const char (&field)[N]) const {
    // A line break cannot be stored in a value (it would end the line): the text ends there.
    std::string text = Text(field);
    text.resize(std::min(text.find_first_of("\r\n"), text.size()));
    const bool quoted = text.size() >= 2 && text.front() == '"' && text.back() == '"';
    const bool padded = !text.empty() && (platform::IsBlank(text.front()) || platform::IsBlank(text.back()));
    Put(section, key, quoted || padded ? "\"" + text + "\"" : text);
  }
};

// The main settings file, whatever file is current for other callers.
File MainFile() {
  ResetProfilePath();
  return File{SettingsFile(GetProfilePath()), {}};
}

}  // namespace

int LoadSettings(MainSettings& s, CcmTestParams& test) {
  const File f = MainFile();
  NormalSettings& n = s.normal;
  const char* N = "NORMAL";

  // [NORMAL] display and tests
  n.DiffCoeff = static_cast<uint8_t>(f.Int(N, "DiffCoeff", n.DiffCoeff));
  n.MTFCoeff = static_cast<uint8_t>(f.Int(N, "MTFCoeff", n.MTFCoeff));
  n.Test_Selection = std::min(f.Int(N, "Test Selection", n.Test_Selection), 2);
  n.Show_Test_Information = f.Int(N, "Show Test Information", n.Show_Test_Information);
  n.Preview_Mode_Lock = f.Int(N, "Preview Mode Lock", n.Preview_Mode_Lock);
  n.Run_State_Lock = f.Int(N, "Run State Lock", n.Run_State_Lock);
  n.Display_Mode = std::min<uint8_t>(static_cast<uint8_t>(f.Int(N, "Display Mode", n.Display_Mode)), 8);
  n.Cross_Show = f.Int(N, "Cross Show", 0);
  n.Circle_Show = f.Int(N, "Circle Show", 0);
  n.Mono_Show = f.Int(N, "Mono Show", 0);
  n.Show_Dis = f.Int(N, "Show Dis", n.Show_Dis);
  n.InfoOnVideoEnable = f.Int(N, "InfoOnVideoEnable", 1);
  test.InfoOnVideoEnable = n.InfoOnVideoEnable;
  test.MTF_EN = Flag(f.Int(N, "MTF_EN", 1));
  test.Color_EN = Flag(f.Int(N, "Color_EN", 1));
  test.GrayScale_EN = Flag(f.Int(N, "GrayScale_EN", 1));
  test.Blemish_EN = Flag(f.Int(N, "Blemish_EN", 1));
  test.Shading_EN = Flag(f.Int(N, "Shading_EN", 1));
  test.AEAWB_EN = Flag(f.Int(N, "AEAWB_EN", 1));
  test.SNR_EN = Flag(f.Int(N, "SNR_EN", 1));
  test.DEAD_EN = Flag(f.Int(N, "DEAD_EN", 1));
  test.QuickTest_EN = Flag(f.Int(N, "QuickTest_EN", 0));
  test.AutoChange_EN = Flag(f.Int(N, "AutoChange_EN", 0));
  n.ONLY_Grab = f.Int(N, "ONLY_Grab", 0);

  // [NORMAL] camera interface
  n.I2CRateEx = f.Int(N, "I2CRateEx", n.I2CRateEx);
  n.I2C_SCL_Mode = f.Int(N, "I2C SCL Mode", n.I2C_SCL_Mode);
  n.PCLK_Polarity = f.Int(N, "PCLK Polarity", 0);
  n.HSYNC_Polarity = f.Int(N, "HSYNC Polarity", 0);
  n.VSYNC_Polarity = std::max(f.Int(N, "VSYNC Polarity", 0), 0);
  n.MIPI_CLK_PHASE = static_cast<uint8_t>(f.Int(N, "MIPI CLK PHASE", n.MIPI_CLK_PHASE));
  n.MIPI_Type = static_cast<int16_t>(f.Int(N, "MIPI Type", 0));
  n.MIPI_LANE_Cnt = static_cast<int16_t>(f.Int(N, "MIPI LANE Cnt", 3));
  n.MIPI_CLK_LP = f.Int(N, "MIPI CLK LP", n.MIPI_CLK_LP);
  n.MIPI_LP_CHK = f.Int(N, "MIPI LP CHK", n.MIPI_LP_CHK);
  n.MIPI_CLK_CONT = f.Int(N, "MIPI CLK CONT", n.MIPI_CLK_CONT);
  n.MIPI_LRTE = f.Int(N, "MIPI LRTE", n.MIPI_LRTE);
  n.MCLK_KHZ = ClockFromKhz(f.Int(N, "MCLK KHZ", 24000));
  n.MCLK2_KHZ = ClockFromKhz(f.Int(N, "MCLK2 KHZ", 24000));
  n.EnMipiPacket = f.Int(N, "EnMipiPacket", 0);
  n.iPackID01 = f.Hex(N, "iPackID01", 0);
  n.iPackID02 = f.Hex(N, "iPackID02", 0);
  n.iPackID03 = f.Hex(N, "iPackID03", 0);
  n.iPackIDNum = f.Int(N, "iPackIDNum", 0);
  n.m_InitsensorMode = f.Int(N, "m_InitsensorMode", 0);
  n.m_Ti954Eanble = f.Int(N, "m_Ti954Eanble", 0);

  // [NORMAL] pins and camera slots
  n.PIN_Channel = static_cast<uint8_t>(f.Int(N, "PIN Channel", n.PIN_Channel));
  n.RESET_PIN_CHECK_ENABLE = f.Int(N, "RESET PIN CHECK ENABLE", 0);
  n.PWDN_PIN_CHECK_ENABLE = f.Int(N, "PWDN PIN CHECK ENABLE", 0);
  n.AIM_PIN_CHECK_ENABLE = f.Int(N, "AIM PIN CHECK ENABLE", 0);
  f.Str(N, "Multi_Cam1 Vendor", n.Multi_Cam1_Vendor);
  f.Str(N, "Multi_Cam1 Camera", n.Multi_Cam1_Camera);
  f.Str(N, "Multi_Cam2 Vendor", n.Multi_Cam2_Vendor);
  f.Str(N, "Multi_Cam2 Camera", n.Multi_Cam2_Camera);
  n.MultiCamMode = static_cast<uint8_t>(f.Int(N, "MultiCamMode", 0));

  s.light_sensor.Check_On = f.Int("LIGHT_SENSOR", "Check On", s.light_sensor.Check_On);

  // [AF]
  AfSettings& af = s.af;
  af.AF_Check_Step = f.Int("AF", "AF_Check_Step", af.AF_Check_Step);
  af.AF_Far_Value = static_cast<uint16_t>(f.Int("AF", "AF Far Value", 0));
  af.AF_Near_Value = static_cast<uint16_t>(f.Int("AF", "AF Near Value", 1023));
  af.SlaveID = f.Hex("AF", "SlaveID", 0);
  af.Type = static_cast<int>(static_cast<unsigned>(f.Int("AF", "Type", -1)) + 1u);
  test.AF_Far_Value = af.AF_Far_Value;
  test.AF_Near_Value = af.AF_Near_Value;

  // [DPS] and [DPS_Limit]
  DpsSettings& d = s.dps;
  const char* D = "DPS";
  d.AVDD_mv = f.Int(D, "AVDD_mv", d.AVDD_mv);
  d.DOVDD_mv = f.Int(D, "DOVDD_mv", d.DOVDD_mv);
  d.DVDD_mv = f.Int(D, "DVDD_mv", d.DVDD_mv);
  d.AFVCC_mv = f.Int(D, "AFVCC_mv", d.AFVCC_mv);
  d.VPP_mv = f.Int(D, "VPP_mv", d.VPP_mv);
  d.AVDD2_mv = f.Int(D, "AVDD2_mv", d.AVDD2_mv);
  d.AUX1_mv = f.Int(D, "AUX1_mv", d.AUX1_mv);
  d.AVDD_SW = f.Int(D, "AVDD_SW", d.AVDD_SW);
  d.DOVDD_SW = f.Int(D, "DOVDD_SW", d.DOVDD_SW);
  d.DVDD_SW = f.Int(D, "DVDD_SW", d.DVDD_SW);
  d.AFVCC_SW = f.Int(D, "AFVCC_SW", d.AFVCC_SW);
  d.VPP_SW = f.Int(D, "VPP_SW", d.VPP_SW);
  d.AVDD2_SW = f.Int(D, "AVDD2_SW", d.AVDD2_SW);
  d.AUX1_SW = f.Int(D, "AUX1_SW", d.AUX1_SW);
  d.AVDD_WorkRange = f.Int(D, "AVDD_WorkRange", d.AVDD_WorkRange);
  d.DOVDD_WorkRange = f.Int(D, "DOVDD_WorkRange", d.DOVDD_WorkRange);
  d.DVDD_WorkRange = f.Int(D, "DVDD_WorkRange", d.DVDD_WorkRange);
  d.AFVCC_WorkRange = f.Int(D, "AFVCC_WorkRange", d.AFVCC_WorkRange);
  d.VPP_WorkRange = f.Int(D, "VPP_WorkRange", d.VPP_WorkRange);
  d.AVDD2_WorkRange = f.Int(D, "AVDD2_WorkRange", d.AVDD2_WorkRange);
  d.AUX1_WorkRange = f.Int(D, "AUX1_WorkRange", d.AUX1_WorkRange);
  d.Sensor_Power_Use_Default = f.Int(D, "Sensor Power Use Default", d.Sensor_Power_Use_Default);
  DpsLimitSettings& l = s.dps_limit;
  const char* L = "DPS_Limit";
  l.AVDD_Limit = f.Int(L, "AVDD_Limit", l.AVDD_Limit);
  l.DOVDD_Limit = f.Int(L, "DOVDD_Limit", l.DOVDD_Limit);
  l.DVDD_Limit = f.Int(L, "DVDD_Limit", l.DVDD_Limit);
  l.AFVCC_Limit = f.Int(L, "AFVCC_Limit", l.AFVCC_Limit);
  l.VPP_Limit = f.Int(L, "VPP_Limit", l.VPP_Limit);
  l.AVDD2_Limit = f.Int(L, "AVDD2_Limit", l.AVDD2_Limit);
  l.AUX1_Limit = f.Int(L, "AUX1_Limit", l.AUX1_Limit);

  // [ZQOS]
  ZqosSettings& z = s.zqos;
  z.ZQOS_ENABLE = f.Int("ZQOS", "ZQOS ENABLE", 0);
  z.ZQOS_Open_Standard = OpenStandardFromFile(f.Int("ZQOS", "ZQOS Open Standard", 30));
  z.ZQOS_Short_Standard = static_cast<uint16_t>(f.Int("ZQOS", "ZQOS Short Standard", 30));
  z.ZQOS_Pin_Mask = f.Int("ZQOS", "ZQOS Pin Mask", 8388604);
  z.ZQOS_Pin_Mask_High = f.Int("ZQOS", "ZQOS Pin Mask High", 0);

  // smaller sections
  s.ack_wait.m_uAckWait = f.Int("Ack_Wait", "m_uAckWait", 1000);
  s.ack_wait.m_bIICACKenable = f.Int("Ack_Wait", "m_bIICACKenable", 0);
  s.rs_i2cinterval.m_uInterval = f.Int("RS_I2cInterval", "m_uInterval", 0);
  s.mipi.m_uLp00MinTime = static_cast<uint8_t>(f.Int("MIPI", "m_uLp00MinTime", 10));
  SeparateRgbIrSettings& ir = s.separatergb_ir;
  ir.m_SeparateRGB_IR_EN = f.Int("SeparateRGB_IR", "m_SeparateRGB_IR_EN", ir.m_SeparateRGB_IR_EN);
  ir.m_SeparateRGB_EN = f.Int("SeparateRGB_IR", "m_SeparateRGB_EN", ir.m_SeparateRGB_EN);
  ir.m_SeparateIR_EN = f.Int("SeparateRGB_IR", "m_SeparateIR_EN", ir.m_SeparateIR_EN);
  s.read_en.Read_Eanble = f.Int("Read_En", "Read_Eanble", 0);
  s.flip_en.m_Rotate90 = f.Int("Flip_En", "m_Rotate90", 0);
  s.software_mode.m_VideoFlag = static_cast<uint8_t>(f.Int("SoftWare_Mode", "m_VideoFlag", 0));
  s.pwm.PWM_Enabled = f.Int("PWM", "PWM_Enabled", 0);
  s.pwm.PWM_fPeriod = f.Int("PWM", "PWM_fPeriod", 0);
  s.pwm.PWM_fDutyCycle = f.Int("PWM", "PWM_fDutyCycle", 0);
  s.ap0102at.RGB888_Enabled = f.Int("AP0102AT", "RGB888_Enabled", 0);

  // The quick test runs only with all tests selected.
  if (n.Test_Selection != 2) test.QuickTest_EN = 0;
  return 1;
}

int SaveSettings(const MainSettings& s, const CcmTestParams& test, const RawIspValues* raw, std::string* why) {
  const File f = MainFile();
  if (why) why->clear();
  // One lock for the whole save: another program's write waits for all of it (the quick
  // preview mode below is read under it), and a lock that cannot be had costs one bounded
  // wait.
  const platform::IniLock lock(f.f.Path());
  if (!lock.Held() && lock.Error() == ETIMEDOUT) {
    if (why) *why = f.f.Path() + " was not written: " + lock.ErrorText();
    return 0;
  }
  const NormalSettings& n = s.normal;
  const char* N = "NORMAL";

  // [AF]; the focus positions come from the test record's working copies (low 16 bits).
  f.PutHex("AF", "SlaveID", s.af.SlaveID);
  f.PutInt("AF", "Type", static_cast<int>(static_cast<unsigned>(s.af.Type) - 1u));
  f.PutInt("AF", "AF Far Value", static_cast<uint16_t>(test.AF_Far_Value));
  f.PutInt("AF", "AF Near Value", static_cast<uint16_t>(test.AF_Near_Value));

  f.PutInt(N, "InfoOnVideoEnable", test.InfoOnVideoEnable);
  f.PutInt(N, "MTF_EN", test.MTF_EN);
  f.PutInt(N, "Color_EN", test.Color_EN);
  f.PutInt(N, "GrayScale_EN", test.GrayScale_EN);
  f.PutInt(N, "Blemish_EN", test.Blemish_EN);
  f.PutInt(N, "Shading_EN", test.Shading_EN);
  f.PutInt(N, "AEAWB_EN", test.AEAWB_EN);
  f.PutInt(N, "SNR_EN", test.SNR_EN);
  f.PutInt(N, "DEAD_EN", test.DEAD_EN);
  f.PutInt(N, "QuickTest_EN", test.QuickTest_EN);
  f.PutInt(N, "AutoChange_EN", test.AutoChange_EN);
  f.PutInt(N, "Test Selection", n.Test_Selection);
  f.PutInt(N, "Show Test Information", n.Show_Test_Information);
  f.PutInt(N, "Preview Mode Lock", n.Preview_Mode_Lock);
  f.PutInt(N, "Run State Lock", n.Run_State_Lock);

  const DpsSettings& d = s.dps;
  const char* D = "DPS";
  f.PutInt(D, "AVDD_mv", d.AVDD_mv);
  f.PutInt(D, "DOVDD_mv", d.DOVDD_mv);
  f.PutInt(D, "DVDD_mv", d.DVDD_mv);
  f.PutInt(D, "AFVCC_mv", d.AFVCC_mv);
  f.PutInt(D, "VPP_mv", d.VPP_mv);
  f.PutInt(D, "AVDD2_mv", d.AVDD2_mv);
  f.PutInt(D, "AUX1_mv", d.AUX1_mv);
  f.PutInt(D, "AVDD_SW", d.AVDD_SW);
  f.PutInt(D, "DOVDD_SW", d.DOVDD_SW);
  f.PutInt(D, "DVDD_SW", d.DVDD_SW);
  f.PutInt(D, "AFVCC_SW", d.AFVCC_SW);
  f.PutInt(D, "VPP_SW", d.VPP_SW);
  f.PutInt(D, "AVDD2_SW", d.AVDD2_SW);
  f.PutInt(D, "AUX1_SW", d.AUX1_SW);
  f.PutInt(D, "AVDD_WorkRange", d.AVDD_WorkRange);
  f.PutInt(D, "DOVDD_WorkRange", d.DOVDD_WorkRange);
  f.PutInt(D, "DVDD_WorkRange", d.DVDD_WorkRange);
  f.PutInt(D, "AFVCC_WorkRange", d.AFVCC_WorkRange);
  f.PutInt(D, "VPP_WorkRange", d.VPP_WorkRange);
  f.PutInt(D, "AUX1_WorkRange", d.AUX1_WorkRange);
  f.PutInt(D, "AVDD2_WorkRange", d.AVDD2_WorkRange);

  f.PutInt(N, "I2CRateEx", n.I2CRateEx);
  f.PutInt(D, "Sensor Power Use Default", d.Sensor_Power_Use_Default);
  f.PutInt(N, "ONLY_Grab", n.ONLY_Grab);
  f.PutInt(N, "EnMipiPacket", n.EnMipiPacket);
  f.PutHex(N, "iPackID01", n.iPackID01);
  f.PutHex(N, "iPackID02", n.iPackID02);
  f.PutHex(N, "iPackID03", n.iPackID03);
  f.PutInt(N, "iPackIDNum", n.iPackIDNum);

  // The quick preview mode belongs to other code; it gets 7 when it has no value yet.
  if (f.Int("Normal", "Quick Preview Mode", 255) == 255) f.PutInt(N, "Quick Preview Mode", 7);

  f.PutInt(N, "PIN Channel", n.PIN_Channel);
  f.PutInt(N, "Display Mode", n.Display_Mode);
  f.PutStr(N, "Multi_Cam1 Vendor", n.Multi_Cam1_Vendor);
  f.PutStr(N, "Multi_Cam1 Camera", n.Multi_Cam1_Camera);
  f.PutStr(N, "Multi_Cam2 Vendor", n.Multi_Cam2_Vendor);
  f.PutStr(N, "Multi_Cam2 Camera", n.Multi_Cam2_Camera);
  f.PutInt(N, "MultiCamMode", n.MultiCamMode);
  f.PutInt(N, "Cross Show", n.Cross_Show);
  f.PutInt(N, "Circle Show", n.Circle_Show);
  f.PutInt(N, "Mono Show", n.Mono_Show);
  f.PutInt(N, "PCLK Polarity", n.PCLK_Polarity);
  f.PutInt(N, "HSYNC Polarity", n.HSYNC_Polarity);
  f.PutInt(N, "VSYNC Polarity", n.VSYNC_Polarity);
  f.PutInt(N, "MIPI CLK PHASE", n.MIPI_CLK_PHASE);
  f.PutInt(N, "MIPI Type", n.MIPI_Type);
  f.PutInt(N, "MIPI LANE Cnt", n.MIPI_LANE_Cnt);
  f.PutInt(N, "MIPI CLK LP", n.MIPI_CLK_LP);
  f.PutInt(N, "MIPI LP CHK", n.MIPI_LP_CHK);
  f.PutInt(N, "MIPI CLK CONT", n.MIPI_CLK_CONT);
  f.PutInt(N, "MIPI LRTE", n.MIPI_LRTE);
  f.PutInt(N, "MCLK KHZ", ClockToKhz(n.MCLK_KHZ));
  f.PutInt(N, "MCLK2 KHZ", ClockToKhz(n.MCLK2_KHZ));
  f.PutInt(N, "Show Dis", n.Show_Dis);
  f.PutInt(N, "I2C SCL Mode", n.I2C_SCL_Mode);

  f.PutInt("Ack_Wait", "m_uAckWait", s.ack_wait.m_uAckWait);
  f.PutInt("MIPI", "m_uLp00MinTime", s.mipi.m_uLp00MinTime);
  f.PutInt("Ack_Wait", "m_bIICACKenable", s.ack_wait.m_bIICACKenable);
  f.PutInt("SeparateRGB_IR", "m_SeparateRGB_IR_EN", s.separatergb_ir.m_SeparateRGB_IR_EN);
  f.PutInt("SeparateRGB_IR", "m_SeparateRGB_EN", s.separatergb_ir.m_SeparateRGB_EN);
  f.PutInt("SeparateRGB_IR", "m_SeparateIR_EN", s.separatergb_ir.m_SeparateIR_EN);
  f.PutInt(N, "m_InitsensorMode", n.m_InitsensorMode);
  f.PutInt(N, "m_Ti954Eanble", n.m_Ti954Eanble);
  f.PutInt(N, "RESET PIN CHECK ENABLE", n.RESET_PIN_CHECK_ENABLE);
  f.PutInt(N, "PWDN PIN CHECK ENABLE", n.PWDN_PIN_CHECK_ENABLE);
  f.PutInt(N, "AIM PIN CHECK ENABLE", n.AIM_PIN_CHECK_ENABLE);
  const ZqosSettings& z = s.zqos;
  f.PutInt("ZQOS", "ZQOS ENABLE", z.ZQOS_ENABLE);
  f.PutInt("ZQOS", "ZQOS Open Standard", OpenStandardToFile(z.ZQOS_Open_Standard));
  f.PutInt("ZQOS", "ZQOS Short Standard", z.ZQOS_Short_Standard);
  f.PutInt("ZQOS", "ZQOS Pin Mask", z.ZQOS_Pin_Mask);
  f.PutInt("ZQOS", "ZQOS Pin Mask High", z.ZQOS_Pin_Mask_High);
  f.PutInt("SoftWare_Mode", "m_VideoFlag", s.software_mode.m_VideoFlag);

  if (raw) {
    f.PutInt("RAW", "bDeadClear", raw->bDeadClear);
    f.PutInt("RAW", "Gamma", raw->Gamma);
    f.PutInt("RAW", "Contrast", raw->Contrast);
    f.PutInt("RAW", "Algrithm", raw->Algrithm);
    f.PutInt("RAW", "NoiseLevel", raw->NoiseLevel);
    f.PutInt("RAW", "Sharpness", raw->Sharpness);
    f.PutInt("RAW", "Saturation", raw->Saturation);
    f.PutInt("RAW", "MatrixEnable", s.raw.MatrixEnable);
    if (raw->R_DigitalGain > 0 && raw->G_DigitalGain > 0 && raw->B_DigitalGain > 0) {
      f.PutInt("RAW", "R_DigitalGain", GainToFile(raw->R_DigitalGain));
      f.PutInt("RAW", "G_DigitalGain", GainToFile(raw->G_DigitalGain));
      f.PutInt("RAW", "B_DigitalGain", GainToFile(raw->B_DigitalGain));
    }
  }
  // The file's new content is made whole in memory, with every other byte kept, and
  // replaces the file once: a failure (a full disk) leaves the old file as it was, never
  // some keys new and others old.
  if (platform::WriteIniStrings(f.f.Path(), f.writes)) return 1;
  if (why) {
    *why = platform::LastIniWriteError();
    if (why->empty()) *why = f.f.Path() + ": a value could not be written";
  }
  return 0;
}

void TakeTestRecordCopies(MainSettings& settings, const CcmTestParams& test) {
  settings.af.AF_Far_Value = static_cast<uint16_t>(test.AF_Far_Value);
  settings.af.AF_Near_Value = static_cast<uint16_t>(test.AF_Near_Value);
  settings.normal.InfoOnVideoEnable = test.InfoOnVideoEnable;
}
