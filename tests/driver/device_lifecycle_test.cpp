// The device object end to end on the simulated board: creation by name, Open, Close,
// reopen, factory mode, the board variants, and the board operations behind Ctrl and
// ExtCtrl.
#include <cstring>

#include "device_fixture.h"
#include "driver/device/cpower_new.h"
#include "driver/device/os_lc_a35.h"
#include "driver/link/zq_u3_device.h"
#include "platform/byte_order.h"

using platform::GetLe32;
using platform::PutLe32;

TEST_F(DeviceTest, OpenCloseOpenOnTheSameObject) {
  CZqQBase* q = Make();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(name, "FX3#SIM010");
  ASSERT_EQ(dev->Open(), ZQ_OK);
  EXPECT_TRUE(q->IsOpen());
  EXPECT_NE(q->Link(), nullptr);
  // Board initialisation writes the two start registers.
  EXPECT_EQ(board->Memory().Word(sim::DeviceUnit::kRegInitE4), 4u);
  EXPECT_EQ(dev->Close(), ZQ_OK);
  EXPECT_FALSE(q->IsOpen());
  EXPECT_EQ(q->Link(), nullptr);
  // Close dropped the link; Open makes a new one and the board answers again.
  ASSERT_EQ(dev->Open(), ZQ_OK);
  ASSERT_NE(q->Link(), nullptr);
  uint8_t v[24] = {};
  PutLe32(v + 4, 1);
  EXPECT_EQ(dev->Ctrl(1, 3, 0, v, sizeof(v)), ZQ_OK);
  EXPECT_EQ(q->Reopen(1), 0);
  EXPECT_TRUE(q->IsOpen());
  EXPECT_EQ(q->Reopen(0), 0);
  EXPECT_EQ(dev->Close(), ZQ_OK);
  EXPECT_EQ(dev->Close(), 0);  // not open: nothing done
  EXPECT_EQ(q->Reopen(0), ZQ_ERROR_DEVICE_NOT_OPEN);
}

TEST_F(DeviceTest, DeleteClosesAnOpenDevice) {
  Make();
  ASSERT_EQ(dev->Open(), ZQ_OK);
  EXPECT_EQ(DeleteDeviceObj(dev), ZQ_OK);
  dev = nullptr;
  EXPECT_FALSE(board->IsOpen());
}

TEST_F(DeviceTest, NamesWithoutABoardToken) {
  EXPECT_EQ(CreateDeviceObj("abc"), nullptr);
  EXPECT_EQ(CreateDeviceObj(nullptr), nullptr);
  EXPECT_EQ(DeleteDeviceObj(nullptr), ZQ_ERROR_PARAMETER);
  // A token but no enumerated board: an object without link whose counters still
  // follow Open and Close.
  auto* q = static_cast<CZqQBase*>(CreateDeviceObj("FX3#NOWHERE0"));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->Link(), nullptr);
  EXPECT_EQ(q->ResetDevice(), ZQ_ERROR_NO_LINK);
  EXPECT_EQ(q->Open(), ZQ_OK);
  EXPECT_EQ(q->Open(), ZQ_OK);
  EXPECT_EQ(q->Close(), ZQ_OK);
  EXPECT_EQ(q->Close(), 0);
  EXPECT_EQ(q->OpenCount(), 2);
  EXPECT_EQ(q->CloseCount(), 1);
  EXPECT_EQ(DeleteDeviceObj(q), ZQ_OK);
}

