// Exposure and gain writes, the open/short report at play start, and stop with standby.
#include "tests/session/board_fixture.h"

using boardtest::BoardTest;

namespace {

// Fixture whose sensor config gets a name, slave 0x6C, mode 0 and height 1944; each test then
// fills the exposure and gain lists and calls the session's ISP steps.
class IspTest : public BoardTest {
 protected:
  IspTest() {
    SensorConfig& c = session.m_SensorCam1;
    SetSensorConfigName(&c, "ISP_SENSOR");
    c.SlaveID = 0x6C;
    c.mode = 0;
    // The height caps exposure. Twice 1944 is 3888, which is below the list's 5000, so the first
    // test expects 3888.
    c.height = 1944;
  }
  // The vector is taken by value, so its data stays alive for the copy into the sensor config's
  // exposure list.
  void Exposure(std::vector<uint32_t> list) {
    AssignSensorConfigList(&session.m_SensorCam1, kExposure_ParaList, list.data(), list.size());
  }
  void Gain(std::vector<uint32_t> list) {
    AssignSensorConfigList(&session.m_SensorCam1, kGain_ParaList, list.data(), list.size());
  }
  // Only the sensor-register writes, in call order. Each is formatted as slave, register, value
  // and mode, with hex numbers.
  std::vector<std::string> Writes() const { return sdk.Named("WriteSensorReg"); }
};

}  // namespace

// The exposure list reads: range 0x10 to 5000, register 0x3500 with 0, then 0xFFFF0104 with 1. The
// test expects that last entry to become a closing write of 0x1 to register 0x104, not an exposure
// register.
TEST_F(IspTest, StartCompletesTheTableFromTheSensorLists) {
  Exposure({0x10, 5000, 0x3500, 0, 0xFFFF0104, 1});
  // The gain list gives 0x40 before 0x10, yet gain_range is checked low first.
  Gain({0x40, 0x10, 0x3508, 0, 0x3509, 0});
  session.ApplyIspAtStart(1);
  const ExpGainTable& t = session.m_ExpGain;
  EXPECT_EQ(t.exp_range[0], 0x10);
  EXPECT_EQ(t.exp_range[1], 3888) << "at most twice the height";
  EXPECT_EQ(t.gain_range[0], 0x10);
  EXPECT_EQ(t.gain_range[1], 0x40);
  ASSERT_EQ(t.exp_reg_count, 1) << "the closing write is no register";
  EXPECT_EQ(t.exp_reg[0], 0x3500);
  // -1 marks the slot after the last exposure register.
  EXPECT_EQ(t.exp_reg[1], -1);
  ASSERT_EQ(t.gain_reg_count, 2);
  EXPECT_EQ(t.gain_reg[1], 0x3509);
  // No stored entry: unit gains (an unset gain counts as very large).
  EXPECT_TRUE(sdk.Named("SetDigitalGain").empty());
  // 100 is the scale on which SetDigitalGain prints 1.00 in the digital-gain test.
  EXPECT_EQ(t.func[1][2], 100);

  // An entry's exposure goes to the register, then the closing write.
  session.m_ExpGain.func[1][0] = 0x1234;
  // This gain is split over the two gain registers: high byte 0x2a to 0x3508, low byte 0x7b to
  // 0x3509.
  session.m_ExpGain.func[1][1] = 0x2A7B;
  // Clears the recorded calls so only ApplyIsp's writes are compared.
  sdk.calls.clear();
  session.ApplyIsp(1);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"WriteSensorReg 0x6c,0x3500,0x1234,0",
                                                "WriteSensorReg 0x6c,0x104,0x1,0",
                                                "WriteSensorReg 0x6c,0x3508,0x2a,0",
                                                "WriteSensorReg 0x6c,0x3509,0x7b,0"}));
}

