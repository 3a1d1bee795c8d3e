// libZqlpCon.so against the simulated panel: what each export puts on the wire, what
// the panel decodes, and the zeros a missing or failing panel gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/common/panel_hook.h"
#include "zqlp_panel.h"

namespace {

using Transfer = sim::LightPanel::Transfer;

// TearDown checks that every export closed each handle it opened before the panel is reset.
class ZqlpConTest : public ::testing::Test {
 protected:
  void SetUp() override { panel = &testhook::FreshLightPanel(); }
  void TearDown() override {
    EXPECT_EQ(panel->OpenHandles(), 0) << "every call closes the panel again";
    panel->Reset();
  }
  // The single transfer the last call made.
  Transfer Only() {
    const std::vector<Transfer> t = panel->Transfers();
    // Exactly one transfer is expected. With none, a default Transfer is returned so the field
    // checks fail rather than index past the end.
    EXPECT_EQ(t.size(), 1u);
    panel->ClearTransfers();
    return t.empty() ? Transfer{} : t[0];
  }
  sim::LightPanel* panel = nullptr;
};

// Main is clamped to 0..1023 over the whole int32: 65536+5 gives 1023, not its low 16 bits 5. Sub
// outside 0..31 becomes 0 rather than clamped, so 32, 300 and -1 all send 0.
TEST_F(ZqlpConTest, LevelsAreClampedOnTheWholeIntAndSentEncoded) {
  struct Case {
    bool main;
    int32_t level;
    uint16_t sent;
  } cases[] = {
      {true, 0, 0},         {true, 512, 512},     {true, 1023, 1023},    {true, 1024, 1023},
      {true, 5000, 1023},   {true, -1, 0},        {true, 65536 + 5, 1023}, {true, -65536, 0},
      {false, 0, 0},        {false, 7, 7},        {false, 31, 31},       {false, 32, 0},
      {false, -1, 0},       {false, 65536 + 3, 0}, {false, 300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.main ? "main " : "sub ") << c.level);
    // Known levels beforehand show both the change and that the other level stays.
    panel->SetLevels(999, 99);
    (c.main ? SetMainLS : SetSubLS)(c.level);
    const Transfer t = Only();
    // A vendor out request with value and index 0 and two data bytes: the high byte, then the low
    // byte, each XOR-encoded.
    EXPECT_EQ(t.requestType, 0x40);
    EXPECT_EQ(t.request, c.main ? 64 : 65);
    EXPECT_EQ(t.value, 0);
    EXPECT_EQ(t.index, 0);
    const uint8_t low = c.main ? zqlp::kXorMainLow : zqlp::kXorSubLow;
    EXPECT_EQ(t.data, (std::vector<uint8_t>{static_cast<uint8_t>((c.sent >> 8) ^ zqlp::kXorHigh),
                                            static_cast<uint8_t>((c.sent & 0xFF) ^ low)}));
    EXPECT_EQ(c.main ? panel->MainLevel() : panel->SubLevel(), c.sent);
    EXPECT_EQ(c.main ? panel->SubLevel() : panel->MainLevel(), c.main ? 99 : 999) << "the other level stays";
  }
}

// Each offset is cut to its low byte and then capped at 100: 120 and 255 give 100, 300 gives 44,
// 356 gives 100, and -156 (0xFF64) gives 0x64 = 100.
TEST_F(ZqlpConTest, OffsetsAreLowBytesLimitedTo100) {
  SetLSOffset(120, 50, 255, 100);
  Transfer t = Only();
  EXPECT_EQ(t.requestType, 0x40);
  EXPECT_EQ(t.request, 66);
  EXPECT_EQ(t.data, (std::vector<uint8_t>{100, 50, 100, 100}));
  SetLSOffset(356, 300, 0, -156);  // low bytes 100, 44, 0, 100
  EXPECT_EQ(Only().data, (std::vector<uint8_t>{100, 44, 0, 100}));
  uint8_t o[4] = {9, 9, 9, 9};
  // Reads back the bytes stored by the last SetLSOffset.
  GetLSOffset(&o[0], &o[1], &o[2], &o[3]);
  EXPECT_EQ(std::vector<uint8_t>(o, o + 4), (std::vector<uint8_t>{100, 44, 0, 100}));
}

