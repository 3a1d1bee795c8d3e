// Ctrl, ReadFromDevice and ExtCtrl of the device base, with a device whose apply
// operations only record what they were handed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/device/cpower_new.h"
#include "driver/device/zq_dev_base.h"
#include "platform/byte_order.h"

namespace {

struct ApplyCall {
  ApplyOp op;
  uint32_t flags;
  bool operator==(const ApplyCall& o) const { return op == o.op && flags == o.flags; }
};

// Records every apply call and answers `answer`; the sensor operations of the direct
// types answer `direct`.
class SpyDevice : public ZqDevBase {
 public:
  SpyDevice() : ZqDevBase("FX3#SPY0") {}
  std::vector<ApplyCall> calls;
  std::vector<int> writeHooks;
  int answer = ZQ_NOT_HANDLED;
  int direct = ZQ_OK;
  int writeAnswer = ZQ_NOT_HANDLED;

  int Rec(ApplyOp op, unsigned f) {
    calls.push_back({op, f});
    return answer;
  }
  int RestoreSensorSettings(unsigned f) override { return Rec(kApplySensorSettings, f); }
  int ApplyIspSettings(unsigned f) override { return Rec(kApplyIsp, f); }
  int ApplyToPmu(unsigned f) override { return Rec(kApplyPmu, f); }
  int RestoreOsLc(unsigned f) override { return Rec(kApplyOsLc, f); }
  int RestoreMipi(unsigned f) override { return Rec(kApplyMipi, f); }
  int ApplySensorBus(unsigned f) override { return Rec(kApplySensorBus, f); }
  int ApplySpiConfig(unsigned f) override { return Rec(kApplySpi, f); }
  int RestoreVideo(unsigned f) override { return Rec(kApplyVideo, f); }
  int ApplyToSoftPin(unsigned f) override { return Rec(kApplySoftPin, f); }
  int ApplyBoardSettings(unsigned f) override { return Rec(kApplyBoard, f); }
  int ApplyReserved(unsigned f) override { return Rec(kApplyReservedA, f); }
  int ApplyReserved2(unsigned f) override { return Rec(kApplyReservedB, f); }
  int WriteToDevice(int type, unsigned, void*, unsigned) override {
    writeHooks.push_back(type);
    return writeAnswer;
  }
  int SetSpiConfig(int, const void*) override { return ZQ_OK; }
  int SetMipiRvPgInfo(const void*) override { return ZQ_OK; }
  int PixelsToBytes(int n, uint8_t) override { return n; }
  int InitDisplay(void*, uint16_t, uint16_t, uint8_t, int, int) override { return ZQ_OK; }
  int ImageCode(int, void*) { return ZQ_OK; }

  int WriteSensorReg(uint8_t, uint16_t, uint16_t, uint8_t) override { return direct; }
  int ReadSensorReg(uint8_t, uint16_t, uint16_t* v, uint8_t, int) override {
    *v = 0xBEEF;
    return direct;
  }
  int WriteSensorRegListWithDelay(uint8_t, uint8_t, uint16_t count, const uint16_t* r, const uint16_t*,
                                  const uint16_t*) override {
    lastCount = count;
    lastFirstReg = count ? r[0] : 0;
    return direct;
  }
  int WriteSensorI2c(uint8_t, uint32_t, uint8_t, const uint8_t*, uint16_t length) override {
    lastCount = length;
    return direct;
  }
  int SensorCommand(void*) override { return direct; }
  uint16_t lastCount = 0;
  uint16_t lastFirstReg = 0;

  // Test access to stored state.
  uint32_t BufferAvgBytes() const { return static_cast<uint32_t>(m_uPixelSumBytes); }
  void SetIspSize(uint16_t w, uint16_t h) {
    m_uIspWidth = w;
    m_uIspHeight = h;
  }
  const BufferConfig& Buffer() const { return m_Buffer; }
  uint8_t HotCpth() const { return m_byHotCpth; }
};

using platform::GetLe32;
using platform::PutLe16;
using platform::PutLe32;

// A zeroed parameter block, large enough for every code.
struct Block {
  std::vector<uint8_t> b = std::vector<uint8_t>(16384, 0);
  uint8_t* p() { return b.data(); }
};

}  // namespace

