// Board family and sensor bus of the device SDK against the simulated board.
#include <string>

#include "tests/sdk/sdk_fixture.h"

TEST(SdkBoard, EnumerationRefusesBadArgumentsAndNamesAreOwnedByTheCaller) {
  int count = -1;
  EXPECT_EQ(EnumerateDevice(nullptr, 8, &count), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(count, 0);
  char* names[8] = {};
  EXPECT_EQ(EnumerateDevice(names, 0, &count), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(EnumerateDevice(names, 8, nullptr), ZQ_ERROR_PARAMETER);
  // A capacity of one keeps one name; the others the plug-in listed are released by the
  // SDK itself (the leak checker of the asan build sees it).
  ASSERT_EQ(EnumerateDevice(names, 1, &count), 1);
  ASSERT_EQ(count, 1);
  EXPECT_NE(std::string(names[0]).size(), 0u);
  EXPECT_EQ(names[1], nullptr);
  EXPECT_EQ(FreeEnumeratedDevice(names, count), 1);
  EXPECT_EQ(names[0], nullptr);
}

TEST(SdkBoard, UnknownDeviceIdsAreRefusedNotCrashed) {
  uint16_t v = 0;
  EXPECT_EQ(IsDevConnect(12345), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(ReadSensorReg(kSensorSlave, 0x16, &v, kMode16Addr8Data, 12345), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(CloseDevice(12345), 1);  // closing what is not open is harmless
  int id = 0;
  EXPECT_EQ(OpenDevice(nullptr, &id, 0), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(OpenDevice("no such board", &id, 0) == 1, false);
}

TEST_F(SdkTest, OpenBoardAnswersAndCloseIsIdempotent) {
  EXPECT_EQ(IsDevConnect(dev), 1);
  EXPECT_EQ(GetKitType(dev), 1680);
  ZqDeviceInfo info;
  memset(&info, 0xAB, sizeof(info));
  EXPECT_EQ(GetDeviceInfo(&info, dev), 1);
  EXPECT_EQ(info.kitType, 1680u);
  EXPECT_EQ(info.name, name);
  EXPECT_EQ(info.reserved[0], 0);
  // A second handle on the same board while it is open is refused by the plug-in.
  EXPECT_EQ(CloseDevice(dev), 1);
  EXPECT_NE(IsDevConnect(dev), 1);
  EXPECT_EQ(CloseDevice(dev), 1);
  // Reopening gives a fresh id.
  const int old = dev;
  ASSERT_EQ(OpenDevice(name.c_str(), &dev, 0), 1);
  EXPECT_NE(dev, old);
  EXPECT_EQ(IsDevConnect(dev), 1);
}

TEST_F(SdkTest, SensorRegistersRoundTripAndAbsentSlaveIsRefused) {
  WakeSensor();
  uint16_t v = 0;
  ASSERT_EQ(ReadSensorReg(kSensorSlave, 0x0016, &v, kMode16Addr8Data, dev), 1);
  EXPECT_EQ(v, 0x42);
  ASSERT_EQ(ReadSensorReg(kSensorSlave, 0x0017, &v, kMode16Addr8Data, dev), 1);
  EXPECT_EQ(v, 0x08);
  // Exposure lines (16-bit register, 8-bit data): write, read back.
  ASSERT_EQ(WriteSensorReg(kSensorSlave, 0x0202, 0x5A, kMode16Addr8Data, dev), 1);
  ASSERT_EQ(ReadSensorReg(kSensorSlave, 0x0202, &v, kMode16Addr8Data, dev), 1);
  EXPECT_EQ(v, 0x5A);
  // Multi-byte form: two bytes from 0x0202 with a two-byte register phase.
  const uint8_t data[2] = {0x12, 0x34};
  ASSERT_EQ(WriteSensorI2cEx(kSensorSlave, 0x0202, 2, data, 2, dev), 1);
  uint8_t back[2] = {};
  ASSERT_EQ(ReadSensorI2cEx(kSensorSlave, 0x0202, 2, back, 2, 0, dev), 1);
  EXPECT_EQ(back[0], 0x12);
  EXPECT_EQ(back[1], 0x34);
  // Nobody answers at 0x20: a NACKed write is a failure, never a success (reads: see
  // the I2C tests).
  EXPECT_NE(WriteSensorReg(0x20, 0x0016, 1, kMode16Addr8Data, dev), 1);
  // Held in power-down, the sensor does not answer either.
  ASSERT_EQ(SensorEnable(0x3, 0, dev), 1);
  EXPECT_NE(WriteSensorReg(kSensorSlave, 0x0202, 0x11, kMode16Addr8Data, dev), 1);
}

// The simulated sensor answers in its own mode (3) and in the SDK modes of the same
// widths; a list and the identity probe go through the same translation.
TEST_F(SdkTest, I2cModesOfTheSdkReachTheSensorWithTheirWidths) {
  WakeSensor();
  struct Case {
    uint8_t mode;
    bool ok;
  } cases[] = {{3, true}, {0x83, true}, {0x93, true}, {0xEB, true}, {0x85, false}, {0xA0, false}, {7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    uint16_t v = 0;
    const int ret = ReadSensorReg(kSensorSlave, 0x0016, &v, c.mode, dev);
    if (c.ok) {
      EXPECT_EQ(ret, 1);
      EXPECT_EQ(v, 0x42);
    } else {
      EXPECT_EQ(ret, ZQ_ERROR_PARAMETER);
    }
  }
  // A list in SDK mode 0x83: exposure 0x0202 := 0x21, 0x0203 := 0x43.
  const uint32_t list[] = {0x0202, 0x21, 0x0203, 0x43};
  ASSERT_EQ(InitSensor2(kSensorSlave, list, 4, 0x83, dev), 1);
  uint16_t v = 0;
  ASSERT_EQ(ReadSensorReg(kSensorSlave, 0x0203, &v, 0x83, dev), 1);
  EXPECT_EQ(v, 0x43);
  EXPECT_EQ(InitSensor2(kSensorSlave, nullptr, 4, 3, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(InitSensor2(kSensorSlave, list, 1, 3, dev), ZQ_ERROR_PARAMETER);
}

TEST_F(SdkTest, IdentityProbeTellsTheSensorApartInEveryModeForm) {
  WakeSensor();
  ZqSensorRecord rec{};
  rec.SlaveID = kSensorSlave;
  rec.FlagReg = 0x0016;
  rec.FlagData = 0x42;
  rec.FlagMask = 0xFF;
  rec.FlagReg1 = 0x0017;
  rec.FlagData1 = 0x08;
  rec.FlagMask1 = 0xFF;
  for (int mode : {3, 0x83}) {
    SCOPED_TRACE(mode);
    rec.mode = mode;
    rec.FlagData1 = 0x08;
    EXPECT_EQ(SensorIsMe2(&rec, 1, 0, dev), 1);
    // A wrong identity value is "not this sensor": with mode 0x83 passed untranslated the
    // device would skip the probe and call any sensor a match.
    rec.FlagData1 = 0x09;
    EXPECT_EQ(SensorIsMe2(&rec, 1, 0, dev), 0);
  }
  EXPECT_EQ(SensorIsMe2(nullptr, 1, 0, dev), ZQ_ERROR_PARAMETER);
}

TEST_F(SdkTest, MipiControlBlockRoundTripsItsFields) {
  ZqMipiCtrlEx c{};
  ASSERT_EQ(GetMipiCtrlEx(&c, dev), 1);
  c.type = 1;
  c.lanes = 4;
  c.control = (c.control & ~0x8005u) | 0x8004u;  // continuous clock, LRTE
  c.lp00MinTime = 7;
  ASSERT_EQ(SetMipiCtrlEx(&c, dev), 1);
  ZqMipiCtrlEx back{};
  ASSERT_EQ(GetMipiCtrlEx(&back, dev), 1);
  EXPECT_EQ(back.lanes, 4);
  EXPECT_EQ(back.control & 0x8005u, 0x8004u);
  EXPECT_EQ(back.lp00MinTime, 7);
  c.lanes = 5;
  EXPECT_EQ(SetMipiCtrlEx(&c, dev), ZQ_ERROR_PARAMETER);
}
