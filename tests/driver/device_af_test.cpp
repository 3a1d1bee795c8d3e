// The device object's focus-motor driver on a simulated board: the probe tells every
// driver family apart, positions reach the lens (and the sensor's blur), and the
// choice of address and type through Ctrl.
#include <vector>

#include "sim/sim_af_driver.h"
#include "tests/driver/sensor_device_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class DeviceAfTest : public SensorDeviceTest {};

TEST_F(DeviceAfTest, ProbeTellsEveryFamilyApartAndItsFramesMoveTheLens) {
  for (int type : {0, 1, 2, 3, 4, 8, 10, 11, 14}) {
    SCOPED_TRACE(type);
    auto driver = bus->SelectFocusDriver(type, 0x1C);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(dev->SelectAfDevice(0, 0), ZQ_OK);  // forget the last one
    ASSERT_EQ(dev->FindAfDevice(), 1);
    EXPECT_EQ(dev->AfSlave(), 0x1C);
    EXPECT_EQ(dev->AfType(), type);
    // Position code 0x12C in the caller's 16-bit form (code << 4).
    ASSERT_EQ(dev->WriteAfPosition(0, 0x12C << 4), ZQ_OK);
    EXPECT_EQ(driver->Position(), 0x12C);
    EXPECT_EQ(sensor->CurrentKey().lensPosition, 0x12C);
  }
}

TEST_F(DeviceAfTest, FramesOnTheWire) {
  struct Case {
    int type;
    std::vector<Bytes> frame;  // writes of WriteAfPosition(5, 0x2468)
  } cases[] = {
      {0, {{0x24, 0x65}}},
      {2, {{0x24, 0x65, 0x00, 0x00}}},
      {8, {{0x03, 0x02}, {0x04, 0x46}}},
      {14, {{0x02, 0x00}, {0x06, 0x11}, {0x03, 0x02}, {0x04, 0x46}}},
      {16, {{0x84, 0x02, 0x46}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto driver = std::static_pointer_cast<sim::SimAfDriver>(bus->SelectFocusDriver(c.type, 0x18));
    ASSERT_EQ(dev->SelectAfDevice(0x18, static_cast<uint8_t>(c.type)), ZQ_OK);
    driver->ClearWrites();
    ASSERT_EQ(dev->WriteAfPosition(5, 0x2468), ZQ_OK);
    EXPECT_EQ(driver->Writes(), c.frame);
  }
  // Type 16 is initialised when chosen.
  auto driver = std::static_pointer_cast<sim::SimAfDriver>(bus->FocusDriver());
  driver->ClearWrites();
  ASSERT_EQ(dev->SelectAfDevice(0x18, 16), ZQ_OK);
  EXPECT_EQ(driver->Writes(), (std::vector<Bytes>{{0x96, 0x01}, {0xE0, 0x01}, {0x84, 0x03, 0xE8}}));
  EXPECT_EQ(driver->Position(), 0x3E8);
}

TEST_F(DeviceAfTest, ProbeOrderAndAbsentDriver) {
  // Only at 0x18: found there. At 0x1C and 0x18: 0x1C wins.
  bus->SelectFocusDriver(8, 0x18);
  ASSERT_EQ(dev->FindAfDevice(), 1);
  EXPECT_EQ(dev->AfSlave(), 0x18);
  board->AttachI2cDevice(2, sim::MakeFocusDriver(10, 0x1C));
  ASSERT_EQ(dev->SelectAfDevice(0, 0), ZQ_OK);
  ASSERT_EQ(dev->FindAfDevice(), 1);
  EXPECT_EQ(dev->AfSlave(), 0x1C);
  EXPECT_EQ(dev->AfType(), 10);
  // While an address is known the probe does nothing.
  const uint32_t seen = board->CommandsSeen();
  EXPECT_EQ(dev->FindAfDevice(), 1);
  EXPECT_EQ(board->CommandsSeen(), seen);

  // Nobody answers (the driver's supply is off, the other one gone): 0, and positions
  // have no address to go to.
  board->DetachI2cDevice(2, 0x1C);
  bus->SetFocusSupply(false);
  ASSERT_EQ(dev->SelectAfDevice(0, 0), ZQ_OK);
  EXPECT_EQ(dev->FindAfDevice(), 0);
  EXPECT_EQ(dev->WriteAfPosition(0, 0x1000), ZQ_ERROR_NO_LINK);
}

TEST_F(DeviceAfTest, ChoiceThroughCtrl) {
  auto driver = bus->SelectFocusDriver(3, 0x1C);
  // 353 write: address and type (31 is stored as 0); read gives them back.
  uint8_t block[12] = {};
  block[4] = 0x1C;
  block[5] = 31;
  ASSERT_EQ(dev->Ctrl(0, 353, 0, block, sizeof(block)), ZQ_OK);
  uint8_t back[12] = {};
  dev->Ctrl(1, 353, 0, back, sizeof(back));  // a stored value: 8, nothing asked of the board
  EXPECT_EQ(back[4], 0x1C);
  EXPECT_EQ(back[5], 0);
  block[5] = 17;
  ASSERT_EQ(dev->Ctrl(0, 353, 0, block, sizeof(block)), ZQ_OK);
  const uint32_t seen = board->CommandsSeen();
  EXPECT_EQ(dev->WriteAfPosition(0, 0x1000), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(board->CommandsSeen(), seen);
  // 352 probes again after address 0; 354 moves.
  block[4] = 0;
  ASSERT_EQ(dev->Ctrl(0, 353, 0, block, sizeof(block)), ZQ_OK);
  EXPECT_EQ(dev->Ctrl(0, 352, 0, nullptr, 0), ZQ_OK);
  EXPECT_EQ(dev->AfType(), 3);
  uint8_t move[12] = {};
  move[6] = 0x00;  // position 0x0F00 (u16 at +6)
  move[7] = 0x0F;
  ASSERT_EQ(dev->Ctrl(0, 354, 0, move, sizeof(move)), ZQ_OK);
  EXPECT_EQ(driver->Position(), 0xF0);
}

}  // namespace