// Every code that marks an apply operation on a write, with the operation and flag
// the device must hand over; each write runs exactly that one operation once, then
// WriteToDevice, and two 8s give 1.
TEST(DeviceCtrl, WriteRoutesEveryCodeToItsApplyOperation) {
  struct Route {
    int code;
    ApplyOp op;
    uint32_t flag;
  };
  const Route routes[] = {
      {4, kApplyBoard, 0x2}, {5, kApplyBoard, 0x1}, {6, kApplyBoard, 0x4}, {7, kApplySensorSettings, 0x10},
      {10, kApplyVideo, 0x1}, {11, kApplyVideo, 0x2}, {12, kApplySensorSettings, 0x20}, {17, kApplyVideo, 0x100},
      {18, kApplyVideo, 0x20}, {19, kApplyVideo, 0x40}, {20, kApplyVideo, 0x4}, {21, kApplyVideo, 0x8},
      {22, kApplyVideo, 0x10}, {27, kApplySensorBus, 0x1000}, {32, kApplySensorBus, 0x2},
      {33, kApplySensorBus, 0x4}, {34, kApplySensorBus, 0x8}, {35, kApplySensorBus, 0x10},
      {36, kApplySensorBus, 0x20}, {37, kApplySensorBus, 0x40}, {38, kApplySensorBus, 0x80},
      {39, kApplySensorBus, 0x100}, {40, kApplySensorBus, 0x200}, {45, kApplySensorBus, 0x400},
      {46, kApplySensorBus, 0x1}, {47, kApplySensorBus, 0x800}, {48, kApplySoftPin, 0x8},
      {49, kApplySoftPin, 0x10}, {50, kApplySoftPin, 0x1}, {51, kApplySoftPin, 0x2}, {52, kApplySoftPin, 0x4},
      {56, kApplySoftPin, 0x20}, {57, kApplySoftPin, 0x40}, {58, kApplySoftPin, 0x1000},
      {59, kApplySoftPin, 0x2000}, {60, kApplySoftPin, 0x4000}, {61, kApplySoftPin, 0x8000},
      {62, kApplySoftPin, 0x10000}, {64, kApplySpi, 0x1}, {74, kApplyBoard, 0x200}, {80, kApplyPmu, 0x1},
      {82, kApplyPmu, 0x2}, {83, kApplyPmu, 0x4}, {84, kApplyPmu, 0x8}, {85, kApplyPmu, 0x10},
      {87, kApplyPmu, 0x20}, {88, kApplyPmu, 0x40}, {89, kApplyPmu, 0x80}, {90, kApplyPmu, 0x100},
      {91, kApplyPmu, 0x200}, {94, kApplyPmu, 0x8000}, {98, kApplyBoard, 0x100}, {106, kApplyBoard, 0x800},
      {107, kApplyBoard, 0x1000}, {112, kApplyMipi, 0x1}, {113, kApplyMipi, 0x2}, {114, kApplyMipi, 0x4},
      {115, kApplyMipi, 0x8}, {121, kApplyVideo, 0x10000}, {122, kApplyMipi, 0x40}, {123, kApplyMipi, 0x80},
      {125, kApplyMipi, 0x10}, {126, kApplyMipi, 0x20}, {127, kApplyMipi, 0x100}, {128, kApplyVideo, 0x2000},
      {144, kApplyBoard, 0x400}, {149, kApplyBoard, 0x2000}, {154, kApplyBoard, 0x100000},
      {155, kApplyBoard, 0x80}, {160, kApplyReservedA, 0x1}, {256, kApplyOsLc, 0x1}, {257, kApplyOsLc, 0x2},
      {259, kApplyOsLc, 0x400}, {260, kApplyOsLc, 0x4}, {264, kApplyOsLc, 0x4000}, {272, kApplySoftPin, 0x80},
      {273, kApplySoftPin, 0x100}, {274, kApplySoftPin, 0x200}, {275, kApplySoftPin, 0x400},
      {276, kApplySoftPin, 0x800}, {277, kApplyBoard, 0x40}, {284, kApplySoftPin, 0x40000},
      {286, kApplySoftPin, 0x20000}, {290, kApplyReservedB, 0x20}, {292, kApplyReservedB, 0x1},
      {294, kApplyReservedB, 0x2}, {295, kApplyReservedB, 0x4}, {297, kApplyReservedB, 0x40},
      {320, kApplyVideo, 0x200}, {321, kApplyVideo, 0x1000}, {322, kApplyVideo, 0x400},
      {323, kApplyVideo, 0x800}, {326, kApplyVideo, 0x4000}, {328, kApplyVideo, 0x200},
      {329, kApplyVideo, 0x80}, {332, kApplyVideo, 0x8000}, {333, kApplyVideo, 0x100000},
      {334, kApplyVideo, 0x200000}, {336, kApplyPmu, 0x400}, {338, kApplyPmu, 0x800}, {339, kApplyPmu, 0x20000},
      {348, kApplyPmu, 0x1000}, {349, kApplyPmu, 0x2000}, {350, kApplyPmu, 0x4000}, {368, kApplyPmu, 0x10000},
      {390, kApplyBoard, 0x8000}, {400, kApplyBoard, 0x20}, {772, kApplyIsp, 0x100000}, {816, kApplyIsp, 0x1},
      {817, kApplyIsp, 0x2}, {818, kApplyIsp, 0x4}, {819, kApplyIsp, 0x8}, {820, kApplyIsp, 0x10},
      {821, kApplyIsp, 0x20}, {822, kApplyIsp, 0x40}, {823, kApplyIsp, 0x80}, {824, kApplyIsp, 0x100},
      {825, kApplyIsp, 0x400}, {826, kApplyIsp, 0x800}, {827, kApplyIsp, 0x1000}, {828, kApplyIsp, 0x200},
      {829, kApplyIsp, 0x2000}, {830, kApplyIsp, 0x4000}, {831, kApplyIsp, 0x8000}, {832, kApplyIsp, 0x10000},
      {1024, kApplyBoard, 0x4000}, {1296, kApplySensorBus, 0x400000}, {1297, kApplySensorBus, 0x800000},
      {4096, kApplyBoard, 0x8}, {8704, kApplySensorBus, 0x100000}, {8711, kApplySensorBus, 0x8000000},
      {8712, kApplySensorBus, 0x10000000}, {8713, kApplySensorBus, 0x20000000},
      {8714, kApplySensorBus, 0x40000000}, {12288, kApplyPmu, 0x40000},
  };
  for (const Route& r : routes) {
    SpyDevice dev;
    Block blk;
    PutLe32(blk.p() + 0x84, 8);  // text codes: a buffer size
    PutLe16(blk.p() + 16, 640);  // code 7: width and height
    PutLe16(blk.p() + 18, 480);
    const unsigned size = (r.code == 160 || r.code == 295) ? 64 : 16384;
    EXPECT_EQ(dev.Ctrl(0, r.code, 0, blk.p(), size), ZQ_OK) << "code " << r.code;
    ASSERT_EQ(dev.calls.size(), 1u) << "code " << r.code;
    EXPECT_EQ(dev.calls[0], (ApplyCall{r.op, r.flag})) << "code " << r.code;
    EXPECT_EQ(dev.writeHooks, std::vector<int>{r.code}) << "code " << r.code;
  }
  // The same table, as the device carries it: nothing more, nothing less.
  EXPECT_EQ(kWriteRouteCount + 1, sizeof(routes) / sizeof(routes[0]));  // 339 is routed by the code itself
}

