/*
 * Tests the main settings store. SaveSettings writes a MainSettings record and a CcmTestParams
 * test record to vgset.ini in the program folder, and LoadSettings reads that file back into both
 * records. Each test gets its own temporary program folder, and the current profile path is reset
 * around it, so no test sees another's file or choice of file. Expected results come from golden
 * files under OSTREVO_TEST_DATA or from tables that show how each stored number maps to a field.
 * Failed saves are forced by capping file size and by making the file read-only, and both must
 * leave the old file untouched.
 */
#include "app/config/main_settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/config/settings_file.h"
#include "platform/ini.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/test_files.h"

namespace {

namespace fs = std::filesystem;
using testfiles::ReadAll;
using testfiles::WriteAll;

// Folder of the golden files; the trailing slash lets a file name be appended directly.
const std::string kData = std::string(OSTREVO_TEST_DATA) + "/config/";

// Each test runs with the program folder in a fresh temporary folder.
class MainSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path, home_ would be "/" and every file would go to the root folder, so the
    // test stops here.
    ASSERT_FALSE(tmp_.path().empty());
    // Resetting here and in TearDown keeps a file made current by one test, as in
    // SaveFromStartValuesMatchesGolden, from carrying into the next.
    ResetProfilePath();
  }
  void TearDown() override { ResetProfilePath(); }

  // The file every save writes to, whichever profile file was made current.
  std::string Vgset() const { return home_ + "vgset.ini"; }

  // Members are initialised in declaration order: tmp_ must exist before home_ is built from its
  // path, and home_ before programFolder_ takes it.
  testfiles::TempDir tmp_{"ostrevo_mainsettings"};
  std::string home_ = tmp_.path() + "/";
  testfiles::ScopedProgramFolder programFolder_{home_};
};

// The file SaveSettings creates from the start values, byte for byte: every written key
// in its order, none of the read-only ones, no [RAW] while stopped. It goes to vgset.ini
// even when another file was made current.
TEST_F(MainSettingsTest, SaveFromStartValuesMatchesGolden) {
  SetProfileFile("base.ini");
  EXPECT_EQ(SaveSettings(MainSettings{}, CcmTestParams{}), 1);
  EXPECT_EQ(ReadAll(Vgset()), ReadAll(kData + "vgset_start_values.ini"));
  // base.ini was only made current and is never written.
  EXPECT_FALSE(fs::exists(home_ + "base.ini"));
  EXPECT_EQ(GetProfilePath(), Vgset());
}

