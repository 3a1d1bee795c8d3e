// The board set-up end to end: the session drives the real SDK and plug-in over the
// simulated board, powers the module, finds SIM4208 by its identity through the library
// scan and initialises it; the simulated module answers only under its pins and power.
#include <optional>

#include "app/config/library_builder.h"
#include "app/config/sensor_file.h"
#include "sim/board_pmu.h"
#include "sim/board_units.h"
#include "sim/module_devices.h"
#include "sim/os_lc_unit.h"
#include "sim/scene/sim_sensor.h"
#include "sim/sim_sensor_bus.h"
#include "tests/common/sim_hook.h"
#include "tests/session/board_fixture.h"

namespace {

// The demo library's SIM4208 record, and the second sensor's, with no recent names: the
// search must scan the bus.
LibrarySensor Sim4208() {
  // The table is a flat list of register and value words, read in pairs.
  LibrarySensor s = MakeLibrarySensor("SIM4208");
  SensorRecord& r = s.record;
  r.width = 4208, r.height = 3120, r.type = 6, r.port = 0, r.pin = 3, r.SlaveID = 0x6C, r.mode = 3;
  // Identity check: register 0x16 must read 0x42 and register 0x17 must read 0x08, each under mask
  // 0xFF.
  r.FlagReg = 0x16, r.FlagData = 0x42, r.FlagMask = 0xFF, r.FlagReg1 = 0x17, r.FlagData1 = 0x08, r.FlagMask1 = 0xFF;
  r.mclk = 24000;
  // The size registers carry high and low bytes: 0x034C/0x034D give 0x1070 = 4208 and
  // 0x034E/0x034F give 0x0C30 = 3120, the record's full size.
  s.tables[kParaListTable] = {0x0103, 0x01, 0xFFFF, 10,     0x0112, 0x0A, 0x0113, 0x0A, 0x034C, 0x10,
                              0x034D, 0x70, 0x034E, 0x0C,   0x034F, 0x30, 0x0100, 0x01};
  return s;
}

// The second sensor sits at slave 0x20 with 16-bit flag registers and a one-pair list.
LibrarySensor Lr2108() {
  LibrarySensor s = MakeLibrarySensor("LR2108");
  SensorRecord& r = s.record;
  r.width = 1920, r.height = 1080, r.type = 6, r.port = 0, r.pin = 3, r.SlaveID = 0x20, r.mode = 3;
  r.FlagReg = 0x300A, r.FlagData = 0x21, r.FlagMask = 0xFF, r.FlagReg1 = 0x300B, r.FlagData1 = 0x08, r.FlagMask1 = 0xFF;
  s.tables[kParaListTable] = {0x0100, 0x01};
  return s;
}

class BoardEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProfilePath();
    testfiles::WriteAll(dir / "vgset.ini", "[NORMAL]\nPIN Channel=0\n");
    LibraryDescription d;
    // A vendor whose only record has no matching module comes first, so the scan has to pass over
    // a record that does not answer.
    d.vendors.push_back(LibraryVendor{"Other", {MakeLibrarySensor("NOBODY")}});
    d.vendors.push_back(LibraryVendor{"Simulated", {Lr2108(), Sim4208()}});
    std::string error;
    // The library is written to disk and loaded back, so the session reads it through the real
    // file format.
    ASSERT_TRUE(WriteSensorLibraryFile(dir / "Quorvatex2.dat", d, &error)) << error;
    library = LoadSensorLibrary(dir / "Quorvatex2.dat");
    ASSERT_TRUE(library);

    session = std::make_unique<CameraSession>(sdk, host);
    session->m_pSensorLibrary = library.get();
    session->m_Settings.normal.PIN_Channel = 0;
    // With a no-op delay, the board's waits cost no time.
    session->m_BoardLinks.delayMs = [](uint32_t) {};  // the board answers at once
    session->m_BoardLinks.getPlayMode = [] { return uint8_t{7}; };
    // Listing the boards loads the plug-in, which makes the hook reachable.
    ASSERT_GE(session->m_BoardLinks.enumerateBoards(), 1);
    hook = testhook::PluginSimBoard(1);
    ASSERT_TRUE(hook && hook->board && hook->parts.sensorBus) << "the plug-in's simulated board is out of reach";
  }
  // The power-down runs before the close, while the device id is still open.
  void TearDown() override {
    if (session) {
      session->PowerDownSensor();
      sdk.CloseDevice(session->m_nDeviceId);
    }
    // Extra I2C devices that a test installed on bus 2 are detached, so a later test does not find
    // them on the board.
    for (uint8_t slave : {sim::kSecondSensorSlave, sim::kLightSensorSlave, sim::kSplitFrameSlave})
      if (hook && hook->board) hook->board->DetachI2cDevice(2, slave);
  }
  sim::SimSensor& Sensor() { return hook->parts.sensorBus->Sensor(); }

  // Field order matters: the folder is built from dir's path, and the session is destroyed before
  // the sdk and host it was built with.
  testfiles::TempDir dir{"session_e2e"};
  testfiles::ScopedProgramFolder folder{dir.path()};
  ZqSdk sdk;
  boardtest::RecordingHost host;
  std::unique_ptr<SensorLibraryData> library;
  std::unique_ptr<CameraSession> session;
  std::optional<ZqSimBoardHook> hook;
};

}  // namespace

