// Opening and configuring the board for play: the kit's call sequences, the receiver
// and clock settings, the power reset and its failures.
#include "tests/session/board_fixture.h"

using boardtest::BoardTest;

namespace {

// Runs every open with ONLY_Grab set, so no sensor detection happens.
class BoardOpenTest : public BoardTest {
 protected:
  BoardOpenTest() {
    // No sensor traffic: the loaded file's geometry stands for the sensor.
    session.m_Settings.normal.ONLY_Grab = 1;
    session.m_SensorFile.width = 640;
    session.m_SensorFile.height = 480;
  }
  // Clears the log first so each check sees only this open's calls.
  int Open() {
    sdk.calls.clear();
    return session.OpenAndConfigureDevice(0);
  }
};

}  // namespace

// Each kit picks its own rail list and I2C rate call, and only kit 1433 sends PWM even though PWM
// is enabled for all. Setting m_bPowerDown before each open forces the rails to be applied every
// time; a successful open clears it.
TEST_F(BoardOpenTest, KitTablesDecideRailsI2cRateAndPwm) {
  struct Case {
    int kit;
    const char* rise;
    const char* rate;
    bool pwm;
  };
  const Case cases[] = {
      {1168, "PmuSetRise 0,1,2,3,4 3000,3000,3000,3000,1000", "SetSensorI2cRate 0", false},
      {1169, "PmuSetRise 0,1,2,3,14,12,11 3000,3000,3000,3000,1000,3000,3000", "SetSensorI2cRateEx 100", false},
      {680, "PmuSetRise 0,1,2,3,12 3000,3000,3000,3000,1000", "SetSensorI2cRate 0", false},
      {1430, "PmuSetRise 0,1,2,3,14,10,11 3000,3000,3000,3000,1000,3000,3000", "SetSensorI2cRateEx 100", false},
      {1433, "PmuSetRise 0,1,2,3,14,10,11 3000,3000,3000,3000,1000,3000,3000", "SetSensorI2cRateEx 100", true},
  };
  session.m_Settings.pwm.PWM_Enabled = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kit);
    sdk.kit = c.kit;
    session.m_bPowerDown = 1;
    ASSERT_EQ(Open(), 1);
    EXPECT_TRUE(sdk.Has(c.rise));
    EXPECT_TRUE(sdk.Has(c.rate));
    EXPECT_EQ(sdk.Named("PmuSetSampleSpeed").size(), 1u);
    EXPECT_EQ(sdk.Named("PmuSetSampleSpeed")[0].find(" 500,500,500,500,500,500,500") != std::string::npos, true);
    EXPECT_EQ(sdk.Has("SetSoftPinPwm1Out"), c.pwm);
    EXPECT_EQ(session.m_bPowerDown, 0);
  }
  // Holds the PWM from the last case, kit 1433.
  EXPECT_EQ(sdk.lastPwm.enable, 1u);
  EXPECT_FLOAT_EQ(sdk.lastPwm.frequency, 40000.0f);  // 1000000 / 25
  EXPECT_FLOAT_EQ(sdk.lastPwm.dutyCycle, 50.0f);
}

// The same I2CRateEx value 2 is logged as 1000 through the Ex call on kit 1169 and as rate 1 on
// kit 1168.
TEST_F(BoardOpenTest, I2cRateSettingByKitClass) {
  session.m_Settings.normal.I2CRateEx = 2;
  sdk.kit = 1169;
  Open();
  EXPECT_TRUE(sdk.Has("SetSensorI2cRateEx 1000"));
  sdk.kit = 1168;
  Open();
  EXPECT_TRUE(sdk.Has("SetSensorI2cRate 1"));
  EXPECT_TRUE(sdk.Has("SetI2CInterval 0"));
  EXPECT_TRUE(sdk.Has("SetSensorI2cPullupResistor 1"));
}