// Without a file, keys whose default is the field's current value keep what the fields
// hold (changed here from their start values); the others take their constant defaults.
TEST_F(MainSettingsTest, MissingFileKeepsCurrentValuesAndAppliesConstantDefaults) {
  MainSettings s;
  CcmTestParams t;
  s.dps.AVDD_mv = 3300;
  s.dps.AUX1_WorkRange = 2;
  s.dps_limit.VPP_Limit = 77;
  s.normal.Test_Selection = 2;
  s.normal.Display_Mode = 6;
  s.normal.PIN_Channel = 3;
  s.normal.Show_Dis = 1;
  s.normal.I2C_SCL_Mode = 1;
  std::strcpy(s.normal.Multi_Cam1_Vendor, "VendorA");
  s.af.AF_Check_Step = 4;
  s.separatergb_ir.m_SeparateIR_EN = 1;
  s.light_sensor.Check_On = 1;
  // fields whose keys have constant defaults
  s.normal.Cross_Show = 1;
  s.normal.MIPI_LANE_Cnt = 1;
  s.normal.MCLK_KHZ = 12.0;
  s.af.AF_Near_Value = 5;
  s.af.Type = 3;
  s.zqos.ZQOS_Open_Standard = 7;
  s.ack_wait.m_uAckWait = 9;
  s.pwm.PWM_fPeriod = 25;
  t.MTF_EN = 0;
  t.QuickTest_EN = 1;
  t.InfoOnVideoEnable = 0;

  // The fresh folder has no vgset.ini, yet loading reports 1 and creates no file.
  EXPECT_EQ(LoadSettings(s, t), 1);

  EXPECT_EQ(s.dps.AVDD_mv, 3300);
  EXPECT_EQ(s.dps.AUX1_WorkRange, 2);
  EXPECT_EQ(s.dps_limit.VPP_Limit, 77);
  EXPECT_EQ(s.normal.Test_Selection, 2);
  EXPECT_EQ(s.normal.Display_Mode, 6);
  EXPECT_EQ(s.normal.PIN_Channel, 3);
  EXPECT_EQ(s.normal.Show_Dis, 1);
  EXPECT_EQ(s.normal.I2C_SCL_Mode, 1);
  EXPECT_STREQ(s.normal.Multi_Cam1_Vendor, "VendorA");
  EXPECT_EQ(s.af.AF_Check_Step, 4);
  EXPECT_EQ(s.separatergb_ir.m_SeparateIR_EN, 1);
  EXPECT_EQ(s.light_sensor.Check_On, 1);

  EXPECT_EQ(s.normal.Cross_Show, 0);
  EXPECT_EQ(s.normal.MIPI_LANE_Cnt, 3);
  EXPECT_EQ(s.normal.MCLK_KHZ, 24.0);
  // MCLK2_KHZ was never changed here, yet it also ends at 24.0. This is the same value that MCLK
  // KHZ entries below 6000 load as in the conversion table.
  EXPECT_EQ(s.normal.MCLK2_KHZ, 24.0);
  EXPECT_EQ(s.af.AF_Near_Value, 1023);
  // AF_Near_Value is held in both records, and loading fills the test record's copy as well.
  EXPECT_EQ(t.AF_Near_Value, 1023);
  EXPECT_EQ(s.af.Type, 0);
  EXPECT_EQ(s.zqos.ZQOS_Open_Standard, 481);
  EXPECT_EQ(s.zqos.ZQOS_Short_Standard, 30);
  EXPECT_EQ(s.zqos.ZQOS_Pin_Mask, 8388604);
  EXPECT_EQ(s.ack_wait.m_uAckWait, 1000);
  EXPECT_EQ(s.pwm.PWM_fPeriod, 0);
  EXPECT_EQ(t.MTF_EN, 1);
  EXPECT_EQ(t.QuickTest_EN, 0);
  EXPECT_EQ(t.AutoChange_EN, 0);
  EXPECT_EQ(t.InfoOnVideoEnable, 1);
  EXPECT_EQ(s.normal.InfoOnVideoEnable, 1);
  EXPECT_FALSE(fs::exists(Vgset()));
}