TEST_F(BoardEndToEndTest, PowersTheBoardScansForSim4208AndInitialisesIt) {
  ASSERT_EQ(session->OpenAndConfigureDevice(0), 1) << session->Status();
  EXPECT_EQ(session->m_bDevicePresent, 1);
  EXPECT_EQ(session->m_bPowerDown, 0);
  const sim::BoardPmu& pmu = hook->board->Units().pmu;
  EXPECT_TRUE(pmu.On(sim::BoardPmu::kDovdd));
  EXPECT_EQ(pmu.Voltage(sim::BoardPmu::kDvdd), 1200u);
  EXPECT_TRUE(hook->parts.sensorBus->SensorSupply());

  // The status shows the library scan, not a recent name, found the sensor.
  EXPECT_EQ(session->Status(), "Find new sensor...");
  ASSERT_NE(session->m_pSensorConfig, nullptr);
  EXPECT_STREQ(session->m_pSensorConfig->SensorName, "SIM4208");
  EXPECT_EQ(session->m_pSensorConfig, &session->m_SensorCam1);
  // A zero width shows the sensor came from the library record rather than a sensor configuration
  // file.
  EXPECT_EQ(session->m_SensorFile.width, 0) << "no configuration file was used";
  // A successful scan puts the found name at the head of the recent list.
  EXPECT_STREQ(library->recent.names[0], "SIM4208");
  // The list took: the sensor streams at its full size.
  EXPECT_TRUE(Sensor().IsStreaming());
  EXPECT_EQ(Sensor().Output().width, 4208);
  EXPECT_EQ(session->m_bSplitFrame, 0);

  // A second start with the board connected keeps the rails as they are.
  hook->board->Units().pmu.ClearWriteLog();
  // With the board already connected, a second open writes no PMU registers at all.
  ASSERT_EQ(session->OpenAndConfigureDevice(0), 1);
  EXPECT_TRUE(hook->board->Units().pmu.WriteLog().empty());
}

TEST_F(BoardEndToEndTest, SensorAnswersOnlyUnderItsPinsAndPower) {
  ASSERT_EQ(session->OpenAndConfigureDevice(0), 1) << session->Status();
  const int dev = session->m_nDeviceId;
  uint16_t v = 0;
  // With the pins as the open left them, a write to register 0x0100 is answered.
  ASSERT_EQ(sdk.WriteSensorReg(0x6C, 0x0100, 0, 3, dev), 1);
  ASSERT_EQ(sdk.SensorEnable(1, 1, dev), 1);  // RESET held low
  EXPECT_NE(sdk.WriteSensorReg(0x6C, 0x0100, 0, 3, dev), 1);
  // Pin value 3 is the record's own pin setting, and with it the sensor answers again.
  ASSERT_EQ(sdk.SensorEnable(3, 1, dev), 1);
  EXPECT_EQ(sdk.WriteSensorReg(0x6C, 0x0100, 0, 3, dev), 1);
  // After power-down, correct pins alone do not bring back an answer.
  session->PowerDownSensor();
  EXPECT_FALSE(hook->parts.sensorBus->SensorSupply());
  ASSERT_EQ(sdk.SensorEnable(3, 1, dev), 1);
  EXPECT_NE(sdk.WriteSensorReg(0x6C, 0x0100, 0, 3, dev), 1) << "no power, no answer";
  (void)v;
}

TEST_F(BoardEndToEndTest, CameraTwoFindsItsOwnSensorOrNone) {
  session->m_nCameraIndex = 1;
  // Camera index 1 looks only for the second sensor, and none is on the bus yet.
  ASSERT_EQ(session->OpenAndConfigureDevice(0), 0);
  EXPECT_NE(session->Status().find("No Second sensor..."), std::string::npos) << session->Status();

  // With only the second sensor installed, the scan finds LR2108 and stores it in the second
  // camera's slot.
  sim::InstallModuleDevices(*hook->board, hook->parts.sensorBus, sim::ModuleDeviceChoice{true, false, false});
  ASSERT_EQ(session->OpenAndConfigureDevice(0), 1) << session->Status();
  EXPECT_STREQ(session->m_pSensorConfig->SensorName, "LR2108");
  EXPECT_EQ(session->m_pSensorConfig, &session->m_SensorCam2);
}