TEST_F(IspTest, ValuesSplitOverRegistersMostSignificantFirst) {
  ExpGainTable& t = session.m_ExpGain;
  const int regs[4] = {0x10, 0x11, 0x12, 0x13};
  for (int i = 0; i < 4; ++i) t.exp_reg[i] = regs[i];
  // In mode 0 each register takes one byte. 0x00A1B2C3 over four registers gives 0x00, 0xa1, 0xb2,
  // 0xc3.
  t.func[2][0] = 0x00A1B2C3;
  t.exp_reg_count = 4;
  session.ApplyIsp(2);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"WriteSensorReg 0x6c,0x10,0x0,0", "WriteSensorReg 0x6c,0x11,0xa1,0",
                                                "WriteSensorReg 0x6c,0x12,0xb2,0", "WriteSensorReg 0x6c,0x13,0xc3,0"}));
  // With two registers only the low two bytes go out: 0x2A7B gives 0x2a, then 0x7b.
  t.exp_reg_count = 2;
  t.func[2][0] = 0x2A7B;
  sdk.calls.clear();
  session.ApplyIsp(2);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"WriteSensorReg 0x6c,0x10,0x2a,0", "WriteSensorReg 0x6c,0x11,0x7b,0"}));
  // 16-bit data: four registers would shift by 48 bits; the upper parts are 0.
  session.m_SensorCam1.mode = 4;
  t.exp_reg_count = 4;
  t.func[2][0] = 0x12345678;
  sdk.calls.clear();
  session.ApplyIsp(2);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"WriteSensorReg 0x6c,0x10,0x0,4", "WriteSensorReg 0x6c,0x11,0x0,4",
                                                "WriteSensorReg 0x6c,0x12,0x1234,4", "WriteSensorReg 0x6c,0x13,0x5678,4"}));
}

TEST_F(IspTest, DigitalGainsAndGainOnlyTables) {
  ExpGainTable& t = session.m_ExpGain;
  t.func[3][2] = 50;  // 0.50 is raised to 1.00
  t.func[3][3] = 120;
  // 150 prints as 1.50. The second pass sets this to 500, and then all three gains come back as
  // 1.00.
  t.func[3][4] = 150;
  t.gain_reg[0] = 0x20;
  t.gain_reg_count = 1;
  // A gain value is set, but exp_reg_count is still 0, so no register write follows.
  t.func[3][1] = 7;
  session.ApplyIsp(3);
  EXPECT_TRUE(sdk.Has("SetDigitalGain 1.00,1.20,1.50"));
  EXPECT_TRUE(sdk.Has("SetSaturation 128"));
  EXPECT_TRUE(Writes().empty()) << "gain registers without exposure registers write nothing";
  t.func[3][4] = 500;
  sdk.calls.clear();
  session.ApplyIsp(3);
  EXPECT_TRUE(sdk.Has("SetDigitalGain 1.00,1.00,1.00"));
  EXPECT_TRUE(sdk.Has("SetMatrixEnable 1"));
}

namespace {

// Fixture that enables the open/short check with limits 300 and 68, a pin mask split over two
// words, and kit 1168.
class OpenShortTest : public BoardTest {
 protected:
  OpenShortTest() {
    auto& z = session.m_Settings.zqos;
    z.ZQOS_ENABLE = 1;
    z.ZQOS_Open_Standard = 300;
    z.ZQOS_Short_Standard = 68;  // 0.199 V
    // Sent little-endian: 0x7FFFFC becomes FC FF 7F 00, and the high word 0x1000 becomes 00 10 00
    // 00.
    z.ZQOS_Pin_Mask = 0x7FFFFC;
    z.ZQOS_Pin_Mask_High = 0x1000;
    sdk.kit = 1168;
  }
};

}  // namespace

