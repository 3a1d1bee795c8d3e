// Sensor search and identification: the pin-level codes, the pin-family check, the
// retries, the recent list, the bus scan and the library match.
#include "app/config/library_builder.h"
#include "tests/session/board_fixture.h"

using boardtest::BoardTest;

namespace {

// Builds a 1920x1080 mode-3 library entry on port 0 with a full flag mask. Its parameter list
// holds paraWords / 2 pairs of 0x0100 + i, 1, so an odd count drops the last word. The word count
// is the 4, 6 or 8 that later shows up in the InitSensor2 expectations and tells records apart.
LibrarySensor Sensor(const std::string& name, int slave, int pin, int paraWords = 4) {
  LibrarySensor s = MakeLibrarySensor(name);
  s.record.width = 1920;
  s.record.height = 1080;
  s.record.SlaveID = slave;
  s.record.pin = pin;
  s.record.mode = 3;
  s.record.port = 0;
  s.record.FlagMask = 0xFF;
  for (int i = 0; i < paraWords / 2; ++i) {
    s.tables[kParaListTable].push_back(0x0100 + i);
    s.tables[kParaListTable].push_back(1);
  }
  return s;
}

class SensorSearchTest : public BoardTest {
 protected:
  // Channel 0 accepts port 0, which every library entry built here uses.
  SensorSearchTest() { session.m_Settings.normal.PIN_Channel = 0; }

  // Writes the sensors under one vendor, with the given recent names, to a library file in the
  // test directory. It loads the file back and points the session at the loaded object. An ASSERT
  // inside this void helper only returns from the helper, so a failed write leaves the test
  // running without a library.
  void UseLibrary(std::vector<LibrarySensor> sensors, std::vector<std::string> recent = {}) {
    LibraryDescription d;
    d.recent = std::move(recent);
    d.vendors.push_back(LibraryVendor{"Test", std::move(sensors)});
    std::string error;
    ASSERT_TRUE(WriteSensorLibraryFile(dir / "Quorvatex2.dat", d, &error)) << error;
    library = LoadSensorLibrary(dir / "Quorvatex2.dat");
    ASSERT_TRUE(library);
    session.m_pSensorLibrary = library.get();
  }
  // Reads the same object the session holds, so it shows the session's in-memory changes to the
  // recent list.
  std::string Recent0() const { return library->recent.names[0]; }

  std::unique_ptr<SensorLibraryData> library;
};

}  // namespace

TEST_F(SensorSearchTest, PinLevelCodes) {
  // Codes for pins 0 to 3: camera index 0 gives 4, 1, 6, 3 and index 1 gives 1, 4, 3, 6.
  const int cam1[4] = {4, 1, 6, 3}, cam2[4] = {1, 4, 3, 6};
  SensorConfig c;
  for (int pin = 0; pin < 4; ++pin) {
    c.pin = pin;
    EXPECT_EQ(session.PinLevelCode(c, 0), cam1[pin]) << pin;
    EXPECT_EQ(session.PinLevelCode(c, 1), cam2[pin]) << pin;
  }
  // With specified sensors on, each camera's power-down takes the other record's level
  // when that record holds a list.
  session.m_Settings.normal.MultiCamMode = 1;
  session.m_SensorCam1.pin = 1;
  c.pin = 2;
  EXPECT_EQ(session.PinLevelCode(c, 1), 3) << "no list in camera 1: its own pin";
  const uint32_t list[2] = {0x0100, 1};
  AssignSensorConfigList(&session.m_SensorCam1, kParaList, list, 2);
  EXPECT_EQ(session.PinLevelCode(c, 1), 2) << "bit 0 from camera 1's pin";
}

TEST_F(SensorSearchTest, PinFamilyRefusesPortsOfTheOtherFamily) {
  struct Case {
    int port, channel, expect;
  };
  // Channel 1 refuses ports 0, 5, 129 and 133. Channel 0 refuses ports 1 and 6. Channel 3 accepts
  // both 0 and 1.
  const Case cases[] = {{5, 1, 0}, {0, 1, 0}, {129, 1, 0}, {133, 1, 0}, {1, 0, 0}, {6, 0, 0},
                        {0, 0, 1}, {5, 0, 1},  {1, 1, 1},   {1, 3, 1},   {0, 3, 1}};
  // Identity always answers 1, so any 0 comes from the port check, which returns before a single
  // SDK call.
  sdk.isMe = [](const ZqSensorRecord&, uint8_t) { return 1; };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.port) + " on channel " + std::to_string(c.channel));
    session.m_Settings.normal.PIN_Channel = static_cast<uint8_t>(c.channel);
    SensorConfig cfg;
    cfg.port = c.port;
    sdk.calls.clear();
    EXPECT_EQ(session.IdentifySensor(&cfg, 0, 1), c.expect);
    if (c.expect == 0) {
      EXPECT_TRUE(sdk.calls.empty());
    }
  }
}

