// Opening and closing the link, disconnection, vendor requests and the status text.
#include <cstring>
#include <string>

#include "tests/driver/link_fixture.h"

namespace {

TEST_F(LinkTest, OpenAnnouncesTheHostAndSetsTheTime) {
  // Open sends vendor request 10 once and writes a time word to the board. Close sends request 11
  // and leaves the board closed.
  EXPECT_EQ(board->VendorRequestsSeen(10), 1u);
  EXPECT_STREQ(link->LinkSpeedText(), "USB3.0");
  const uint32_t t = board->TimeWord();
  // The word comes from the live clock, so only each field's plausible range is checked.
  EXPECT_GE((t >> 26) & 0xF, 1u);
  EXPECT_LE((t >> 26) & 0xF, 12u);
  EXPECT_GE((t >> 21) & 0x1F, 1u);
  EXPECT_LT(t & 0xFF, 61u);
  EXPECT_EQ(link->Close(), ZQ_OK);
  EXPECT_EQ(board->VendorRequestsSeen(11), 1u);
  EXPECT_FALSE(board->IsOpen());
}

TEST(LinkTime, DeviceTimeWord) {
  struct tm t {};
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 58;
  t.tm_year = 126;
  // Second is in bits 0-7, minute 8-15, hour 16-20, day 21-25 and month 26-29, counted from 1
  // (tm_mon 11 gives 12). Bits 30-31 stay 0, so the year is not stored.
  const uint32_t w = CZqU3Device::DeviceTimeWord(t);
  EXPECT_EQ(w & 0xFF, 58u);
  EXPECT_EQ((w >> 8) & 0xFF, 59u);
  EXPECT_EQ((w >> 16) & 0x1F, 23u);
  EXPECT_EQ((w >> 21) & 0x1F, 31u);
  EXPECT_EQ((w >> 26) & 0xF, 12u);
  EXPECT_EQ(w >> 30, 0u);
}

TEST_F(LinkTest, SecondOpenIsRefusedAndFirstKeepsWorking) {
  // Opening an open link, or opening a second link object on a board already open, returns
  // ZQ_ERROR_DEVICE_IS_OPENED without disturbing the first link.
  EXPECT_EQ(link->Open("again", 0, 0), ZQ_ERROR_DEVICE_IS_OPENED);
  auto other = MakeLink(0);
  EXPECT_EQ(other->Open("other", 0, 0), ZQ_ERROR_DEVICE_IS_OPENED);  // open elsewhere
  uint32_t v = 0;
  EXPECT_EQ(link->U3VReadReg(0x01000700, &v), ZQ_OK);
}

TEST_F(LinkTest, OpenOutcomes) {
  link->Close();
  struct Case {
    sim::OpenStatus status;
    int failures;
    int result;
    int retries;
  } cases[] = {
      {sim::OpenStatus::kGeneralFailure, 6, ZQ_ERROR_OPEN_FAILED, 5},
      {sim::OpenStatus::kGeneralFailure, 3, ZQ_OK, 3},
      {sim::OpenStatus::kBusy, 1, ZQ_ERROR_DEVICE_IS_OPENED, 0},
      {sim::OpenStatus::kNotFound, 1, ZQ_ERROR_OPEN_FAILED, 0},
      {sim::OpenStatus::kPermission, 1, ZQ_ERROR_OPEN_FAILED, 0},
  };
  // A general failure is retried with one fake sleep per retry, at most five times. Six failures
  // end in ZQ_ERROR_OPEN_FAILED after five sleeps, and three succeed after three. Busy, not-found
  // and permission results are not retried.
  for (const Case& c : cases) {
    auto l = MakeLink(0);
    sleeps = 0;
    board->FailOpens(c.status, c.failures);
    EXPECT_EQ(l->Open("x", 0, 0), c.result) << static_cast<int>(c.status) << "/" << c.failures;
    EXPECT_EQ(sleeps, c.retries);
    l->Close();
    board->FailOpens(sim::OpenStatus::kOk, 0);
  }
  // The retry counter starts again with every Open.
  auto l = MakeLink(0);
  // Two Opens that each meet four failures both succeed, which would not hold if the five retries
  // were shared between calls.
  board->FailOpens(sim::OpenStatus::kGeneralFailure, 4);
  EXPECT_EQ(l->Open("x", 0, 0), ZQ_OK);
  l->Close();
  board->FailOpens(sim::OpenStatus::kGeneralFailure, 4);
  EXPECT_EQ(l->Open("x", 0, 0), ZQ_OK);
}

TEST_F(LinkTest, InterfaceWithoutPipesCannotOpen) {
  link->Close();
  auto l = MakeLink(2);
  // Interface 2 of the simulated board has no pipes, and the failed Open leaves the board closed.
  EXPECT_EQ(l->Open("x", 0, 0), ZQ_ERROR_OPEN_FAILED);
  EXPECT_FALSE(board->IsOpen());
}

TEST_F(LinkTest, DisconnectionSticksUntilReopened) {
  board->InjectFault(sim::Fault{sim::FaultKind::kDisconnect, 1});
  uint32_t v = 0;
  EXPECT_EQ(link->U3VReadReg(0x01000700, &v), ZQ_ERROR_DISCONNECTED);
  EXPECT_FALSE(link->IsConnected());
  EXPECT_EQ(link->DisconnectCount(), 1u);
  board->Replug();
  const uint32_t seen = board->CommandsSeen();
  // After Replug the link still refuses every call without sending anything to the board, as the
  // unchanged CommandsSeen shows. Only Close followed by a new Open recovers.
  EXPECT_EQ(link->U3VReadReg(0x01000700, &v), ZQ_ERROR_DISCONNECTED);
  EXPECT_EQ(link->U3VWriteReg(0x03000000, 1), ZQ_ERROR_DISCONNECTED);
  EXPECT_EQ(link->SetupVendorCmdRead(0, 10, 0, nullptr), ZQ_ERROR_DISCONNECTED);
  EXPECT_EQ(board->CommandsSeen(), seen);
  EXPECT_NE(std::string(link->GetUsbStatusInfo()).find("-Link Status:Disconnected\r\n"), std::string::npos);

  link->Close();
  ASSERT_EQ(link->Open("FX3#SIM010", 0, 0), ZQ_OK);
  EXPECT_EQ(link->U3VReadReg(0x01000700, &v), ZQ_OK);
}

TEST_F(LinkTest, UnpluggedBoardFailsVendorRequests) {
  board->Unplug();
  uint8_t state[20];
  EXPECT_EQ(link->GetCmdPipeState(state), ZQ_ERROR_DISCONNECTED);
  EXPECT_FALSE(link->IsConnected());
  board->Replug();
}

TEST_F(LinkTest, VendorRequests) {
  uint8_t data[505];
  // A 505-byte read is refused as a parameter error.
  EXPECT_EQ(link->SetupVendorCmdRead(505, 8, 1, data), ZQ_ERROR_PARAMETER);
  uint8_t state[20] = {};
  EXPECT_EQ(link->GetCmdPipeState(state), ZQ_OK);
  EXPECT_EQ(state[0], 1);
  // A reply whose result is not 1 is returned as it is, its data still copied.
  board->SetVendorResult(0);
  memset(state, 0xEE, sizeof(state));
  EXPECT_EQ(link->GetCmdPipeState(state), 0);
  EXPECT_EQ(state[0], 1);
  board->SetVendorResult(1);
  board->SetVendorFailure(true);
  // A transfer that fails at the board maps to ZQ_ERROR_DRIVER.
  EXPECT_EQ(link->GetCmdPipeState(state), ZQ_ERROR_DRIVER);
  board->SetVendorFailure(false);
  // A failed connection start leaves the handle open for the caller to close.
  link->Close();
  board->SetVendorResult(7);
  EXPECT_EQ(link->Open("x", 0, 0), 7);
  EXPECT_TRUE(link->IsOpen());
  board->SetVendorResult(1);
}

TEST_F(LinkTest, StatusTextAndStatistics) {
  LinkStatistics st{};
  // Frame statistics are refused with ZQ_ERROR_NO_LINK on this link, while the status text is
  // still produced.
  EXPECT_EQ(link->GetFrameStatistics(&st), ZQ_ERROR_NO_LINK);
  const std::string text = link->GetUsbStatusInfo();
  EXPECT_EQ(text.rfind("USB Status Info:\r\n-Link Status:Connected\r\n-Connected Time:", 0), 0u);
  EXPECT_NE(text.find("-USB Link Speed:USB3.0\r\n-Bus Reset Count:0\r\n-Pipe Reset Count:0\r\n"), std::string::npos);
  EXPECT_NE(text.find("bulk cmd state = BULK_CMD_STATE_RCV\r\n"), std::string::npos);
  EXPECT_NE(text.find("uBulkCmdActiveCnt:"), std::string::npos);
}

TEST_F(LinkTest, SimpleOpenReadsTheDeviceName) {
  link->Close();
  char name[260] = {};
  auto l = MakeLink(0);
  std::string upper = usb::SimBoardPath(1);
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // The path is matched without regard to case, so the upper-cased path still opens the board, and
  // a second OpenSimple is refused.
  ASSERT_EQ(l->OpenSimple(upper.c_str()), ZQ_OK);
  EXPECT_EQ(l->GetDeviceName(name), ZQ_OK);
  EXPECT_STREQ(name, "FX3#SIM01");
  EXPECT_EQ(l->OpenSimple(upper.c_str()), ZQ_ERROR_DEVICE_IS_OPENED);
  l->Close();
  // A path with product 00f3 is not opened.
  EXPECT_EQ(l->OpenSimple("\\\\?\\USB#VID_04B4&PID_00F3#X"), ZQ_ERROR_OPEN_FAILED);
}

}  // namespace