TEST(DeviceCtrl, FlagsThatDependOnTheCall) {
  struct Case {
    int code;
    unsigned kind;
    std::vector<ApplyCall> calls;
  } cases[] = {
      {8, 0, {{kApplySensorSettings, 0x1}}},  {8, 1, {{kApplySensorSettings, 0x2}}},
      {9, 0, {{kApplySensorSettings, 0x4}}},  {9, 1, {{kApplySensorSettings, 0x8}}},
      {147, 3, {{kApplyBoard, 0x202000}}},    {14, 0, {}},
      {3, 0, {}},                             {99, 0, {}},
  };
  for (const Case& c : cases) {
    SpyDevice dev;
    Block blk;
    static const uint16_t list[4] = {0x0100, 0x01, 0xFFFF, 0xFEFF};
    static const uint32_t list32[4] = {0x0100, 0x01, 0xFFFF, 0xFEFF};
    CtrlSensorListBlock lb{};
    lb.list = c.kind ? static_cast<const void*>(list32) : list;
    lb.count = 4;
    CtrlProbeBlock pb{};
    void* p = c.code == 8 ? static_cast<void*>(&lb) : c.code == 9 ? static_cast<void*>(&pb) : blk.p();
    EXPECT_EQ(dev.Ctrl(0, c.code, c.kind, p, 64), ZQ_OK) << c.code;
    EXPECT_EQ(dev.calls, c.calls) << c.code;
  }
}