// Pin 3 enables codes 1, 2 and 3 in turn, with waits of 20, 10 and 30. A match makes cfg the
// active record. A negative identity result is returned unchanged and leaves the active record as
// it was.
TEST_F(SensorSearchTest, IdentityPulsesThePinsAndMakesTheRecordActive) {
  SensorConfig cfg;
  cfg.pin = 3;
  SetSensorConfigName(&cfg, "X");
  sdk.isMe = [](const ZqSensorRecord& r, uint8_t pins) { return pins == 3 && std::string(r.SensorName) == "X"; };
  EXPECT_EQ(session.IdentifySensor(&cfg, 0, 1), 1);
  EXPECT_EQ(sdk.Named("SensorEnable"), (std::vector<std::string>{"SensorEnable 1,1", "SensorEnable 2,1", "SensorEnable 3,1"}));
  EXPECT_EQ(waits, (std::vector<int>{20, 10, 30}));
  EXPECT_EQ(session.m_pSensorConfig, &cfg);
  sdk.isMe = [](const ZqSensorRecord&, uint8_t) { return -1000; };
  EXPECT_EQ(session.IdentifySensor(&session.m_SensorCam2, 0, 1), -1000);
  EXPECT_EQ(session.m_pSensorConfig, &cfg);
}

// Mode 3 reads both flag registers, and either one matching its data after masking is enough.
// 0x108 at 0x17 matches 0x08 under mask 0xFF.
TEST_F(SensorSearchTest, CheckSensorFlagsOneMatchingRegisterIsEnough) {
  SensorConfig c;
  c.SlaveID = 0x6C;
  c.mode = 3;
  c.FlagReg = 0x16, c.FlagData = 0x42, c.FlagMask = 0xFF;
  c.FlagReg1 = 0x17, c.FlagData1 = 0x08, c.FlagMask1 = 0xFF;
  sdk.regs[{0x6C, 0x16}] = 0x42;
  sdk.regs[{0x6C, 0x17}] = 0x99;
  EXPECT_EQ(session.CheckSensorFlags(c), 1);
  sdk.regs[{0x6C, 0x16}] = 0x43;
  EXPECT_EQ(session.CheckSensorFlags(c), 0);
  sdk.regs[{0x6C, 0x17}] = 0x108;  // masked
  EXPECT_EQ(session.CheckSensorFlags(c), 1);
  // Nothing to check: no reads at all.
  sdk.calls.clear();
  // Mode 10, or a zero in either mask, makes the check pass without reading any register.
  for (auto change : {+[](SensorConfig& x) { x.mode = 10; }, +[](SensorConfig& x) { x.FlagMask = 0; },
                      +[](SensorConfig& x) { x.FlagMask1 = 0; }}) {
    SensorConfig d = c;
    change(d);
    sdk.regs.clear();
    EXPECT_EQ(session.CheckSensorFlags(d), 1);
  }
  EXPECT_TRUE(sdk.calls.empty());
  // A register that cannot be read matches nothing, even a zero flag value.
  c.FlagData = 0;
  sdk.result["ReadSensorReg"] = 0;
  EXPECT_EQ(session.CheckSensorFlags(c), 0);
}

