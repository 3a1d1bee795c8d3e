// Stream reads sized to the board's transfers, and the simulated pipe's end of a
// transfer with and without zero-length packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/link/u3v_transfer_plan.h"
#include "platform/event.h"
#include "sim/in_pipe.h"

namespace {

using Plan = U3VTransferPlan;

// One frame's reads as text: "L1024 P1048576 Z1024 ... T1024".
std::string Frame(Plan& plan, uint32_t payload) {
  std::string out;
  for (int k = 0; k < 100; ++k) {
    const Plan::Read r = plan.Next(payload);
    if (!out.empty()) out += ' ';
    out += "LPZT"[r.role];
    out += std::to_string(r.size);
    if (r.role == Plan::kTrailer) break;
  }
  return out;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

TEST(U3VTransferPlan, ReadsFollowTheBoardsTransfers) {
  struct Case {
    uint32_t payload;
    bool zlp;
    std::string reads;
  };
  const std::string mib = std::to_string(0x100000);
  const std::vector<Case> cases = {
      // The full 4208x3120 RAW10 frame: 15 transfers of 1 MiB and 695,296 bytes.
      {16423936, false, "L1024 " + Repeat("P" + mib + " ", 15) + "P695296 T1024"},
      {16423936, true, "L1024 " + Repeat("P" + mib + " Z1024 ", 15) + "P695296 Z1024 T1024"},
      {768, false, "L1024 P1024 T1024"},
      {768, true, "L1024 P1024 T1024"},  // a short packet ends it: no mark
      {5000, true, "L1024 P5120 T1024"},
      {0x100000, false, "L1024 P" + mib + " T1024"},
      {0x100000 + 1, false, "L1024 P" + mib + " P1024 T1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.payload) + (c.zlp ? " with zero-length packets" : ""));
    Plan plan;
    plan.SetZeroLengthPackets(c.zlp);
    EXPECT_EQ(Frame(plan, c.payload), c.reads);
    EXPECT_EQ(Frame(plan, c.payload), c.reads);  // and the next frame alike
  }
  EXPECT_EQ(Plan::PayloadCount(16423936), 15u);
  EXPECT_EQ(Plan::Final1Size(16423936), 695296u);
}

TEST(U3VTransferPlan, TakesTheFrameSizeAtEachLeaderAndResumesInsideAPayload) {
  Plan plan;
  EXPECT_EQ(plan.Next(768).role, Plan::kLeader);
  EXPECT_EQ(plan.Next(4096).size, 1024u);  // the frame keeps its size until its trailer
  EXPECT_EQ(plan.Next(4096).role, Plan::kTrailer);
  EXPECT_EQ(Frame(plan, 4096), "L1024 P4096 T1024");
  // 1.5 MiB into a 2.5 MiB frame: the rest of the second transfer, then the final one.
  plan.StartInPayload(0x280000, 0x180000);
  EXPECT_EQ(plan.Next(0).size, 0x80000u);
  EXPECT_EQ(plan.Next(0).size, 0x80000u);
  EXPECT_EQ(plan.Next(0).role, Plan::kTrailer);
  plan.StartInPayload(768, 768);
  EXPECT_EQ(plan.Next(0).role, Plan::kTrailer);
  plan.StartAtLeader();
  EXPECT_EQ(plan.Next(768).role, Plan::kLeader);
}

// Reads of the simulated pipe: (bytes, status) per read.
struct PipeRead {
  std::vector<uint8_t> buffer;
  sim::InRead read;
  platform::Event done{true, false};
  uint32_t got = 0;
  explicit PipeRead(uint32_t size) : buffer(size) {
    read.buffer = buffer.data();
    read.size = size;
    read.complete = [this](sim::ReadStatus, uint32_t n) {
      got = n;
      done.Set();
    };
  }
};

TEST(SimInPipe, WholePacketTransfersEndOnlyWithAZeroLengthPacket) {
  for (bool zlp : {false, true}) {
    SCOPED_TRACE(zlp ? "with zero-length packets" : "without");
    sim::InPipe pipe;
    pipe.SetZeroLengthPackets(zlp);
    const std::vector<uint8_t> whole(2048, 1), shortOne(100, 2);
    pipe.Produce(whole.data(), whole.size(), true);
    pipe.Produce(shortOne.data(), shortOne.size(), true);
    PipeRead big(4096);
    pipe.Submit(&big.read);
    ASSERT_TRUE(big.done.Wait(1000));
    // Without the mark the host cannot see the first transfer end.
    EXPECT_EQ(big.got, zlp ? 2048u : 2148u);
    if (zlp) {
      PipeRead rest(4096);
      pipe.Submit(&rest.read);
      ASSERT_TRUE(rest.done.Wait(1000));
      EXPECT_EQ(rest.got, 100u);
    }
  }
}

TEST(SimInPipe, ZeroLengthPacketAfterAFullReadEndsTheNextRead) {
  sim::InPipe pipe;
  const std::vector<uint8_t> whole(2048, 1), shortOne(100, 2);
  pipe.Produce(whole.data(), whole.size(), true);
  pipe.Produce(shortOne.data(), shortOne.size(), true);
  PipeRead exact(2048), mark(1024), next(1024);
  pipe.Submit(&exact.read);
  pipe.Submit(&mark.read);
  pipe.Submit(&next.read);
  ASSERT_TRUE(next.done.Wait(1000));
  EXPECT_EQ(exact.got, 2048u);
  EXPECT_EQ(mark.got, 0u);
  EXPECT_EQ(next.got, 100u);
}

}  // namespace
