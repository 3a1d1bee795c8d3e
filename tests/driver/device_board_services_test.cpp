// The device object's board services on a simulated board: supplies and their stored
// settings, the identity memory and the FPGA's I2C adapter, the MIPI receiver and the
// clock chip, the ROM slots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/device/board_services.h"
#include "driver/device/mipi_packet_groups.h"
#include "driver/device/zq_qbase.h"
#include "platform/byte_order.h"
#include "sim/board.h"
#include "sim/board_units.h"
#include "sim/i2c_devices.h"
#include "usb/sim_boards.h"
#include "zq_device.h"

namespace {

using platform::GetLe32;
using platform::PutLe32;

// Reaches the device object's protected state for the cases only a neighbour area sets.
class TestDevice : public CZqQBase {
 public:
  using CZqQBase::CZqQBase;
  void SetPacketGroups(const std::vector<std::vector<uint32_t>>& groups) {
    for (size_t i = 0; i < groups.size(); ++i)
      for (size_t w = 0; w < groups[i].size(); ++w) PutLe32(m_pMipiPgTable + i * kMipiGroupBytes + 4 * w, groups[i][w]);
    m_uMipiPgCount = static_cast<uint32_t>(groups.size());
  }
  void SetVppMapVpp2(int on) { m_Config.vppMapVpp2 = on; }
};

class DeviceBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TESTRIG_SIM", "1", 1);
    usb::ResetSimBoardsForTests();
    board = usb::SimBoard(1);
    ASSERT_NE(board, nullptr);
    char* names[32] = {};
    ASSERT_EQ(EnumDevice(names, 0), 1);
    for (char* n : names) free(n);
    dev = std::make_unique<TestDevice>("FX3#SIM010");
    ASSERT_EQ(dev->Open(), ZQ_OK);
    units = &board->Units();
  }
  void TearDown() override {
    dev.reset();
    board.reset();
    usb::ResetSimBoardsForTests();
    unsetenv("TESTRIG_SIM");
  }

  // A power block: header, ten SDK indices, ten values, count.
  static std::vector<uint32_t> PowerBlock(const std::vector<int>& index, const std::vector<int>& value, int count) {
    std::vector<uint32_t> b(22, 0);
    for (size_t i = 0; i < index.size(); ++i) b[1 + i] = static_cast<uint32_t>(index[i]);
    for (size_t i = 0; i < value.size(); ++i) b[11 + i] = static_cast<uint32_t>(value[i]);
    b[21] = static_cast<uint32_t>(count);
    return b;
  }
  int CtrlWrite(int code, std::vector<uint32_t>& block, unsigned kind = 0) {
    return dev->Ctrl(0, code, kind, block.data(), static_cast<unsigned>(block.size() * 4));
  }
  int CtrlRead(int code, std::vector<uint32_t>& block, unsigned kind = 0) {
    return dev->Ctrl(1, code, kind, block.data(), static_cast<unsigned>(block.size() * 4));
  }

  std::shared_ptr<sim::Board> board;
  std::unique_ptr<TestDevice> dev;
  sim::BoardUnits* units = nullptr;
};

// Blocks of the rails in SDK index order 0..4 (avdd, dovdd, dvdd, afvcc, vpp), 11
// (avdd2), 12 (aux).
const int kSdkIndex[7] = {0, 1, 2, 3, 4, 11, 12};
const int kBlock[7] = {sim::BoardPmu::kAvdd, sim::BoardPmu::kDovdd, sim::BoardPmu::kDvdd, sim::BoardPmu::kAfvcc,
                       sim::BoardPmu::kVpp,  sim::BoardPmu::kAvdd2, sim::BoardPmu::kAux};