TEST(DeviceCtrl, ApplyRunsEachOperationOnceInOrderAndLastAnswerWins) {
  SpyDevice dev;
  Block blk;
  // One call's flags come only from that call: marks from an earlier write are gone.
  dev.Ctrl(0, 36, 0, blk.p(), 64);
  dev.calls.clear();
  dev.writeHooks.clear();
  ASSERT_EQ(dev.Ctrl(0, 36, 0, blk.p(), 64), ZQ_OK);
  EXPECT_EQ(dev.calls, (std::vector<ApplyCall>{{kApplySensorBus, 0x20}}));
  EXPECT_EQ(dev.writeHooks, std::vector<int>{36});

  // A failing apply operation is returned; WriteToDevice's 8 leaves it.
  dev.answer = -1000;
  EXPECT_EQ(dev.Ctrl(0, 36, 0, blk.p(), 64), -1000);
  // WriteToDevice's own answer counts when it is not 8.
  dev.answer = ZQ_NOT_HANDLED;
  dev.writeAnswer = -3;
  EXPECT_EQ(dev.Ctrl(0, 36, 0, blk.p(), 64), -3);
}

TEST(DeviceCtrl, ReadsNeverApply) {
  SpyDevice dev;
  Block blk;
  for (int code : {6, 12, 27, 36, 48, 123, 277, 816}) dev.Ctrl(1, code, 0, blk.p(), 64);
  EXPECT_TRUE(dev.calls.empty());
  EXPECT_TRUE(dev.writeHooks.empty());
}

