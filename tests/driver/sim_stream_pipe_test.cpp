// The simulated board's bulk-IN pipe as a device sends on it: a transfer goes only
// into reads the host has queued, straight from the sender's bytes, and the sender
// learns whether the host took it, the pipe was reset, or it gave up waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include "platform/event.h"
#include "sim/in_pipe.h"

namespace {

using sim::InPipe;

// One read of the host with its completion.
struct HostRead {
  explicit HostRead(uint32_t size) : buffer(size, 0) {
    read.buffer = buffer.data();
    read.size = size;
    read.complete = [this](sim::ReadStatus s, uint32_t n) {
      status = s;
      got = n;
      done.Set();
    };
  }
  std::vector<uint8_t> buffer;
  sim::InRead read;
  platform::Event done{true, false};
  sim::ReadStatus status = sim::ReadStatus::kCancelled;
  uint32_t got = 0;
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

TEST(SimStreamPipe, ATransferWaitsForReadsAndLandsInThemUnbuffered) {
  InPipe pipe;
  pipe.SetZeroLengthPackets(false);
  const std::vector<uint8_t> data = Pattern(3000);
  std::atomic<int> polls{0};
  auto sent = std::async(std::launch::async, [&] {
    return pipe.Send(data.data(), data.size(), true, [&] {
      ++polls;
      return false;
    }, 500);
  });
  // No read queued: nothing moves and nothing is copied into the pipe.
  EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
  EXPECT_EQ(pipe.WaitingBytes(), 0u);
  EXPECT_GT(polls.load(), 0);

  HostRead first(1024), second(4096);
  pipe.Submit(&first.read);
  ASSERT_TRUE(first.done.Wait(2000));
  EXPECT_EQ(first.got, 1024u);
  EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(10)), std::future_status::timeout);  // 1976 bytes to go
  pipe.Submit(&second.read);
  ASSERT_TRUE(second.done.Wait(2000));
  EXPECT_EQ(second.status, sim::ReadStatus::kOk);
  EXPECT_EQ(second.got, 1976u);  // the transfer's short last packet ends the read
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(sent.get(), InPipe::SendResult::kSent);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1024, first.buffer.begin()));
  EXPECT_TRUE(std::equal(data.begin() + 1024, data.end(), second.buffer.begin()));
  EXPECT_EQ(pipe.WaitingBytes(), 0u);
}

// Whole-packet transfers without zero-length packets: the host cannot see where one
// ends, so the next one goes on filling the same read.
TEST(SimStreamPipe, TransfersOfWholePacketsRunOnInOneRead) {
  InPipe pipe;
  pipe.SetZeroLengthPackets(false);
  const std::vector<uint8_t> data = Pattern(3072);
  HostRead read(4096);
  pipe.Submit(&read.read);
  EXPECT_EQ(pipe.Send(data.data(), 2048, true, nullptr), InPipe::SendResult::kSent);
  EXPECT_FALSE(read.done.IsSet());
  EXPECT_EQ(pipe.Send(data.data() + 2048, 1024, true, nullptr), InPipe::SendResult::kSent);
  EXPECT_FALSE(read.done.IsSet());
  const uint8_t tail[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(pipe.Send(tail, sizeof tail, true, nullptr), InPipe::SendResult::kSent);
  ASSERT_TRUE(read.done.Wait(2000));
  EXPECT_EQ(read.got, 3082u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), read.buffer.begin()));
  EXPECT_EQ(read.buffer[3081], 10);
}