TEST_F(DeviceBoardTest, SuppliesFromOpenThroughStoredSettingsToClose) {
  sim::BoardPmu& pmu = units->pmu;
  for (int k : kBlock) {
    EXPECT_FALSE(pmu.On(k)) << "block " << k << " after open";
    EXPECT_EQ(pmu.Voltage(k), 0u);
  }
  const std::vector<int> idx(kSdkIndex, kSdkIndex + 7);
  const std::vector<int> mv = {2800, 1800, 1200, 2800, 2500, 1500, 3300};
  std::vector<uint32_t> volts = PowerBlock(idx, mv, 7);
  std::vector<uint32_t> on = PowerBlock(idx, {1, 1, 1, 1, 1, 1, 1}, 7);
  ASSERT_EQ(CtrlWrite(83, volts), ZQ_OK);
  ASSERT_EQ(CtrlWrite(84, on), ZQ_OK);
  for (int i = 0; i < 7; ++i) {
    EXPECT_TRUE(pmu.On(kBlock[i])) << kSdkIndex[i];
    EXPECT_EQ(pmu.Voltage(kBlock[i]), static_cast<uint32_t>(mv[i])) << kSdkIndex[i];
  }
  // Read-back: the caller's indices, the values the board holds.
  std::vector<uint32_t> back = PowerBlock(idx, {}, 7);
  ASSERT_EQ(CtrlRead(83, back), ZQ_OK);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(back[11 + i], static_cast<uint32_t>(mv[i]));
  std::vector<uint32_t> state = PowerBlock(idx, {}, 7);
  ASSERT_EQ(CtrlRead(84, state), ZQ_OK);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(state[11 + i], 1u);

  ASSERT_EQ(dev->Close(), ZQ_OK);
  for (int k : kBlock) EXPECT_FALSE(pmu.On(k)) << "block " << k << " after close";

  // Rails left on by anyone are switched off by the next open, through the new link.
  for (int k : kBlock) {
    std::lock_guard<std::recursive_mutex> lock(board->Lock());
    board->Memory().SetWord(sim::BoardPmu::Register(k, 0x18), 1);
    board->Memory().SetWord(sim::BoardPmu::Register(k, 0x0C), 3000);
  }
  ASSERT_EQ(dev->Open(), ZQ_OK);
  for (int k : kBlock) {
    EXPECT_FALSE(pmu.On(k)) << "block " << k << " after reopen";
    EXPECT_EQ(pmu.Voltage(k), 0u);
  }
}

TEST_F(DeviceBoardTest, ApplyOrderAndStoredCounts) {
  sim::BoardPmu& pmu = units->pmu;
  std::vector<uint32_t> on = PowerBlock({0, 1}, {1, 1}, 2);
  std::vector<uint32_t> volts = PowerBlock({0, 1}, {2800, 1800}, 2);
  ASSERT_EQ(CtrlWrite(84, on), ZQ_OK);
  ASSERT_EQ(CtrlWrite(83, volts), ZQ_OK);
  pmu.ClearWriteLog();
  // Voltages go before the switches whatever order the flags were set in.
  ASSERT_EQ(dev->ApplyToPmu(0x8 | 0x4), ZQ_OK);
  EXPECT_EQ(pmu.WriteLog(), (std::vector<uint32_t>{0x5280C, 0x5240C, 0x52818, 0x52418}));
  pmu.ClearWriteLog();
  EXPECT_EQ(dev->ApplyToPmu(0), ZQ_NOT_HANDLED);
  const uint32_t starts = pmu.StartWrites();
  EXPECT_EQ(dev->ApplyToPmu(0x1), ZQ_OK);
  EXPECT_EQ(pmu.StartWrites(), starts + 1);
  EXPECT_TRUE(pmu.WriteLog().empty());

  // A stored list longer than the limit is cut to seven; a negative count sends nothing.
  std::vector<uint32_t> nine = PowerBlock({0, 1, 2, 3, 4, 11, 12, 0, 1}, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 9, 9}, 9);
  ASSERT_EQ(CtrlWrite(83, nine), ZQ_OK);
  EXPECT_EQ(pmu.WriteLog().size(), 7u);
  EXPECT_EQ(pmu.Voltage(sim::BoardPmu::kAvdd), 1000u);
  pmu.ClearWriteLog();
  std::vector<uint32_t> negative = PowerBlock({0}, {5000}, -1);
  EXPECT_EQ(CtrlWrite(83, negative), ZQ_ERROR_PARAMETER);
  EXPECT_TRUE(pmu.WriteLog().empty());
  EXPECT_EQ(pmu.Voltage(sim::BoardPmu::kAvdd), 1000u);

  // vpp mapped away: index 4 names no rail and nothing is written for it.
  dev->SetVppMapVpp2(0);
  std::vector<uint32_t> withVpp = PowerBlock({0, 4}, {2000, 2000}, 2);
  ASSERT_EQ(CtrlWrite(83, withVpp), ZQ_OK);
  EXPECT_EQ(pmu.WriteLog(), std::vector<uint32_t>{0x5280C});
}