// Replies are not clamped: 1200/40 come back as is. 0x8001 reads as int16 -32767, and sub 0x1FF
// gives 0xFF because the sub level is one reply byte.
TEST_F(ZqlpConTest, GetLSReadsTheReplyAsItComes) {
  struct Case {
    uint16_t main, sub;
    int16_t wantMain, wantSub;
  } cases[] = {{1023, 31, 1023, 31}, {0, 0, 0, 0}, {1200, 40, 1200, 40}, {0x8001, 0x1FF, -32767, 0xFF}};
  for (const Case& c : cases) {
    panel->SetLevels(c.main, c.sub);
    int16_t m = 7, s = 7;
    GetLS(&m, &s);
    EXPECT_EQ(m, c.wantMain);
    EXPECT_EQ(s, c.wantSub);
    const Transfer t = Only();
    EXPECT_EQ(t.requestType, 0xC0);
    EXPECT_EQ(t.request, 67);
    // The read asks for 8 bytes with request 67, a vendor in request.
    EXPECT_EQ(t.length, 8);
  }
  // Bytes 4 and 5 of the reply are the main level, high byte first.
  panel->SetLevels(0x03FF, 5);
  GetLS(nullptr, nullptr);  // null outputs are skipped
  EXPECT_EQ(Only().data, (std::vector<uint8_t>{0, 0, 0, 0, 0x03, 0xFF, 5, 0}));
}

TEST_F(ZqlpConTest, MissingOrFailingPanelGivesZerosAndSendsNothing) {
  panel->SetLevels(700, 20);
  panel->SetPresent(false);
  // An absent panel reports offline, zeros every output, and makes no transfer for the writes.
  EXPECT_EQ(CheckZQLPOnLine(), 0);
  int16_t m = 7, s = 7;
  GetLS(&m, &s);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(s, 0);
  uint8_t o[4] = {9, 9, 9, 9};
  GetLSOffset(&o[0], &o[1], &o[2], &o[3]);
  EXPECT_EQ(std::vector<uint8_t>(o, o + 4), std::vector<uint8_t>(4, 0));
  SetMainLS(100);
  SetSubLS(3);
  SetLSOffset(1, 2, 3, 4);
  EXPECT_TRUE(panel->Transfers().empty());
  panel->SetPresent(true);
  // The writes made while absent left the stored level at 700.
  EXPECT_EQ(panel->MainLevel(), 700);
  EXPECT_EQ(CheckZQLPOnLine(), 1);

  // A read that answers fewer than 8 bytes, and one that stalls, both give zeros.
  for (int faulty = 0; faulty < 2; ++faulty) {
    // Case 0 limits the reply to 7 of the 8 bytes; case 1 makes transfers fail.
    panel->SetReplyLimit(faulty == 0 ? 7 : -1);
    panel->SetFailTransfers(faulty == 1);
    m = s = 7;
    GetLS(&m, &s);
    EXPECT_EQ(m, 0) << faulty;
    EXPECT_EQ(s, 0) << faulty;
    o[0] = o[1] = o[2] = o[3] = 9;
    GetLSOffset(&o[0], &o[1], &o[2], &o[3]);
    EXPECT_EQ(std::vector<uint8_t>(o, o + 4), std::vector<uint8_t>(4, 0)) << faulty;
  }
}

TEST_F(ZqlpConTest, NoSimulatedPanelWithoutSimulatedDevices) {
  // Saved so the variable can be set again after the calls.
  const std::string saved = std::getenv("TESTRIG_SIM") ? std::getenv("TESTRIG_SIM") : "";
  unsetenv("TESTRIG_SIM");
  const int online = CheckZQLPOnLine();
  int16_t m = 7, s = 7;
  panel->SetLevels(700, 20);
  GetLS(&m, &s);
  // Restored before the checks so that a failing expectation still leaves the variable set. An
  // unset variable comes back as "1".
  setenv("TESTRIG_SIM", saved.empty() ? "1" : saved.c_str(), 1);
  EXPECT_EQ(online, 0);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(s, 0);
  // Without TESTRIG_SIM the library does not reach the simulated panel at all.
  EXPECT_TRUE(panel->Transfers().empty());
}

}  // namespace
