// A link to simulated board 1 with the board's stream side attached: a 60x8 8-bit
// pattern (60-byte lines, padded to 64 on the wire) at 500 frames/s.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/link/frame_buffer.h"
#include "driver/link/u3v_block.h"
#include "driver/link/zq_u3_grab.h"
#include "link_fixture.h"
#include "platform/byte_order.h"
#include "sim/frame_source.h"
#include "sim/stream.h"
#include "tests/common/wait_until.h"

class GrabTest : public LinkTest {
 protected:
  // Waits until done() holds, running step() (e.g. handing frames back to the ring) while
  // it does not: the grab thread and the board move on their own, and the link has no
  // event a test may take without stealing it from them.
  template <class Done, class Step>
  static bool WaitUntil(Done done, Step step) {
    return ::WaitUntil(done, step);
  }
  template <class Done>
  static bool WaitUntil(Done done) {
    return ::WaitUntil(done);
  }

  static constexpr int kWidth = 60;
  static constexpr int kHeight = 8;
  static constexpr uint32_t kInfo = 256;
  static constexpr uint32_t kFrameBytes = 64 * kHeight + kInfo;          // as sent
  static constexpr uint32_t kCommittedBytes = kWidth * kHeight + kInfo;  // lines unpadded

  void SetUp() override {
    LinkTest::SetUp();
    source = std::make_shared<sim::PatternSource>(kWidth, kHeight, kWidth, sim::FrameFormat::kRaw8, 2000);
    stream = std::make_unique<sim::BoardStream>(board, source);
    Configure(*link);
  }
  void TearDown() override {
    link.reset();
    stream.reset();
    LinkTest::TearDown();
  }

  void Configure(CZqU3Device& l, uint32_t frameBytes = kFrameBytes) {
    l.SetStreamGeometry(kWidth, kHeight, 1, 16);
    l.SetExpectedFrameBytes(frameBytes);
  }

  int StartGrab(unsigned size = kGrabRequestSize, bool latest = false, unsigned frames = 8) {
    const int ret = link->GrabStart();
    if (ret != ZQ_OK) return ret;
    return link->GrabOpen(size, latest, frames);
  }

  // Checks a committed frame of `lines` lines of `lineBytes` (unpadded) followed by
  // the board's information block; returns the frame counter through `counter`.
  static ::testing::AssertionResult FrameIsExact(const uint8_t* frame, int size, size_t lineBytes, size_t lines,
                                                 uint32_t* counter, uint32_t crc1 = 0, uint32_t crc2 = 0) {
    using platform::GetLe16;
    using platform::GetLe32;
    const size_t image = lineBytes * lines;
    if (static_cast<size_t>(size) != image + kInfo)
      return ::testing::AssertionFailure() << "size " << size << ", expected " << image + kInfo;
    const uint8_t* info = frame + image;
    if (GetLe32(info) != 0xFF00FF00u) return ::testing::AssertionFailure() << "no information block";
    const uint32_t c = GetLe32(info + 32);
    if (GetLe32(info + 24) != crc1 || GetLe32(info + 28) != crc2)
      return ::testing::AssertionFailure() << "crc counters " << GetLe32(info + 24) << "/" << GetLe32(info + 28);
    const size_t padded = sim::PaddedLineBytes(lineBytes);
    if (GetLe16(info + 44) != padded || GetLe16(info + 46) != lines || GetLe32(info + 48) != padded * lines)
      return ::testing::AssertionFailure() << "information block geometry";
    for (size_t y = 0; y < lines; ++y)
      for (size_t x = 0; x < lineBytes; ++x)
        if (frame[y * lineBytes + x] != sim::PatternSource::PatternByte(c, x, y))
          return ::testing::AssertionFailure() << "frame " << c << " differs at x " << x << " y " << y;
    if (counter) *counter = c;
    return ::testing::AssertionSuccess();
  }

  // Grabs one frame, checks it byte for byte and releases it.
  ::testing::AssertionResult GrabExact(uint32_t* counter, unsigned timeoutMs = 2000) {
    uint8_t* buffer = nullptr;
    int size = 0;
    const int ret = link->GrabFrame(&buffer, &size, nullptr, nullptr, timeoutMs);
    if (ret != ZQ_OK) return ::testing::AssertionFailure() << "GrabFrame " << ret;
    auto result = FrameIsExact(buffer, size, kWidth, kHeight, counter);
    link->ReleaseFrame(buffer);
    return result;
  }

  // Grabs exact frames until one follows the first faulted frame; returns the
  // counters seen.
  std::vector<uint32_t> GrabPastFault() {
    std::vector<uint32_t> seen;
    for (int k = 0; k < 400; ++k) {
      uint32_t c = 0;
      EXPECT_TRUE(GrabExact(&c));
      if (HasFailure()) break;
      seen.push_back(c);
      const auto faulted = stream->FaultedFrames();
      if (!faulted.empty() && c > faulted.front()) break;
    }
    return seen;
  }

  // Grabs frames, each checked byte for byte, until GrabFrame fails (400 at the
  // most); returns its last result. A frame or the thread's end wakes the wait: its
  // time-out only ends a wait the fault never ends.
  int GrabUntilFailure() {
    int ret = ZQ_OK;
    for (int k = 0; k < 400 && ret == ZQ_OK; ++k) {
      uint8_t* buffer = nullptr;
      int size = 0;
      ret = link->GrabFrame(&buffer, &size, nullptr, nullptr, 60000);
      if (ret == ZQ_OK) {
        uint32_t counter = 0;
        EXPECT_TRUE(FrameIsExact(buffer, size, kWidth, kHeight, &counter));
        link->ReleaseFrame(buffer);
      }
    }
    return ret;
  }

  std::shared_ptr<sim::PatternSource> source;
  std::unique_ptr<sim::BoardStream> stream;
};
