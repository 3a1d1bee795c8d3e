// The USB layer over the simulated board: queued reads on a bulk-IN pipe, their
// completion rules, cancel, and the command pipes seen from the USB side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sim/board.h"
#include "usb/sim_boards.h"
#include "usb/usb.h"

namespace {

// Sets the simulation variable before resetting the simulated boards, so usb::Open resolves board
// 1's path to the simulator. TearDown drops the device before the board and resets afterwards, so
// no queued request or open handle carries into the next test.
class UsbSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TESTRIG_SIM", "1", 1);
    usb::ResetSimBoardsForTests();
    board = usb::SimBoard(1);
    usb::OpenResult r;
    device = usb::Open(usb::SimBoardPath(1), &r);
    ASSERT_EQ(r, usb::OpenResult::kOk);
    ASSERT_NE(device, nullptr);
  }
  void TearDown() override {
    device.reset();
    board.reset();
    usb::ResetSimBoardsForTests();
    unsetenv("TESTRIG_SIM");
  }
  std::shared_ptr<sim::Board> board;
  std::unique_ptr<usb::Device> device;
};

// Eight 4096-byte reads are queued on the stream pipe and must complete in the order they were
// submitted.
TEST_F(UsbSimTest, QueuedReadsCompleteInOrder) {
  constexpr int kReads = 8;
  std::vector<std::vector<uint8_t>> buffers(kReads, std::vector<uint8_t>(4096));
  std::vector<std::unique_ptr<usb::Request>> requests;
  for (auto& b : buffers) requests.push_back(std::make_unique<usb::Request>(b.data(), 4096));
  for (auto& r : requests) ASSERT_EQ(device->SubmitRead(sim::Board::kStreamIn, r.get()), usb::Error::kOk);
  EXPECT_EQ(board->StreamPipe().QueuedReads(), 8u);

  std::vector<uint8_t> data(6000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  board->StreamPipe().Produce(data.data(), 1000, false);
  // After 1000 bytes the transfer has not ended and the buffer is not full, so the first read
  // stays pending.
  EXPECT_FALSE(requests[0]->Done().IsSet());  // transfer not ended, buffer not full
  // 6000 bytes in total: the first read fills with 4096, and the end of the transfer completes the
  // second with 1904. The second buffer's first byte is data[4096], which is 4096 mod 256 = 0.
  board->StreamPipe().Produce(data.data() + 1000, 5000, true);
  // 4096 fill the first read; the transfer's end completes the second with the rest.
  ASSERT_TRUE(requests[0]->Done().Wait(1000));
  ASSERT_TRUE(requests[1]->Done().Wait(1000));
  EXPECT_EQ(requests[0]->Transferred(), 4096u);
  EXPECT_EQ(requests[1]->Transferred(), 6000u - 4096u);
  EXPECT_EQ(buffers[1][0], static_cast<uint8_t>(4096));
  // A zero-length packet ends a transfer too.
  board->StreamPipe().Produce(nullptr, 0, true);
  ASSERT_TRUE(requests[2]->Done().Wait(1000));
  EXPECT_EQ(requests[2]->Transferred(), 0u);
  EXPECT_EQ(requests[2]->Status(), usb::Error::kOk);

  // Cancel one; the others keep their place; resubmitting reuses the request.
  device->Cancel(requests[4].get());
  ASSERT_TRUE(requests[4]->Done().Wait(1000));
  EXPECT_EQ(requests[4]->Status(), usb::Error::kCancelled);
  board->StreamPipe().Produce(data.data(), 10, true);
  ASSERT_TRUE(requests[3]->Done().Wait(1000));
  EXPECT_EQ(requests[3]->Transferred(), 10u);
  // The completed request 0 is resubmitted to the back of the queue. CancelPipe then completes
  // every request still pending, including it, as kCancelled.
  ASSERT_EQ(device->SubmitRead(sim::Board::kStreamIn, requests[0].get()), usb::Error::kOk);
  device->CancelPipe(sim::Board::kStreamIn);
  for (auto& r : requests) ASSERT_TRUE(r->Done().Wait(1000));
  EXPECT_EQ(requests[0]->Status(), usb::Error::kCancelled);
}

// A 1000-byte read that receives a 3000-byte transfer completes with kOverflow.
TEST_F(UsbSimTest, ReadSmallerThanTransferOverflowsOffPacketBoundary) {
  std::vector<uint8_t> buf(1000), data(3000, 1);
  usb::Request r(buf.data(), 1000);
  ASSERT_EQ(device->SubmitRead(sim::Board::kStreamIn, &r), usb::Error::kOk);
  board->StreamPipe().Produce(data.data(), data.size(), true);
  ASSERT_TRUE(r.Done().Wait(1000));
  EXPECT_EQ(r.Status(), usb::Error::kOverflow);
}

// Unplugging completes the pending read with kDisconnected. Later bulk transfers and submits fail
// the same way, and the board leaves the enumeration until Replug.
TEST_F(UsbSimTest, UnplugCompletesPendingReadsAndFailsTransfers) {
  std::vector<uint8_t> buf(1024);
  usb::Request r(buf.data(), 1024);
  ASSERT_EQ(device->SubmitRead(sim::Board::kStreamIn, &r), usb::Error::kOk);
  board->Unplug();
  ASSERT_TRUE(r.Done().Wait(1000));
  EXPECT_EQ(r.Status(), usb::Error::kDisconnected);
  uint32_t n = 0;
  EXPECT_EQ(device->BulkTransfer(sim::Board::kCommandOut, buf.data(), 20, 100, &n), usb::Error::kDisconnected);
  EXPECT_EQ(device->SubmitRead(sim::Board::kStreamIn, &r), usb::Error::kDisconnected);
  EXPECT_TRUE(usb::EnumerateBoardPaths().empty());
  board->Replug();
  EXPECT_EQ(usb::EnumerateBoardPaths().size(), 1u);
}

TEST_F(UsbSimTest, TimedOutReadCancelsOnlyItself) {
  std::vector<uint8_t> stream(1024), cmd(64);
  usb::Request r(stream.data(), 1024);
  ASSERT_EQ(device->SubmitRead(sim::Board::kStreamIn, &r), usb::Error::kOk);
  uint32_t n = 0;
  // The command-IN transfer times out after 20 ms but must not touch the queued stream read. That
  // read is cancelled at the end, before r goes out of scope.
  EXPECT_EQ(device->BulkTransfer(sim::Board::kCommandIn, cmd.data(), 64, 20, &n), usb::Error::kTimeout);
  EXPECT_TRUE(r.Pending());
  device->Cancel(&r);
}

// A second Open of a path that is already open reports kBusy. Once the fixture's handle is
// released, the same path in upper case opens, so matching ignores case. An unknown board number
// gives kNotFound.
TEST_F(UsbSimTest, PathsAndOpenRules) {
  const std::string path = usb::SimBoardPath(1);
  EXPECT_EQ(path, "\\\\?\\usb#vid_04b4&pid_db30&mi_00#sim&01#{ae18aa60-7f6a-11d4-97dd-00010229b959}\\FX3#SIM010");
  usb::OpenResult r;
  EXPECT_EQ(usb::Open(path, &r), nullptr);
  EXPECT_EQ(r, usb::OpenResult::kBusy);
  std::string upper = path;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  device.reset();
  // The handle returned here is a temporary and is closed at the end of the statement, so nothing
  // stays open for TearDown.
  EXPECT_NE(usb::Open(upper, &r), nullptr);
  EXPECT_EQ(usb::Open("\\\\?\\usb#vid_04b4&pid_db30&mi_00#sim&07#{x}\\FX3#SIM070", &r), nullptr);
  EXPECT_EQ(r, usb::OpenResult::kNotFound);
  EXPECT_EQ(device, nullptr);
}

}  // namespace