TEST_F(DeviceTest, BoardVariantsByName) {
  struct Case {
    const char* token;
    int boardId, kit;
    uint8_t align;
    int variant, feedback;
  } cases[] = {
      {"OZ877#", 5009, 1680, 16, 1, 0},
      {"OZ577#", 5010, 1681, 0, 1, 1},
      {"FX3#", 5009, 1680, 0, 0, 0},
      {"LT89#", 5009, 1680, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CZqQBase* q = Make(c.token);
    ASSERT_NE(q, nullptr) << c.token;
    EXPECT_EQ(q->BoardId(), c.boardId) << c.token;
    EXPECT_EQ(q->KitNumber(), c.kit) << c.token;
    EXPECT_EQ(q->MipiLineAlign(), c.align) << c.token;
    EXPECT_EQ(q->BoardVariant(), c.variant) << c.token;
    EXPECT_EQ(q->FeedbackPins(), c.feedback) << c.token;
    uint32_t v = 0;
    EXPECT_EQ(dev->Ctrl(1, 96, 0, &v, 4), ZQ_NOT_HANDLED);
    EXPECT_EQ(v, static_cast<uint32_t>(c.kit));
    EXPECT_EQ(dev->Ctrl(1, 97, 0, &v, 4), ZQ_NOT_HANDLED);
    EXPECT_EQ(v, static_cast<uint32_t>(c.boardId));
    DeleteDeviceObj(dev);
    dev = nullptr;
  }
}

TEST_F(DeviceTest, FactoryModeSkipsBoardInitialisation) {
  CZqQBase* q = Make();
  SetLibMode(1);
  ASSERT_EQ(dev->Open(), ZQ_OK);
  EXPECT_TRUE(q->FactoryMode());
  EXPECT_EQ(board->Memory().Word(sim::DeviceUnit::kRegInitE4), 0u);
  EXPECT_EQ(dev->Close(), ZQ_OK);
  // The mode is taken at every Open.
  SetLibMode(0);
  ASSERT_EQ(dev->Open(), ZQ_OK);
  EXPECT_FALSE(q->FactoryMode());
  EXPECT_EQ(board->Memory().Word(sim::DeviceUnit::kRegInitE4), 4u);
}

TEST_F(DeviceTest, VersionsByIndex) {
  Make();
  ASSERT_EQ(dev->Open(), ZQ_OK);
  struct Case {
    int index;
    int want[4];
  } cases[] = {{0, {1, 2, 3, 4}}, {1, {1, 2, 3, 4}}, {4, {1, 2, 3, 5}}, {5, {1, 2, 3, 6}}};
  for (const Case& c : cases) {
    uint8_t b[24] = {};
    PutLe32(b + 4, static_cast<uint32_t>(c.index));
    ASSERT_EQ(dev->Ctrl(1, 3, 0, b, sizeof(b)), ZQ_OK) << c.index;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<int>(GetLe32(b + 8 + 4 * i)), c.want[i]) << c.index;
  }
  uint8_t b[24] = {};
  PutLe32(b + 4, 6);
  EXPECT_EQ(dev->Ctrl(1, 3, 0, b, sizeof(b)), ZQ_ERROR_RANGE);
}