TEST_F(DeviceBoardTest, PowerIndexMap) {
  const int src[] = {0, 1, 2, 3, 4, 10, 11, 12, 14, 5, -3, 99};
  const int want[] = {5, 6, 7, 8, 14, 10, 11, 12, 14, 5, -3, 99};
  int dst[12] = {};
  ASSERT_EQ(dev->PowerIndexToChannel(src, dst, 12), ZQ_OK);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(dst[i], want[i]) << src[i];
  dev->SetVppMapVpp2(0);
  ASSERT_EQ(dev->PowerIndexToChannel(src, dst, 12), ZQ_OK);
  EXPECT_EQ(dst[4], 9);
  EXPECT_EQ(dev->PowerIndexToChannel(src, nullptr, 0), ZQ_OK);
}

TEST_F(DeviceBoardTest, ReadBackClampsAndRefuses) {
  std::vector<uint32_t> volts = PowerBlock({0, 1, 2}, {2800, 1800, 1200}, 3);
  ASSERT_EQ(CtrlWrite(83, volts), ZQ_OK);
  // Count 12: seven values, the count written back as 7.
  std::vector<uint32_t> back = PowerBlock({0, 1, 2, 0, 1, 2, 0, 1, 2, 0}, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, 12);
  ASSERT_EQ(CtrlRead(83, back), ZQ_OK);
  EXPECT_EQ(back[21], 7u);
  EXPECT_EQ(back[11], 2800u);
  EXPECT_EQ(back[17], 2800u);
  EXPECT_EQ(back[18], 0u);  // zeroed, not read

  // Sample buffer: the clamped count decides how much of the caller's buffer is cleared.
  std::vector<int32_t> samples(7 * 4, 0x55);
  uint8_t block[64] = {};
  PutLe32(block + 44, 12);
  int32_t* buffer = samples.data();
  memcpy(block + 48, &buffer, sizeof(buffer));
  PutLe32(block + 56, 4);
  EXPECT_EQ(dev->Ctrl(1, 340, 0, block, sizeof(block)), ZQ_ERROR_NOT_SUPPORTED);
  for (int32_t v : samples) EXPECT_EQ(v, 0);

  // ADC read-outs end with the first open on this board (no ADC capability).
  std::vector<uint32_t> adc = PowerBlock({0, 7}, {}, 2);
  EXPECT_EQ(CtrlRead(337, adc), ZQ_ERROR_NOT_SUPPORTED);

  // A filter-capacitor list above what the unit takes is refused.
  std::vector<uint8_t> caps(10 * 76, 0);
  EXPECT_EQ(dev->Ctrl(0, 339, 9, caps.data(), static_cast<unsigned>(caps.size())), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(dev->Ctrl(0, 339, 8, caps.data(), static_cast<unsigned>(caps.size())), ZQ_OK);
}

TEST_F(DeviceBoardTest, PowerExtendedCodes) {
  std::vector<uint32_t> volts = PowerBlock({0}, {2800}, 1);
  std::vector<uint32_t> on = PowerBlock({0}, {1}, 1);
  ASSERT_EQ(CtrlWrite(83, volts), ZQ_OK);
  ASSERT_EQ(CtrlWrite(84, on), ZQ_OK);
  // Actual voltage, with a count beyond the block cut to its ten entries.
  std::vector<uint32_t> actual = PowerBlock({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 1000);
  EXPECT_EQ(dev->ExtCtrl(1004, 0, nullptr, nullptr, actual.data(), nullptr), ZQ_OK);
  EXPECT_EQ(actual[11], 2800u);
  EXPECT_EQ(dev->ExtCtrl(1004, 0, nullptr, nullptr, nullptr, nullptr), ZQ_ERROR_PARAMETER);
  // Resistance set and get with doubles.
  uint8_t resis[132] = {};
  PutLe32(resis + 4, 0);
  const double value = 12.9;
  memcpy(resis + 48, &value, 8);
  PutLe32(resis + 128, 1);
  ASSERT_EQ(dev->ExtCtrl(1005, 0, nullptr, nullptr, resis, nullptr), ZQ_OK);
  EXPECT_EQ(units->pmu.Word(0x52834), 12u);
  uint8_t got[132] = {};
  PutLe32(got + 128, 1);
  ASSERT_EQ(dev->ExtCtrl(1008, 0, got, nullptr, nullptr, nullptr), ZQ_OK);
  double d = 0;
  memcpy(&d, got + 48, 8);
  EXPECT_EQ(d, 12.0);
}

// --- identity memory --------------------------------------------------------------------

TEST_F(DeviceBoardTest, SerialNumberIsTheBoards) {
  char serial[40];
  memset(serial, 'x', sizeof(serial));
  int written = 0;
  ASSERT_EQ(dev->GetSerialNumber(serial, 40, &written), ZQ_OK);
  EXPECT_STREQ(serial, "26-01-15-09-00000001");
  EXPECT_EQ(written, 32);
  EXPECT_EQ(serial[32], 'x');  // nothing beyond the text buffer
  // A short caller buffer gets only its size.
  char small[8];
  memset(small, 'x', sizeof(small));
  ASSERT_EQ(dev->GetSerialNumber(small, 5, &written), ZQ_OK);
  EXPECT_EQ(std::string(small, 5), "26-01");
  EXPECT_EQ(small[5], 'x');
  EXPECT_EQ(written, 5);
}

TEST_F(DeviceBoardTest, AreasReadWordsLowByteFirst) {
  sim::IdentityEeprom& e = board->Eeprom();
  char info[6];
  memset(info, 'x', sizeof(info));
  ASSERT_EQ(dev->GetHardwareInfo(info, 5, nullptr), ZQ_OK);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(static_cast<uint8_t>(info[i]), e.Byte(2064 + (i ^ 1))) << i;
  EXPECT_EQ(info[5], 'x');

  int length = -1;
  char name[8] = {};
  EXPECT_EQ(dev->ReadUserDefinedName(name, 8, &length), 0);  // header 0: no name
  EXPECT_EQ(length, 0);

  int inLen = 8;
  char version[16] = {};
  EXPECT_EQ(dev->ExtCtrl(2015, 0, version, nullptr, nullptr, &inLen), ZQ_ERROR_PARAMETER);
  inLen = 16;
  ASSERT_EQ(dev->ExtCtrl(2015, 0, version, nullptr, nullptr, &inLen), ZQ_OK);
  EXPECT_EQ(std::string(version, 4), "ISBM");  // "SIMB" word by word
}

TEST_F(DeviceBoardTest, UserDefinedNameRoundTripAndWriteProtection) {
  sim::IdentityEeprom& e = board->Eeprom();
  ASSERT_EQ(dev->WriteUserDefinedName("ABC", 3), ZQ_OK);
  const uint8_t expect[6] = {0x03, 0xAB, 0x42, 0x41, 0x00, 0x43};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(e.Byte(2560 + i), expect[i]) << i;
  EXPECT_TRUE(e.WriteProtect());
  char name[4] = {};
  int length = 0;
  ASSERT_EQ(dev->ReadUserDefinedName(name, 3, &length), ZQ_OK);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::string(name, 3), "ABC");

  EXPECT_EQ(dev->WriteUserDefinedName("x", 127), ZQ_ERROR_RANGE);
  EXPECT_EQ(dev->WriteUserDefinedName("x", 0), ZQ_ERROR_RANGE);
  EXPECT_EQ(e.Byte(2561), 0xAB);

  // The flag form writes its word; a failing write still closes the line again.
  ASSERT_EQ(dev->WriteUserDefinedName2("Z", 1, 5), ZQ_OK);
  EXPECT_EQ(e.Byte(2689), 1);
  board->DetachI2cDevice(0, sim::IdentityEeprom::kSlave);
  EXPECT_NE(dev->WriteUserDefinedName("ABC", 3), ZQ_OK);
  EXPECT_EQ(board->Memory().Word(board_services::kRegEepromWriteProtect), 1u);
}

TEST_F(DeviceBoardTest, AdapterIdentifiers) {
  int id[2] = {};
  ASSERT_EQ(dev->ReadAdapterId(id, 8), ZQ_OK);
  EXPECT_EQ(static_cast<uint32_t>(id[0]), static_cast<uint32_t>(sim::I2cAdapter::kId0));
  EXPECT_EQ(static_cast<uint32_t>(id[1]), static_cast<uint32_t>(sim::I2cAdapter::kId0 >> 32));
  ASSERT_EQ(dev->ReadAdapterId2(id, 8), ZQ_OK);
  EXPECT_EQ(static_cast<uint32_t>(id[0]), static_cast<uint32_t>(sim::I2cAdapter::kId1));
  EXPECT_EQ(dev->ReadAdapterId(id, 7), ZQ_ERROR_PARAMETER);

  // A short read is a failure but the buffer is filled; the adapter is reset after.
  units->adapter.LoseBytes(1);
  const uint32_t resets = units->adapter.Resets();
  uint8_t bytes[8] = {};
  EXPECT_EQ(dev->I2cAdptRW(1, 0x7A, 0x75, 1, bytes, 8), ZQ_ERROR);
  EXPECT_EQ(bytes[0], 0xEF);
  EXPECT_GT(units->adapter.Resets(), resets);
  units->adapter.LoseBytes(0);
  // No device at the address: the adapter reports the failure.
  EXPECT_EQ(dev->I2cAdptRW(1, 0x50, 0, 1, bytes, 1), 0);
}

// --- MIPI receiver and clock chip -----------------------------------------------------

TEST_F(DeviceBoardTest, ClockChipLoadedAtOpenAndPll2Programmed) {
  sim::ClockChip& clock = *units->clock;
  for (int r = 0; r < 64; ++r) EXPECT_EQ(clock.Register(static_cast<uint8_t>(r)), board_services::kClockInit[r]) << r;
  EXPECT_EQ(units->mipi.Register(sim::MipiReceiver::kRegLaneCount), 4u);

  ASSERT_EQ(dev->SetCyPllClock(0, 1, 851), ZQ_OK);
  EXPECT_EQ(clock.Register(0x11), 425 & 0xFF);
  EXPECT_EQ(clock.Register(0x10), 425 >> 8);
  EXPECT_EQ(clock.Register(0x12), 6553 & 0xFF);
  EXPECT_EQ(clock.Register(0x13), 6553 >> 8);
  EXPECT_EQ(clock.Register(0x1A), 0x19);
  EXPECT_EQ(clock.Register(0x1B), 0x20);
  EXPECT_EQ(clock.Register(0x1D) & 0x20, 0x20);
  EXPECT_EQ(clock.Register(0x1C) & 0x0C, 0x0C);
  EXPECT_EQ(board->FpgaRegister(0x1080) & 1, 0);  // hold released
  EXPECT_EQ(dev->Pll2Value(0), 851);
  ASSERT_EQ(dev->SetCyPllClock(0, 0, 100), ZQ_OK);
  EXPECT_EQ(clock.Register(0x1D) & 0x20, 0);
  EXPECT_EQ(clock.Register(0x1B), 0x20);  // not reprogrammed while off
  EXPECT_EQ(dev->SetCyPllClock(CZqQBase::kPllClockSlots, 1, 100), ZQ_ERROR_PARAMETER);

  // Single registers, as the console reaches them.
  ASSERT_EQ(dev->WritePllReg(0x30, 0x5A), ZQ_OK);
  uint8_t reg = 0;
  ASSERT_EQ(dev->ReadPllReg(0x30, &reg), ZQ_OK);
  EXPECT_EQ(reg, 0x5A);

  // A failing write stops the initial load there.
  clock.FailWritesTo(5);
  const uint32_t before = clock.WriteCount();
  EXPECT_NE(dev->IniPllClk(), ZQ_OK);
  EXPECT_EQ(clock.WriteCount() - before, 5u);
}

TEST_F(DeviceBoardTest, MipiReceiverAsProgrammed) {
  sim::MipiReceiver& rx = units->mipi;
  uint8_t block[88] = {};
  block[0] = 2;  // physical-layer type
  block[1] = 4;  // lanes
  PutLe32(block + 4, 0xC3);
  PutLe32(block + 8, 0x1234);  // control word A, valid
  PutLe32(block + 12, 1);
  PutLe32(block + 16, 0x5678);  // control word B, not valid
  PutLe32(block + 32, 20);
  platform::PutLe16(block + 36, 1500);
  ASSERT_EQ(dev->Ctrl(0, 122, 0, block, sizeof(block)), ZQ_OK);
  EXPECT_EQ(rx.Register(sim::MipiReceiver::kRegPhyType), 2u);
  EXPECT_EQ(rx.Register(sim::MipiReceiver::kRegLaneCount), 3u);  // type 2 takes three
  EXPECT_EQ(rx.Register(sim::MipiReceiver::kRegSettleTime), 20u);
  EXPECT_EQ(rx.Register(sim::MipiReceiver::kRegOpRate), 1500u);
  EXPECT_EQ(rx.Register(sim::MipiReceiver::kRegCtrlA), 0x1234u);
  EXPECT_EQ(rx.Writes(sim::MipiReceiver::kRegCtrlB), 0u);
  block[0] = 1;
  block[1] = 6;
  ASSERT_EQ(dev->Ctrl(0, 122, 0, block, sizeof(block)), ZQ_OK);
  EXPECT_EQ(rx.Register(sim::MipiReceiver::kRegLaneCount), 4u);
  EXPECT_EQ(dev->RestoreMipi(0x40), ZQ_NOT_HANDLED);
  EXPECT_EQ(dev->RestoreMipi(0x1), ZQ_NOT_HANDLED);

  // Packet groups of types 1, 7 and 11 go out as 8, 12 and 14 bits per pixel.
  dev->SetPacketGroups({{0, 0x2A, 640, 480, 0, 1}, {1, 0x2B, 320, 240, 0, 7}, {2, 0x2D, 160, 120, 0, 11}});
  ASSERT_EQ(dev->RestoreMipi(0x20), ZQ_OK);
  const auto table = rx.VcTable();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1].vc, 1);
  EXPECT_EQ(table[1].dataId, 0x2B);
  EXPECT_EQ(table[1].width, 320u);
  EXPECT_EQ(table[2].height, 120u);
  EXPECT_EQ(table[0].bitsPerPixel, 8);
  EXPECT_EQ(table[1].bitsPerPixel, 12);
  EXPECT_EQ(table[2].bitsPerPixel, 14);
  dev->SetPacketGroups({});
  ASSERT_EQ(dev->RestoreMipi(0x20), ZQ_OK);
  EXPECT_EQ(rx.Register(sim::MipiReceiver::kRegVcCount), 0u);

  // The first failure is the answer, not a later success.
  sim::Fault fault;
  fault.kind = sim::FaultKind::kStatusOverride;
  fault.status = 0x8003;
  board->InjectFault(fault);
  EXPECT_NE(dev->RestoreMipi(0x4 | 0x20), ZQ_OK);
}