// The 0x10000 bit read back from the board survives both opens. With Show_Dis the bits 0xd0 are
// gone (0x100d1 becomes 0x10001) and both error-frame filters turn off.
TEST_F(BoardOpenTest, ShowDisPassesErrorFramesAndDropsTheLowPowerCheck) {
  auto& n = session.m_Settings.normal;
  n.MIPI_LP_CHK = 1;
  n.MIPI_CLK_LP = 1;
  n.MIPI_LANE_Cnt = 1;
  sdk.mipiControl = 0x10000;  // a bit the settings do not name
  Open();
  EXPECT_TRUE(sdk.Has("SetMipiCtrlEx type=0 lanes=2 control=0x100d1 lp00=10"));
  EXPECT_TRUE(sdk.Has("SetErrFrameFilter 1,1"));
  n.Show_Dis = 1;
  Open();
  EXPECT_TRUE(sdk.Has("SetMipiCtrlEx type=0 lanes=2 control=0x10001 lp00=10"));
  EXPECT_TRUE(sdk.Has("SetErrFrameFilter 0,0"));
}

// Read word 0x50 is written back as 0x58 under these polarity settings. Register 0x80 at slave
// 0xBA reading 0x5150 sets the split-frame flag, and 0x5151 clears it.
TEST_F(BoardOpenTest, ParallelWordAndSplitFrameProbe) {
  session.m_Settings.normal.VSYNC_Polarity = 3;
  session.m_Settings.normal.PCLK_Polarity = 1;
  sdk.paraWord = 0x50;
  sdk.regs[{0xBA, 0x80}] = 0x5150;
  Open();
  EXPECT_TRUE(sdk.Has("SetParaCtrl 0x58"));
  EXPECT_EQ(session.m_bSplitFrame, 1);
  sdk.regs[{0xBA, 0x80}] = 0x5151;
  Open();
  EXPECT_EQ(session.m_bSplitFrame, 0);
}

// The file's geometry, type and name become the sensor configuration without a single sensor call.
// The video is opened once and the ONLY_Grab setting is stored in the profile.
TEST_F(BoardOpenTest, OnlyGrabTakesTheFileGeometryWithoutSensorTraffic) {
  session.m_SensorFile.type = 6;
  SetSensorConfigName(&session.m_SensorFile, "FILE");
  ASSERT_EQ(Open(), 1);
  for (const char* name : {"SensorEnable", "SensorIsMe2", "InitSensor2", "WriteSensorReg"})
    EXPECT_TRUE(sdk.Named(name).empty()) << name;
  ASSERT_NE(session.m_pSensorConfig, nullptr);
  EXPECT_EQ(session.m_pSensorConfig->width, 640);
  EXPECT_EQ(session.m_pSensorConfig->type, 6);
  EXPECT_STREQ(session.m_pSensorConfig->SensorName, "FILE");
  EXPECT_EQ(videoOpens, 1);
  EXPECT_EQ(GetProfileInt("NORMAL", "ONLY_Grab", 0), 1);
}

// With the board already connected and not powered down, neither OpenDevice nor any Pmu call is
// made. PowerDownSensor brings back exactly one rail pass.
TEST_F(BoardOpenTest, SecondStartWithTheBoardConnectedDoesNotRepower) {
  session.m_bPowerDown = 1;
  sdk.connected = 0;  // not open yet
  Open();
  EXPECT_EQ(sdk.Named("OpenDevice").size(), 1u);
  EXPECT_FALSE(sdk.Named("PmuSetVoltage").empty());
  sdk.connected = 1;
  Open();
  EXPECT_TRUE(sdk.Named("OpenDevice").empty());
  EXPECT_TRUE(sdk.Named("Pmu").empty());
  // After a power-down the next start applies the rails again.
  session.PowerDownSensor();
  Open();
  EXPECT_EQ(sdk.Named("PmuSetRise").size(), 1u);
}