TEST_F(OpenShortTest, PassLimitsAndMask) {
  EXPECT_EQ(session.OpenShortTest(), 1);
  EXPECT_EQ(session.m_strOsResult, "OS test Result : PASS");
  // The same open limit goes out for all 45 pins. Both limits match value times 3000000/1024,
  // truncated: 300 gives 878906 and 68 gives 199218.
  ASSERT_EQ(sdk.osOpen.size(), 45u);
  EXPECT_EQ(sdk.osOpen[0], 878906);
  EXPECT_EQ(sdk.osOpen[44], 878906);
  EXPECT_EQ(sdk.osShort[0], 199218);
  EXPECT_EQ(sdk.osMask, (std::vector<uint8_t>{0xFC, 0xFF, 0x7F, 0, 0x00, 0x10, 0, 0}));
  EXPECT_TRUE(sdk.Has("OS_Config 1150000,45,2000,1000"));
  EXPECT_TRUE(sdk.Has("LC_OS_CommandConfig 132,10"));
  EXPECT_TRUE(sdk.Has("PmuSetOnOff 0,1,2,3,4 0,0,0,0,0"));
  EXPECT_TRUE(sdk.Has("PmuSetVoltage 0,1,2,3,4 1500,1500,1500,1500,1500"));
}

TEST_F(OpenShortTest, ReportNamesFlaggedPinsWithReadings) {
  session.m_KitPins.m_strPinName[9] = "D0P";
  session.m_KitPins.m_strPinName[29] = "SDA";
  // Readings are in microvolts, so 100000 is reported as 0.100(V). Array index 9 is reported as
  // Pin10.
  sdk.osFlags[6] = 1, sdk.osVolts[6] = 100000;    // pin 7 under the short limit: not reported
  sdk.osFlags[9] = 1, sdk.osVolts[9] = 100000;    // the same reading on pin 10 is
  sdk.osFlags[29] = 1, sdk.osVolts[29] = 1400000;
  sdk.osFlags[40] = 1, sdk.osVolts[40] = 65535000;  // no reading
  EXPECT_EQ(session.OpenShortTest(), 0);
  // One line per reported pin: pin number, pin name, then the voltage to three decimals. The same
  // text goes to the message box and the record.
  const std::string report = "Pin10, D0P, Vol=0.100(V)\nPin30, SDA, Vol=1.400(V)\n";
  EXPECT_EQ(host.messages, (std::vector<std::string>{report}));
  EXPECT_EQ(record, (std::vector<std::string>{report}));
  EXPECT_EQ(session.m_strOsResult, "OS test Result : NG");

  // With the information pane the report goes there.
  host.messages.clear();
  session.m_strOsResult.clear();
  // With the information pane on, the report and the verdict go to the pane, and m_strOsResult
  // stays empty.
  session.m_Settings.normal.Show_Test_Information = 1;
  EXPECT_EQ(session.OpenShortTest(), 0);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(info, (std::vector<std::string>{report, "OS test Result : NG"}));
  EXPECT_EQ(session.m_strOsResult, "");
}

TEST_F(OpenShortTest, SkippedOrFailedReadings) {
  // Kits 145 and 384 both return -1 before any SDK call.
  sdk.kit = 145;
  EXPECT_EQ(session.OpenShortTest(), -1);
  sdk.kit = 384;
  EXPECT_EQ(session.OpenShortTest(), -1);
  EXPECT_TRUE(sdk.calls.empty());
  sdk.kit = 664;
  // Only the flag is set, so the fake's own reading for this pin is reported. The unnamed pin
  // shows as NC.
  sdk.osFlags[17] = 1;
  EXPECT_EQ(session.OpenShortTest(), 0);
  EXPECT_EQ(host.messages.back(), "Pin18, NC, Vol=0.400(V)\n");
  // A reading that fails gives no verdict and stops the start.
  sdk.result["OS_Read"] = -1000;
  host.messages.clear();
  EXPECT_EQ(session.OpenShortTest(), 0);
  EXPECT_EQ(host.messages, (std::vector<std::string>{"OS_Read failed with err:-1000\n"}));
  session.m_Settings.zqos.ZQOS_ENABLE = 0;
  // With ZQOS_ENABLE off the check returns -1.
  EXPECT_EQ(session.OpenShortTest(), -1);
}

