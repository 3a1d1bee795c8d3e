// One pass of the image-test engine at 4208 x 3120 on one core: the quick test of an MTF
// chart (chart detection with the centre mark, 10 MTF blocks, 6 colour, 6 grey and 6 SNR
// patches) including the engine's copy of the frame, the same pass fed from an RGB24
// picture (the conversion the live view makes for Bayer sensors), and the quick test of a
// white chart (detection, blemish, shading, AE/AWB), beside memcpy of the frame's bytes. Interleaved rounds; the median and the best of each. Goal: a pass within
// one frame interval (33 ms), so that every frame could be tested.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/imagetest/image_test.h"
#include "app/imagetest/yuv_frame.h"

namespace {

constexpr int kW = 4208, kH = 3120, kRounds = 15;

struct Timed {
  std::string name;
  std::function<void()> run;
  std::vector<double> ms;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Bars of a 10-pixel period with a dark centre mark at (20 %, 50 %) and colour and grey
// patches where the default test record looks for them; RGB24 rows top first.
std::vector<uint8_t> ChartRgb() {
  std::vector<uint8_t> bgr(static_cast<size_t>(kW) * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool vertical = ((x / 80) + (y / 80)) % 2 == 0;
      const int phase = vertical ? x : y;
      int v = (phase % 10) < 5 ? 20 : 230;
      v += ((x * 7 + y * 13) % 5) - 2;
      uint8_t* p = &bgr[(static_cast<size_t>(y) * kW + x) * 3];
      p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
    }
  auto rect = [&](int cx, int cy, int half, int b, int g, int r) {
    for (int y = cy - half; y < cy + half; ++y)
      for (int x = cx - half; x < cx + half; ++x) {
        uint8_t* p = &bgr[(static_cast<size_t>(y) * kW + x) * 3];
        p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r);
      }
  };
  rect(kW * 20 / 100, kH / 2, 42, 8, 8, 8);
  for (int k = 0; k < 6; ++k) {
    rect(kW * (40 + 5 * k) / 100, kH * 20 / 100, 80, 60 + 20 * k, 160 - 10 * k, 180 - 15 * k);
    const int g = 238 - 45 * k;
    rect(kW * (40 + 5 * k) / 100, kH * 80 / 100, 80, g, g, g);
  }
  return bgr;
}

}  // namespace

int main() {
  const size_t yuvBytes = static_cast<size_t>(kW) * kH * 2;
  const std::vector<uint8_t> bgr = ChartRgb();
  std::vector<uint8_t> yuv(yuvBytes), copy(yuvBytes);
  Rgb24ToYuv422(bgr.data(), false, kW, kH, yuv.data());

  CcmTestParams p;
  p.QuickTest_EN = 1;
  EngineBinding binding;
  binding.width = kW;
  binding.height = kH;
  binding.layout = {kW, kH, 0, 0, kW, kH, 0, 0};
  // A white chart with a few dark spots: the quick test's blemish, shading and AE/AWB tests.
  std::vector<uint8_t> white(yuvBytes);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool spot = (x % 1000 < 6) && (y % 1000 < 6);
      uint8_t* q = &white[(static_cast<size_t>(y) * kW + x) * 2];
      q[0] = static_cast<uint8_t>(spot ? 80 : 140 + (x * 7 + y * 3) % 5);
      q[1] = 128;
    }
  CcmTestParams pWhite = p;
  pWhite.AutoChange_EN = 1;
  CImageTest fromYuv(binding), fromRgb(binding), fromWhite(binding);
  const CImageTest::FrameFill copyWhite = [&](uint8_t* work) { memcpy(work, white.data(), yuvBytes); };
  const CImageTest::FrameFill copyYuv = [&](uint8_t* work) { memcpy(work, yuv.data(), yuvBytes); };
  const CImageTest::FrameFill convertRgb = [&](uint8_t* work) { Rgb24ToYuv422(bgr.data(), false, kW, kH, work); };
  // Three frames that are only counted, so that the timed call is the tested fourth.
  auto pass = [&](CImageTest& e, const CImageTest::FrameFill& fill) {
    for (int i = 0; i < 3; ++i) e.RunTestOnFrame(1, p, fill);
  };

  std::vector<Timed> timed = {
      {"engine pass, YUV frame", [&] { fromYuv.RunTestOnFrame(1, p, copyYuv); }, {}},
      {"engine pass, RGB24 frame", [&] { fromRgb.RunTestOnFrame(1, p, convertRgb); }, {}},
      {"engine pass, white chart", [&] { fromWhite.RunTestOnFrame(0, pWhite, copyWhite); }, {}},
      {"memcpy YUV frame", [&] { memcpy(copy.data(), yuv.data(), yuvBytes); }, {}},
  };
  auto passWhite = [&] {
    for (int i = 0; i < 3; ++i) fromWhite.RunTestOnFrame(0, pWhite, copyWhite);
  };
  // Warm-up: pages, the engine's scratch and its result strings.
  pass(fromYuv, copyYuv);
  timed[0].run();
  pass(fromRgb, convertRgb);
  timed[1].run();
  passWhite();
  timed[2].run();
  timed[3].run();
  for (int r = 0; r < kRounds; ++r) {
    pass(fromYuv, copyYuv);
    pass(fromRgb, convertRgb);
    passWhite();
    for (Timed& t : timed) {
      const auto t0 = std::chrono::steady_clock::now();
      t.run();
      const auto t1 = std::chrono::steady_clock::now();
      t.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
  }
  const TestResults r = fromYuv.Results();
  const TestResults w = fromWhite.Results();
  printf("Image-test engine, quick-test passes, %d x %d, one thread, %d interleaved rounds\n", kW, kH,
         kRounds);
  printf("(MTF chart: class %d, MTF slot %d; white chart: class %d, %d spots; goal: a pass within 33 ms)\n",
         r.detectedItem, r.verdictSlots[0], w.detectedItem, w.spotCount);
  printf("%-28s %12s %12s\n", "step", "median ms", "best ms");
  for (const Timed& t : timed)
    printf("%-28s %12.3f %12.3f\n", t.name.c_str(), Median(t.ms), *std::min_element(t.ms.begin(), t.ms.end()));
  return r.detectedItem == 1 && w.detectedItem == 2 ? 0 : 1;
}