// One stored file per row, loaded over the start values.
TEST_F(MainSettingsTest, LoadConversionTable) {
  using Check = std::function<void(const MainSettings&, const CcmTestParams&)>;
  // Each row is the whole text of vgset.ini plus a check that runs on fresh records loaded from
  // it.
  struct Case {
    const char* file;
    Check check;
  };
  // Longer than the 63 characters a camera-slot name keeps; it is used in the check after the
  // table.
  const std::string longName(100, 'v');
  // MCLK values are stored in thousandths: 6000 loads as 6.0 and 8001 as 8.001. 5999 and the
  // negative MCLK2 value both load as 24.0 instead.
  const Case cases[] = {
      {"[NORMAL]\nMCLK KHZ=5999\n", [](auto& s, auto&) { EXPECT_EQ(s.normal.MCLK_KHZ, 24.0); }},
      {"[NORMAL]\nMCLK KHZ=6000\n", [](auto& s, auto&) { EXPECT_EQ(s.normal.MCLK_KHZ, 6.0); }},
      {"[NORMAL]\nMCLK KHZ=8001\n", [](auto& s, auto&) { EXPECT_DOUBLE_EQ(s.normal.MCLK_KHZ, 8.001); }},
      {"[NORMAL]\nMCLK2 KHZ=-27000\n", [](auto& s, auto&) { EXPECT_EQ(s.normal.MCLK2_KHZ, 24.0); }},
      {"[NORMAL]\nDisplay Mode=12\n", [](auto& s, auto&) { EXPECT_EQ(s.normal.Display_Mode, 8); }},
      {"[NORMAL]\nDisplay Mode=260\n", [](auto& s, auto&) { EXPECT_EQ(s.normal.Display_Mode, 4); }},
      {"[NORMAL]\nTest Selection=5\n", [](auto& s, auto&) { EXPECT_EQ(s.normal.Test_Selection, 2); }},
      {"[NORMAL]\nTest Selection=-1\n", [](auto& s, auto&) { EXPECT_EQ(s.normal.Test_Selection, -1); }},
      {"[NORMAL]\nVSYNC Polarity=-3\nHSYNC Polarity=-3\n",
       [](auto& s, auto&) {
         // The two polarities follow different rules: the same -3 becomes 0 for VSYNC but is kept
         // for HSYNC.
         EXPECT_EQ(s.normal.VSYNC_Polarity, 0);
         EXPECT_EQ(s.normal.HSYNC_Polarity, -3);
       }},
      {"[NORMAL]\nMIPI Type=70000\nMIPI LANE Cnt=-1\nPIN Channel=258\n",
       [](auto& s, auto&) {
         EXPECT_EQ(s.normal.MIPI_Type, 4464);  // low 16 bits
         EXPECT_EQ(s.normal.MIPI_LANE_Cnt, -1);
         // 258 keeps only its low byte (258 - 256 = 2), while a lane count of -1 is stored as
         // read.
         EXPECT_EQ(s.normal.PIN_Channel, 2);
       }},
      {"[ZQOS]\nZQOS Open Standard=50\n", [](auto& s, auto&) { EXPECT_EQ(s.zqos.ZQOS_Open_Standard, 461); }},
      {"[ZQOS]\nZQOS Open Standard=600\n", [](auto& s, auto&) { EXPECT_EQ(s.zqos.ZQOS_Open_Standard, -89); }},
      {"[AF]\nType=3\nSlaveID=18\nAF Far Value=70000\n",
       [](auto& s, auto& t) {
         // A stored Type of 3 loads as 4, and SlaveID is read as hex, so "18" gives 0x18.
         EXPECT_EQ(s.af.Type, 4);
         EXPECT_EQ(s.af.SlaveID, 0x18);
         EXPECT_EQ(s.af.AF_Far_Value, 4464);
         // The far value lands in both records, cut to 16 bits like MIPI Type.
         EXPECT_EQ(t.AF_Far_Value, 4464);
       }},
      {"[NORMAL]\nMTF_EN=5\nColor_EN=0\nQuickTest_EN=1\nTest Selection=1\n",
       [](auto&, auto& t) {
         // Any nonzero MTF_EN loads as 1.
         EXPECT_EQ(t.MTF_EN, 1);
         EXPECT_EQ(t.Color_EN, 0);
         EXPECT_EQ(t.QuickTest_EN, 0);  // cleared unless all tests are selected
       }},
      {"[NORMAL]\nQuickTest_EN=1\nTest Selection=2\nAutoChange_EN=-4\n",
       [](auto&, auto& t) {
         // With Test Selection 2, QuickTest_EN survives. AutoChange_EN of -4 loads as 1, so any
         // nonzero value counts as on.
         EXPECT_EQ(t.QuickTest_EN, 1);
         EXPECT_EQ(t.AutoChange_EN, 1);
       }},
      {"[NORMAL]\nInfoOnVideoEnable=0\n",
       [](auto& s, auto& t) {
         EXPECT_EQ(s.normal.InfoOnVideoEnable, 0);
         EXPECT_EQ(t.InfoOnVideoEnable, 0);
       }},
      {"[normal]\niPackID01=1f\nDiffCoeff=300\n",  // section names match without regard to case
       [](auto& s, auto&) {
         // iPackID01 is read as hex, so "1f" gives 0x1f.
         EXPECT_EQ(s.normal.iPackID01, 0x1f);
         // Only the low byte of DiffCoeff is kept: 300 - 256 = 44.
         EXPECT_EQ(s.normal.DiffCoeff, 44);
       }},
      {"[DPS_Limit]\nAUX1_Limit=800\n[DPS]\nAUX1_WorkRange=2\n",
       [](auto& s, auto&) {
         EXPECT_EQ(s.dps_limit.AUX1_Limit, 800);
         // AVDD_Limit is absent from a section that is present, and it still reads 500.
         EXPECT_EQ(s.dps_limit.AVDD_Limit, 500);
         EXPECT_EQ(s.dps.AUX1_WorkRange, 2);
       }},
      {"[PWM]\nPWM_fPeriod=40\n[MIPI]\nm_uLp00MinTime=300\n",
       [](auto& s, auto&) {
         EXPECT_EQ(s.pwm.PWM_fPeriod, 40);
         EXPECT_EQ(s.pwm.PWM_fDutyCycle, 0);  // missing: 0, not its start value
         // 300 keeps its low byte, 44, as DiffCoeff does.
         EXPECT_EQ(s.mipi.m_uLp00MinTime, 44);
       }},
      {"[NORMAL]\nMulti_Cam2 Camera=SENSOR_X\n",
       [](auto& s, auto&) {
         EXPECT_STREQ(s.normal.Multi_Cam2_Camera, "SENSOR_X");
         // The other slot's name is absent from the file and loads as empty.
         EXPECT_STREQ(s.normal.Multi_Cam1_Camera, "");
       }},
  };
  for (const Case& c : cases) {
    // Each row replaces the whole file, so no key carries over from the row before.
    WriteAll(Vgset(), c.file);
    MainSettings s;
    CcmTestParams t;
    LoadSettings(s, t);
    SCOPED_TRACE(c.file);
    c.check(s, t);
  }

  // A camera-slot name longer than its field is cut to 63 characters.
  WriteAll(Vgset(), "[NORMAL]\nMulti_Cam1 Vendor=" + longName + "\n");
  MainSettings s;
  CcmTestParams t;
  LoadSettings(s, t);
  EXPECT_EQ(std::string(s.normal.Multi_Cam1_Vendor), longName.substr(0, 63));
}