// A restart, argument 1, tries the loaded file record eleven times, each try enabling pin code 3
// and waiting 100, and sets no status. An ordinary start, 0, tries twice, reports no sensor and
// clears the loaded record, whose width drops to 0.
TEST_F(SensorSearchTest, RetriesTwiceOnAnOrdinaryStartElevenOnARestartWhichNeverSearches) {
  UseLibrary({Sensor("A", 0x20, 3)});
  SensorConfig& file = session.m_SensorFile;
  file.width = 640;
  file.pin = 3;
  const uint32_t list[2] = {0x0100, 1};
  AssignSensorConfigList(&file, kParaList, list, 2);
  session.m_pSensorConfig = &file;
  EXPECT_EQ(session.SearchAndInitSensor(1), 0);
  EXPECT_EQ(sdk.Named("SensorIsMe2").size(), 11u);
  EXPECT_TRUE(sdk.Named("SensorEnable 3,1").size() == 11u);
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 100), 11);
  EXPECT_EQ(session.Status(), "") << "a restart does not scan";

  sdk.calls.clear();
  waits.clear();
  session.m_pSensorConfig = &file;
  EXPECT_EQ(session.SearchAndInitSensor(0), 0);
  EXPECT_EQ(sdk.Named("SensorIsMe2 ").size(), 2u);
  EXPECT_EQ(session.Status(), "Time Used: 7ms, No sensor...");
  EXPECT_EQ(session.m_SensorFile.width, 0) << "the loaded file is no longer active";

  // A file start that initialises.
  sdk.calls.clear();
  sdk.isMe = [](const ZqSensorRecord&, uint8_t) { return 1; };
  // Argument 10 starts from the file, so it fails while the file is cleared. Once the file is
  // refilled it initialises, marks the file as loaded and calls InitSensor2 at slave 0x0 with the
  // two-word list.
  EXPECT_EQ(session.SearchAndInitSensor(10), 0) << "the loaded file was cleared";
  file.width = 640;
  AssignSensorConfigList(&file, kParaList, list, 2);
  EXPECT_EQ(session.SearchAndInitSensor(10), 1);
  EXPECT_EQ(session.m_bConfigFileLoaded, 1);
  EXPECT_TRUE(sdk.Has("InitSensor2 0x0,2,0"));
}

TEST_F(SensorSearchTest, RecentListTriesNamesOneToTwentyNine) {
  std::vector<LibrarySensor> sensors;
  std::vector<std::string> recent;
  // Thirty library sensors, S0 to S29, also fill the recent list in that order.
  for (int i = 0; i < 30; ++i) {
    sensors.push_back(Sensor("S" + std::to_string(i), 0x20, 3));
    recent.push_back("S" + std::to_string(i));
  }
  UseLibrary(sensors, recent);
  EXPECT_EQ(session.SearchAndInitSensor(0), 0);
  // Camera 1's record came from recent name 1 and was tried twice, then 29 names.
  EXPECT_EQ(sdk.Named("SensorIsMe2").size(), 2u + 29u);
  EXPECT_FALSE(sdk.Has("SensorIsMe2 S29"));
  EXPECT_TRUE(sdk.Has("SensorIsMe2 S28"));

  // A sensor found on the recent list goes to its front.
  sdk.calls.clear();
  sdk.isMe = [](const ZqSensorRecord& r, uint8_t) { return std::string(r.SensorName) == "S5" ? 1 : 0; };
  // Camera 1's record is zeroed first. A match on S5 then moves S5 to the front of the recent list
  // and initialises it with no probe writes.
  ZeroSensorConfig(&session.m_SensorCam1);
  EXPECT_EQ(session.SearchAndInitSensor(0), 1);
  EXPECT_EQ(Recent0(), "S5");
  EXPECT_TRUE(sdk.Has("InitSensor2 0x20,4,3"));
  EXPECT_TRUE(sdk.Named("WriteSensorReg").empty()) << "no scan";
}

// Every address answers here. The scan writes one probe per address, skips 0x18, 0x1C and the even
// addresses 0xA0 to 0xA8, and stops after 32 answers, the last at 0x52. So A at 0x52 is tried and
// found, and B at 0x54 never is.
TEST_F(SensorSearchTest, ScanSkipsReservedAddressesAndStopsAtThirtyTwoAnswers) {
  UseLibrary({Sensor("B", 0x54, 3), Sensor("A", 0x52, 3)});
  sdk.logScan = true;
  sdk.answers = [](uint8_t, uint8_t) { return true; };
  sdk.isMe = [](const ZqSensorRecord& r, uint8_t) { return std::string(r.SensorName) == "A" ? 1 : 0; };
  EXPECT_EQ(session.SearchAndInitSensor(0), 1);
  const auto probes = sdk.Named("WriteSensorReg");
  EXPECT_EQ(probes.size(), 32u);
  for (const auto& p : probes)
    for (const char* skipped : {" 0x18,", " 0x1c,", " 0xa0,", " 0xa2,", " 0xa4,", " 0xa6,", " 0xa8,"})
      EXPECT_EQ(p.find(skipped), std::string::npos) << p;
  EXPECT_EQ(probes.back(), "WriteSensorReg 0x52,0xff,0x0,0");  // the 32nd address answering
  EXPECT_FALSE(sdk.Has("SensorIsMe2 B")) << "0x54 lies past the 32nd answer";
  EXPECT_EQ(session.Status(), "Find new sensor...");
  EXPECT_EQ(Recent0(), "A");
}

