// The command side against a board that answers on its own thread: the host's wait for
// an acknowledge, the board's error register, the command-pipe state after a time-out,
// vendor requests that time out, and the batched I2C modes with 4-byte values.
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "tests/common/wait_until.h"
#include "tests/driver/link_fixture.h"

namespace {

using sim::Fault;
using sim::FaultKind;

Fault Make(FaultKind kind, uint32_t count, uint16_t onlyCommand = 0) {
  Fault f;
  f.kind = kind;
  f.count = count;
  f.onlyCommand = onlyCommand;
  return f;
}

// Status 0x8FFF sends the host to the board's error register; whatever the register
// holds, the failed command never becomes a success.
TEST_F(LinkTest, BoardErrorNeverReadsAsSuccess) {
  struct Case {
    uint32_t errorRegister;
    int result;
  } cases[] = {{4, 4}, {1, 0}, {8, 0}, {0, 0}, {0xFFFFFFFBu, -5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorRegister);
    Fault f = Make(FaultKind::kStatusOverride, 1, 0x0800);
    f.status = 0x8FFF;
    f.errorRegister = c.errorRegister;
    board->InjectFault(f);
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(link->U3VReadReg(0x03000000, &value), c.result);
    EXPECT_EQ(value, 0xDEADBEEFu);
    f.onlyCommand = 0x0802;
    board->InjectFault(f);
    EXPECT_EQ(link->U3VWriteReg(0x03000040, 7), c.result);
  }
}

// About real time: the board's answer delays against the host's time-outs, each with
// three quarters of a second or more to spare either way for a loaded machine (or a thread
// checker); the late answers are waited for in the board's pipe, not slept for.
TEST_F(LinkTest, HostWaitsForALateAcknowledge) {
  link->SetCommandTimeoutMs(2000);
  board->SetAnswerDelay(150);
  uint32_t v = 0;
  EXPECT_EQ(link->U3VReadReg(0x01000700, &v), ZQ_OK);  // link speed register
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(link->CmdResendCount(), 0u);
  ASSERT_EQ(board->CommandBytesWaiting(), 0u);

  // Later than the time-out: the resend (same request id) takes the first answer, which
  // comes half-way through the second try; the second answer then waits in the pipe.
  link->SetCommandTimeoutMs(1500);
  board->SetAnswerDelay(2250);
  EXPECT_EQ(link->U3VReadReg(0x01000700, &v), ZQ_OK);
  EXPECT_EQ(link->CmdResendCount(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return board->CommandBytesWaiting() > 0; })) << "the second answer never came";
  const size_t oneAnswer = board->CommandBytesWaiting();

  // Later than both tries: both answers come after the read has failed, behind the one
  // already waiting.
  board->SetAnswerDelay(4000);
  EXPECT_EQ(link->U3VReadReg(0x01000700, &v), ZQ_ERROR_TIME_OUT);
  const size_t before = board->CommandBytesWaiting();
  ASSERT_TRUE(WaitUntil([&] { return board->CommandBytesWaiting() >= before + 2 * oneAnswer; }))
      << board->CommandBytesWaiting() << " bytes of answers waiting, " << oneAnswer << " each";
  // Answers of finished commands are dropped; the link goes on.
  board->SetAnswerDelay(0);
  link->SetCommandTimeoutMs(2000);
  for (uint32_t k = 0; k < 3; ++k) {
    ASSERT_EQ(link->U3VWriteReg(0x03000040, k), ZQ_OK);
    ASSERT_EQ(link->U3VReadReg(0x03000040, &v), ZQ_OK);
    EXPECT_EQ(v, k);
  }
}

TEST_F(LinkTest, StatusTextShowsTheCommandPipeState) {
  struct Case {
    uint32_t state;  // 0: the board's own
    const char* line;
  } cases[] = {{0, "bulk cmd state = BULK_CMD_STATE_RCV\r\n"},
               {3, "bulk cmd state = BULK_CMD_STATE_RSP\r\n"},
               {7, "bulk cmd state = 7\r\n"}};
  for (const Case& c : cases) {
    if (c.state) {
      Fault f = Make(FaultKind::kPipeState, 1);
      f.pipeState = c.state;
      board->InjectFault(f);
    }
    const std::string text = link->GetUsbStatusInfo();
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
  }
  // A pipe-state request that times out ends the text after the counters.
  board->InjectFault(Make(FaultKind::kVendorTimeout, 1, 8));
  const std::string text = link->GetUsbStatusInfo();
  EXPECT_NE(text.find("-Cmd Resend Count:"), std::string::npos);
  EXPECT_EQ(text.find("bulk cmd state"), std::string::npos);
}

