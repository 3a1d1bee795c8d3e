// The power unit: register placement of every list operation, clamps and refusals
// against a recording link; rail state, readings and ADCs against the simulated board.
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "driver/device/cpower_new.h"
#include "sim/board_units.h"
#include "sim/sensor_source.h"
#include "tests/driver/link_fixture.h"

namespace {

// Records every batched transfer; registers read back what was written.
class RecordingLink : public ZqDevCon {
 public:
  // One recorded call; write is false for reads, and values stay empty for reads.
  struct Batch {
    bool write = false;
    std::vector<uint32_t> addresses, values;
  };
  // The call is recorded even when it fails. failWrites is keyed by the batch's first address (0
  // for an empty batch) and returns ZQ_ERROR before storing anything. Otherwise the registers are
  // stored and writeStatus is returned, so a failing writeStatus still changes regs.
  int U3VWriteMultiRegs(const uint32_t* addresses, const uint32_t* values, uint16_t count) override {
    Batch b;
    b.write = true;
    b.addresses.assign(addresses, addresses + count);
    b.values.assign(values, values + count);
    batches.push_back(b);
    if (failWrites.count(count ? addresses[0] : 0)) return ZQ_ERROR;
    for (uint16_t i = 0; i < count; ++i) regs[addresses[i]] = values[i];
    return writeStatus;
  }
  // A failing readStatus leaves the caller's values untouched. Registers never written read 0,
  // because map::operator[] inserts a zero.
  int U3VReadMultiRegs(const uint32_t* addresses, uint32_t* values, uint16_t count) override {
    Batch b;
    b.addresses.assign(addresses, addresses + count);
    batches.push_back(b);
    if (readStatus != ZQ_OK) return readStatus;
    for (uint16_t i = 0; i < count; ++i) values[i] = regs[addresses[i]];
    return ZQ_OK;
  }
  std::vector<Batch> batches;
  std::map<uint32_t, uint32_t> regs;
  std::map<uint32_t, bool> failWrites;
  int writeStatus = ZQ_OK;
  int readStatus = ZQ_OK;
};

// Rail id as passed to the unit, and the index of its 0x200-byte register block. For example, id 5
// in block 4 lives at 0x52000 + 0x200*4 = 0x52800.
struct Placement {
  int id;
  int block;  // -1: the unit cannot place it
};
// The -1 entries include 0, 4 and -1 itself, so ids next to valid ones and negative ids are both
// checked.
const Placement kPlacements[] = {{5, 4},   {6, 2},  {7, 1},  {8, 0},  {11, 5}, {12, 6}, {14, 3},
                                 {9, -1},  {10, -1}, {13, -1}, {0, -1}, {4, -1}, {15, -1}, {-1, -1}};

using Setter = int (CPOWER_NEW::*)(const int*, const int*, int);
using Getter = int (CPOWER_NEW::*)(const int*, int*, int);
// Offset of the operation's register inside a rail's block; mode and current range share offset 0.
struct SetterCase {
  Setter op;
  uint32_t offset;
};
struct GetterCase {
  Getter op;
  uint32_t offset;
};
const SetterCase kSetters[] = {
    {&CPOWER_NEW::PmuSetMode, 0x00},           {&CPOWER_NEW::PmuSetCurrentRange, 0x00},
    {&CPOWER_NEW::PmuSetVoltage, 0x0C},        {&CPOWER_NEW::PmuSetRise, 0x10},
    {&CPOWER_NEW::PmuSetSampleSpeed, 0x14},    {&CPOWER_NEW::PmuSetOnOff, 0x18},
    {&CPOWER_NEW::PmuSetOcpCurrentLimit, 0x1C}, {&CPOWER_NEW::PmuSetOcpDelay, 0x20},
    {&CPOWER_NEW::PmuSetOcpHold, 0x24},        {&CPOWER_NEW::PmuSetRemoteOnOff, 0x3C},
    {&CPOWER_NEW::PmuSetHwCurrentLimit, 0x40}, {&CPOWER_NEW::PmuSetRmtVoltSampleSpeed, 0x44},
    {&CPOWER_NEW::PmuSetFbVoltAdjSpeed, 0x4C}, {&CPOWER_NEW::PmuSetNearVoltSampleSpeed, 0x54},
    {&CPOWER_NEW::PmuSetLcValue, 0x58},
};
// The voltage getter reads offset 0x0C, the same register PmuSetVoltage writes, so a set value
// reads back.
const GetterCase kGetters[] = {
    {&CPOWER_NEW::PmuGetVoltage, 0x0C},       {&CPOWER_NEW::PmuGetCurrent, 0x08},
    {&CPOWER_NEW::PmuGetActualVoltage, 0x30}, {&CPOWER_NEW::PmuGetRemoteVoltage, 0x38},
    {&CPOWER_NEW::PmuGetLcValue, 0x58},       {&CPOWER_NEW::PmuGetOnOff, 0x18},
    {&CPOWER_NEW::PmuGetOcpState, 0x28},      {&CPOWER_NEW::PmuGetRemoteOnOff, 0x3C},
};

class PowerUnitTest : public ::testing::Test {
 protected:
  RecordingLink link;
  // The link is declared before the unit, so it is constructed first and the pointer the unit
  // holds refers to a live object.
  CPOWER_NEW unit{"dev", &link};
};

// Every setter and getter must produce exactly one batch for every id. Placeable ids yield one
// register at block + offset, e.g. id 6 voltage at 0x52000 + 0x400 + 0x0C = 0x5240C. Unplaceable
// ids yield an empty batch.
TEST_F(PowerUnitTest, EveryOperationPlacesEveryChannelInItsBlock) {
  for (const Placement& p : kPlacements) {
    const uint32_t block = 0x52000 + 0x200 * static_cast<uint32_t>(p.block);
    for (const SetterCase& s : kSetters) {
      link.batches.clear();
      const int value = 1234;
      ASSERT_EQ((unit.*s.op)(&p.id, &value, 1), ZQ_OK);
      ASSERT_EQ(link.batches.size(), 1u);
      const auto& b = link.batches[0];
      if (p.block < 0) {
        // Nothing the caller did not name is written, register 0 least of all.
        EXPECT_TRUE(b.addresses.empty()) << "id " << p.id;
      } else {
        ASSERT_EQ(b.addresses.size(), 1u);
        EXPECT_EQ(b.addresses[0], block + s.offset) << "id " << p.id << " offset " << s.offset;
        EXPECT_EQ(b.values[0], 1234u);
      }
    }
    for (const GetterCase& g : kGetters) {
      link.batches.clear();
      int out = -7;
      ASSERT_EQ((unit.*g.op)(&p.id, &out, 1), ZQ_OK);
      ASSERT_EQ(link.batches.size(), 1u);
      if (p.block < 0) {
        EXPECT_TRUE(link.batches[0].addresses.empty());
        // out starts at -7, so reading 0 proves the getter wrote the slot of an unplaceable id.
        EXPECT_EQ(out, 0);
      } else {
        EXPECT_EQ(link.batches[0].addresses, std::vector<uint32_t>{block + g.offset});
      }
    }
  }
}

// The batch follows list order: ids 5, 6, 7 map to blocks 4, 2, 1, giving 0x5280C, 0x5240C,
// 0x5220C.
TEST_F(PowerUnitTest, ListGoesOutAsOneBatchInListOrder) {
  const int ids[] = {5, 6, 7};
  const int mv[] = {2800, 1800, 1200};
  ASSERT_EQ(unit.PmuSetVoltage(ids, mv, 3), ZQ_OK);
  ASSERT_EQ(link.batches.size(), 1u);
  EXPECT_EQ(link.batches[0].addresses, (std::vector<uint32_t>{0x5280C, 0x5240C, 0x5220C}));
  EXPECT_EQ(link.batches[0].values, (std::vector<uint32_t>{2800, 1800, 1200}));

  // An unplaceable entry inside a list is left out; the getter answers 0 in its slot.
  const int mixed[] = {5, 9, 6, 13};
  int out[4] = {-1, -1, -1, -1};
  ASSERT_EQ(unit.PmuGetVoltage(mixed, out, 4), ZQ_OK);
  EXPECT_EQ(link.batches.back().addresses, (std::vector<uint32_t>{0x5280C, 0x5240C}));
  // The values come back from the recording link's registers, which still hold what the set above
  // stored.
  EXPECT_EQ(out[0], 2800);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 1800);
  EXPECT_EQ(out[3], 0);
}