// Every written field, set away from its start value, survives a save and a load: the
// file written from the loaded record equals the first one.
TEST_F(MainSettingsTest, SaveLoadRoundTrip) {
  MainSettings a;
  CcmTestParams ta;
  NormalSettings& n = a.normal;
  // The values are chosen away from the start values, so a key that failed to round-trip would
  // change the second file.
  n.Test_Selection = 1, n.Show_Test_Information = 1, n.Preview_Mode_Lock = 0, n.Run_State_Lock = 0;
  n.Display_Mode = 7, n.Cross_Show = 1, n.Circle_Show = 1, n.Mono_Show = 1, n.Show_Dis = 1, n.ONLY_Grab = 1;
  n.I2CRateEx = 2, n.I2C_SCL_Mode = 1, n.PCLK_Polarity = 1, n.HSYNC_Polarity = -3, n.VSYNC_Polarity = 1;
  n.MIPI_CLK_PHASE = 200, n.MIPI_Type = -2, n.MIPI_LANE_Cnt = 4, n.MIPI_CLK_LP = 1, n.MIPI_LP_CHK = 1;
  n.MIPI_CLK_CONT = 1, n.MIPI_LRTE = 1, n.MCLK_KHZ = 8.001, n.MCLK2_KHZ = 6.5, n.EnMipiPacket = 1;
  n.iPackID01 = 0x2b, n.iPackID02 = 0x2c, n.iPackID03 = -1, n.iPackIDNum = 3, n.m_InitsensorMode = 2;
  n.m_Ti954Eanble = 1, n.PIN_Channel = 0, n.RESET_PIN_CHECK_ENABLE = 1, n.PWDN_PIN_CHECK_ENABLE = 1;
  n.AIM_PIN_CHECK_ENABLE = 1, n.MultiCamMode = 2;
  std::strcpy(n.Multi_Cam1_Vendor, "Vendor One");
  std::strcpy(n.Multi_Cam1_Camera, "CAM-1");
  std::strcpy(n.Multi_Cam2_Vendor, "Vendor Two");
  std::strcpy(n.Multi_Cam2_Camera, "CAM-2");
  a.af.SlaveID = 0x18, a.af.Type = 5;
  ta.AF_Far_Value = 100, ta.AF_Near_Value = 900;
  ta.MTF_EN = 0, ta.Color_EN = 0, ta.GrayScale_EN = 0, ta.Blemish_EN = 0, ta.Shading_EN = 0;
  ta.AEAWB_EN = 0, ta.SNR_EN = 0, ta.DEAD_EN = 0, ta.QuickTest_EN = 0, ta.AutoChange_EN = 1;
  ta.InfoOnVideoEnable = 0;
  int v = 1;
  // Each supply voltage, switch and the default flag gets its own value, 3001 to 3015, so two keys
  // swapped on save or load would show in the comparison.
  for (int* p : {&a.dps.AVDD_mv, &a.dps.DOVDD_mv, &a.dps.DVDD_mv, &a.dps.AFVCC_mv, &a.dps.VPP_mv, &a.dps.AVDD2_mv,
                 &a.dps.AUX1_mv, &a.dps.AVDD_SW, &a.dps.DOVDD_SW, &a.dps.DVDD_SW, &a.dps.AFVCC_SW, &a.dps.VPP_SW,
                 &a.dps.AVDD2_SW, &a.dps.AUX1_SW, &a.dps.Sensor_Power_Use_Default})
    *p = 3000 + v++;
  a.dps.AVDD_WorkRange = 1, a.dps.DOVDD_WorkRange = 2, a.dps.DVDD_WorkRange = 1, a.dps.AFVCC_WorkRange = 2;
  a.dps.VPP_WorkRange = 1, a.dps.AVDD2_WorkRange = 2, a.dps.AUX1_WorkRange = 1;
  a.zqos.ZQOS_ENABLE = 1, a.zqos.ZQOS_Open_Standard = -89, a.zqos.ZQOS_Short_Standard = 40;
  a.zqos.ZQOS_Pin_Mask = -5, a.zqos.ZQOS_Pin_Mask_High = 3;
  a.ack_wait.m_uAckWait = 250, a.ack_wait.m_bIICACKenable = 1, a.mipi.m_uLp00MinTime = 20;
  a.separatergb_ir.m_SeparateRGB_IR_EN = 1, a.separatergb_ir.m_SeparateRGB_EN = 1;
  a.separatergb_ir.m_SeparateIR_EN = 1, a.software_mode.m_VideoFlag = 3;

  ASSERT_EQ(SaveSettings(a, ta), 1);
  const std::string first = ReadAll(Vgset());
  EXPECT_NE(first.find("MCLK KHZ=8001\r\n"), std::string::npos);
  EXPECT_NE(first.find("MCLK2 KHZ=6500\r\n"), std::string::npos);
  // The loaded -89 comes from 511 - 600 on load, and 511 - (-89) = 600 is what the save writes
  // back, as in the ZQOS rows of the load table.
  EXPECT_NE(first.find("ZQOS Open Standard=600\r\n"), std::string::npos);
  // Type 5 is written back as 4.
  EXPECT_NE(first.find("Type=4\r\n"), std::string::npos);

  MainSettings b;
  CcmTestParams tb;
  LoadSettings(b, tb);
  // AF values that were set only in the test record come back in the settings record.
  EXPECT_EQ(b.af.AF_Far_Value, 100);
  EXPECT_EQ(b.af.AF_Near_Value, 900);
  // Removing the file means the second save cannot take anything from the first file and must
  // write every key from b alone.
  fs::remove(Vgset());
  ASSERT_EQ(SaveSettings(b, tb), 1);
  EXPECT_EQ(ReadAll(Vgset()), first);
}