namespace {

// Fixture with a running session and a pending power-down. Its hooks count worker-thread stops and
// supply-current readings.
class StandbyTest : public BoardTest {
 protected:
  StandbyTest() {
    SensorConfig& c = session.m_SensorCam1;
    c.pin = 3;
    c.SlaveID = 0x6C;
    c.mode = 3;
    c.FlagReg = 0x0100;
    c.FlagData = 0;
    session.m_nRunState = kRunStateRun;
    session.m_bPowerDown = 1;
    session.m_BoardLinks.stopWorkerThreads = [this] { ++workerStops; };
    session.m_BoardLinks.updateSupplyCurrentText = [this] { ++readings; };
  }
  int workerStops = 0, readings = 0;
};

}  // namespace

TEST_F(StandbyTest, StandbyRailIdsPerKit) {
  struct Case {
    int kit;
    const char* range;
    const char* powerOff;
  };
  const Case cases[] = {
      {1400, "PmuSetCurrentRange 0,1,2,3,14,12,11 0,0,0,0,0,0,0", "PmuSetOnOff 0,1,2,3,14,12,11 0,0,0,0,0,0,0"},
      {1168, "PmuSetCurrentRange 0,1,2,3,14,10,11 0,0,0,0,0,0,0", "PmuSetOnOff 0,1,2,3,4 0,0,0,0,0"},
      {1427, "PmuSetCurrentRange 0,1,2,3,14,12,11 0,0,0,0,0,0,0", "PmuSetOnOff 0,1,2,3,14,10,11 0,0,0,0,0,0,0"},
      {680, "PmuSetCurrentRange 0,1,2,3,12 0,0,0,0,0", "PmuSetOnOff 0,1,2,3,12 0,0,0,0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kit);
    sdk.kit = c.kit;
    sdk.calls.clear();
    session.m_nRunState = kRunStateRun;
    session.m_bPowerDown = 1;
    // Each kit returns 1 after one current-range call with its own rail ids. The last call powers
    // the rails off, and the power-off rail set can differ from the range call's set.
    EXPECT_EQ(session.StopCameraAndStandby(), 1);
    EXPECT_EQ(sdk.Named("PmuSetCurrentRange"), (std::vector<std::string>{c.range}));
    EXPECT_EQ(sdk.calls.back(), c.powerOff);
  }
  // Each of the four stops fires both hooks once.
  EXPECT_EQ(workerStops, 4);
  EXPECT_EQ(readings, 4);
}

TEST_F(StandbyTest, SequenceReadingsAndBoundedDelay) {
  Settings("[Current]\nTest Standy Delay Time=100000\n[Record]\nRecordFile_Enable=1\nStandby_count=0\n");
  sdk.kit = 1400;
  // Sleep list: register 0x0100 gets 0. It is written between the sensor-enable steps.
  const uint32_t sleep[2] = {0x0100, 0};
  AssignSensorConfigList(&session.m_SensorCam1, kSleepParaList, sleep, 2);
  session.StopCameraAndStandby();
  EXPECT_EQ(sdk.calls[0], "CloseVideo");
  EXPECT_EQ(sdk.calls[1], "SensorEnable 3,1");
  EXPECT_EQ(sdk.calls[2], "InitSensor2 0x6c,2,3");
  EXPECT_EQ(sdk.calls[3], "SensorEnable 2,1");
  EXPECT_EQ(sdk.calls[4], "WriteSensorReg 0x6c,0x100,0x0,3");
  EXPECT_EQ(sdk.calls[5], "SensorEnable 1,1");
  EXPECT_EQ(sdk.calls[6], "SetSensorClock 0,0");
  EXPECT_EQ(readings, 1) << "Standby_count 0: only the first reading";
  // The 100000 delay setting is cut to 65535 for the wait.
  EXPECT_NE(std::find(waits.begin(), waits.end(), 65535), waits.end()) << "held to the 16-bit wait";
  EXPECT_EQ(sleeps, (std::vector<int>{200}));

  // A negative delay waits nothing; two more readings with the record file's count.
  Settings("[Current]\nTest Standy Delay Time=-5\nTest Standy Close MCLK=0\n[Record]\nRecordFile_Enable=1\nStandby_count=2\n");
  waits.clear();
  readings = 0;
  sdk.calls.clear();
  session.m_nRunState = kRunStateRun;
  session.m_bPowerDown = 1;
  session.StopCameraAndStandby();
  EXPECT_EQ(readings, 3);
  EXPECT_NE(std::find(waits.begin(), waits.end(), 0), waits.end());
  // With Close MCLK off, the only clock call left is the power-down's.
  EXPECT_EQ(sdk.Named("SetSensorClock"), (std::vector<std::string>{"SetSensorClock 0,0"})) << "only the power-down's";
}

TEST_F(StandbyTest, KitsWithoutReadoutSleepOrStopTwice) {
  // Kit 40 has no standby current test, so no range call or reading happens, and m_bPowerDown
  // stays 1.
  sdk.kit = 40;
  session.StopCameraAndStandby();
  EXPECT_TRUE(sdk.Named("PmuSetCurrentRange").empty());
  EXPECT_EQ(readings, 0);
  EXPECT_EQ(session.m_bPowerDown, 1);
  // Already stopped and nothing pending: nothing at all.
  sdk.calls.clear();
  // The run state is now stopped, so the second call returns 1 without touching the SDK.
  EXPECT_EQ(session.StopCameraAndStandby(), 1);
  EXPECT_TRUE(sdk.calls.empty());
  // A stop without power-down only puts the sensor to sleep.
  session.m_nRunState = kRunStateRun;
  session.m_bPowerDown = 0;
  session.StopCameraAndStandby();
  // The fixture's flag register 0x100 gets data 0, with the sensor enabled before and after the
  // write.
  EXPECT_EQ(sdk.calls, (std::vector<std::string>{"CloseVideo", "SensorEnable 1,1", "WriteSensorReg 0x6c,0x100,0x0,3",
                                                 "SensorEnable 1,1"}));
  session.ResetCurrentRangeAndPowerDown();
  EXPECT_TRUE(sdk.Has("PmuSetCurrentRange 0,1,2,3,4 0,0,0,0,0"));
}

// The program's close powers the sensor down without the standby reading and its settling
// waits, unless a record file keeps the reading.
TEST_F(StandbyTest, CloseMeasuresOnlyWhatIsRecorded) {
  sdk.kit = 1400;
  for (const char* record : {"", "[Record]\nRecordFile_Enable=1\n", "[Record]\nRealTime_Enable=1\n"}) {
    SCOPED_TRACE(record);
    Settings(record);
    sdk.calls.clear();
    waits.clear();
    sleeps.clear();
    readings = 0;
    session.m_nRunState = kRunStateRun;
    session.m_bPowerDown = 1;
    EXPECT_EQ(session.StopCameraAndStandby(true), 1);
    // The empty settings text means no record option is set.
    const bool recorded = record[0] != '\0';
    EXPECT_EQ(readings > 0, recorded);
    EXPECT_EQ(sdk.Named("PmuSetCurrentRange").empty(), !recorded);
    // The 900 wait only happens when a reading is recorded.
    EXPECT_EQ(std::find(waits.begin(), waits.end(), 900) != waits.end(), recorded);
    EXPECT_EQ(sdk.calls.back(), "PmuSetOnOff 0,1,2,3,14,12,11 0,0,0,0,0,0,0") << "powered down";
    EXPECT_EQ(session.m_nRunState, kRunStateStop);
  }
}
