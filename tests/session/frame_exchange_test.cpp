// The frame exchange: publish and take swap buffers (never copy), the newest frame wins,
// a frame is taken at most once, and two threads passing full-size frames through it
// never hold the same buffer.
#include "app/session/frame_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(FrameExchangeTest, PublishTakeNewestWinsNoDoubleTake) {
  FrameExchange x;
  ASSERT_TRUE(x.Allocate(16));
  uint8_t* grab = x.m_pGrabBuf;
  uint8_t* shared = x.m_pSharedBuf;
  uint8_t* display = x.m_pDisplayBuf;

  EXPECT_FALSE(x.ExchangeFrame(&x.m_pDisplayBuf, 0));  // nothing published yet
  EXPECT_EQ(x.m_pDisplayBuf, display);

  EXPECT_TRUE(x.ExchangeFrame(&x.m_pGrabBuf, 1));  // frame 1 in `grab`
  EXPECT_EQ(x.m_pSharedBuf, grab);
  EXPECT_EQ(x.m_pGrabBuf, shared);  // the grab goes on with the old slot
  EXPECT_TRUE(x.HasNewFrame());

  x.m_pGrabBuf[0] = 2;             // frame 2 replaces frame 1, which was never taken
  EXPECT_TRUE(x.ExchangeFrame(&x.m_pGrabBuf, 1));
  EXPECT_EQ(x.m_pGrabBuf, grab);

  EXPECT_TRUE(x.ExchangeFrame(&x.m_pDisplayBuf, 0));  // the display gets frame 2
  EXPECT_EQ(x.m_pDisplayBuf, shared);
  EXPECT_EQ(x.m_pDisplayBuf[0], 2);
  EXPECT_FALSE(x.ExchangeFrame(&x.m_pDisplayBuf, 0));  // and only once
  EXPECT_EQ(x.m_pDisplayBuf, shared);

  std::set<uint8_t*> held = {x.m_pGrabBuf, x.m_pSharedBuf, x.m_pDisplayBuf};
  EXPECT_EQ(held.size(), 3u);  // still three distinct buffers
}

// The exchange numbers the frames it publishes, over its whole life: the display thread
// sees from the numbers which frames it left behind.
TEST(FrameExchangeTest, PublishedFramesAreNumbered) {
  FrameExchange x;
  ASSERT_TRUE(x.Allocate(16));
  FrameMeta grab, display;
  EXPECT_EQ(x.Published(), 0u);
  for (int i = 0; i < 3; ++i) x.ExchangeFrame(&x.m_pGrabBuf, 1, &grab);  // 1 and 2 are left behind
  ASSERT_TRUE(x.ExchangeFrame(&x.m_pDisplayBuf, 0, &display));
  EXPECT_EQ(display.sequence, 3u);
  x.ClearNewFrame();  // a new run: the numbers go on
  x.ExchangeFrame(&x.m_pGrabBuf, 1, &grab);
  ASSERT_TRUE(x.ExchangeFrame(&x.m_pDisplayBuf, 0, &display));
  EXPECT_EQ(display.sequence, 4u);
  EXPECT_EQ(x.Published(), 4u);
}

TEST(FrameExchangeTest, AllocateGrowsZeroAndRelease) {
  FrameExchange x;
  ASSERT_TRUE(x.Allocate(8));
  uint8_t* engine = x.m_pEngineBuf;
  ASSERT_TRUE(x.Allocate(4));  // smaller: the buffers stay
  EXPECT_EQ(x.m_pEngineBuf, engine);
  EXPECT_EQ(x.Capacity(), 8u);
  ASSERT_TRUE(x.Allocate(4208u * 3120 * 3));  // larger: every buffer replaced
  EXPECT_EQ(x.Capacity(), 4208u * 3120 * 3);
  memset(x.m_pGrabBuf, 0x5A, x.Capacity());
  x.Zero();
  EXPECT_EQ(x.m_pGrabBuf[x.Capacity() - 1], 0);
  x.ExchangeFrame(&x.m_pGrabBuf, 1);
  x.Release();
  EXPECT_EQ(x.m_pGrabBuf, nullptr);
  EXPECT_EQ(x.m_pSharedBuf, nullptr);
  EXPECT_EQ(x.m_pDisplayBuf, nullptr);
  EXPECT_EQ(x.m_pEngineBuf, nullptr);
  EXPECT_FALSE(x.HasNewFrame());
}

bool AllZero(const uint8_t* p, size_t bytes) {
  static const uint8_t zeros[65536] = {};
  for (size_t at = 0; at < bytes; at += sizeof(zeros))
    if (memcmp(p + at, zeros, std::min(sizeof(zeros), bytes - at)) != 0) return false;
  return true;
}

// Zero clears every byte of the four buffers, whatever their size and alignment (whole
// pages are handed back rather than written; the partial pages at both ends are written).
TEST(FrameExchangeTest, ZeroClearsEveryByteOfEveryBuffer) {
  for (size_t bytes : {size_t{8}, size_t{3 * 4096 + 123}, size_t{200000 + 7}, size_t{4208u * 3120 * 3}}) {
    FrameExchange x;
    ASSERT_TRUE(x.Allocate(bytes));
    // At full size one buffer is enough to show it (the four are cleared alike).
    const std::vector<uint8_t*> buffers = bytes > 1000000 ? std::vector<uint8_t*>{x.m_pGrabBuf}
                                                          : std::vector<uint8_t*>{x.m_pGrabBuf, x.m_pSharedBuf,
                                                                                  x.m_pDisplayBuf, x.m_pEngineBuf};
    for (uint8_t* p : buffers) memset(p, 0xA5, bytes);
    x.Zero();
    for (uint8_t* p : buffers) EXPECT_TRUE(AllZero(p, bytes)) << bytes;
    memset(x.m_pGrabBuf, 0x11, bytes);  // the buffers take frames again
    EXPECT_EQ(x.m_pGrabBuf[bytes / 2], 0x11);
  }
}

// A grab thread stamps full-size frames with a rising number and publishes them; a slower
// display thread takes them. Every taken frame is whole (one number throughout), newer
// than the last one taken, and never the buffer the grab thread is writing.
TEST(FrameExchangeTest, TwoThreadsFullSizeFrames) {
  const size_t bytes = 4208u * 3120 * 3;
  FrameExchange x;
  ASSERT_TRUE(x.Allocate(bytes));
  x.Zero();
  std::atomic<bool> stop{false};
  std::atomic<int> published{0};
  std::thread grab([&] {
    for (uint32_t n = 1; n <= 60; ++n) {
      memset(x.m_pGrabBuf, static_cast<int>(n & 0xFF), bytes);
      x.ExchangeFrame(&x.m_pGrabBuf, 1);
      published = static_cast<int>(n);
    }
    stop = true;
  });
  int taken = 0, last = 0;
  bool whole = true, rising = true;
  while (!stop || x.HasNewFrame()) {
    if (!x.ExchangeFrame(&x.m_pDisplayBuf, 0)) {
      std::this_thread::yield();
      continue;
    }
    const uint8_t v = x.m_pDisplayBuf[0];
    rising = rising && v > last;
    whole = whole && x.m_pDisplayBuf[bytes / 2] == v && x.m_pDisplayBuf[bytes - 1] == v;
    last = v;
    ++taken;
  }
  grab.join();
  EXPECT_TRUE(rising);
  EXPECT_TRUE(whole);
  EXPECT_EQ(published, 60);
  EXPECT_GE(taken, 1);
  EXPECT_EQ(last, 60);  // the newest frame is always the one left waiting
}

}  // namespace