// Names in surrounding quotes (which the reader strips once) or padded with blanks (which
// it trims) come back unchanged from a save and a load, and a second save writes the same file.
TEST_F(MainSettingsTest, NamesWithQuotesAndBlanksSurviveSaveAndLoad) {
  // The cases cover quotes at both ends, doubled quotes, a lone quote character, empty and
  // blank-only names, and padding at either end.
  const char* names[] = {"\"x\"", "\"\"x\"\"", "plain", "\"", "", "a \"b\" c",
                         "  padded  ", " lead", "trail\t", "   ", "\" q \" "};
  for (const char* name : names) {
    MainSettings a;
    CcmTestParams ta;
    std::strcpy(a.normal.Multi_Cam1_Camera, name);
    std::strcpy(a.normal.Multi_Cam2_Vendor, name);
    fs::remove(Vgset());
    ASSERT_EQ(SaveSettings(a, ta), 1);
    const std::string first = ReadAll(Vgset());
    // Two rounds show that a load followed by a save is stable beyond the first pass.
    for (int round = 0; round < 2; ++round) {
      MainSettings b;
      CcmTestParams tb;
      LoadSettings(b, tb);
      EXPECT_STREQ(b.normal.Multi_Cam1_Camera, name) << "round " << round;
      EXPECT_STREQ(b.normal.Multi_Cam2_Vendor, name) << "round " << round;
      // Removing the file before each save keeps keys read from the old file out of the
      // comparison.
      fs::remove(Vgset());
      ASSERT_EQ(SaveSettings(b, tb), 1);
      EXPECT_EQ(ReadAll(Vgset()), first) << "[" << name << "]";
    }
  }
}

