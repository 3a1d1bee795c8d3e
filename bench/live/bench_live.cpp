// The live view's per-frame helpers on one core at 4208 x 3120: each kernel and memcpy of
// the bytes it reads, timed in interleaved rounds (every kernel once a round, so a busy
// machine slows all of them alike), printed as the median and the best of the rounds.
// The frame exchange's publish and take are timed as a pair beside them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/session/frame_exchange.h"
#include "app/session/frame_format.h"
#include "app/session/picture_scaler.h"
#include "app/session/preview_binner.h"

namespace {

constexpr int kW = 4208, kH = 3120, kRounds = 15;

struct Kernel {
  std::string name;
  size_t bytes;  // bytes the kernel reads (the memcpy it is compared with copies as many)
  std::function<void()> run;
  std::vector<double> ms;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const size_t rgbBytes = static_cast<size_t>(kW) * kH * 3;
  const size_t twoByteBytes = static_cast<size_t>(kW) * kH * 2;
  const size_t raw10Bytes = static_cast<size_t>(kW) * kH * 5 / 4;
  std::vector<uint8_t> rgb(rgbBytes), out(rgbBytes), yuv(twoByteBytes), raw10(raw10Bytes), copy(rgbBytes);
  std::vector<uint16_t> samples(static_cast<size_t>(kW) * kH);
  std::vector<uint8_t> scratch;
  for (size_t i = 0; i < rgbBytes; ++i) rgb[i] = static_cast<uint8_t>(i * 31 + i / 7777);
  for (size_t i = 0; i < twoByteBytes; ++i) yuv[i] = static_cast<uint8_t>(i * 13 + i / 5003);
  for (size_t i = 0; i < raw10Bytes; ++i) raw10[i] = static_cast<uint8_t>(i * 7);
  FrameExchange exchange;
  exchange.Allocate(rgbBytes);
  // The live view's picture: the program's own, the full frame in "4: Fit Size" on a
  // 1920 x 1080 screen.
  PictureScaler scaler;
  const int pictureW = 1304, pictureH = 978;
  // The live view's own path when no step needs the frame whole: the RAW10 frame binned
  // straight to the picture.
  PreviewBinner binner;

  std::vector<Kernel> kernels = {
      {"Rotate90 (RGB24)", rgbBytes, [&] { Rotate90(rgb.data(), out.data(), kW, kH); }, {}},
      {"GreenToGrey (RGB24)", rgbBytes, [&] { GreenToGrey(rgb.data(), out.data(), kW, kH); }, {}},
      {"FlipRows (RGB24)", rgbBytes, [&] { FlipRows(out.data(), kW * 3, kH); }, {}},
      {"RepackRgb888 (RGB24)", rgbBytes, [&] { RepackRgb888(out.data(), rgbBytes, rgbBytes); }, {}},
      {"UnpackRaw10To16", raw10Bytes, [&] { UnpackRaw10To16(raw10.data(), samples.data(), static_cast<int>(raw10Bytes)); }, {}},
      {"MergeFields (YUV 4:2:2)", twoByteBytes, [&] { MergeFields(yuv.data(), kW, kH, scratch); }, {}},
      {"PictureScaler to picture", rgbBytes,
       [&] { scaler.Scale(rgb.data(), kW, kH, true, pictureW, pictureH); }, {}},
      {"PreviewBinner RAW10 to picture", raw10Bytes,
       [&] { binner.Bin(raw10.data(), 6, 0, kW, kH, pictureW, pictureH); }, {}},
      {"memcpy RGB24 frame", rgbBytes, [&] { memcpy(copy.data(), rgb.data(), rgbBytes); }, {}},
      {"memcpy RAW10 frame", raw10Bytes, [&] { memcpy(copy.data(), raw10.data(), raw10Bytes); }, {}},
      {"memcpy YUV frame", twoByteBytes, [&] { memcpy(copy.data(), yuv.data(), twoByteBytes); }, {}},
      {"ExchangeFrame publish+take", 0, [&] {
         exchange.ExchangeFrame(&exchange.m_pGrabBuf, 1);
         exchange.ExchangeFrame(&exchange.m_pDisplayBuf, 0);
       }, {}},
  };
  for (Kernel& k : kernels) k.run();  // warm the pages and the scratch
  for (int r = 0; r < kRounds; ++r) {
    for (Kernel& k : kernels) {
      const auto t0 = std::chrono::steady_clock::now();
      k.run();
      const auto t1 = std::chrono::steady_clock::now();
      k.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
  }
  printf("Live view helpers, %d x %d, one thread, %d interleaved rounds (picture %d x %d)\n", kW, kH, kRounds,
         pictureW, pictureH);
  printf("%-28s %12s %12s %12s\n", "kernel", "median ms", "best ms", "MB/s (med)");
  for (const Kernel& k : kernels) {
    const double med = Median(k.ms), best = *std::min_element(k.ms.begin(), k.ms.end());
    if (k.bytes)
      printf("%-28s %12.3f %12.3f %12.0f\n", k.name.c_str(), med, best, k.bytes / 1e6 / (med / 1e3));
    else
      printf("%-28s %12.6f %12.6f %12s\n", k.name.c_str(), med, best, "-");
  }
  return 0;
}