// With zero-length packets, a long whole-packet transfer's mark ends the read queued
// behind it before Send returns: the board goes on with its next transfer without
// waiting for the host to queue yet another read.
TEST(SimStreamPipe, AWholePacketTransfersMarkEndsTheNextReadBeforeSendReturns) {
  InPipe pipe;
  const std::vector<uint8_t> data = Pattern(256 * 1024);
  HostRead payload(256 * 1024), mark(1024), next(1024);
  pipe.Submit(&payload.read);
  pipe.Submit(&mark.read);
  EXPECT_EQ(pipe.Send(data.data(), data.size(), true, nullptr), InPipe::SendResult::kSent);
  ASSERT_TRUE(payload.done.Wait(0));
  EXPECT_EQ(payload.got, data.size());
  EXPECT_EQ(payload.buffer, data);
  ASSERT_TRUE(mark.done.Wait(0));
  EXPECT_EQ(mark.status, sim::ReadStatus::kOk);
  EXPECT_EQ(mark.got, 0u);
  pipe.Submit(&next.read);
  const uint8_t tail[3] = {7, 8, 9};
  EXPECT_EQ(pipe.Send(tail, sizeof tail, true, nullptr), InPipe::SendResult::kSent);
  ASSERT_TRUE(next.done.Wait(0));
  EXPECT_EQ(next.got, 3u);
}

// A sender that gives up (streaming stopped) or a pipe reset ends the transfer: what
// the reads took stays theirs, the rest is gone, and later reads see nothing of it.
TEST(SimStreamPipe, GivingUpOrAResetEndsTheTransfer) {
  struct Case {
    const char* name;
    bool reset;
    uint32_t firstRead;  // 0: no read before the end
    InPipe::SendResult result;
    uint32_t firstGot;
  };
  const Case cases[] = {
      {"gives up before a read came", false, 0, InPipe::SendResult::kAborted, 0},
      {"gives up after a read took a part", false, 4096, InPipe::SendResult::kAborted, 4096},
      {"reset after a read took a part", true, 4096, InPipe::SendResult::kFlushed, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InPipe pipe;
    pipe.SetZeroLengthPackets(false);
    const std::vector<uint8_t> data = Pattern(6000);
    std::atomic<bool> giveUp{false};
    HostRead first(c.firstRead ? c.firstRead : 1024);
    if (c.firstRead) pipe.Submit(&first.read);
    auto sent = std::async(std::launch::async, [&] {
      return pipe.Send(data.data(), data.size(), true, [&] { return giveUp.load(); }, 500);
    });
    if (c.firstRead) {
      ASSERT_TRUE(first.done.Wait(2000));
      EXPECT_EQ(first.got, c.firstGot);
    }
    EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    if (c.reset)
      pipe.Flush();
    else
      giveUp = true;
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(sent.get(), c.result);
    EXPECT_EQ(pipe.WaitingBytes(), 0u);
    HostRead later(8192);
    pipe.Submit(&later.read);
    EXPECT_FALSE(later.done.Wait(20));  // nothing of the transfer is left for it
    pipe.CancelAll();
  }
}

// The board's bytes land without the pipe's lock held, so that the host can queue reads
// meanwhile; a read the host cancels is nonetheless never written once Cancel has
// returned, wherever the board's copy into it stood (taken back before the copy: none
// of it; during: Cancel waits for it and the read completes whole).
TEST(SimStreamPipe, ACancelledReadIsNotWrittenOnceCancelReturns) {
  constexpr uint32_t kSize = 1024 * 1024;
  const std::vector<uint8_t> data = Pattern(2 * kSize);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    InPipe pipe;
    pipe.SetZeroLengthPackets(false);
    HostRead first(kSize), second(kSize);
    pipe.Submit(&first.read);
    pipe.Submit(&second.read);
    std::atomic<bool> giveUp{false};
    auto sent = std::async(std::launch::async, [&] {
      return pipe.Send(data.data(), data.size(), true, [&] { return giveUp.load(); }, 500);
    });
    // The first read is handed on before the board copies into the second; the cancel
    // comes at a different point of that copy from round to round.
    ASSERT_TRUE(first.done.Wait(2000));
    for (int k = 0; k < round * 1000; ++k) asm volatile("" ::: "memory");
    const bool wasQueued = pipe.Cancel(&second.read);
    ASSERT_TRUE(second.done.Wait(2000));
    const std::vector<uint8_t> atCancel = second.buffer;
    giveUp = true;
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(second.buffer, atCancel);
    if (wasQueued) {
      EXPECT_EQ(second.status, sim::ReadStatus::kCancelled);
    } else {
      EXPECT_EQ(second.status, sim::ReadStatus::kOk);
      EXPECT_EQ(second.got, kSize);
    }
    EXPECT_TRUE(std::equal(second.buffer.begin(), second.buffer.begin() + second.got, data.begin() + kSize));
  }
}

}  // namespace