// What SaveSettings takes from the test record, and the block it adds and keeps.
TEST_F(MainSettingsTest, SaveTakesTestRecordCopiesAndKeepsQuickPreviewMode) {
  MainSettings s;
  CcmTestParams t;
  t.AF_Far_Value = 70000;  // low 16 bits: 4464
  t.AF_Near_Value = 512;
  t.InfoOnVideoEnable = 0;
  SaveSettings(s, t);
  // GetProfileInt reads the current profile, which the save points at vgset.ini; -1 would mean the
  // key is missing.
  EXPECT_EQ(GetProfileInt("AF", "AF Far Value", -1), 4464);
  EXPECT_EQ(GetProfileInt("AF", "AF Near Value", -1), 512);
  EXPECT_EQ(GetProfileInt("NORMAL", "InfoOnVideoEnable", -1), 0);
  // Copies the fields that both records hold from the test record into the settings record.
  TakeTestRecordCopies(s, t);
  EXPECT_EQ(s.af.AF_Far_Value, 4464);
  EXPECT_EQ(s.af.AF_Near_Value, 512);
  EXPECT_EQ(s.normal.InfoOnVideoEnable, 0);

  struct Case {
    const char* stored;  // nullptr: key missing
    int expected;
  } cases[] = {{nullptr, 7}, {"3", 3}, {"255", 7}};
  for (const Case& c : cases) {
    // The stored section is named [Normal], cased differently from NORMAL, so the section count
    // catches a save that adds a second section instead of reusing it.
    WriteAll(Vgset(), c.stored ? std::string("[Normal]\r\nQuick Preview Mode=") + c.stored + "\r\n" : "");
    SaveSettings(s, t);
    EXPECT_EQ(GetProfileInt("NORMAL", "Quick Preview Mode", -1), c.expected) << (c.stored ? c.stored : "missing");
    EXPECT_EQ(platform::ReadIniSectionNames(Vgset()).size(), 8u) << "one [Normal] section, not a second";
  }

  // A loaded QuickTest_EN of 1 with Test Selection 1 is written back as 0.
  WriteAll(Vgset(), "[NORMAL]\r\nQuickTest_EN=1\r\nTest Selection=1\r\n");
  MainSettings s2;
  CcmTestParams t2;
  LoadSettings(s2, t2);
  SaveSettings(s2, t2);
  EXPECT_EQ(GetProfileInt("NORMAL", "QuickTest_EN", -1), 0);
}

// [RAW] is written only with the session's ISP values, the gains only when all three are
// above 0, each x 100 to the nearest step.
TEST_F(MainSettingsTest, RawBlockFollowsTheSessionValues) {
  const char* const kEight[] = {"bDeadClear", "Gamma",      "Contrast",   "Algrithm",
                                "NoiseLevel", "Sharpness", "Saturation", "MatrixEnable"};
  const char* const kGains[] = {"R_DigitalGain", "G_DigitalGain", "B_DigitalGain"};
  // MatrixEnable comes from the settings record, and the other seven [RAW] keys come from the
  // session values.
  MainSettings s;
  s.raw.MatrixEnable = 1;
  SaveSettings(s, CcmTestParams{});
  // Without session values nothing is written to [RAW], even with a raw field set.
  EXPECT_TRUE(platform::ReadIniKeys(Vgset(), "RAW").empty());

  RawIspValues raw;
  raw.bDeadClear = 1, raw.Gamma = 110, raw.Contrast = 120, raw.Algrithm = 2, raw.NoiseLevel = 3;
  raw.Sharpness = 4, raw.Saturation = 130;
  // A red gain of zero keeps all three gains out, so only the eight keys are written, in this
  // order.
  raw.R_DigitalGain = 0.0f, raw.G_DigitalGain = 1.0f, raw.B_DigitalGain = 1.0f;
  SaveSettings(s, CcmTestParams{}, &raw);
  std::vector<std::string> keys = platform::ReadIniKeys(Vgset(), "RAW");
  EXPECT_EQ(keys, std::vector<std::string>(std::begin(kEight), std::end(kEight)));
  EXPECT_EQ(GetProfileInt("RAW", "Gamma", -1), 110);
  EXPECT_EQ(GetProfileInt("RAW", "Algrithm", -1), 2);
  EXPECT_EQ(GetProfileInt("RAW", "MatrixEnable", -1), 1);

  raw.R_DigitalGain = 1.5f, raw.G_DigitalGain = 0.53f, raw.B_DigitalGain = 1.15f;
  SaveSettings(s, CcmTestParams{}, &raw);
  // 1.15f and 0.53f lie just below their decimal values, so cutting off the fraction would give
  // 114 and 52. Rounding to the nearest step gives 115 and 53.
  const int expected[] = {150, 53, 115};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GetProfileInt("RAW", kGains[i], -1), expected[i]) << kGains[i];
}