// Packet groups set through their control code reach the board: the count register and
// the table in board memory, as RestoreMipi sends them after the code.
TEST_F(DeviceBoardTest, PacketGroupsSetByTheirControlCodeReachTheBoard) {
  sim::MipiReceiver& rx = units->mipi;
  MipiPacketGroup groups[2] = {};
  groups[0].vc = 0, groups[0].dataId = 0x2B, groups[0].width = 640, groups[0].height = 480, groups[0].type = 6;
  groups[0].size = 640 * 5 / 4 * 480;
  groups[1].vc = 1, groups[1].dataId = 0x12, groups[1].width = 64, groups[1].height = 2, groups[1].type = 1;
  groups[1].size = 64 * 2;
  MipiPgRequest request{groups, 2, 1, 1, 0};
  ASSERT_EQ(dev->Ctrl(0, 126, 0, &request, sizeof(request)), ZQ_OK);
  EXPECT_EQ(rx.Register(sim::MipiReceiver::kRegVcCount), 2u);
  const auto table = rx.VcTable();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].dataId, 0x2B);
  EXPECT_EQ(table[0].width, 640u);
  EXPECT_EQ(table[1].vc, 1);
  EXPECT_EQ(table[1].bitsPerPixel, 8);
  // An empty table clears the board's count.
  MipiPgRequest none{nullptr, 0, 0, 0, 0};
  ASSERT_EQ(dev->Ctrl(0, 126, 0, &none, sizeof(none)), ZQ_OK);
  EXPECT_EQ(rx.Register(sim::MipiReceiver::kRegVcCount), 0u);
}