// A library entry is tried only when both its slave and its pin code answered, so OTHER with pin 1
// never is. ABC_1L is identified, but the record that is initialised, made active and put first on
// the recent list is ABC_2L, with its six-word list.
TEST_F(SensorSearchTest, ScanMatchesAddressAndPinThenTakesTheTwoLaneRecord) {
  UseLibrary({Sensor("OTHER", 0x6C, 1), Sensor("ABC_1L", 0x6C, 3, 4), Sensor("ABC_2L", 0x6C, 3, 6)});
  // The module answers at 0x6C only with both control lines released (code 3).
  sdk.answers = [](uint8_t slave, uint8_t pins) { return slave == 0x6C && pins == 3; };
  sdk.isMe = [](const ZqSensorRecord& r, uint8_t pins) {
    return pins == 3 && std::string(r.SensorName) == "ABC_1L" ? 1 : 0;
  };
  EXPECT_EQ(session.SearchAndInitSensor(0), 1);
  EXPECT_FALSE(sdk.Has("SensorIsMe2 OTHER")) << "pin value 1 never answered";
  EXPECT_TRUE(sdk.Has("InitSensor2 0x6c,6,3")) << "the two-lane list";
  EXPECT_STREQ(session.m_pSensorConfig->SensorName, "ABC_2L");
  EXPECT_EQ(Recent0(), "ABC_2L");
}

// Camera index 1 with only the one answer reports no second sensor without calling identity.
// Negative identity results give "Don't find sensor...", zero results give "Can't find sensor!!!",
// and a failed InitSensor2 after a match gives "Write I2C Error!!!". Each of these returns 0.
TEST_F(SensorSearchTest, ScanOutcomes) {
  UseLibrary({Sensor("A", 0x6C, 3)});
  // Camera 2 with one answer: camera 1's sensor, not a second one.
  session.m_nCameraIndex = 1;
  sdk.answers = [](uint8_t slave, uint8_t pins) { return slave == 0x6C && pins == 3; };
  EXPECT_EQ(session.SearchAndInitSensor(0), 0);
  EXPECT_EQ(session.Status(), "Time Used: 7ms, No Second sensor...");
  EXPECT_TRUE(sdk.Named("SensorIsMe2").empty());

  session.m_nCameraIndex = 0;
  sdk.isMe = [](const ZqSensorRecord&, uint8_t) { return -1002; };
  EXPECT_EQ(session.SearchAndInitSensor(0), 0);
  EXPECT_EQ(session.Status(), "Don't find sensor...");

  sdk.isMe = [](const ZqSensorRecord&, uint8_t) { return 0; };
  EXPECT_EQ(session.SearchAndInitSensor(0), 0);
  EXPECT_EQ(session.Status(), "Can't find sensor!!!");

  // Identified, but its list does not take.
  sdk.isMe = [](const ZqSensorRecord&, uint8_t) { return 1; };
  sdk.result["InitSensor2"] = -1000;
  EXPECT_EQ(session.SearchAndInitSensor(0), 0);
  EXPECT_EQ(session.Status(), "Write I2C Error!!!");
}

// Both names share slave 0x6E and the same flag values, so the low byte read at 0xD7 decides
// between them. 1 accepts only the second name in the table and 0 only the first. Every other
// result is 0 even though identity itself answers 1.
TEST_F(SensorSearchTest, VariantOtpBitDecidesBetweenTheTwoSharedIdentityRecords) {
  SensorConfig cfg;
  cfg.SlaveID = 0x6E;
  cfg.mode = 0;
  cfg.FlagReg = 0xF0, cfg.FlagData = 0x50, cfg.FlagReg1 = 0xF1, cfg.FlagData1 = 0x25;
  sdk.isMe = [](const ZqSensorRecord&, uint8_t) { return 1; };
  struct Case {
    uint16_t otp;
    const char* name;
    int expect;
  };
  const Case cases[] = {{0x01, "GC5025_2L_1944_062_6E_15P", 0},
                        {0x01, "GC5025A_2L_1944_062_6E", 1},
                        {0x00, "GC5025_2L_1944_062_6E_15P", 1},
                        {0x00, "GC5025A_2L_1944_062_6E", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sdk.regs[{0x6E, 0xD7}] = static_cast<uint16_t>(0x100 | c.otp);  // only the low byte counts
    // The sequence must write these starting values at 0xD4 and 0xFA back at its end.
    sdk.regs[{0x6E, 0xD4}] = 0x02;
    sdk.regs[{0x6E, 0xFA}] = 0xA0;
    SetSensorConfigName(&cfg, c.name);
    sdk.calls.clear();
    EXPECT_EQ(session.IdentifySensor(&cfg, 0, 1), c.expect);
  }
  // The OTP read sequence ends by restoring the two registers.
  const auto writes = sdk.Named("WriteSensorReg");
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[writes.size() - 2], "WriteSensorReg 0x6e,0xd4,0x2,0");
  EXPECT_EQ(writes.back(), "WriteSensorReg 0x6e,0xfa,0xa0,0");
  EXPECT_TRUE(sdk.Has("WriteSensorReg 0x6e,0xd4,0x1,0")) << "(d AND 0xFC) + 1 with d = 2";
}