// The keys of the seven supply voltages in [DPS], in the same order as the field arrays below.
const char* const kRailKeys[7] = {"AVDD_mv", "DOVDD_mv", "DVDD_mv", "AFVCC_mv", "VPP_mv", "AVDD2_mv", "AUX1_mv"};

// A save that cannot be written whole (a full disk: here every file is held to the size
// of the old one, so in-place changes of the same length would fit and the rest not; a
// read-only file) leaves the old file byte for byte, never some supplies new and others
// old, and says why, naming the file.
TEST_F(MainSettingsTest, FailedSaveLeavesTheOldFileWhole) {
  MainSettings before;
  const int oldMv[7] = {2800, 1800, 1200, 2800, 1000, 1000, 1000};
  // The first three new values keep the length of the old ones and would fit on their own. AFVCC
  // and the last three grow from four to five digits, so the new file is longer than the old one.
  const int newMv[7] = {3300, 1500, 1100, 10000, 10000, 10000, 10000};
  int* fields[7] = {&before.dps.AVDD_mv, &before.dps.DOVDD_mv, &before.dps.DVDD_mv, &before.dps.AFVCC_mv,
                    &before.dps.VPP_mv,  &before.dps.AVDD2_mv, &before.dps.AUX1_mv};
  for (int i = 0; i < 7; ++i) *fields[i] = oldMv[i];
  ASSERT_EQ(SaveSettings(before, CcmTestParams{}), 1);
  const std::string old = ReadAll(Vgset());
  // The copy differs from before only in the seven voltages.
  MainSettings after = before;
  int* newFields[7] = {&after.dps.AVDD_mv, &after.dps.DOVDD_mv, &after.dps.DVDD_mv, &after.dps.AFVCC_mv,
                       &after.dps.VPP_mv,  &after.dps.AVDD2_mv, &after.dps.AUX1_mv};
  for (int i = 0; i < 7; ++i) *newFields[i] = newMv[i];

  std::string why;
  {
    // While disk is in scope, any write past the old file's size fails, as it would on a full
    // disk.
    testfiles::ScopedFileSizeLimit disk(old.size());
    ASSERT_TRUE(disk.Set());
    EXPECT_EQ(SaveSettings(after, CcmTestParams{}, nullptr, &why), 0);
  }
  EXPECT_EQ(ReadAll(Vgset()), old);
  EXPECT_NE(why.find(Vgset()), std::string::npos) << why;
  EXPECT_NE(why.find("full"), std::string::npos) << why;
  // No temporary or partial file is left next to vgset.ini.
  for (const auto& e : fs::directory_iterator(home_))
    EXPECT_EQ(e.path().filename().string(), "vgset.ini") << "left behind";

  // A read-only file must also be left as it was, with a message naming it.
  ASSERT_EQ(chmod(Vgset().c_str(), 0444), 0);
  EXPECT_EQ(SaveSettings(after, CcmTestParams{}, nullptr, &why), 0);
  EXPECT_EQ(ReadAll(Vgset()), old);
  EXPECT_NE(why.find(Vgset() + " is read-only"), std::string::npos) << why;

  ASSERT_EQ(chmod(Vgset().c_str(), 0644), 0);
  EXPECT_EQ(SaveSettings(after, CcmTestParams{}, nullptr, &why), 1);
  // A save that succeeds clears the message from the earlier failure.
  EXPECT_TRUE(why.empty());
  // SettingsFile reads vgset.ini directly, without going through the current profile.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(SettingsFile(Vgset()).GetInt("DPS", kRailKeys[i], -1), newMv[i]);
}

}  // namespace