// Ten entries are clamped: on/off keeps seven and remote on/off keeps six. Negative counts are
// refused before any transfer, even when a pointer is null.
TEST_F(PowerUnitTest, CountsAreClampedAndNegativeCountsRefused) {
  const int ids[10] = {5, 6, 7, 8, 11, 12, 14, 5, 6, 7};
  const int values[10] = {};
  int out[10] = {};
  ASSERT_EQ(unit.PmuSetOnOff(ids, values, 10), ZQ_OK);
  EXPECT_EQ(link.batches.back().addresses.size(), 7u);
  ASSERT_EQ(unit.PmuGetOnOff(ids, out, 10), ZQ_OK);
  EXPECT_EQ(link.batches.back().addresses.size(), 7u);
  ASSERT_EQ(unit.PmuGetRemoteOnOff(ids, out, 10), ZQ_OK);
  EXPECT_EQ(link.batches.back().addresses.size(), 6u);

  link.batches.clear();
  EXPECT_EQ(unit.PmuSetVoltage(ids, values, -1), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(unit.PmuGetVoltage(ids, out, -5), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(unit.PmuSetResisValue(ids, nullptr, -1), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(unit.PmuSetFilterCapOnOff(nullptr, -1), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(unit.PmuGetAdc2ConvertVoltage(ids, out, -1), ZQ_ERROR_PARAMETER);
  EXPECT_TRUE(link.batches.empty());

  // A count of 0 is an empty batch, passed to the link.
  ASSERT_EQ(unit.PmuSetVoltage(ids, values, 0), ZQ_OK);
  ASSERT_EQ(link.batches.size(), 1u);
  EXPECT_TRUE(link.batches[0].addresses.empty());
}

// Resistance for id 5 goes to 0x52834 (block 4, offset 0x34). 12.9 becomes 12 and -0.5 becomes 0.
// -3.7 becomes -3, sent as 0xFFFFFFFD. 4294967297.0 is 2^32 + 1 and wraps to 1. NaN and infinity
// are refused with no transfer.
TEST_F(PowerUnitTest, WordConversions) {
  const int avdd = 5;
  // Resistance values are truncated toward zero; values no integer holds are refused.
  const struct {
    double in;
    int status;
    uint32_t sent;
  } resis[] = {{12.9, ZQ_OK, 12}, {-0.5, ZQ_OK, 0}, {-3.7, ZQ_OK, 0xFFFFFFFDu}, {4294967297.0, ZQ_OK, 1},
               {std::nan(""), ZQ_ERROR_PARAMETER, 0}, {std::numeric_limits<double>::infinity(), ZQ_ERROR_PARAMETER, 0}};
  for (const auto& c : resis) {
    link.batches.clear();
    EXPECT_EQ(unit.PmuSetResisValue(&avdd, &c.in, 1), c.status) << c.in;
    if (c.status != ZQ_OK) {
      EXPECT_TRUE(link.batches.empty());
      continue;
    }
    EXPECT_EQ(link.batches[0].addresses[0], 0x52834u);
    EXPECT_EQ(link.batches[0].values[0], c.sent) << c.in;
  }
  // Switch and state words give bit 0 only; doubles read the word unsigned.
  link.regs[0x52818] = 0xFFFFFFFE;
  link.regs[0x52828] = 0x80000003;
  link.regs[0x52808] = 0xFFFFFFFF;
  int bit = -1;
  ASSERT_EQ(unit.PmuGetOnOff(&avdd, &bit, 1), ZQ_OK);
  EXPECT_EQ(bit, 0);
  ASSERT_EQ(unit.PmuGetOcpState(&avdd, &bit, 1), ZQ_OK);
  EXPECT_EQ(bit, 1);
  double current = 0;
  ASSERT_EQ(unit.PmuGetCurrentDouble(&avdd, &current, 1), ZQ_OK);
  EXPECT_EQ(current, 4294967295.0);
}

// A failed read returns the link's status and leaves every output slot as it was.
TEST_F(PowerUnitTest, FailedTransfersPassTheirStatusAndLeaveOutputAlone) {
  const int ids[2] = {5, 6};
  int out[2] = {11, 22};
  link.readStatus = -1000;
  EXPECT_EQ(unit.PmuGetVoltage(ids, out, 2), -1000);
  EXPECT_EQ(out[0], 11);
  EXPECT_EQ(out[1], 22);
  int fw[4] = {9, 9, 9, 9};
  EXPECT_EQ(unit.PmuGetFwVersion(fw), -1000);
  EXPECT_EQ(fw[0], 9);
  link.readStatus = ZQ_OK;
  // Version bytes come out low byte first: 0x04030201 gives fw[0] = 1 and fw[3] = 4.
  link.regs[0x50000] = 0x04030201;
  ASSERT_EQ(unit.PmuGetFwVersion(fw), ZQ_OK);
  EXPECT_EQ(fw[0], 1);
  EXPECT_EQ(fw[3], 4);

  link.writeStatus = -41;
  const int v[2] = {1, 1};
  EXPECT_EQ(unit.PmuSetOnOff(ids, v, 2), -41);

  // A unit with no link refuses with ZQ_ERROR_NO_LINK, and works once SetLink binds one.
  CPOWER_NEW unbound("dev", nullptr);
  EXPECT_EQ(unbound.PmuSetOnOff(ids, v, 2), ZQ_ERROR_NO_LINK);
  unbound.SetLink(&link);
  link.writeStatus = ZQ_OK;
  EXPECT_EQ(unbound.PmuSetOnOff(ids, v, 2), ZQ_OK);
}

// Enable 1 with level 3 writes 0x301, which is (3 << 8) | 1. Enable 0 writes 0 and drops the
// level. Enable 2 is refused with no transfer.
TEST_F(PowerUnitTest, BoardWideWords) {
  PmuEnableLevelRecord el{};
  el.enable = 1;
  el.level = 3;
  ASSERT_EQ(unit.PmuSetEnableLevel(&el), ZQ_OK);
  EXPECT_EQ(link.regs[0x5350C], 0x301u);
  el.enable = 0;
  ASSERT_EQ(unit.PmuSetEnableLevel(&el), ZQ_OK);
  EXPECT_EQ(link.regs[0x5350C], 0u);
  el.enable = 2;
  const size_t before = link.batches.size();
  EXPECT_EQ(unit.PmuSetEnableLevel(&el), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(link.batches.size(), before);

  // Pairs of mode given and word written: 4 goes to 1, 3 goes to 2, and 0, 1 and 7 go to 0.
  const int modes[][2] = {{4, 1}, {3, 2}, {0, 0}, {1, 0}, {7, 0}};
  for (const auto& m : modes) {
    PmuMeasurementModeRecord rec{};
    rec.mode = m[0];
    ASSERT_EQ(unit.PmuSetMeasurementMode(&rec), ZQ_OK);
    EXPECT_EQ(link.regs[0x53508], static_cast<uint32_t>(m[1])) << m[0];
  }
  ASSERT_EQ(unit.PmuStart(), ZQ_OK);
  EXPECT_EQ(link.regs[0x30028], 1u);
  ASSERT_EQ(unit.PmuSetVddioVolt(1800), ZQ_OK);
  EXPECT_EQ(link.regs[0x53500], 1800u);
}

// Channel 0 in mode 0 writes 0x41000 in one batch. Mode 1 takes two batches, the second writing 1
// at 0x52848 (block 4, offset 0x48), although onOff is 5.
TEST_F(PowerUnitTest, FilterCapacitors) {
  PmuFilterCap r{};
  r.channel = 0;  // avdd
  r.mode = 0;
  r.onOff = 5;
  ASSERT_EQ(unit.PmuSetFilterCap(&r), ZQ_OK);
  ASSERT_EQ(link.batches.size(), 1u);
  EXPECT_EQ(link.batches[0].addresses[0], 0x41000u);
  r.mode = 1;
  link.batches.clear();
  ASSERT_EQ(unit.PmuSetFilterCap(&r), ZQ_OK);
  ASSERT_EQ(link.batches.size(), 2u);
  EXPECT_EQ(link.batches[1].addresses[0], 0x52848u);
  EXPECT_EQ(link.batches[1].values[0], 1u);

  // vpp: only its own on/off register, and success even when that write fails.
  r.channel = 14;
  link.batches.clear();
  // Channel 14 maps to block 3 at 0x52648. The failure injected on that write still leaves the
  // call reporting ZQ_OK.
  link.failWrites[0x52648] = true;
  EXPECT_EQ(unit.PmuSetFilterCap(&r), ZQ_OK);
  ASSERT_EQ(link.batches.size(), 1u);
  EXPECT_EQ(link.batches[0].addresses, std::vector<uint32_t>{0x52648});
  link.failWrites.clear();

  // The list form: one batch of the named channels; a record of a channel without
  // filter capacitors switches nothing; more records than the unit holds are refused.
  PmuFilterCap list[9] = {};
  // Channels 0, 1, 2, 3, 11 and 14 map to blocks 4, 2, 1, 0, 5 and 3, and the record for channel 5
  // is dropped. The values are i % 2 with i = 6 skipped: 0,1,0,1,0,1,1.
  const int channels[] = {0, 1, 2, 3, 11, 14, 5, 2};
  for (int i = 0; i < 8; ++i) {
    list[i].channel = channels[i];
    list[i].onOff = i % 2;
  }
  link.batches.clear();
  ASSERT_EQ(unit.PmuSetFilterCapOnOff(list, 8), ZQ_OK);
  EXPECT_EQ(link.batches[0].addresses,
            (std::vector<uint32_t>{0x52848, 0x52448, 0x52248, 0x52048, 0x52A48, 0x52648, 0x52248}));
  EXPECT_EQ(link.batches[0].values, (std::vector<uint32_t>{0, 1, 0, 1, 0, 1, 1}));
  link.batches.clear();
  // Nine records is over the limit and is refused before any transfer.
  EXPECT_EQ(unit.PmuSetFilterCapOnOff(list, 9), ZQ_ERROR_PARAMETER);
  EXPECT_TRUE(link.batches.empty());
}

// ADC0 channel i is at 0x40200 + 0x40*i, with six channels. ADC1 channel i is at 0x40440 + 4*i,
// and ADC2 at 0x40400 + 4*i.
TEST_F(PowerUnitTest, AdcReadOuts) {
  for (uint32_t i = 0; i < 6; ++i) link.regs[0x40200 + 0x40 * i] = 100 + i;
  for (uint32_t i = 0; i < 10; ++i) link.regs[0x40440 + 4 * i] = 200 + i;
  for (uint32_t i = 0; i < 10; ++i) link.regs[0x40400 + 4 * i] = 300 + i;
  const int sel[] = {0, 7, 5, 9, 8, -1};
  int out[6] = {};
  ASSERT_EQ(unit.PmuGetAdcConvertVoltage(sel, out, 3), ZQ_OK);
  EXPECT_EQ(out[0], 100);
  // Selector 7 is past ADC0's six channels, so its slot reads 0.
  EXPECT_EQ(out[1], 0);  // ADC0 has six channels
  EXPECT_EQ(out[2], 105);
  link.batches.clear();
  ASSERT_EQ(unit.PmuGetAdc1ConvertVoltage(sel, out, 6), ZQ_OK);
  EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{200, 207, 205, 209, 208, 0}));
  // Eight channels in one transfer, the last two one by one.
  ASSERT_EQ(link.batches.size(), 3u);
  EXPECT_EQ(link.batches[0].addresses.size(), 8u);
  EXPECT_EQ(link.batches[1].addresses, std::vector<uint32_t>{0x40464});
  ASSERT_EQ(unit.PmuGetAdc2ConvertVoltage(sel, out, 4), ZQ_OK);
  EXPECT_EQ(out[3], 309);

  // Marking each ADC as not supported makes its getter refuse before any transfer.
  for (int adc = 0; adc < 3; ++adc) unit.SetAdcNotSupported(adc, true);
  link.batches.clear();
  EXPECT_EQ(unit.PmuGetAdcConvertVoltage(sel, out, 1), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(unit.PmuGetAdc1ConvertVoltage(sel, out, 1), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(unit.PmuGetAdc2ConvertVoltage(sel, out, 1), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_TRUE(link.batches.empty());
}

// --- against the simulated board ----------------------------------------------------

class PowerUnitBoardTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // Stops here if the base setup failed, so link.get() is never used without a link.
    if (HasFatalFailure()) return;
    unit = std::make_unique<CPOWER_NEW>("FX3#SIM010", link.get());
    pmu = &board->Units().pmu;
    const sim::SimulatedBoardParts* parts = sim::FindSimulatedBoardParts(board);
    ASSERT_NE(parts, nullptr);
    sensor = parts->rig.sensor.get();
  }
  // The unit holds the base fixture's raw link pointer, so it is destroyed before LinkTest tears
  // the link down.
  void TearDown() override {
    unit.reset();
    LinkTest::TearDown();
  }
  // Sends a three-byte write to the simulated sensor, with the last byte 1 for streaming and 0 for
  // standby.
  void Stream(bool on) {
    const uint8_t bytes[3] = {0x01, 0x00, static_cast<uint8_t>(on ? 1 : 0)};
    ASSERT_TRUE(sensor->Write(bytes, 3));
  }
  std::unique_ptr<CPOWER_NEW> unit;
  sim::BoardPmu* pmu = nullptr;
  sim::SimSensor* sensor = nullptr;
};

// Each rail id must switch its own board block on at the set voltage. Set, actual and on/off
// values must read back the same. Switching off must drop the actual voltages to 0.
TEST_F(PowerUnitBoardTest, RailsFollowTheUnitAndReadBack) {
  const int ids[7] = {5, 6, 7, 8, 11, 12, 14};
  const int mv[7] = {2800, 1800, 1200, 2800, 1500, 3300, 2500};
  const int on[7] = {1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(unit->PmuStart(), ZQ_OK);
  EXPECT_EQ(pmu->StartWrites(), 1u);
  ASSERT_EQ(unit->PmuSetVoltage(ids, mv, 7), ZQ_OK);
  ASSERT_EQ(unit->PmuSetOnOff(ids, on, 7), ZQ_OK);
  const int blocks[7] = {sim::BoardPmu::kAvdd, sim::BoardPmu::kDovdd, sim::BoardPmu::kDvdd, sim::BoardPmu::kAfvcc,
                         sim::BoardPmu::kAvdd2, sim::BoardPmu::kAux,   sim::BoardPmu::kVpp};
  for (int i = 0; i < 7; ++i) {
    EXPECT_TRUE(pmu->On(blocks[i])) << ids[i];
    EXPECT_EQ(pmu->Voltage(blocks[i]), static_cast<uint32_t>(mv[i])) << ids[i];
  }
  int back[7] = {}, actual[7] = {}, state[7] = {};
  ASSERT_EQ(unit->PmuGetVoltage(ids, back, 7), ZQ_OK);
  ASSERT_EQ(unit->PmuGetActualVoltage(ids, actual, 7), ZQ_OK);
  ASSERT_EQ(unit->PmuGetOnOff(ids, state, 7), ZQ_OK);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(back[i], mv[i]);
    EXPECT_EQ(actual[i], mv[i]);
    EXPECT_EQ(state[i], 1);
  }
  const int off[7] = {};
  ASSERT_EQ(unit->PmuSetOnOff(ids, off, 7), ZQ_OK);
  ASSERT_EQ(unit->PmuGetActualVoltage(ids, actual, 7), ZQ_OK);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(actual[i], 0) << ids[i];
  int fw[4] = {};
  ASSERT_EQ(unit->PmuGetFwVersion(fw), ZQ_OK);
  EXPECT_EQ(fw[0], 1);
  EXPECT_EQ(fw[3], 4);
}

// Currents are 0 with the rails off, positive in standby, and more than ten times higher while
// streaming. Range 1 clips each reading at the board's fine full scale.
TEST_F(PowerUnitBoardTest, CurrentsFollowTheSensorState) {
  const int ids[3] = {5, 6, 7};
  const int mv[3] = {2800, 1800, 1200};
  const int on[3] = {1, 1, 1};
  int ua[3] = {};
  ASSERT_EQ(unit->PmuGetCurrent(ids, ua, 3), ZQ_OK);
  EXPECT_EQ(ua[0] + ua[1] + ua[2], 0);  // rails off
  ASSERT_EQ(unit->PmuSetVoltage(ids, mv, 3), ZQ_OK);
  ASSERT_EQ(unit->PmuSetOnOff(ids, on, 3), ZQ_OK);
  Stream(false);
  int standby[3] = {};
  ASSERT_EQ(unit->PmuGetCurrent(ids, standby, 3), ZQ_OK);
  Stream(true);
  int streaming[3] = {};
  ASSERT_EQ(unit->PmuGetCurrent(ids, streaming, 3), ZQ_OK);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(standby[i], 0) << ids[i];
    EXPECT_GT(streaming[i], 10 * standby[i]) << ids[i];
  }
  // Readings are nanoamps: a streaming sensor draws tens of milliamps on avdd and dvdd.
  EXPECT_GT(streaming[0], 10 * 1000 * 1000);
  EXPECT_GT(streaming[2], 10 * 1000 * 1000);
  // The fine range saturates at its full scale.
  const int range1[3] = {1, 1, 1};
  ASSERT_EQ(unit->PmuSetCurrentRange(ids, range1, 3), ZQ_OK);
  int fine[3] = {};
  ASSERT_EQ(unit->PmuGetCurrent(ids, fine, 3), ZQ_OK);
  EXPECT_EQ(fine[1], std::min<int>(streaming[1], sim::BoardPmu::kFineRangeFullScaleNa));
  EXPECT_EQ(fine[2], static_cast<int>(sim::BoardPmu::kFineRangeFullScaleNa));

  // Over-current: the state latches past a limit and clears when the rail goes off.
  const int dvdd = 7, limitMa = 50, zero = 0, one = 1;
  int alarm = -1;
  ASSERT_EQ(unit->PmuSetOcpCurrentLimit(&dvdd, &limitMa, 1), ZQ_OK);
  ASSERT_EQ(unit->PmuGetOcpState(&dvdd, &alarm, 1), ZQ_OK);
  EXPECT_EQ(alarm, 1);
  Stream(false);
  ASSERT_EQ(unit->PmuGetOcpState(&dvdd, &alarm, 1), ZQ_OK);
  EXPECT_EQ(alarm, 1);
  ASSERT_EQ(unit->PmuSetOnOff(&dvdd, &zero, 1), ZQ_OK);
  ASSERT_EQ(unit->PmuSetOnOff(&dvdd, &one, 1), ZQ_OK);
  ASSERT_EQ(unit->PmuGetOcpState(&dvdd, &alarm, 1), ZQ_OK);
  EXPECT_EQ(alarm, 0);
  Stream(false);
}

// ADC0 channels 0 to 2 read avdd, dovdd and dvdd, so the rail left off reads 0. ADC1 channel 0
// reads dovdd's 1800 mV.
TEST_F(PowerUnitBoardTest, AdcsSeeTheRails) {
  const int ids[2] = {5, 6};
  const int mv[2] = {2800, 1800};
  const int on[2] = {1, 1};
  ASSERT_EQ(unit->PmuSetVoltage(ids, mv, 2), ZQ_OK);
  ASSERT_EQ(unit->PmuSetOnOff(ids, on, 2), ZQ_OK);
  const int sel[3] = {0, 1, 2};
  int adc0[3] = {}, adc1[3] = {};
  ASSERT_EQ(unit->PmuGetAdcConvertVoltage(sel, adc0, 3), ZQ_OK);
  EXPECT_EQ(adc0[0], 2800);
  EXPECT_EQ(adc0[1], 1800);
  EXPECT_EQ(adc0[2], 0);  // dvdd off
  ASSERT_EQ(unit->PmuGetAdc1ConvertVoltage(sel, adc1, 3), ZQ_OK);
  EXPECT_EQ(adc1[0], 1800);
}

}  // namespace
