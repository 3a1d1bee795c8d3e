// Frame ring: queues, ids, rate, hand-out rules and a producer/consumer stress run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "driver/link/frame_buffer.h"
#include "zq_status.h"

namespace {

constexpr unsigned kCap = 4096;

// Gets a buffer, stamps it with seq and commits it.
uint8_t* Commit(CZQFrameBuffer& ring, uint64_t seq, uint64_t timestamp = 0) {
  int cap = 0;
  uint8_t* b = ring.GetFreeBuffer(&cap);
  if (!b) return nullptr;
  std::memcpy(b, &seq, sizeof seq);
  ring.PutFrame(b, 100 + static_cast<int>(seq), timestamp);
  return b;
}

struct Taken {
  uint8_t* buffer = nullptr;
  int size = -1;
  uint64_t timestamp = 0, id = 0;
};

Taken Take(CZQFrameBuffer& ring) {
  Taken t;
  ring.TakeFrame(&t.buffer, &t.size, &t.timestamp, &t.id);
  return t;
}

TEST(FrameBuffer, Construction) {
  CZQFrameBuffer ring(kCap, 4, 0, nullptr);
  EXPECT_TRUE(ring.IsConstructed());
  EXPECT_STREQ(ring.Name(), "NoName");
  EXPECT_EQ(ring.EntryCount(), 4);
  EXPECT_EQ(ring.FreeCount(), 4);
  EXPECT_TRUE(ring.NewestFirst());
  int cap = 0;
  uint8_t* b = ring.GetFreeBuffer(&cap);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(cap, static_cast<int>(kCap));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
  std::memset(b, 0xAB, kCap + CZQFrameBuffer::kFrameBufferSlack);  // the slack is ours to write
}

TEST(FrameBuffer, EmptyTakeLeavesOutputsAlone) {
  CZQFrameBuffer ring(kCap, 2, 0, "ZqUSB");
  Taken t;
  t.buffer = reinterpret_cast<uint8_t*>(&t);
  t.size = 7;
  t.id = 9;
  t.timestamp = 11;
  ring.TakeFrame(&t.buffer, &t.size, &t.timestamp, &t.id);
  EXPECT_EQ(t.buffer, nullptr);
  EXPECT_EQ(t.size, 7);
  EXPECT_EQ(t.id, 9u);
  EXPECT_EQ(t.timestamp, 11u);
}

TEST(FrameBuffer, NewestFirstWithASlowConsumer) {
  CZQFrameBuffer ring(kCap, 4, 0, "ZqUSB");
  // The producer outruns the consumer: with nothing free, the oldest committed frame is
  // overwritten.
  for (uint64_t seq = 0; seq < 6; ++seq) ASSERT_NE(Commit(ring, seq), nullptr);
  Taken t = Take(ring);
  ASSERT_NE(t.buffer, nullptr);
  EXPECT_EQ(t.id, 5u);
  EXPECT_EQ(t.size, 105);
  uint64_t seq = 0;
  std::memcpy(&seq, t.buffer, sizeof seq);
  EXPECT_EQ(seq, 5u);
  ring.ReturnFrame(t.buffer);

  for (uint64_t s = 6; s < 9; ++s) ASSERT_NE(Commit(ring, s), nullptr);
  t = Take(ring);
  EXPECT_EQ(t.id, 8u);
  EXPECT_EQ(ring.IdGaps(), 1);  // 5 then 8
  ring.ReturnFrame(t.buffer);
  ASSERT_NE(Commit(ring, 9), nullptr);
  t = Take(ring);
  EXPECT_EQ(t.id, 9u);
  EXPECT_EQ(ring.IdGaps(), 1);  // 8 then 9: no gap
  EXPECT_EQ(ring.FramesTaken(), 3u);
}

TEST(FrameBuffer, FifoAndExhaustion) {
  CZQFrameBuffer ring(kCap, 3, 0, "ZqUSB");
  ring.SetNewestFirst(false);
  for (uint64_t seq = 0; seq < 3; ++seq) ASSERT_NE(Commit(ring, seq), nullptr);
  int cap = -1;
  EXPECT_EQ(ring.GetFreeBuffer(&cap), nullptr);
  EXPECT_EQ(cap, 0);
  for (uint64_t id = 0; id < 3; ++id) {
    const Taken t = Take(ring);
    ASSERT_NE(t.buffer, nullptr);
    EXPECT_EQ(t.id, id);
    ring.ReturnFrame(t.buffer);
  }
  EXPECT_EQ(ring.IdGaps(), 0);
  EXPECT_EQ(ring.FreeCount(), 3);
}

TEST(FrameBuffer, ReserveGrowsOnDemand) {
  CZQFrameBuffer ring(kCap, 1, 2, "StreamBuffer");
  std::vector<uint8_t*> out;
  for (int i = 0; i < 3; ++i) {
    uint8_t* b = ring.GetFreeBuffer(nullptr);
    ASSERT_NE(b, nullptr) << i;
    out.push_back(b);
  }
  EXPECT_EQ(ring.EntryCount(), 3);
  // Reserve used up and nothing committed: no buffer is left.
  EXPECT_EQ(ring.GetFreeBuffer(nullptr), nullptr);
  for (uint8_t* b : out) ring.ReturnProducerBuffer(b);  // producer buffers may go straight back
  EXPECT_EQ(ring.FreeCount(), 3);
}

TEST(FrameBuffer, ReturnAcceptsOnlyHandedOutBuffers) {
  CZQFrameBuffer ring(kCap, 2, 0, "ZqUSB");
  ring.SetNewestFirst(false);
  uint8_t* a = Commit(ring, 0);
  uint8_t* b = Commit(ring, 1);
  ASSERT_TRUE(a && b);
  // b is committed, not taken: returning it must not free it while it is queued.
  EXPECT_EQ(ring.ReturnFrame(b), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(ring.FreeCount(), 0);
  EXPECT_EQ(ring.ValidCount(), 2);
  Taken t = Take(ring);
  EXPECT_EQ(t.buffer, a);
  EXPECT_EQ(ring.ReturnFrame(a), ZQ_OK);
  EXPECT_EQ(ring.ReturnFrame(a), ZQ_ERROR_PARAMETER);  // a second return is refused
  EXPECT_EQ(ring.ReturnFrame(nullptr), ZQ_ERROR_PARAMETER);
  uint8_t unknown[16];
  EXPECT_EQ(ring.ReturnFrame(unknown), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(ring.FreeCount(), 1);
  // The free buffer goes out once, not twice.
  EXPECT_EQ(ring.GetFreeBuffer(nullptr), a);
  EXPECT_EQ(ring.GetFreeBuffer(nullptr), nullptr);
  t = Take(ring);
  EXPECT_EQ(t.buffer, b);
  EXPECT_EQ(t.id, 1u);
  // The producer's buffer goes back only through the producer's own call; a consumer's
  // stray return must not make the frame being filled vanish.
  EXPECT_EQ(ring.ReturnFrame(a), ZQ_ERROR_PARAMETER);
  ring.PutFrame(a, 10, 0);
  EXPECT_EQ(ring.ValidCount(), 1);
  EXPECT_EQ(ring.ReturnProducerBuffer(b), ZQ_ERROR_PARAMETER);  // b is with a consumer
  EXPECT_EQ(ring.TakenCount(), 1);
  uint8_t* p = ring.GetFreeBuffer(nullptr);
  EXPECT_EQ(p, nullptr);  // nothing free
  EXPECT_EQ(ring.ReturnFrame(b), ZQ_OK);
  p = ring.GetFreeBuffer(nullptr);
  ASSERT_EQ(p, b);
  EXPECT_EQ(ring.ReturnProducerBuffer(p), ZQ_OK);
  EXPECT_EQ(ring.FreeCount(), 1);
}

TEST(FrameBuffer, ReturnSignalsTheFreeEvent) {
  CZQFrameBuffer ring(kCap, 1, 0, "ZqUSB");
  ring.FreeEvent().Reset();
  uint8_t unknown[16];
  ring.ReturnFrame(unknown);
  EXPECT_TRUE(ring.FreeEvent().Wait(0));
}

TEST(FrameBuffer, ResetRestartsIdsAndKeepsTakenFramesOut) {
  CZQFrameBuffer ring(kCap, 4, 0, "ZqUSB");
  for (uint64_t seq = 0; seq < 3; ++seq) Commit(ring, seq);
  const Taken held = Take(ring);
  ASSERT_NE(held.buffer, nullptr);
  ring.GetFreeBuffer(nullptr);  // a producer's buffer, abandoned by a stopped producer

  EXPECT_EQ(ring.Reset(), 1);  // one taken frame stays with its holder
  EXPECT_EQ(ring.FreeCount(), 3);
  EXPECT_EQ(ring.ValidCount(), 0);
  EXPECT_EQ(ring.GetFrameRate(), 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_NE(ring.GetFreeBuffer(nullptr), held.buffer);

  ring.Reset();
  Commit(ring, 0);
  Taken t = Take(ring);
  EXPECT_EQ(t.id, 0u);
  ring.ReturnFrame(t.buffer);
  Commit(ring, 1);
  t = Take(ring);
  EXPECT_EQ(t.id, 1u);
  EXPECT_EQ(ring.IdGaps(), 0);
  ring.ReturnFrame(t.buffer);

  ring.ReturnFrame(held.buffer);  // the holder gives it back
  EXPECT_EQ(ring.FreeCount(), 4);
}

TEST(FrameBuffer, FrameRate) {
  CZQFrameBuffer ring(kCap, 2, 0, "ZqUSB");
  auto commitAt = [&](uint64_t t) {
    uint8_t* b = ring.GetFreeBuffer(nullptr);
    ASSERT_NE(b, nullptr);
    ring.PutFrame(b, 10, t);
  };
  commitAt(1000);
  EXPECT_EQ(ring.GetFrameRate(), 0.0);
  commitAt(1000 + 40000);
  EXPECT_DOUBLE_EQ(ring.GetFrameRate(), 25.0);
  // 33 commits: one 40 ms interval and 31 of 10 ms: mean of all 32.
  uint64_t t = 41000;
  for (int i = 2; i < 33; ++i) commitAt(t += 10000);
  EXPECT_DOUBLE_EQ(ring.GetFrameRate(), 1000000.0 / ((40000 + 31 * 10000) / 32));
  // The 34th pushes the 40 ms interval out of the last 32.
  commitAt(t += 10000);
  EXPECT_DOUBLE_EQ(ring.GetFrameRate(), 100.0);
}

TEST(FrameBuffer, PutFrameIgnoresBuffersNotFromTheProducer) {
  CZQFrameBuffer ring(kCap, 2, 0, "ZqUSB");
  uint8_t* a = Commit(ring, 0);
  ring.PutFrame(a, 5, 0);  // already committed
  uint8_t unknown[16];
  ring.PutFrame(unknown, 5, 0);
  EXPECT_EQ(ring.ValidCount(), 1);
  const Taken t = Take(ring);
  EXPECT_EQ(t.id, 0u);
  EXPECT_EQ(t.size, 100);
}

// One producer, one consumer, as the grab thread and the stream stage use the ring.
// Every frame carries its commit number at both ends; the consumer checks that what it
// holds is never rewritten and that no buffer is with both threads at once.
void StressRun(bool newestFirst) {
  constexpr int kFrames = 20000;
  constexpr int kSize = 2048;
  CZQFrameBuffer ring(kSize, 4, 0, "ZqUSB");
  ring.SetNewestFirst(newestFirst);
  ring.Reset();
  std::atomic<bool> done{false};
  std::vector<std::atomic<int>> owner(64);  // 0 ring, 1 producer, 2 consumer
  auto slot = [&](uint8_t* b) { return ring.FindEntry(b)->index; };

  std::thread producer([&] {
    for (uint64_t seq = 0; seq < kFrames;) {
      uint8_t* b = ring.GetFreeBuffer(nullptr);
      if (!b) {
        ring.FreeEvent().Wait(50);
        continue;
      }
      int expected = 0;
      EXPECT_TRUE(owner[slot(b)].compare_exchange_strong(expected, 1)) << "buffer with the consumer";
      std::memcpy(b, &seq, sizeof seq);
      std::memcpy(b + kSize - 8, &seq, sizeof seq);
      owner[slot(b)] = 0;
      ring.PutFrame(b, kSize, seq * 100);
      ++seq;
    }
    done = true;
  });

  uint64_t taken = 0, lastId = 0;
  std::vector<bool> seen(kFrames, false);
  bool any = false;
  for (;;) {
    const bool finished = done.load();
    Taken t = Take(ring);
    if (!t.buffer) {
      if (finished) break;
      std::this_thread::yield();
      continue;
    }
    int expected = 0;
    EXPECT_TRUE(owner[slot(t.buffer)].compare_exchange_strong(expected, 2)) << "buffer with the producer";
    uint64_t head = 0, tail = 0;
    std::memcpy(&head, t.buffer, 8);
    std::memcpy(&tail, t.buffer + kSize - 8, 8);
    EXPECT_EQ(head, t.id);
    EXPECT_EQ(tail, t.id);
    // Newest-first hands out the newest frame, and older ones left queued may follow
    // later; either way each frame goes out once.
    ASSERT_LT(t.id, static_cast<uint64_t>(kFrames));
    EXPECT_FALSE(seen[t.id]) << t.id;
    seen[t.id] = true;
    if (!newestFirst && any) {
      EXPECT_EQ(t.id, lastId + 1);
    }
    lastId = std::max(lastId, t.id);
    any = true;
    ++taken;
    owner[slot(t.buffer)] = 0;
    ring.ReturnFrame(t.buffer);
  }
  producer.join();
  EXPECT_EQ(lastId, kFrames - 1u);
  if (!newestFirst) {
    EXPECT_EQ(taken, static_cast<uint64_t>(kFrames));
  }
  EXPECT_EQ(ring.FreeCount() + ring.ValidCount(), 4);
}

TEST(FrameBufferStress, NewestFirst) { StressRun(true); }
TEST(FrameBufferStress, Fifo) { StressRun(false); }

}  // namespace