// Large transfers land whole in reads at every alignment of the host's buffers (the
// copy into them switches to streaming stores for long runs).
// A failed endpoint fails the reads queued then and every read queued after, until the
// host resets the pipe or clears the halt: a host that requeues its reads one by one after
// a failure cannot have them hit by the next failure in two halves (one failure seen for
// two), nor see a read succeed between two failures.
TEST(SimStreamPipe, AFailedEndpointFailsEveryReadUntilResetOrCleared) {
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "pipe reset" : "halt cleared");
    InPipe pipe;
    HostRead queued(64);
    pipe.Submit(&queued.read);
    pipe.Fail(reset ? sim::ReadStatus::kGeneralFailure : sim::ReadStatus::kHalted);
    ASSERT_TRUE(queued.done.Wait(0));
    const sim::ReadStatus failure = reset ? sim::ReadStatus::kGeneralFailure : sim::ReadStatus::kHalted;
    EXPECT_EQ(queued.status, failure);
    HostRead later(64);
    pipe.Submit(&later.read);
    ASSERT_TRUE(later.done.Wait(0)) << "a read queued after the failure fails at once";
    EXPECT_EQ(later.status, failure);
    EXPECT_EQ(pipe.QueuedReads(), 0u);
    if (reset)
      pipe.Flush();
    else
      pipe.ClearFailure();
    HostRead again(64);
    pipe.Submit(&again.read);
    EXPECT_FALSE(again.done.Wait(0));
    EXPECT_EQ(pipe.QueuedReads(), 1u);
    const std::vector<uint8_t> data = Pattern(10);
    pipe.Produce(data.data(), data.size(), true);
    ASSERT_TRUE(again.done.Wait(1000));
    EXPECT_EQ(again.status, sim::ReadStatus::kOk);
    EXPECT_EQ(again.got, 10u);
  }
}

TEST(SimStreamPipe, LargeTransfersLandWholeAtEveryBufferAlignment) {
  for (size_t offset : {0u, 1u, 7u, 15u, 63u}) {
    SCOPED_TRACE(offset);
    InPipe pipe;
    pipe.SetZeroLengthPackets(false);
    std::vector<uint8_t> data = Pattern(300001);
    for (size_t i = 0; i < data.size(); i += 4093) data[i] ^= static_cast<uint8_t>(offset + 1);
    auto sent = std::async(std::launch::async, [&] {
      return pipe.Send(data.data(), data.size(), true, [] { return false; }, 500);
    });
    constexpr uint32_t kReadSize = 128 * 1024;
    std::vector<std::unique_ptr<HostRead>> reads;
    std::vector<uint8_t> got;
    for (int k = 0; k < 3; ++k) {
      reads.push_back(std::make_unique<HostRead>(kReadSize + 64));
      HostRead& r = *reads.back();
      r.read.buffer = r.buffer.data() + offset;
      r.read.size = kReadSize;
      pipe.Submit(&r.read);
      ASSERT_TRUE(r.done.Wait(2000));
      ASSERT_EQ(r.status, sim::ReadStatus::kOk);
      got.insert(got.end(), r.read.buffer, r.read.buffer + r.got);
      // Nothing is written outside the read's own bytes.
      for (size_t i = 0; i < offset; ++i) ASSERT_EQ(r.buffer[i], 0) << i;
      for (size_t i = offset + r.got; i < r.buffer.size(); ++i) ASSERT_EQ(r.buffer[i], 0) << i;
    }
    ASSERT_EQ(sent.get(), InPipe::SendResult::kSent);
    EXPECT_EQ(got, data);
  }
}