// A command time-out asks the board for its command-pipe state; only a failure of that
// request changes the result.
TEST_F(LinkTest, CommandTimeOutChecksThePipeState) {
  link->SetCommandTimeoutMs(100);
  struct Case {
    const char* what;
    std::vector<Fault> faults;
    int result;
  };
  Fault rsp = Make(FaultKind::kPipeState, 2);
  rsp.pipeState = 3;
  Fault other = Make(FaultKind::kPipeState, 2);
  other.pipeState = 9;
  const std::vector<Case> cases = {
      {"receiving", {}, ZQ_ERROR_TIME_OUT},
      {"responding", {rsp}, ZQ_ERROR_TIME_OUT},
      {"other state", {other}, ZQ_ERROR_TIME_OUT},
      {"pipe-state request times out", {Make(FaultKind::kVendorTimeout, 2, 8)}, ZQ_ERROR_TIME_OUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    board->ClearFaults();
    board->InjectFault(Make(FaultKind::kDrop, 2));  // both tries unanswered
    for (const Fault& f : c.faults) board->InjectFault(f);
    const uint32_t checks = board->VendorRequestsSeen(8);
    uint32_t v = 0;
    EXPECT_EQ(link->U3VReadReg(0x03000000, &v), c.result);
    EXPECT_EQ(board->VendorRequestsSeen(8), checks + 2u);  // one check after each try
  }
  board->ClearFaults();
  link->SetCommandTimeoutMs(1000);
  uint32_t v = 0;
  EXPECT_EQ(link->U3VReadReg(0x03000000, &v), ZQ_OK);
}

// A lost acknowledge does not hold the transfer lock for the whole command time-out:
// vendor requests (key polls, connection checks) go on, and end, while the command waits.
TEST_F(LinkTest, ALostAcknowledgeDoesNotHoldUpVendorRequests) {
  link->SetCommandTimeoutMs(2000);
  board->InjectFault(Make(FaultKind::kDrop, 2));  // both tries unanswered
  const uint32_t seen = board->CommandsSeen();
  auto command = std::async(std::launch::async, [&] {
    uint32_t v = 0;
    return link->U3VReadReg(0x03000000, &v);
  });
  ASSERT_TRUE(WaitUntil([&] { return board->CommandsSeen() > seen; })) << "the command never reached the board";
  for (int k = 0; k < 3; ++k) {
    uint8_t state[20] = {};
    EXPECT_EQ(link->GetCmdPipeState(state), ZQ_OK);
  }
  EXPECT_EQ(command.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the vendor requests waited for the command's acknowledge";
  EXPECT_EQ(command.get(), ZQ_ERROR_TIME_OUT);
  // A vendor request that times out answers -1000, as a command does.
  board->InjectFault(Make(FaultKind::kVendorTimeout, 1, 8));
  uint8_t state[20] = {};
  EXPECT_EQ(link->GetCmdPipeState(state), ZQ_ERROR_TIME_OUT);
  board->ClearFaults();
  link->SetCommandTimeoutMs(1000);
  uint32_t v = 0;
  EXPECT_EQ(link->U3VReadReg(0x03000000, &v), ZQ_OK);
}

TEST_F(LinkTest, OpenFailsWhenTheConnectionRequestTimesOut) {
  link.reset();
  link = MakeLink(0);
  board->InjectFault(Make(FaultKind::kVendorTimeout, 1, 10));
  EXPECT_EQ(link->Open("FX3#SIM010", 0, 0), ZQ_ERROR_TIME_OUT);
  EXPECT_EQ(link->Close(), ZQ_OK);
  EXPECT_EQ(link->Open("FX3#SIM010", 0, 0), ZQ_OK);
}

// A device with 1- to 4-byte register addresses and a byte-wide register file.
class WideRegDevice : public sim::I2cDevice {
 public:
  uint8_t SlaveAddress() const override { return 0x50; }
  bool Write(const uint8_t* d, size_t n) override {
    ptr = 0;
    size_t k = 0;
    for (; k < n && k < width; ++k) ptr = ptr << 8 | d[k];
    for (; k < n; ++k) regs[ptr++] = d[k];
    return true;
  }
  bool Read(uint8_t* d, size_t n) override {
    for (size_t i = 0; i < n; ++i) d[i] = regs[ptr++];
    return true;
  }
  size_t width = 1;
  std::map<uint32_t, uint8_t> regs;
  uint32_t ptr = 0;
};

TEST_F(LinkTest, BatchedModesWithFourByteValues) {
  auto dev = std::make_shared<WideRegDevice>();
  board->AttachI2cDevice(2, dev);
  struct Case {
    uint8_t mode;
    size_t registerBytes;
    uint32_t reg;
  } cases[] = {{5, 2, 0x1234}, {6, 1, 0x40}, {7, 2, 0x2040}, {8, 3, 0x102030}, {9, 4, 0x10203040}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    dev->width = c.registerBytes;
    const uint32_t regs[2] = {c.reg, c.reg + 4}, vals[2] = {0x11223344, 0xA1B2C3D4};
    ASSERT_EQ(link->I2cWrMultiRegs(0x50, c.mode, regs, vals, 2, false), ZQ_OK);
    // Register, then the value's four bytes, most significant first.
    const std::vector<uint8_t> p = board->LastCommandPacket();
    ASSERT_EQ(p.size(), 22u + 2 * (c.registerBytes + 4));
    for (size_t k = 0; k < c.registerBytes; ++k)
      EXPECT_EQ(p[22 + k], static_cast<uint8_t>(c.reg >> (8 * (c.registerBytes - 1 - k))));
    EXPECT_EQ(p[22 + c.registerBytes], 0x11);
    EXPECT_EQ(p[22 + c.registerBytes + 3], 0x44);
    uint32_t back[2] = {};
    ASSERT_EQ(link->I2cRdMultiRegs(0x50, c.mode, regs, back, 2, false), ZQ_OK);
    EXPECT_EQ(back[0], vals[0]);
    EXPECT_EQ(back[1], vals[1]);
  }
  // Modes above 9 are not defined; the 4-byte value sets the batch limit.
  const uint32_t r = 0, v = 0;
  uint32_t out = 0;
  EXPECT_EQ(link->I2cWrMultiRegs(0x50, 10, &r, &v, 1, false), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(link->I2cRdMultiRegs(0x50, 10, &r, &out, 1, false), ZQ_ERROR_PARAMETER);
  std::vector<uint32_t> many(2728);
  EXPECT_EQ(link->I2cWrMultiRegs(0x50, 5, many.data(), many.data(), 2728, false), ZQ_ERROR_RANGE);  // 6 x 2728 > 16362
  EXPECT_EQ(link->I2cWrMultiRegs(0x50, 5, many.data(), many.data(), 2727, false), ZQ_OK);
}

}  // namespace