TEST_F(BoardEndToEndTest, SplitFrameBridgeAndLightSensorAreFound) {
  sim::InstallModuleDevices(*hook->board, hook->parts.sensorBus, sim::ModuleDeviceChoice{false, true, true});
  session->m_Settings.light_sensor.Check_On = 1;
  ASSERT_EQ(session->OpenAndConfigureDevice(0), 1) << session->Status();
  EXPECT_EQ(session->m_bSplitFrame, 1);
  // Check_On stays 1 because the light sensor was found, at address 0x88.
  EXPECT_EQ(session->m_Settings.light_sensor.Check_On, 1);
  EXPECT_EQ(session->m_byLightSensorAddr, 0x88);
}

TEST_F(BoardEndToEndTest, OpenShortReportNamesTheInjectedOpenPin) {
  ASSERT_TRUE(hook->osLc);
  hook->osLc->ClearPins();
  auto& z = session->m_Settings.zqos;
  z.ZQOS_ENABLE = 1;
  z.ZQOS_Open_Standard = 300;  // 0.879 V: a good pin's diode reads about 0.6 V, an open one the source's 1.15 V
  z.ZQOS_Short_Standard = 30;
  // The mask 0x7FFFFC sets bits 2 through 22, so pin index 12 is tested.
  z.ZQOS_Pin_Mask = 0x7FFFFC;
  z.ZQOS_Pin_Mask_High = 0;
  // A clean module passes and play goes on with the rails powered again.
  ASSERT_EQ(session->OpenAndConfigureDevice(0), 1) << session->Status();
  EXPECT_EQ(session->m_strOsResult, "OS test Result : PASS");
  EXPECT_TRUE(host.messages.empty());

  hook->osLc->InjectOpen(12);
  // One open pin fails the whole open, which answers 0.
  EXPECT_EQ(session->OpenAndConfigureDevice(0), 0);
  hook->osLc->ClearPins();
  // The report is held until ShowDeferredBoardMessages, so nothing reaches the host before this
  // call.
  session->ShowDeferredBoardMessages();
  ASSERT_EQ(host.messages.size(), 1u);
  const std::string& report = host.messages[0];
  // Pin index 12 is reported one-based as "Pin13", followed by its kit pin name and the measured
  // voltage.
  EXPECT_EQ(report.rfind("Pin13, " + session->m_KitPins.m_strPinName[12] + ", Vol=", 0), 0u) << report;
  EXPECT_EQ(report.find('\n'), report.size() - 1) << "one pin only: " << report;
  EXPECT_EQ(session->m_strOsResult, "OS test Result : NG");
}

TEST_F(BoardEndToEndTest, StandbyReadingIsTakenWithTheSensorAsleepThenRailsGoOff) {
  ASSERT_EQ(session->OpenAndConfigureDevice(0), 1) << session->Status();
  const sim::BoardPmu& pmu = hook->board->Units().pmu;
  const uint32_t streaming = pmu.CurrentMicroamps(sim::BoardPmu::kDvdd);
  std::vector<uint32_t> standby;
  // The callback samples DVDD current when the supply text updates, while the sensor is asleep and
  // the rails are still on.
  session->m_BoardLinks.updateSupplyCurrentText = [&] { standby.push_back(pmu.CurrentMicroamps(sim::BoardPmu::kDvdd)); };
  // A standby delay of 0 lets the reading be taken without a wait.
  testfiles::WriteAll(dir / "vgset.ini", "[NORMAL]\nPIN Channel=0\n[Current]\nTest Standy Delay Time=0\n");
  session->m_nRunState = kRunStateRun;
  session->m_bPowerDown = 1;
  EXPECT_EQ(session->StopCameraAndStandby(), 1);
  ASSERT_EQ(standby.size(), 1u) << "kit " << sdk.GetKitType(session->m_nDeviceId);
  // Streaming draws more than 100 mA, and standby less than 100 µA.
  EXPECT_GT(streaming, 100000u);
  EXPECT_LT(standby[0], 100u);
  EXPECT_FALSE(pmu.On(sim::BoardPmu::kDvdd));
  EXPECT_FALSE(Sensor().IsStreaming());
}