TEST(DeviceCtrl, FilterCapacitorCountAboveTenIsRefused) {
  SpyDevice dev;
  Block blk;
  EXPECT_EQ(dev.Ctrl(0, 339, 11, blk.p(), 64), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_TRUE(dev.calls.empty());
  EXPECT_EQ(dev.Ctrl(0, 339, 10, blk.p(), 64), ZQ_OK);
  EXPECT_EQ(dev.calls, (std::vector<ApplyCall>{{kApplyPmu, 0x20000}}));
}

TEST(DeviceCtrl, DirectTypesCountFailuresAndRefuseNullBlocks) {
  SpyDevice dev;
  Block blk;
  dev.direct = -1000;
  EXPECT_EQ(dev.Ctrl(0, 41, 0, blk.p(), 64), -1000);
  EXPECT_EQ(dev.Ctrl(0, 41, 0, blk.p(), 64), -1000);
  EXPECT_EQ(dev.Ctrl(1, 41, 0, blk.p(), 64), -1000);
  EXPECT_EQ(dev.Ctrl(0, 376, 0, blk.p(), 64), -1000);
  EXPECT_EQ(dev.FailureCount(kDirectRegWrite), 2u);
  EXPECT_EQ(dev.FailureCount(kDirectRegRead), 1u);
  EXPECT_EQ(dev.FailureCount(kDirectCommand), 1u);
  EXPECT_TRUE(dev.calls.empty());

  // Success: the read value lands at +12, nothing is counted, no apply runs.
  dev.direct = ZQ_OK;
  EXPECT_EQ(dev.Ctrl(1, 41, 0, blk.p(), 64), ZQ_OK);
  EXPECT_EQ(GetLe32(blk.p() + 12), 0xBEEFu);
  EXPECT_EQ(dev.FailureCount(kDirectRegRead), 1u);

  for (int type : {41, 42, 43, 44, 65, 66, 351, 376, 377, 378, 8448, 8705, 8715})
    EXPECT_EQ(dev.Ctrl(type == 44 ? 1 : 0, type, 0, nullptr, 0), ZQ_ERROR_PARAMETER) << type;
}

TEST(DeviceCtrl, BlocksOfOutsideSizesAreBounded) {
  SpyDevice dev;
  Block blk;
  // Type 42: at most 256 registers in the block's arrays.
  PutLe16(blk.p() + 6, 257);
  EXPECT_EQ(dev.Ctrl(0, 42, 0, blk.p(), 2064), ZQ_ERROR_RANGE);
  PutLe16(blk.p() + 6, 256);
  PutLe16(blk.p() + 16, 0x3012);
  EXPECT_EQ(dev.Ctrl(0, 42, 0, blk.p(), 2064), ZQ_OK);
  EXPECT_EQ(dev.lastCount, 256);
  EXPECT_EQ(dev.lastFirstReg, 0x3012);
  // Type 43: at most 10242 data bytes.
  PutLe16(blk.p() + 12, 10243);
  EXPECT_EQ(dev.Ctrl(0, 43, 0, blk.p(), 10260), ZQ_ERROR_RANGE);
  PutLe16(blk.p() + 12, 10242);
  EXPECT_EQ(dev.Ctrl(0, 43, 0, blk.p(), 10260), ZQ_OK);
  EXPECT_EQ(dev.lastCount, 10242);
  // Code 115: at most 64 words of MIPI settings.
  PutLe32(blk.p() + 272, 65);
  EXPECT_EQ(dev.Ctrl(0, 115, 0, blk.p(), 280), ZQ_ERROR_RANGE);
  // Codes 160 and 295: no more than the stored capacity.
  EXPECT_EQ(dev.Ctrl(0, 160, 0, blk.p(), 257), ZQ_ERROR_RANGE);
  EXPECT_EQ(dev.Ctrl(1, 160, 0, blk.p(), 257), ZQ_ERROR_RANGE);
  EXPECT_EQ(dev.Ctrl(0, 295, 0, blk.p(), 4096), ZQ_ERROR_RANGE);
  EXPECT_TRUE(dev.calls.empty());
}

// The direct codes are held to the block size as the stored codes are: a short block is
// refused before the code reads or fills it (a heap block of its own size, so that the
// address checker sees any touch past it).
TEST(DeviceCtrl, DirectCodesRefuseBlocksShorterThanTheirRecord) {
  SpyDevice dev;
  dev.direct = ZQ_OK;
  struct Case {
    int read, type;
    unsigned size;
  };
  const Case cases[] = {{0, 41, 16}, {1, 41, 16},   {0, 42, 8},    {1, 42, 1000}, {0, 43, 16},
                        {1, 43, 16}, {1, 43, 10256}, {1, 44, 16},  {0, 65, 16},   {1, 65, 16},
                        {0, 66, 20}, {0, 351, 6},   {0, 377, 40},  {0, 378, 200}, {0, 8448, 16},
                        {1, 8448, 16}, {0, 8705, 32}, {0, 8715, 16}};
  for (const Case& c : cases) {
    std::vector<uint8_t> block(c.size, 0);
    if (c.size >= 8) PutLe16(block.data() + 6, 100);   // list codes: a count the block lacks
    if (c.size >= 14) PutLe16(block.data() + 12, 64);  // type 43: a length past the block
    EXPECT_EQ(dev.Ctrl(c.read, c.type, 0, block.data(), c.size), ZQ_ERROR_PARAMETER)
        << "type " << c.type << " read " << c.read << " size " << c.size;
  }
  EXPECT_TRUE(dev.calls.empty());
  EXPECT_EQ(dev.lastCount, 0);
}

TEST(DeviceCtrl, StoredValuesComeBackOnRead) {
  SpyDevice dev;
  Block in, out;
  memcpy(in.p(), "0123456789abcdefghijklmnopqrstuvwxyz", 36);
  EXPECT_EQ(dev.Ctrl(0, 160, 0, in.p(), 36), ZQ_OK);
  // Reads that only copy stored values answer 8 ("nothing done by the board").
  EXPECT_EQ(dev.Ctrl(1, 160, 0, out.p(), 36), ZQ_NOT_HANDLED);
  EXPECT_EQ(memcmp(out.p(), in.p(), 36), 0);

  // Register pair: the second and third words.
  PutLe32(in.p(), 7);
  PutLe32(in.p() + 4, 1);
  PutLe32(in.p() + 8, 0x1234);
  dev.Ctrl(0, 400, 0, in.p(), 12);
  memset(out.p(), 0, 64);
  EXPECT_EQ(dev.Ctrl(1, 400, 0, out.p(), 12), ZQ_NOT_HANDLED);
  EXPECT_EQ(GetLe32(out.p() + 4), 1u);
  EXPECT_EQ(GetLe32(out.p() + 8), 0x1234u);

  // Defaults of code 155 from construction: 8, 4004, 600, 0, 1 and 56 zero bytes.
  memset(out.p(), 0xAA, 128);
  EXPECT_EQ(dev.Ctrl(1, 155, 0, out.p(), 76), ZQ_OK);
  const uint32_t want[5] = {8, 4004, 600, 0, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(GetLe32(out.p() + 4 * i), want[i]);
  for (int i = 20; i < 76; ++i) EXPECT_EQ(out.p()[i], 0) << i;
}

TEST(DeviceCtrl, TextCodesCutToTheirLimits) {
  SpyDevice dev;
  Block blk;
  // Write a 40-byte user name: cut to 32.
  PutLe32(blk.p() + 0x84, 40);
  memset(blk.p() + 4, 'n', 40);
  EXPECT_EQ(dev.Ctrl(0, 5, 0, blk.p(), 0x90), ZQ_OK);
  Block out;
  PutLe32(out.p() + 0x84, 32);
  // The base reader has no board name to fetch; the stored text is copied out.
  EXPECT_EQ(dev.Ctrl(1, 5, 0, out.p(), 0x90), ZQ_NOT_HANDLED);
  EXPECT_EQ(GetLe32(out.p() + 0x88), 32u);
  EXPECT_EQ(out.p()[4 + 31], 'n');
  EXPECT_EQ(out.p()[4 + 32], 0);
  // Size 0 is refused.
  PutLe32(out.p() + 0x84, 0);
  EXPECT_EQ(dev.Ctrl(1, 5, 0, out.p(), 0x90), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(dev.Ctrl(1, 0, 0, out.p(), 0x90), ZQ_ERROR_PARAMETER);
}

TEST(DeviceCtrl, DeviceNameFitsExactly) {
  SpyDevice dev;  // "FX3#SPY0": 8 characters
  char buf[16];
  memset(buf, 'x', sizeof(buf));
  EXPECT_EQ(dev.Ctrl(1, 23, 0, buf, 8), ZQ_ERROR_INPUT_SHORT);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(dev.Ctrl(1, 23, 0, buf, 9), ZQ_OK);
  EXPECT_STREQ(buf, "FX3#SPY0");
}

TEST(DeviceCtrl, IdentificationReadsAnswerEightWithTheValue) {
  SpyDevice dev;
  uint32_t v = 0;
  EXPECT_EQ(dev.Ctrl(1, 96, 0, &v, 4), ZQ_NOT_HANDLED);
  EXPECT_EQ(v, 1680u);
  EXPECT_EQ(dev.Ctrl(1, 97, 0, &v, 4), ZQ_NOT_HANDLED);
  EXPECT_EQ(v, 5009u);
  // A code no layer knows answers 8 on a read, 1 on a write.
  EXPECT_EQ(dev.Ctrl(1, 9999, 0, &v, 4), ZQ_NOT_HANDLED);
  EXPECT_EQ(dev.Ctrl(0, 9999, 0, &v, 4), ZQ_OK);
}

TEST(DeviceCtrl, BufferRecordAllocatesTheAveragingBufferForTheCurrentSize) {
  SpyDevice dev;
  Block blk;
  PutLe32(blk.p() + 0, 2);      // Skip
  PutLe32(blk.p() + 8, 0x1000); // UpLimit
  PutLe32(blk.p() + 12, 6);     // Frames
  PutLe32(blk.p() + 28, 4);     // FrameAvg
  dev.SetIspSize(64, 32);
  EXPECT_EQ(dev.Ctrl(0, 327, 0, blk.p(), 76), ZQ_OK);
  EXPECT_EQ(dev.BufferAvgBytes(), 64u * 32 * 4);
  EXPECT_EQ(dev.Buffer().Skip, 2u);
  EXPECT_EQ(dev.Buffer().Frames, 6u);
  // A larger image gets a larger buffer (the stream thread writes ISP width x height sums).
  dev.SetIspSize(4208, 3120);
  EXPECT_EQ(dev.Ctrl(0, 327, 0, blk.p(), 76), ZQ_OK);
  EXPECT_EQ(dev.BufferAvgBytes(), 4208u * 3120 * 4);

  Block out;
  EXPECT_EQ(dev.Ctrl(1, 327, 0, out.p(), 76), ZQ_OK);
  EXPECT_EQ(GetLe32(out.p() + 28), 4u);
  EXPECT_EQ(GetLe32(out.p() + 8), 0x1000u);
}

TEST(DeviceCtrl, IspCodesStoreThenApplyAndReadBack) {
  ZqDevBase dev("FX3#ISP0");
  float gains[3] = {1.5f, 1.0f, 2.25f};
  EXPECT_EQ(dev.Ctrl(0, 823, 0, gains, sizeof(gains)), ZQ_OK);
  int hot = 300;
  EXPECT_EQ(dev.Ctrl(0, 825, 0, &hot, 4), ZQ_OK);
  float r = 0, g = 0, b = 0;
  dev.GetDigitalGain(&r, &g, &b);
  EXPECT_FLOAT_EQ(r, 1.5f);
  EXPECT_FLOAT_EQ(b, 2.25f);
  int v = 0;
  EXPECT_EQ(dev.Ctrl(1, 825, 0, &v, 4), ZQ_OK);
  EXPECT_EQ(v, 44);  // the low byte of 300
  float back[3] = {};
  EXPECT_EQ(dev.Ctrl(1, 823, 0, back, sizeof(back)), ZQ_OK);
  EXPECT_FLOAT_EQ(back[2], 2.25f);
}

TEST(DeviceCtrl, ExtCtrlDeviceAddressUsesAPointerWideField) {
  ZqDevBase dev("FX3#EXT0");
  uint8_t in[8] = {};
  int inLen = 4;
  EXPECT_EQ(dev.ExtCtrl(static_cast<unsigned>(-1), 0, nullptr, nullptr, in, &inLen), ZQ_ERROR_INPUT_SHORT);
  inLen = 8;
  EXPECT_EQ(dev.ExtCtrl(static_cast<unsigned>(-1), 0, nullptr, nullptr, in, &inLen), ZQ_OK);
  EXPECT_EQ(inLen, 8);
  EXPECT_EQ(platform::GetLe64(in), reinterpret_cast<uintptr_t>(&dev));
  EXPECT_EQ(dev.ExtCtrl(static_cast<unsigned>(-1), 0, nullptr, nullptr, nullptr, &inLen), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(dev.ExtCtrl(12345, 0, nullptr, nullptr, nullptr, nullptr), ZQ_ERROR_NOT_SUPPORTED);
}

namespace {

// A power unit that records the channel lists of its calls.
class SpyPower : public CPOWER_NEW {
 public:
  SpyPower() : CPOWER_NEW("spy", nullptr) {}
  std::vector<std::vector<int>> modes;
  int modeAnswer = ZQ_OK;
  int PmuSetMode(const int* ids, const int*, int count) override {
    modes.emplace_back(ids, ids + count);
    return modeAnswer;
  }
  int PmuSetVoltage(const int*, const int*, int) override { return ZQ_OK; }
  int PmuSetOnOff(const int*, const int*, int) override { return ZQ_OK; }
};

class PowerDevice : public ZqDevBase {
 public:
  PowerDevice() : ZqDevBase("FX3#PWR0") { m_pPower = spy = new SpyPower(); }
  SpyPower* spy;
};

}  // namespace

TEST(DeviceLifecycle, PowerDownUsesTheSevenChannelsOfTheUnit) {
  PowerDevice dev;
  ASSERT_EQ(dev.Open(), ZQ_OK);
  ASSERT_EQ(dev.Close(), ZQ_OK);
  ASSERT_EQ(dev.spy->modes.size(), 2u);
  const std::vector<int> channels = {5, 6, 7, 8, 14, 12, 11};
  EXPECT_EQ(dev.spy->modes[0], channels);  // bring-up
  EXPECT_EQ(dev.spy->modes[1], channels);  // power-down: aux, which this unit has
  EXPECT_EQ(dev.CloseCount(), 1);
  // A failing power-down is returned and the close is not counted.
  ASSERT_EQ(dev.Open(), ZQ_OK);
  dev.spy->modeAnswer = -1000;
  EXPECT_EQ(dev.Close(), -1000);
  EXPECT_EQ(dev.CloseCount(), 1);
  EXPECT_FALSE(dev.IsOpen());
}