// A failed OpenDevice leaves the session powered down and the device absent, with no rail calls.
// With no board listed or found, the open returns 0 before any SDK call or status text.
TEST_F(BoardOpenTest, MissingBoardStopsWithTheStatusText) {
  sdk.connected = 0;
  sdk.result["OpenDevice"] = -1100;
  session.m_bPowerDown = 0;
  EXPECT_EQ(Open(), 0);
  EXPECT_EQ(session.Status(), "No Testrig, Please check the power on or check USB cable");
  EXPECT_EQ(session.m_bPowerDown, 1);
  EXPECT_EQ(session.m_bDevicePresent, 0);
  EXPECT_TRUE(sdk.Named("Pmu").empty());
  // No board listed, none found: 0 without a word.
  session.m_BoardLinks.boardCount = [] { return 0; };
  session.m_BoardLinks.enumerateBoards = [] { return 0; };
  session.SetStatus("");
  EXPECT_EQ(Open(), 0);
  EXPECT_TRUE(sdk.calls.empty());
  EXPECT_EQ(session.Status(), "");
}

// For each step in turn, a -5 there produces one message naming it, leaves the session powered
// down, and makes that step the last logged call.
TEST_F(BoardOpenTest, ApplyVoltagesStopsAtTheFailingStep) {
  const char* steps[] = {"PmuSetRise", "PmuSetCurrentRange", "PmuSetOcpCurrentLimit", "PmuSetVoltage", "PmuSetOnOff"};
  for (const char* failing : steps) {
    SCOPED_TRACE(failing);
    sdk.result.clear();
    sdk.result[failing] = -5;
    host.messages.clear();
    sdk.calls.clear();
    session.m_bPowerDown = 1;
    session.ApplyVoltages();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], std::string(failing) + " failed with err:-5\n");
    EXPECT_EQ(session.m_bPowerDown, 1);
    EXPECT_EQ(sdk.calls.back().rfind(failing, 0), 0u) << "nothing after the failing call";
  }
  // The second PmuSetVoltage (the settings) failing.
  sdk.result.clear();
  // The first PmuSetVoltage succeeds and the second returns -7, so only the second fails.
  sdk.queued["PmuSetVoltage"] = {1, -7};
  host.messages.clear();
  session.ApplyVoltages();
  EXPECT_EQ(host.messages, (std::vector<std::string>{"PmuSetVoltage failed with err:-7\n"}));
  EXPECT_EQ(session.m_bPowerDown, 1);
}

// A PmuSetRise result of 0 counts as a failure. During play start its text is queued rather than
// shown, then ShowDeferredBoardMessages shows and empties it.
TEST_F(BoardOpenTest, PlayStartDefersItsMessageBoxes) {
  sdk.result["PmuSetRise"] = 0;
  session.m_bPowerDown = 1;
  EXPECT_EQ(Open(), 1);
  EXPECT_TRUE(host.messages.empty()) << "no box while play start runs";
  EXPECT_EQ(session.m_DeferredBoardMessages.size(), 1u);
  session.ShowDeferredBoardMessages();
  EXPECT_EQ(host.messages, (std::vector<std::string>{"PmuSetRise failed with err:0\n"}));
  EXPECT_TRUE(session.m_DeferredBoardMessages.empty());
  // A start asked for from inside a start is refused.
  session.m_BoardLinks.applyIspAndOpenVideo = [this] { return session.OpenAndConfigureDevice(0) == 0 ? 1 : 5; };
  EXPECT_EQ(Open(), 1);
}

// Without a connected board this returns 1 and makes no call. Kit 1200 sets four rails on and
// three off, then sleeps 5 ms. A failing PmuSetOnOff returns 0 and shows its message.
TEST_F(BoardOpenTest, SetRailVoltagesOnlyWithABoard) {
  sdk.connected = 0;
  EXPECT_EQ(session.SetRailVoltages(), 1);
  EXPECT_TRUE(sdk.calls.empty());
  sdk.connected = 1;
  sdk.kit = 1200;
  EXPECT_EQ(session.SetRailVoltages(), 1);
  EXPECT_EQ(sdk.calls, (std::vector<std::string>{"PmuSetVoltage 0,1,2,3,14,12,11 2800,1800,1200,2800,0,0,0",
                                                 "PmuSetOnOff 0,1,2,3,14,12,11 1,1,1,1,0,0,0"}));
  EXPECT_EQ(sleeps, (std::vector<int>{5}));
  sdk.result["PmuSetOnOff"] = -1;
  EXPECT_EQ(session.SetRailVoltages(), 0);
  EXPECT_EQ(host.messages, (std::vector<std::string>{"PmuSetOnOff failed with err:-1\n"}));
}

