// The board key and the open/short unit through the SDK, with the pins of the plug-in's
// simulated board set by the test.
#include <cstring>
#include <optional>

#include "sim/os_lc_unit.h"
#include "sim/sim_pin_bank.h"
#include "sim/sim_sensor_bus.h"
#include "tests/common/sim_hook.h"
#include "tests/sdk/sdk_fixture.h"

namespace {

// SetUp and TearDown both clear the injected pin faults and the input word. Each test therefore
// starts with no open or short pins and no key held.
class SdkPinsTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    hook = testhook::PluginSimBoard(1);
    ASSERT_TRUE(hook && hook->osLc && hook->parts.sensorBus);
    hook->osLc->ClearPins();
  }
  void TearDown() override {
    if (hook) {
      hook->osLc->ClearPins();
      // An input word of 0 releases the key bit, so no press carries over into the next test.
      hook->parts.sensorBus->Pins().SetInputWord(0);
    }
    SdkTest::TearDown();
  }

  // Pins 0-44 enabled in the 8-byte form, limits as the play start gives them.
  void Configure(int32_t open = 878906, int32_t shortLimit = 200000) {
    int32_t o[45], s[45];
    for (int i = 0; i < 45; ++i) {
      o[i] = open;
      s[i] = shortLimit;
    }
    ASSERT_EQ(OS_Config(1150000, o, s, 45, 2000, 1000, dev), 1);
    // Five 0xFF bytes enable pins 0–39, and 0x1F adds pins 40–44, giving 45 pins in all.
    const uint8_t mask[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0, 0};
    ASSERT_EQ(LC_OS_CommandConfig(132, mask, 10, dev), 1);
  }

  std::optional<ZqSimBoardHook> hook;
  // These are per-pin outputs of OS_Read: two readings and a pass/fail flag for each of the 45
  // pins.
  int32_t a[45] = {}, b[45] = {};
  uint8_t flags[45] = {};
};

// Bit 15 (0x8000) of the input word is the key. GetKey reports 1 only on the first call after the
// bit rises, and 0 while it stays high.
TEST_F(SdkPinsTest, KeyPressIsReportedOnceUntilReleased) {
  sim::SimPinBank& pins = hook->parts.sensorBus->Pins();
  uint16_t key = 7;
  ASSERT_EQ(GetKey(&key, dev), 1);
  EXPECT_EQ(key, 0);
  pins.SetInputWord(0x8000);
  ASSERT_EQ(GetKey(&key, dev), 1);
  EXPECT_EQ(key, 1);
  ASSERT_EQ(GetKey(&key, dev), 1);
  EXPECT_EQ(key, 0) << "a held key is one press";
  pins.SetInputWord(0x7FFF);  // other inputs are not the key
  ASSERT_EQ(GetKey(&key, dev), 1);
  EXPECT_EQ(key, 0);
  // The key bit was low under 0x7FFF, so raising it again counts as a new press.
  pins.SetInputWord(0x8000);
  ASSERT_EQ(GetKey(&key, dev), 1);
  EXPECT_EQ(key, 1);
  EXPECT_EQ(GetKey(nullptr, dev), ZQ_ERROR_PARAMETER);
}

TEST_F(SdkPinsTest, OpenShortReadingsComeFromTheBoardPins) {
  Configure();
  sim::OsLcUnit& unit = *hook->osLc;
  unit.InjectOpen(3);
  unit.InjectShort(10);
  unit.SetVoltageL(12, 0xFFFF);  // no reading
  unit.SetVoltageL(20, 0);       // low side only: seen by polarity 0, not by polarity 1
  ASSERT_EQ(OS_Read(a, b, flags, 0, 1, 45, dev), 1);
  // b is the pin voltage × 100, and a is (voltage + 500) × 100. For example, a good voltage of
  // 7000 gives b 700000 and a 750000.
  EXPECT_EQ(b[0], unit.GoodVoltage(0) * 100);
  EXPECT_EQ(a[0], (unit.GoodVoltage(0) + 500) * 100);
  EXPECT_EQ(b[3], 1150000) << "an open pin reads the clamped test level";
  // The no-reading value 0xFFFF scaled by 100 gives 6553500.
  EXPECT_EQ(b[12], 6553500);
  for (int pin = 0; pin < 45; ++pin) {
    const bool bad = pin == 3 || pin == 10 || pin == 20;
    EXPECT_EQ(flags[pin], bad ? 1 : 0) << "pin " << pin;
  }
  // With polarity 1, the open and short pins are still flagged, but the low-side-only pin 20 is
  // not.
  ASSERT_EQ(OS_Read(a, b, flags, 1, 1, 45, dev), 1);
  EXPECT_EQ(flags[3], 1);
  EXPECT_EQ(flags[10], 1);
  EXPECT_EQ(flags[20], 0);
  EXPECT_EQ(flags[0], 0);
}

TEST_F(SdkPinsTest, BothMaskFormsEnableTheirPinsOnly) {
  Configure();
  sim::OsLcUnit& unit = *hook->osLc;
  // The 45-pin form: ten bytes, bits above pin 44 dropped; pin 40 left out.
  uint8_t mask10[10];
  memset(mask10, 0xFF, sizeof(mask10));
  // Clearing bit 0 of byte 5 drops pin 5 × 8 = 40.
  mask10[5] = 0xFE;  // pin 40 off
  ASSERT_EQ(LC_OS_CommandConfig(388, mask10, 45, dev), 1);
  // Pins 32–44 are 13 bits, 0x1FFF. Clearing bit 8 for pin 40 leaves 0x1EFF.
  EXPECT_EQ(hook->board->Memory().Word(sim::OsLcUnit::kOsMaskHigh), 0x1EFFu) << "pins 32-44 without pin 40";
  unit.InjectOpen(40);
  unit.InjectOpen(41);
  ASSERT_EQ(OS_Read(a, b, flags, 0, 1, 45, dev), 1);
  EXPECT_EQ(flags[40], 0) << "a pin outside the mask is never judged";
  EXPECT_EQ(flags[41], 1);

  struct Refused {
    const uint8_t* mask;
    int bytes;
  } refused[] = {{mask10, 8}, {mask10, 6}, {nullptr, 10}, {mask10, 0}};
  // Byte counts of 8, 6 or 0 and a null mask are all refused with ZQ_ERROR_PARAMETER.
  for (const Refused& r : refused) EXPECT_EQ(LC_OS_CommandConfig(132, r.mask, r.bytes, dev), ZQ_ERROR_PARAMETER);
  int32_t lim[45] = {};
  EXPECT_EQ(OS_Config(1150000, lim, lim, 0, 2000, 1000, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(OS_Config(1150000, nullptr, lim, 45, 2000, 1000, dev), ZQ_ERROR_PARAMETER);
  // Polarity 2 is refused, whereas 0 and 1 are accepted. A pin count of 65 is also refused,
  // whereas 45 is accepted.
  EXPECT_EQ(OS_Read(a, b, flags, 2, 1, 45, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(OS_Read(a, b, flags, 0, 1, 65, dev), ZQ_ERROR_PARAMETER);
}

}  // namespace
