// Command channel against the simulated board: registers, memory, limits, and the
// board's faults.
#include <vector>

#include "tests/common/wait_until.h"
#include "tests/driver/link_fixture.h"

namespace {

using sim::Fault;
using sim::FaultKind;

TEST_F(LinkTest, RegistersAndMemoryRoundTrip) {
  ASSERT_EQ(link->U3VWriteReg(0x03000100, 0xDEADBEEF), ZQ_OK);
  EXPECT_EQ(board->Memory().Word(0x03000100), 0xDEADBEEFu);
  uint32_t v = 0;
  ASSERT_EQ(link->U3VReadReg(0x03000100, &v), ZQ_OK);
  EXPECT_EQ(v, 0xDEADBEEFu);

  std::vector<uint8_t> data(16370);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(link->U3VWriteMem(0x02000000, 0, data.data(), 8000), ZQ_OK);
  ASSERT_EQ(link->U3VWriteMem(0x02000000 + 8000, 0, data.data() + 8000, 8370), ZQ_OK);
  std::vector<uint8_t> back(16370);
  uint16_t n = 16370;
  ASSERT_EQ(link->U3VReadMem(&n, 0x02000000, 0, back.data()), ZQ_OK);
  EXPECT_EQ(n, 16370);
  EXPECT_EQ(back, data);
  // That acknowledge filled its read, and its transfer ended with a zero-length packet:
  // the next commands are answered as usual.
  for (uint32_t k = 0; k < 2; ++k) {
    ASSERT_EQ(link->U3VWriteReg(0x03000100, k), ZQ_OK);
    ASSERT_EQ(link->U3VReadReg(0x03000100, &v), ZQ_OK);
    EXPECT_EQ(v, k);
  }
}

TEST_F(LinkTest, PacketLimitsAreCheckedBeforeTheBoard) {
  std::vector<uint8_t> buf(20000);
  const uint32_t before = board->CommandsSeen();
  uint16_t n = 16371;
  EXPECT_EQ(link->U3VReadMem(&n, 0x02000000, 0, buf.data()), ZQ_ERROR_PACKET_SIZE);
  EXPECT_EQ(link->U3VWriteMem(0x02000000, 0, buf.data(), 16363), ZQ_ERROR_PACKET_SIZE);
  std::vector<uint32_t> a(8192), v(8192);
  EXPECT_EQ(link->U3VWriteMultiRegs(a.data(), v.data(), 2045), ZQ_ERROR_PACKET_SIZE);
  EXPECT_EQ(link->U3VWriteMultiRegs(a.data(), v.data(), 8192), ZQ_ERROR_PACKET_SIZE);  // would wrap 16 bits
  EXPECT_EQ(link->U3VReadMultiRegs(a.data(), v.data(), 4093), ZQ_ERROR_PACKET_SIZE);
  EXPECT_EQ(link->GvcpWriteRegs(v.data(), a.data(), 129), ZQ_ERROR_RANGE);
  EXPECT_EQ(link->GvcpIoRw(6, buf.data(), 16363, nullptr, 0), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(link->GvcpIoRw(6, nullptr, 0, buf.data(), 16363), ZQ_ERROR_PARAMETER);  // no room in the reply
  EXPECT_EQ(board->CommandsSeen(), before);
}

TEST_F(LinkTest, RequestIdAdvancesAndHeaderIsWellFormed) {
  const uint16_t id = link->RequestId();
  uint32_t v;
  ASSERT_EQ(link->U3VReadReg(0x01000700, &v), ZQ_OK);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(link->RequestId(), static_cast<uint16_t>(id + 1));
  const std::vector<uint8_t> p = board->LastCommandPacket();
  ASSERT_EQ(p.size(), 26u);
  EXPECT_EQ(memcmp(p.data(), "U3VC", 4), 0);
  EXPECT_EQ(p[4] | p[5] << 8, 0x4000);
  EXPECT_EQ(p[6] | p[7] << 8, 0x0800);
  EXPECT_EQ(p[8] | p[9] << 8, 12);
  EXPECT_EQ(p[10] | p[11] << 8, id);
  // Maker commands advance the id too.
  uint32_t addr = 0x03000020, val = 1;
  ASSERT_EQ(link->GvcpWriteRegs(&val, &addr, 1), ZQ_OK);
  EXPECT_EQ(link->RequestId(), static_cast<uint16_t>(id + 2));
}

// The cases below wait for a command's time-out on purpose; the board must still answer
// the try after it within one, also when a loaded machine starves its thread.
constexpr uint32_t kAnsweredWithinMs = 2000;

TEST_F(LinkTest, LostAcknowledgeIsRetriedOnce) {
  link->SetCommandTimeoutMs(kAnsweredWithinMs);
  board->InjectFault(Fault{FaultKind::kDrop, 1});
  uint32_t v = 0;
  EXPECT_EQ(link->U3VReadReg(0x01000700, &v), ZQ_OK);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(link->CmdResendCount(), 1u);
  EXPECT_EQ(link->CmdFailCount(), 1u);

  board->InjectFault(Fault{FaultKind::kDrop, 2});
  EXPECT_EQ(link->U3VReadReg(0x01000700, &v), ZQ_ERROR_TIME_OUT);
  EXPECT_EQ(link->U3VReadReg(0x01000700, &v), ZQ_OK);  // the link recovers
}

TEST_F(LinkTest, LateAcknowledgeOfAnEarlierTryIsDropped) {
  // The first acknowledge arrives after the time-out; the retry is answered (by the late
  // one or its own, both carry the read's id), and the other one, waiting in the pipe,
  // must not be taken for the next command's answer.
  link->SetCommandTimeoutMs(kAnsweredWithinMs);
  board->InjectFault(Fault{FaultKind::kDelay, 1, kAnsweredWithinMs + 500});
  uint32_t v = 0;
  EXPECT_EQ(link->U3VReadReg(0x01000700, &v), ZQ_OK);
  EXPECT_EQ(link->CmdResendCount(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return board->CommandBytesWaiting() > 0; })) << "the second acknowledge never came";
  ASSERT_EQ(link->U3VWriteReg(0x03000030, 77), ZQ_OK);
  ASSERT_EQ(link->U3VReadReg(0x03000030, &v), ZQ_OK);
  EXPECT_EQ(v, 77u);
}

TEST_F(LinkTest, StaleAcknowledgeIsDiscarded) {
  board->InjectFault(Fault{FaultKind::kStaleAck, 1});
  uint32_t v = 0;
  EXPECT_EQ(link->U3VReadReg(0x01000700, &v), ZQ_OK);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(link->CmdResendCount(), 0u);

  // Only stale answers: one resend with the same id, then -50.
  link->SetCommandTimeoutMs(kAnsweredWithinMs);
  board->InjectFault(Fault{FaultKind::kStaleAckOnly, 2});
  const uint16_t id = link->RequestId();
  EXPECT_EQ(link->U3VReadReg(0x01000700, &v), ZQ_ERROR_ACK_MISMATCH);
  EXPECT_EQ(board->LastRequestId(), id);
  EXPECT_EQ(link->RequestId(), static_cast<uint16_t>(id + 1));
}

struct StatusCase {
  uint16_t status;
  int memResult;   // register read
  int gvcpResult;  // register-pair write
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << "status 0x" << std::hex << c.status; }

class AckStatusTest : public LinkTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(AckStatusTest, MapsToPluginCodes) {
  const StatusCase c = GetParam();
  uint32_t v = 0;
  board->InjectFault(Fault{FaultKind::kStatusOverride, 1, 0, c.status, 4});
  EXPECT_EQ(link->U3VReadReg(0x03000000, &v), c.memResult);
  uint32_t addr = 0x03000040, val = 9;
  board->InjectFault(Fault{FaultKind::kStatusOverride, 1, 0, c.status, 4});
  EXPECT_EQ(link->GvcpWriteRegs(&val, &addr, 1), c.gvcpResult);
}

INSTANTIATE_TEST_SUITE_P(Statuses, AckStatusTest,
                         ::testing::Values(StatusCase{0x8001, -1, -2}, StatusCase{0x8002, -2, -4},
                                           StatusCase{0x8003, -2, -41}, StatusCase{0x8004, -1, -1202},
                                           StatusCase{0x8005, -1, -40}, StatusCase{0x8006, -31, -31},
                                           StatusCase{0x8007, -1, 4},
                                           // board error: the error register's value (4) for registers
                                           StatusCase{0x8FFF, 4, 0}, StatusCase{0x9000, -1, 0}));

TEST_F(LinkTest, ShortAcknowledgeIsRefused) {
  Fault f{FaultKind::kShortPacket, 1};
  f.shortLength = 16;  // header plus two of the four data bytes
  board->InjectFault(f);
  uint32_t v = 0;
  EXPECT_EQ(link->U3VReadReg(0x01000700, &v), ZQ_ERROR_SHORT_TRANSFER);
  EXPECT_EQ(link->U3VReadReg(0x01000700, &v), ZQ_OK);
}

TEST_F(LinkTest, FailedSendOfAPortTransferIsResent) {
  board->InjectFault(Fault{FaultKind::kGeneralFailure, 2, 0, 0, 0, 10, 0x0240});
  uint8_t out[4] = {};
  const uint32_t before = board->CommandsSeen();
  EXPECT_EQ(link->GvcpIoRw(6, nullptr, 0, out, 4), ZQ_OK);
  EXPECT_EQ(board->CommandsSeen(), before + 1);
  EXPECT_EQ(link->CmdResendCount(), 1u);
}

TEST_F(LinkTest, LostPortAcknowledgeDoesNotRunTheTransferTwice) {
  link->SetCommandTimeoutMs(300);
  board->InjectFault(Fault{FaultKind::kDrop, 1, 0, 0, 0, 10, 0x0240});
  uint8_t out[4] = {};
  const uint32_t before = board->CommandsSeen();
  EXPECT_EQ(link->GvcpIoRw(6, nullptr, 0, out, 4), ZQ_ERROR_TIME_OUT);
  EXPECT_EQ(board->CommandsSeen(), before + 1);
}

TEST_F(LinkTest, MultiRegisterWriteAndRead) {
  const uint32_t addrs[3] = {0x03000100, 0x03000104, 0x03000200};
  const uint32_t vals[3] = {11, 22, 33};
  ASSERT_EQ(link->U3VWriteMultiRegs(addrs, vals, 3), ZQ_OK);
  EXPECT_EQ(board->Memory().Word(0x03000104), 22u);
  uint32_t back[3] = {};
  ASSERT_EQ(link->U3VReadMultiRegs(addrs, back, 3), ZQ_OK);
  EXPECT_EQ(back[0], 11u);
  EXPECT_EQ(back[1], 22u);
  EXPECT_EQ(back[2], 33u);
}

TEST_F(LinkTest, RegisterPairWriteSendsEveryPair) {
  std::vector<uint32_t> addrs, vals;
  for (uint32_t i = 0; i < 128; ++i) {
    addrs.push_back(0x03001000 + 4 * i);
    vals.push_back(1000 + i);
  }
  ASSERT_EQ(link->GvcpWriteRegs(vals.data(), addrs.data(), 128), ZQ_OK);
  for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(board->Memory().Word(addrs[i]), 1000 + i) << i;
  const std::vector<uint8_t> p = board->LastCommandPacket();
  EXPECT_EQ(p[8] | p[9] << 8, 8 + 128 * 8);
}

}  // namespace