// --- ROM slots ------------------------------------------------------------------------

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + seed);
  return v;
}

TEST_F(DeviceBoardTest, FlashSlotsRoundTrip) {
  int info = -1;
  ASSERT_EQ(dev->RomInfo(1, &info), ZQ_OK);
  EXPECT_EQ(info, 0x14);
  const std::vector<uint8_t> data = Pattern(70000, 3);
  ASSERT_EQ(dev->RomWrite(1, 0x1000, data.data(), static_cast<unsigned>(data.size())), ZQ_OK);
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(dev->RomRead(1, 0x1000, back.data(), static_cast<unsigned>(back.size())), ZQ_OK);
  EXPECT_EQ(back, data);
  EXPECT_EQ(dev->RomFinish(1), ZQ_OK);
  EXPECT_EQ(dev->RomInfo(1, nullptr), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(dev->RomInfo(7, &info), ZQ_ERROR_PARAMETER);

  // The firmware image through type 0: announce, write, finish (CRC check and commit).
  const std::vector<uint8_t> image = Pattern(40000, 9);
  ASSERT_EQ(dev->RomInfo(0, &info), ZQ_OK);
  ASSERT_EQ(dev->RomCommand(image.data(), static_cast<int>(image.size())), ZQ_OK);
  ASSERT_EQ(dev->RomWrite(0, 0, image.data(), static_cast<unsigned>(image.size())), ZQ_OK);
  ASSERT_EQ(dev->RomFinish(0), ZQ_OK);
  EXPECT_EQ(board->FirmwareImage(), image);
  EXPECT_EQ(board->FirmwareCommits(), 1u);
}

TEST_F(DeviceBoardTest, WindowSlotsRoundTrip) {
  sim::RomWindow& rom = units->rom;
  // Parameter 0x1232: type 2 at address 0x123.
  std::vector<uint8_t> data = Pattern(300, 1);
  int length = static_cast<int>(data.size());
  ASSERT_EQ(dev->ExtCtrl(1014, 0x1232, nullptr, nullptr, data.data(), &length), ZQ_OK);
  EXPECT_EQ(rom.BlockWrites(), (std::vector<uint32_t>{256, 256}));
  EXPECT_EQ(rom.Bytes(0x123, 300), data);
  const std::vector<uint8_t> pad = rom.Bytes(0x123 + 300, 212);
  EXPECT_EQ(pad, std::vector<uint8_t>(212, 0));  // last block padded with zeros
  std::vector<uint8_t> back(300, 0xEE);
  length = 300;
  ASSERT_EQ(dev->ExtCtrl(1015, 0x1234, back.data(), &length, nullptr, nullptr), ZQ_OK);  // type 4, same window
  EXPECT_EQ(back, data);

  // Lock and information on a window type touch nothing.
  const uint32_t seen = board->CommandsSeen();
  int info = -1;
  EXPECT_EQ(dev->RomLock(4, 1), ZQ_OK);
  EXPECT_EQ(dev->RomInfo(4, &info), ZQ_OK);
  EXPECT_EQ(board->CommandsSeen(), seen);

  ASSERT_EQ(dev->RomErase(2), ZQ_OK);
  EXPECT_EQ(rom.Erases(), 1u);
  EXPECT_EQ(rom.Bytes(0x123, 4), std::vector<uint8_t>(4, 0xFF));
  ASSERT_EQ(dev->RomFinish(3), ZQ_OK);
  EXPECT_EQ(rom.Finishes(), 1u);

  // A failed block read is reported.
  sim::Fault fault;
  fault.kind = sim::FaultKind::kStatusOverride;
  fault.status = 0x8003;
  fault.onlyCommand = 0x0800;
  board->InjectFault(fault);
  EXPECT_NE(dev->RomRead(2, 0, back.data(), 300), ZQ_OK);
  EXPECT_EQ(dev->RomWrite(9, 0, data.data(), 300), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(dev->RomWrite(2, 0, data.data(), 0), ZQ_OK);
}

}  // namespace