TEST_F(DeviceTest, BoardRegistersThroughCtrlAndExtCtrl) {
  CZqQBase* q = Make();
  ASSERT_EQ(dev->Open(), ZQ_OK);
  EXPECT_EQ(q->ResetDevice(), ZQ_OK);
  EXPECT_EQ(unit->resets, 1u);
  // Register pair (code 400): the flag goes into bit 31 of both words.
  uint32_t pair[3] = {0x80000005, 1, 7};
  EXPECT_EQ(dev->Ctrl(0, 400, 0, pair, sizeof(pair)), ZQ_OK);
  EXPECT_EQ(board->Memory().Word(sim::DeviceUnit::kRegPairA), 0x80000005u);
  EXPECT_EQ(board->Memory().Word(sim::DeviceUnit::kRegPairB), 0x80000007u);
  // FPGA status (flag 4 of the board settings) answers 1 when the word is 1.
  EXPECT_EQ(q->GetFpgaStatus(), 1);
  EXPECT_EQ(q->ApplyBoardSettings(0x4), 1);
  // The register pair wins over the refused flag 0x10; 0x400 and 0x80 refuse.
  pair[2] = 11;
  dev->Ctrl(0, 400, 0, pair, sizeof(pair));
  EXPECT_EQ(q->ApplyBoardSettings(0x30), ZQ_OK);
  EXPECT_EQ(q->ApplyBoardSettings(0x10), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(q->ApplyBoardSettings(0x8), ZQ_OK);
  EXPECT_EQ(q->ApplyBoardSettings(0x420), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(q->ApplyBoardSettings(0), ZQ_NOT_HANDLED);
  // Board values of read codes 117, 118, 401.
  uint32_t v3[3] = {};
  EXPECT_EQ(dev->Ctrl(1, 117, 0, v3, sizeof(v3)), ZQ_OK);
  EXPECT_EQ(dev->Ctrl(1, 118, 0, v3, sizeof(v3)), ZQ_OK);
  EXPECT_EQ(v3[1], 0xF4F4u);
  EXPECT_EQ(v3[2], 0xF0F0u);
  uint32_t v = 0;
  EXPECT_EQ(dev->Ctrl(1, 401, 0, &v, 4), ZQ_OK);
  EXPECT_EQ(v, 0x600600u);
  // Soft-pin input word (code 53) from the FPGA, shifted into the high half.
  board->AddFpgaRegister(0x103F, [] { return uint16_t{0x5A5A}; }, nullptr);
  uint8_t b53[40] = {};
  dev->Ctrl(1, 53, 0, b53, sizeof(b53));
  EXPECT_EQ(GetLe32(b53 + 36), 0x5A5A0000u);
  // Frame statistics (code 100).
  uint8_t b100[272];
  memset(b100, 0xCC, sizeof(b100));
  EXPECT_EQ(dev->Ctrl(1, 100, 0, b100, sizeof(b100)), ZQ_OK);
  EXPECT_EQ(GetLe32(b100), 0x800800u);
  EXPECT_EQ(b100[271], 0);
  // ExtCtrl register write and read, and a memory read whose length argument carries
  // the byte count.
  uint32_t in = 0x12345678, out = 0;
  EXPECT_EQ(dev->ExtCtrl(200, 0x01000604, nullptr, nullptr, &in, nullptr), ZQ_OK);
  EXPECT_EQ(dev->ExtCtrl(201, 0x01000604, &out, nullptr, nullptr, nullptr), ZQ_OK);
  EXPECT_EQ(out, 0x12345678u);
  uint8_t mem[300];
  uint8_t pattern[300];
  for (int i = 0; i < 300; ++i) pattern[i] = static_cast<uint8_t>(i * 7);
  board->Memory().WriteRaw(0x01004000, pattern, sizeof(pattern));
  EXPECT_EQ(dev->ExtCtrl(2030, 0x01004000, mem, reinterpret_cast<int*>(uintptr_t{300}), nullptr, nullptr), ZQ_OK);
  EXPECT_EQ(memcmp(mem, pattern, 300), 0);
  EXPECT_EQ(dev->ExtCtrl(950, 0, &out, nullptr, nullptr, nullptr), ZQ_OK);
  EXPECT_EQ(out, 1u);
  EXPECT_EQ(dev->ExtCtrl(1001, 0, nullptr, nullptr, nullptr, nullptr), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(dev->ExtCtrl(20, 0, nullptr, nullptr, nullptr, nullptr), ZQ_ERROR_PARAMETER);
}

TEST_F(DeviceTest, SensorMemoryCommandsOnlyOnTheVariants) {
  Make("FX3#");
  ASSERT_EQ(dev->Open(), ZQ_OK);
  CtrlSensorMemBlock blk{};
  EXPECT_EQ(dev->Ctrl(1, 47, 0, &blk, sizeof(blk)), ZQ_ERROR_NOT_SUPPORTED);
  DeleteDeviceObj(dev);
  dev = nullptr;

  Make("OZ877#");
  ASSERT_EQ(dev->Open(), ZQ_OK);
  // Code 47: n data bytes out and the reply back into the same buffer.
  uint8_t data[32];
  for (int i = 0; i < 32; ++i) data[i] = static_cast<uint8_t>(i);
  blk.command = 3;
  blk.length = 32;
  blk.data = data;
  ASSERT_EQ(dev->Ctrl(1, 47, 0, &blk, sizeof(blk)), ZQ_OK);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[31], 32);
  blk.length = 33;  // beyond the 32-byte reply
  EXPECT_EQ(dev->Ctrl(1, 47, 0, &blk, sizeof(blk)), ZQ_ERROR_RANGE);

  // Code 26: at most 512 bytes reach the caller, whatever length the board was asked.
  uint8_t reply[600];
  memset(reply, 0xEE, sizeof(reply));
  CtrlSensorMemBlock2 b26{};
  b26.command = 0x0F;
  b26.length = 600;
  b26.data = reply;
  ASSERT_EQ(dev->Ctrl(1, 26, 0, &b26, sizeof(b26)), ZQ_OK);
  EXPECT_EQ(reply[511], static_cast<uint8_t>(511 ^ 0x0F));
  EXPECT_EQ(reply[512], 0xEE);

  // Code 30: the low byte of the length, at most 64 data bytes; two devices answer.
  uint8_t b30[80 + 8 * 64] = {};
  PutLe32(b30 + 4, 0x0104);  // low byte 4
  b30[5] = 0x07;
  ASSERT_EQ(dev->Ctrl(1, 30, 0, b30, sizeof(b30)), ZQ_OK);
  EXPECT_EQ(GetLe32(b30 + 72), sim::DeviceUnit::kI3cDevices);
  EXPECT_EQ(b30[80], 0x30);
  EXPECT_EQ(b30[88], 0x31);
  PutLe32(b30 + 4, 65);
  EXPECT_EQ(dev->Ctrl(1, 30, 0, b30, sizeof(b30)), ZQ_ERROR_RANGE);
}

TEST_F(DeviceTest, EnumeratedNameEndToEnd) {
  char* names[32] = {};
  ASSERT_EQ(EnumDevice(names, 0), 1);
  ZqDevInterface* d = CreateDeviceObj(names[0]);
  for (char* p : names) free(p);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->Open(), ZQ_OK);
  uint32_t pair[3] = {3, 0, 9};
  EXPECT_EQ(d->Ctrl(0, 400, 0, pair, sizeof(pair)), ZQ_OK);
  uint32_t out = 0;
  EXPECT_EQ(d->ExtCtrl(201, sim::DeviceUnit::kRegPairB, &out, nullptr, nullptr, nullptr), ZQ_OK);
  EXPECT_EQ(out, 9u);
  EXPECT_EQ(d->Close(), ZQ_OK);
  EXPECT_EQ(d->ExtCtrl(201, sim::DeviceUnit::kRegPairB, &out, nullptr, nullptr, nullptr), ZQ_ERROR_NO_LINK);
  EXPECT_EQ(DeleteDeviceObj(d), ZQ_OK);
}

TEST_F(DeviceTest, UnitsFollowTheLinkAcrossCloseAndOpen) {
  CZqQBase* q = Make();
  ASSERT_NE(q->PowerUnit(), nullptr);
  ASSERT_NE(q->OsLcUnit(), nullptr);
  // The units hold the link as its transport base.
  auto link = [q]() { return static_cast<ZqDevCon*>(q->Link()); };
  ASSERT_EQ(dev->Open(), ZQ_OK);
  EXPECT_TRUE(q->PowerUnit()->Link() == link());
  EXPECT_EQ(dev->Close(), ZQ_OK);
  // No unit keeps the link that Close deleted.
  EXPECT_TRUE(q->PowerUnit()->Link() == nullptr);
  EXPECT_TRUE(q->OsLcUnit()->Link() == nullptr);
  ASSERT_EQ(dev->Open(), ZQ_OK);
  EXPECT_NE(q->Link(), nullptr);
  EXPECT_TRUE(q->PowerUnit()->Link() == link());
  EXPECT_TRUE(q->OsLcUnit()->Link() == link());
}
