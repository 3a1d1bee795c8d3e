// Ctrl refuses a parameter block smaller than the code's fixed record before any code
// reads or fills it (blocks on the heap, cut to the byte, so the address sanitizer sees
// any access past them).
#include <gtest/gtest.h>

#include <memory>

#include "driver/device/zq_dev_base.h"

namespace {

// The apply operations only answer "nothing to apply".
class StoreOnlyDevice : public ZqDevBase {
 public:
  StoreOnlyDevice() : ZqDevBase("FX3#SIZE0") {}
  int RestoreSensorSettings(unsigned) override { return ZQ_NOT_HANDLED; }
  int ApplyIspSettings(unsigned) override { return ZQ_NOT_HANDLED; }
  int ApplyToPmu(unsigned) override { return ZQ_NOT_HANDLED; }
  int RestoreOsLc(unsigned) override { return ZQ_NOT_HANDLED; }
  int RestoreMipi(unsigned) override { return ZQ_NOT_HANDLED; }
  int ApplySensorBus(unsigned) override { return ZQ_NOT_HANDLED; }
  int RestoreVideo(unsigned) override { return ZQ_NOT_HANDLED; }
  int ApplyToSoftPin(unsigned) override { return ZQ_NOT_HANDLED; }
  int ApplyBoardSettings(unsigned) override { return ZQ_NOT_HANDLED; }
};

TEST(CtrlBlockSize, ABlockShorterThanTheRecordIsRefusedUntouched) {
  StoreOnlyDevice dev;
  struct Case {
    int read, type;
    unsigned bytes;
  } cases[] = {
      {1, 99, 152},   {1, 115, 280},  {0, 115, 276}, {1, 122, 88},  {0, 122, 88},  {0, 123, 260},
      {1, 123, 260},  {0, 127, 24},   {0, 257, 1096}, {0, 256, 56}, {0, 1296, 60}, {1, 116, 12},
      {0, 82, 88},    {0, 94, 160},   {1, 327, 76},  {0, 33, 16},   {0, 38, 29},   {1, 124, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.type << (c.read ? " read" : " write"));
    auto shortBlock = std::make_unique<uint8_t[]>(c.bytes - 1);
    for (unsigned i = 0; i + 1 < c.bytes; ++i) shortBlock[i] = 0xA5;
    EXPECT_EQ(dev.Ctrl(c.read, c.type, 0, shortBlock.get(), c.bytes - 1), ZQ_ERROR_PARAMETER);
    for (unsigned i = 0; i + 1 < c.bytes; ++i) ASSERT_EQ(shortBlock[i], 0xA5) << "byte " << i;
    auto block = std::make_unique<uint8_t[]>(c.bytes);
    for (unsigned i = 0; i < c.bytes; ++i) block[i] = 0;
    EXPECT_NE(dev.Ctrl(c.read, c.type, 0, block.get(), c.bytes), ZQ_ERROR_PARAMETER);
  }
}

}  // namespace