// With 0x11 at 0x0A and 0x122 at 0x0B, a zero is written to 0x1D after code 3 is enabled, and the
// last call restores code 6 for pin 2. With 0x21 at 0x0B, 0x1D is not written.
TEST_F(SensorSearchTest, ResetRegistersOfTheSlave60PartAreClearedAfterThePulse) {
  SensorConfig cfg;
  cfg.SlaveID = 0x60, cfg.pin = 2, cfg.mode = 0;
  sdk.isMe = [](const ZqSensorRecord&, uint8_t) { return 1; };
  sdk.regs[{0x60, 0x0A}] = 0x11;
  sdk.regs[{0x60, 0x0B}] = 0x122;
  EXPECT_EQ(session.IdentifySensor(&cfg, 0, 1), 1);
  EXPECT_TRUE(sdk.Has("WriteSensorReg 0x60,0x1d,0x0,0"));
  EXPECT_TRUE(sdk.Has("SensorEnable 3,1"));
  EXPECT_EQ(sdk.calls.back(), "SensorEnable 6,1") << "back to the pin-level code";
  sdk.regs[{0x60, 0x0B}] = 0x21;
  sdk.calls.clear();
  EXPECT_EQ(session.IdentifySensor(&cfg, 0, 1), 1);
  EXPECT_FALSE(sdk.Has("WriteSensorReg 0x60,0x1d,0x0,0"));
}

// In multi-camera mode each camera's record is taken by name from the library, not searched for.
// CAM1 initialises at 0x20 with six words and goes to the front of the recent list. CAM2 at 0x6C
// with eight words becomes camera 2's active record.
TEST_F(SensorSearchTest, SpecifiedSensorsComeFromTheLibraryByName) {
  UseLibrary({Sensor("CAM1", 0x20, 3, 6), Sensor("CAM2", 0x6C, 1, 8)});
  auto& n = session.m_Settings.normal;
  n.MultiCamMode = 1;
  snprintf(n.Multi_Cam1_Camera, sizeof(n.Multi_Cam1_Camera), "CAM1");
  snprintf(n.Multi_Cam2_Camera, sizeof(n.Multi_Cam2_Camera), "CAM2");
  sdk.isMe = [](const ZqSensorRecord&, uint8_t) { return 1; };
  // The earlier name is replaced by the library record named in the settings.
  SetSensorConfigName(&session.m_SensorCam1, "BEFORE");
  EXPECT_EQ(session.SearchAndInitSensor(0), 1);
  EXPECT_TRUE(sdk.Has("InitSensor2 0x20,6,3"));
  EXPECT_EQ(Recent0(), "CAM1") << "a new name goes to the front of the recent list";
  session.m_nCameraIndex = 1;
  sdk.calls.clear();
  EXPECT_EQ(session.SearchAndInitSensor(0), 1);
  EXPECT_TRUE(sdk.Has("InitSensor2 0x6c,8,3"));
  EXPECT_EQ(session.m_pSensorConfig, &session.m_SensorCam2);
  // A name the library does not hold leaves an empty record that nothing identifies.
  snprintf(n.Multi_Cam2_Camera, sizeof(n.Multi_Cam2_Camera), "GONE");
  // Identity answers 1 only for a named record, so the empty record left by an unknown name fails.
  // No probe writes follow.
  sdk.isMe = [](const ZqSensorRecord& r, uint8_t) { return r.SensorName[0] != '\0' ? 1 : 0; };
  EXPECT_EQ(session.SearchAndInitSensor(0), 0);
  EXPECT_EQ(session.m_SensorCam2.width, 0);
  EXPECT_TRUE(sdk.Named("WriteSensorReg").empty()) << "specified sensors never scan";
}