TEST_F(BoardOpenTest, SetMclkThresholdsAndDerivedClock) {
  session.SetMclk(24.0, 24.005);
  EXPECT_TRUE(sdk.calls.empty());
  session.SetMclk(24.0, 12.0);
  EXPECT_TRUE(sdk.Has("SetSensorClock 1,120"));
  sdk.calls.clear();
  session.m_Settings.normal.MCLK2_KHZ = 19.2;
  session.m_nCameraIndex = 1;
  session.SetMclk(0.0, -1.0);
  EXPECT_EQ(sdk.calls, (std::vector<std::string>{"SetSensorClock 1,192"}));
  session.m_nCameraIndex = 0;
  session.m_Settings.dps.Sensor_Power_Use_Default = 1;
  session.m_SensorCam1.width = 1920;
  session.m_SensorCam1.mclk = 1;  // a clock code, not kHz
  sdk.calls.clear();
  session.SetMclk(0.0, -1.0);
  EXPECT_EQ(sdk.calls, (std::vector<std::string>{"SetSensorClock 1,240"}));
  session.m_SensorCam1.mclk = 27000;
  sdk.calls.clear();
  session.SetMclk(0.0, 0.01);
  EXPECT_EQ(sdk.calls, (std::vector<std::string>{"SetSensorClock 1,270"}));
}

// Only pins whose code is their GPIO function follow PO1..PO4. Pin 2's code 20 leaves it alone,
// PO2 being 0 as well. One 2000 ms wait follows, and a parallel-port sensor gets no GPIO calls.
TEST_F(BoardOpenTest, GpioControlFollowsThePinCodes) {
  Settings("[GPIO_CONTROL]\nGpio_EN=1\nPO1=1\nPO2=0\nPO3=1\nPO4=1\n");
  uint8_t* codes = session.m_KitPins.m_byPinCode;
  codes[23] = 17;
  codes[22] = 20;  // not its GPIO function: GPIO 2 stays
  codes[24] = 22;
  codes[25] = 23;
  session.ApplyGpioControl();
  EXPECT_EQ(sdk.calls, (std::vector<std::string>{"SetGpioPinLevel 1,1", "SetGpioPinLevel 3,1", "SetGpioPinLevel 4,1"}));
  EXPECT_EQ(waits, (std::vector<int>{2000}));
  sdk.calls.clear();
  session.m_SensorCam1.port = 1;  // parallel sensors have no GPIO control
  session.ApplyGpioControl();
  EXPECT_TRUE(sdk.calls.empty());
}

// A device at 0x88 with register 0 reading 0xC5 is taken as the light sensor and written 0x20 at
// register 1. Failing that, the first answering address other than the sensor's own is used, and 0
// means none was found.
TEST_F(BoardOpenTest, LightSensorProbeAndTitle) {
  sdk.regs[{0x88, 0x00}] = 0xC5;
  EXPECT_EQ(session.SetUpLightSensor(), 1);
  EXPECT_EQ(session.m_byLightSensorAddr, 0x88);
  EXPECT_TRUE(sdk.Has("WriteSensorReg 0x88,0x1,0x20,0"));
  sdk.regs.clear();
  session.m_SensorCam1.SlaveID = 0x20;
  sdk.answers = [](uint8_t slave, uint8_t) { return slave == 0x20 || slave == 0x90; };
  EXPECT_EQ(session.SetUpLightSensor(), 1);
  EXPECT_EQ(session.m_byLightSensorAddr, 0x90) << "the sensor's own address is skipped";
  sdk.answers = [](uint8_t, uint8_t) { return false; };
  EXPECT_EQ(session.SetUpLightSensor(), 0);
  EXPECT_EQ(session.m_byLightSensorAddr, 0);

  // The title joins the fixed prefix, the test ini name, the 1-based camera number and the suffix.
  session.m_strTestIniName = "chart.ini";
  session.m_nCameraIndex = 1;
  session.UpdateTitle(" OK");
  EXPECT_EQ(host.title, "Ostrevo--chart.ini Camera2 OK");
}
