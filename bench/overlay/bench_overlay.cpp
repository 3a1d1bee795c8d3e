// The engine's marks on the live view, per shown frame, on one core: the picture the
// window shows at 1304 x 978 (a 4208 x 3120 frame fitted to a 1600 x 1200 view), copied
// as the display thread copies it before drawing, then the quick MTF-chart overlay (20
// blocks with their result strings, colour and grey boxes, search area and offset cross)
// or the single MTF overlay with the centre cross and ring; beside them the copy alone
// (memcpy of the same bytes). Also the result panels composed after a test run (every
// fourth frame): the quick MTF panel and the AE/AWB panel with its scatter. Interleaved
// rounds, the median and the best of each. Goal: the copy and the overlay together take
// a few percent of a frame interval of 33 ms (under 2 ms).
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/imagetest/overlay/preview_overlay.h"
#include "app/imagetest/overlay/result_panels.h"
#include "platform/number.h"

namespace {

constexpr int kW = 4208, kH = 3120, kCw = 1304, kCh = 978;

struct Timed {
  std::string name;
  std::function<void()> run;
  std::vector<double> ms;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 31;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    int64_t v = 0;
    if (a == "--rounds" && i + 1 < argc && platform::ParseInteger(argv[i + 1], 1, 10000, &v)) {
      rounds = static_cast<int>(v);
      ++i;
    } else {
      std::fprintf(stderr, "usage: bench_overlay [--rounds N]   (N: 1..10000)\n");
      return 2;
    }
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);

  CcmTestParams quick;
  quick.QuickTest_EN = 1;
  for (auto& b : quick.mtf) b.enable = 1;
  CcmTestParams single;
  TestResults r;
  char text[32];
  for (int n = 0; n < 20; ++n) {
    std::snprintf(text, sizeof text, "%02.1f", 40.0 + n);
    r.str[n] = text;
    std::snprintf(text, sizeof text, "B%d,MTF:%02.1f", n, 40.0 + n);
    r.str[kQuickMtfFirst + n] = text;
    r.mtfBytes[n] = static_cast<uint8_t>(40 + n);
  }
  for (int k = 0; k < 6; ++k) {
    r.str[kQuickColorFirst + k] = "C0,(Cb,Cr)=(128,128)";
    r.str[kQuickGrayFirst + k] = "G0,Y=128; ";
  }
  r.verdict = kVerdictOk1;
  r.verdictSlots[0] = kVerdictOk1;
  r.offX = 12, r.offY = -7;
  r.detectedItem = 1;
  r.histogram.fill(5000);
  r.scatter.assign(65536, 0);
  for (int v = 0; v < 256; v += 3)
    for (int u = 0; u < 256; u += 2) r.scatter[static_cast<size_t>(v) * 256 + u] = 50;

  auto frame = [&](const CcmTestParams& p, uint8_t item) {
    OverlayFrame f;
    f.params = &p;
    f.results = &r;
    f.width = kW;
    f.height = kH;
    f.item = item;
    f.showSearchArea = true;
    f.layout = {kW, kH, 0, 0, kW, kH, 0, 0};
    f.fullScreenWidth = kCw;  // full-screen: result strings as labels, result lines
    return f;
  };
  const OverlayFrame quickFrame = frame(quick, 1);
  OverlayFrame singleFrame = frame(single, 1);
  singleFrame.centreCross = singleFrame.centreCircle = true;
  const OverlayFrame aeFrame = frame(single, 6);

  const size_t bytes = static_cast<size_t>(kCw) * kCh * 3;
  std::vector<uint8_t> scaled(bytes), picture(bytes);
  for (size_t i = 0; i < bytes; ++i) scaled[i] = static_cast<uint8_t>((i * 7) >> 4);
  QImage panel(220, 420, QImage::Format_RGB32);
  auto draw = [&](const OverlayFrame& f) {
    std::memcpy(picture.data(), scaled.data(), bytes);
    QImage view(picture.data(), kCw, kCh, kCw * 3, QImage::Format_BGR888);
    PreviewOverlay::DrawPreview(view, f);
  };
  std::vector<Timed> timed = {
      {"copy picture (memcpy)", [&] { std::memcpy(picture.data(), scaled.data(), bytes); }, {}},
      {"copy + quick MTF overlay", [&] { draw(quickFrame); }, {}},
      {"copy + single MTF, cross, ring", [&] { draw(singleFrame); }, {}},
      {"quick MTF panel", [&] { ResultPanels::DrawQuickTestPanel(panel, 1, quickFrame); }, {}},
      {"AE/AWB panel", [&] { ResultPanels::DrawSingleTestPanel(panel, 6, aeFrame); }, {}},
  };
  for (Timed& t : timed) t.run();  // warm-up: pages, glyph caches
  for (int round = 0; round < rounds; ++round) {
    for (Timed& t : timed) {
      const auto t0 = std::chrono::steady_clock::now();
      t.run();
      const auto t1 = std::chrono::steady_clock::now();
      t.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
  }
  std::printf("Preview overlays on a %d x %d picture of a %d x %d frame, one thread, %d interleaved rounds\n", kCw,
              kCh, kW, kH, rounds);
  std::printf("(goal: copy and overlay under 2 ms, a few percent of a frame interval of 33 ms)\n");
  std::printf("%-32s %12s %12s\n", "step", "median ms", "best ms");
  for (const Timed& t : timed)
    std::printf("%-32s %12.3f %12.3f\n", t.name.c_str(), Median(t.ms), *std::min_element(t.ms.begin(), t.ms.end()));
  return 0;
}
