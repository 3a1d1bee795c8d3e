// The live view's binned picture: a raw frame binned straight to the picture keeps every
// colour of a pixel on the same footprint, so a neutral chart stays neutral; end to end
// through the real SDK and the simulated board it matches the whole-frame conversion
// scaled down by area averaging, and a one-shot white balance estimated from either
// path leaves the grey patches neutral.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/config/sensor_file.h"
#include "app/session/preview_binner.h"
#include "sim/scene/sim_focus_driver.h"
#include "sim/scene/sim_sensor.h"
#include "tests/common/sim_hook.h"
#include "tests/session/live_fixture.h"

namespace {

using namespace std::chrono_literals;

struct Format {
  int code, bits, samples, bytes;
};
constexpr Format kFormats[] = {{1, 8, 1, 1}, {6, 10, 4, 5}, {0, 10, 4, 5}, {7, 12, 2, 3}};

// Packs `values` (w x h samples of `f.bits` bits) in the format's layout.
std::vector<uint8_t> Pack(const Format& f, const std::vector<uint16_t>& values, int w, int h) {
  const int low = f.bits - 8;
  std::vector<uint8_t> out(static_cast<size_t>(w) / f.samples * f.bytes * h, 0);
  size_t o = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; x += f.samples, o += f.bytes) {
      for (int s = 0; s < f.samples; ++s) {
        const uint16_t v = values[static_cast<size_t>(y) * w + x + s];
        out[o + s] = static_cast<uint8_t>(v >> low);
        if (f.samples > 1) out[o + f.samples] |= static_cast<uint8_t>((v & ((1 << low) - 1)) << (s * low));
      }
    }
  }
  return out;
}

// A mosaic of `order` whose sites sample the 8-bit scene `level(x, y)` times each
// colour's factor (R, G, B), in `bits` bits.
template <class Level>
std::vector<uint16_t> Mosaic(int w, int h, int bits, int order, std::array<double, 3> rgb, Level level) {
  std::vector<uint16_t> v(static_cast<size_t>(w) * h);
  const int rq = order >> 1, rp = order & 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int q = y & 1, p = x & 1;
      const double c = (q == rq && p == rp) ? rgb[0] : (q != rq && p != rp) ? rgb[2] : rgb[1];
      const double l = std::clamp(level(x, y) * c, 0.0, 255.0);
      v[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(std::lround(l) << (bits - 8));
    }
  return v;
}

// Cb and Cr of B, G, R levels as the system's RGB24-to-YUV422 computes them.
std::array<double, 2> Chroma(double b, double g, double r) {
  const double y = 0.29926 * r + 0.58682 * g + 0.11392 * b;
  return {128.0 + (b - y) * 256.0 / 443.0, 128.0 + (r - y) * 256.0 / 351.0};
}

// A flat colour bins to itself in every format and colour order, at a small size and at
// the program's own (4208 x 3120 into 1304 x 978); unbinnable requests are refused.
TEST(PreviewBinnerTest, FlatColourBinsToItselfInEveryFormatAndOrder) {
  struct Size {
    int w, h, outW, outH;
  } sizes[] = {{48, 36, 10, 7}, {4208, 3120, 1304, 978}};
  for (const Size& z : sizes) {
    for (const Format& f : kFormats) {
      for (int order = 0; order < 4; ++order) {
        if (z.w > 100 && (f.code != 6 || order != 0)) continue;  // full size: the sensor's own format
        const auto frame = Pack(f, Mosaic(z.w, z.h, f.bits, order, {1.0, 0.5, 0.25}, [](int, int) { return 200.0; }),
                                z.w, z.h);
        PreviewBinner binner;
        const uint8_t* out = binner.Bin(frame.data(), f.code, order, z.w, z.h, z.outW, z.outH);
        ASSERT_NE(out, nullptr) << f.code;
        for (size_t i = 0; i < static_cast<size_t>(z.outW) * z.outH; ++i) {
          ASSERT_EQ(out[3 * i], 50) << "format " << f.code << " order " << order << " pixel " << i;
          ASSERT_EQ(out[3 * i + 1], 100) << "format " << f.code << " order " << order << " pixel " << i;
          ASSERT_EQ(out[3 * i + 2], 200) << "format " << f.code << " order " << order << " pixel " << i;
        }
      }
    }
  }
  PreviewBinner binner;
  std::vector<uint8_t> frame(1600 * 1200 * 2);
  EXPECT_EQ(binner.Bin(nullptr, 6, 0, 1600, 1200, 400, 300), nullptr);
  EXPECT_EQ(binner.Bin(frame.data(), 6, 0, 1602, 1200, 400, 300), nullptr);  // part of a group on a row
  EXPECT_EQ(binner.Bin(frame.data(), 6, 0, 1600, 1200, 2000, 300), nullptr);  // larger than the frame
  EXPECT_EQ(binner.Bin(frame.data(), 3, 0, 1600, 1200, 400, 300), nullptr);   // 16-bit samples
  EXPECT_EQ(binner.Bin(frame.data(), 2, 0, 1600, 1200, 400, 300), nullptr);   // YUV: not a mosaic
  EXPECT_EQ(binner.Bin(frame.data(), 6, 4, 1600, 1200, 400, 300), nullptr);   // no such colour order
  EXPECT_EQ(binner.Bin(frame.data(), 1, 0, 1600, 1200, 20, 15), nullptr);     // a shrink beyond its taps
}

// Neutral bars of a 10-pixel period (the simulated chart's) in tiles of both directions,
// as a lens passes them (their fundamental), at full size into the program's picture:
// 16 x 16 blocks of the binned picture keep their chroma within 1.5 levels of neutral (a
// binner that samples, or centres its colours apart, draws coloured stripes over them).
TEST(PreviewBinnerTest, NeutralBarsStayNeutral) {
  const int w = 4208, h = 3120, outW = 1304, outH = 978;
  const double kPi = 3.14159265358979;
  auto bars = [&](int x, int y) {
    const bool vertical = ((x / 80) + (y / 80)) % 2 == 0;
    return 120.0 + 80.0 * std::cos(2 * kPi * ((vertical ? x : y) + 0.5) / 10);
  };
  for (int order : {0, 3}) {
    const auto frame = Pack(kFormats[1], Mosaic(w, h, 10, order, {1, 1, 1}, bars), w, h);
    PreviewBinner binner;
    const uint8_t* out = binner.Bin(frame.data(), 6, order, w, h, outW, outH);
    ASSERT_NE(out, nullptr);
    double worst = 0;
    for (int y0 = 0; y0 + 16 <= outH; y0 += 16)
      for (int x0 = 0; x0 + 16 <= outW; x0 += 16) {
        std::array<double, 3> m{};
        for (int y = y0; y < y0 + 16; ++y)
          for (int x = x0; x < x0 + 16; ++x)
            for (int c = 0; c < 3; ++c) m[c] += out[(static_cast<size_t>(y) * outW + x) * 3 + c] / 256.0;
        const auto c = Chroma(m[0], m[1], m[2]);
        worst = std::max({worst, std::fabs(c[0] - 128), std::fabs(c[1] - 128)});
      }
    EXPECT_LE(worst, 1.5) << "order " << order;
  }
}

// ---- end to end ----

// A sink that shows frames in a picture of the program's size, or takes whole frames.
class SwitchingSink : public CountingSink {
 public:
  bool PictureSize(int* w, int* h) const override {
    if (wholeFrames) return false;
    *w = 1304;
    *h = 978;
    return true;
  }
  // Waits for `count` more pictures of `w` x `h` and returns the last.
  std::vector<uint8_t> NextOfSize(int w, int h, int count = 2) {
    int seen = 0;
    for (int tries = 0; tries < 600 && seen < count; ++tries) {
      const int before = Pictures();
      if (!WaitPictures(before + 1, 30s)) break;
      int gw = 0, gh = 0;
      Last(&gw, &gh);
      if (gw == w && gh == h) ++seen;
    }
    int gw = 0, gh = 0;
    auto img = Last(&gw, &gh);
    return gw == w && gh == h && seen >= count ? img : std::vector<uint8_t>{};
  }
  std::atomic<bool> wholeFrames{false};
};

// A `w` x `h` B, G, R image shrunk to `outW` x `outH` by exact area averaging.
std::vector<double> AreaAverage(const std::vector<uint8_t>& img, int w, int h, int outW, int outH) {
  auto weights = [](int src, int out) {
    std::vector<std::vector<std::pair<int, double>>> t(out);
    for (int i = 0; i < out; ++i) {
      const double a = static_cast<double>(i) * src / out, b = static_cast<double>(i + 1) * src / out;
      for (int s = static_cast<int>(a); s < src && s < b; ++s) {
        const double o = std::min<double>(b, s + 1) - std::max<double>(a, s);
        if (o > 0) t[i].push_back({s, o / (b - a)});
      }
    }
    return t;
  };
  const auto wx = weights(w, outW), wy = weights(h, outH);
  std::vector<double> rows(static_cast<size_t>(outW) * h * 3, 0.0), out(static_cast<size_t>(outW) * outH * 3, 0.0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < outW; ++x)
      for (const auto& [s, k] : wx[x])
        for (int c = 0; c < 3; ++c)
          rows[(static_cast<size_t>(y) * outW + x) * 3 + c] += k * img[(static_cast<size_t>(y) * w + s) * 3 + c];
  for (int y = 0; y < outH; ++y)
    for (const auto& [s, k] : wy[y])
      for (size_t i = 0; i < static_cast<size_t>(outW) * 3; ++i)
        out[static_cast<size_t>(y) * outW * 3 + i] += k * rows[static_cast<size_t>(s) * outW * 3 + i];
  return out;
}

// Mean B, G, R of a block of an image of doubles or bytes.
template <class Image>
std::array<double, 3> BlockMean(const Image& img, int w, int x0, int y0, int bw, int bh) {
  std::array<double, 3> m{};
  for (int y = y0; y < y0 + bh; ++y)
    for (int x = x0; x < x0 + bw; ++x)
      for (int c = 0; c < 3; ++c) m[c] += img[(static_cast<size_t>(y) * w + x) * 3 + c];
  for (double& v : m) v /= static_cast<double>(bw) * bh;
  return m;
}

// Plain viewing: no focus step and no engine need the frame whole.
class PlainViewHooks : public LiveFrameHooks {
 public:
  bool NeedsFullFrame() const override { return false; }
};

// A session over the simulated board drawing into a sink that can ask for whole frames.
struct PreviewRun {
  explicit PreviewRun(RecordingHost& host) : s(sdk, host) { s.SetFrameSink(&sink); }
  SwitchingSink sink;  // outlives the session's threads
  ZqSdk sdk;
  CameraSession s;
};

class LivePreviewTest : public LiveSessionTest {
 protected:
  void Start(CameraSession& s) {
    s.SetFrameHooks(&m_Hooks);
    const std::string path = std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini";
    ASSERT_EQ(LoadSensorConfigFile(path, &s.m_FileBuffers, &s.m_SensorFile), 1);
    s.m_Settings.normal.PIN_Channel = 0;
    // The chart in focus at the lens's present position, its bars as sharp as they come,
    // before the first frame is rendered (the board is reached once the plug-in listed it).
    char* names[8] = {};
    int count = 0;
    ASSERT_EQ(s.Sdk().EnumerateDevice(names, 8, &count), 1);
    s.Sdk().FreeEnumeratedDevice(names, count);
    m_Board = testhook::PluginSimBoard(1);
    ASSERT_TRUE(m_Board.has_value());
    sim::SimSensor& sensor = *m_Board->parts.rig.sensor;
    m_Scene = sensor.GetScene();
    sim::scene::Scene sharp = m_Scene;
    sharp.optics.bestPosition = m_Board->parts.rig.focus->Position();
    sensor.SetScene(sharp);
    ASSERT_EQ(s.StartPlay(10), 1) << s.Status();
    ASSERT_EQ(s.m_uFrameWidth, 4208);
    ASSERT_EQ(s.m_uFrameHeight, 3120);
  }
  void TearDown() override {
    if (m_Board) m_Board->parts.rig.sensor->SetScene(m_Scene);  // the next test's chart as it was
    LiveSessionTest::TearDown();
  }
  std::optional<ZqSimBoardHook> m_Board;
  sim::scene::Scene m_Scene;
  PlainViewHooks m_Hooks;
};

// The binned picture of the simulated bar chart against the whole frame converted and
// scaled down by area averaging: neutral areas (everything but the colour patches' band)
// keep their chroma within 3 levels of neutral in 16 x 16 blocks, and of the reference;
// the mean absolute difference per channel over the picture is small.
TEST_F(LivePreviewTest, BinnedChartMatchesTheAreaAveragedWholeFrame) {
  PreviewRun run(m_Host);
  Start(run.s);
  if (HasFatalFailure()) return;
  const int outW = 1304, outH = 978;
  const std::vector<uint8_t> binned = run.sink.NextOfSize(outW, outH);
  ASSERT_FALSE(binned.empty()) << "status " << run.s.Status();
  run.sink.wholeFrames = true;
  const std::vector<uint8_t> whole = run.sink.NextOfSize(4208, 3120);
  ASSERT_FALSE(whole.empty()) << "status " << run.s.Status();
  EXPECT_TRUE(FinishesWithin([&] { run.s.OnBnClickedPlay(); }, 60s));
  run.s.SetFrameHooks(nullptr);
  const std::vector<double> ref = AreaAverage(whole, 4208, 3120, outW, outH);

  std::array<double, 3> mad{};
  for (size_t i = 0; i < binned.size(); ++i) mad[i % 3] += std::fabs(binned[i] - ref[i]);
  for (double& v : mad) v /= static_cast<double>(outW) * outH;
  double worstChroma = 0, worstVsRef = 0;
  const int b = 16;
  for (int y0 = b; y0 + 2 * b <= outH; y0 += b) {
    if (y0 + b > outH * 0.15 && y0 < outH * 0.25) continue;  // the colour patches' band
    for (int x0 = b; x0 + 2 * b <= outW; x0 += b) {
      const auto m = BlockMean(binned, outW, x0, y0, b, b), r = BlockMean(ref, outW, x0, y0, b, b);
      const auto c = Chroma(m[0], m[1], m[2]), cr = Chroma(r[0], r[1], r[2]);
      worstChroma = std::max({worstChroma, std::fabs(c[0] - 128), std::fabs(c[1] - 128)});
      worstVsRef = std::max({worstVsRef, std::fabs(c[0] - cr[0]), std::fabs(c[1] - cr[1])});
    }
  }
  // Single pixels and 4 x 4 blocks of the neutral areas: binned and reference alike.
  double pixelBinned = 0, pixelRef = 0, smallBinned = 0, smallRef = 0;
  for (int y = b; y + b < outH; ++y) {
    if (y > outH * 0.15 && y < outH * 0.25) continue;
    for (int x = b; x + b < outW; ++x) {
      const size_t i = (static_cast<size_t>(y) * outW + x) * 3;
      const auto c = Chroma(binned[i], binned[i + 1], binned[i + 2]), cr = Chroma(ref[i], ref[i + 1], ref[i + 2]);
      pixelBinned = std::max({pixelBinned, std::fabs(c[0] - 128), std::fabs(c[1] - 128)});
      pixelRef = std::max({pixelRef, std::fabs(cr[0] - 128), std::fabs(cr[1] - 128)});
      if (x % 4 || y % 4) continue;
      const auto m = BlockMean(binned, outW, x, y, 4, 4), r = BlockMean(ref, outW, x, y, 4, 4);
      const auto cm = Chroma(m[0], m[1], m[2]), crm = Chroma(r[0], r[1], r[2]);
      smallBinned = std::max({smallBinned, std::fabs(cm[0] - 128), std::fabs(cm[1] - 128)});
      smallRef = std::max({smallRef, std::fabs(crm[0] - 128), std::fabs(crm[1] - 128)});
    }
  }
  std::printf("4 x 4 blocks: worst chroma %.2f binned, %.2f reference\n", smallBinned, smallRef);
  std::printf("binned vs whole frame: mean abs difference B %.2f G %.2f R %.2f; worst block chroma %.2f from "
              "neutral, %.2f from the reference; worst pixel chroma %.2f binned, %.2f reference\n",
              mad[0], mad[1], mad[2], worstChroma, worstVsRef, pixelBinned, pixelRef);
  EXPECT_LE(smallBinned, 3.0);  // no stripes: 4 x 4 pixels are about 13 x 13 sensor pixels
  EXPECT_LE(worstChroma, 1.0);
  EXPECT_LE(worstVsRef, 1.0);
  for (double v : mad) EXPECT_LE(v, 5.0);
  run.s.Sdk().CloseDevice(run.s.m_nDeviceId);
}

// A one-shot white balance from a pink start (gains R 69/64, as a bad estimate left them),
// estimated from the binned picture and from the whole frame: afterwards the grey patches
// are neutral (Cb, Cr within 2 of 128) and the stored gains say so.
TEST_F(LivePreviewTest, OneShotWhiteBalanceEndsNeutralFromEitherPath) {
  PreviewRun run(m_Host);
  Start(run.s);
  if (HasFatalFailure()) return;
  const int dev = run.s.m_nDeviceId;
  for (bool whole : {false, true}) {
    run.sink.wholeFrames = whole;
    const int w = whole ? 4208 : 1304, h = whole ? 3120 : 978;
    ASSERT_FALSE(run.sink.NextOfSize(w, h, 1).empty()) << "status " << run.s.Status();
    const float pink = 69.0f / 64.0f;
    ASSERT_EQ(run.s.Sdk().SetDigitalGain(pink, 1.0f, 1.0f, dev), 1);
    ASSERT_EQ(run.s.Sdk().SetAWB(1, dev), 1);
    // The estimate replaces the pink gains on the next frame converted.
    float r = pink, g = 1, bl = 1;
    for (int tries = 0; tries < 100 && r == pink; ++tries) {
      ASSERT_FALSE(run.sink.NextOfSize(w, h, 1).empty()) << "status " << run.s.Status();
      ASSERT_EQ(run.s.Sdk().GetDigitalGain(&r, &g, &bl, dev), 1);
    }
    ASSERT_NE(r, pink) << (whole ? "whole frame" : "binned");
    const std::vector<uint8_t> img = run.sink.NextOfSize(w, h, 2);
    ASSERT_FALSE(img.empty());
    for (double fx : {0.40, 0.45, 0.50, 0.55, 0.60}) {  // the grey steps but the black one
      const int bw = w / 100, bh = h / 100;
      const auto m = BlockMean(img, w, static_cast<int>(fx * w) - bw / 2, static_cast<int>(0.80 * h) - bh / 2, bw, bh);
      const auto c = Chroma(m[0], m[1], m[2]);
      EXPECT_NEAR(c[0], 128.0, 2.0) << (whole ? "whole frame" : "binned") << " patch at " << fx;
      EXPECT_NEAR(c[1], 128.0, 2.0) << (whole ? "whole frame" : "binned") << " patch at " << fx;
    }
    std::printf("%s: AWB gains R %.3f G %.3f B %.3f\n", whole ? "whole frame" : "binned", r, g, bl);
    EXPECT_NEAR(r / g, 1.0, 0.03);
    EXPECT_NEAR(bl / g, 1.0, 0.03);
  }
  EXPECT_TRUE(FinishesWithin([&] { run.s.OnBnClickedPlay(); }, 60s));
  run.s.SetFrameHooks(nullptr);
  run.s.Sdk().CloseDevice(dev);
}

// The operator changes the colour order during play, as the DEBUG dialog's format list
// does (the SDK's order, then message 0x32): the binned picture follows from the next
// frame on, as the whole-frame conversion does. Red-green-blue-first swapped to
// blue-first and back, the six colour patches of the simulated chart in the binned
// picture against the whole frame converted with the order then set, scaled down by
// area averaging: each patch's mean B, G, R within 6 levels (a picture binned in the
// old order has red and blue swapped: 100 levels and more on the red and blue patches).
TEST_F(LivePreviewTest, BinnedPictureFollowsAColourOrderChangedDuringPlay) {
  PreviewRun run(m_Host);
  Start(run.s);
  if (HasFatalFailure()) return;
  const int dev = run.s.m_nDeviceId, outW = 1304, outH = 978, w = 4208, h = 3120;
  auto patches = [&](const auto& img, int iw, int ih) {
    std::array<std::array<double, 3>, 6> m{};
    const int bw = iw / 100, bh = ih / 100;
    for (int k = 0; k < 6; ++k)
      m[k] = BlockMean(img, iw, static_cast<int>((0.40 + 0.05 * k) * iw) - bw / 2, static_cast<int>(0.20 * ih) - bh / 2,
                       bw, bh);
    return m;
  };
  std::array<std::array<double, 3>, 6> first{};
  for (int order : {3, 0}) {
    SCOPED_TRACE(order);
    run.sink.wholeFrames = false;
    const std::vector<uint8_t> before = run.sink.NextOfSize(outW, outH, 1);
    ASSERT_FALSE(before.empty()) << "status " << run.s.Status();
    ASSERT_EQ(run.s.Sdk().SetYUV422Format(static_cast<uint8_t>(order), dev), 1);
    ASSERT_EQ(run.s.Sdk().SetRawFormat(static_cast<uint8_t>(order), dev), 1);
    run.s.OnUserMessage(0x32, order, 0);
    // The frame in hand when the order changed may still show the old one; the next not.
    const std::vector<uint8_t> binned = run.sink.NextOfSize(outW, outH, 2);
    ASSERT_FALSE(binned.empty()) << "status " << run.s.Status();
    run.sink.wholeFrames = true;
    const std::vector<uint8_t> whole = run.sink.NextOfSize(w, h, 2);
    ASSERT_FALSE(whole.empty()) << "status " << run.s.Status();
    const auto b = patches(binned, outW, outH), r = patches(AreaAverage(whole, w, h, outW, outH), outW, outH);
    if (order == 3) first = b;
    double worst = 0, swapped = 0;
    for (int k = 0; k < 6; ++k) {
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(b[k][c] - r[k][c]));
      swapped = std::max(swapped, std::fabs(b[k][0] - first[k][0]));
      std::printf("order %d patch %d: binned B %.0f G %.0f R %.0f, whole frame B %.0f G %.0f R %.0f\n", order, k,
                  b[k][0], b[k][1], b[k][2], r[k][0], r[k][1], r[k][2]);
    }
    EXPECT_LE(worst, 6.0) << "the binned picture's colours are not the whole frame's";
    if (order == 0) {
      EXPECT_GT(swapped, 60.0) << "changing the order back changed nothing";
    }
  }
  EXPECT_TRUE(FinishesWithin([&] { run.s.OnBnClickedPlay(); }, 60s));
  run.s.SetFrameHooks(nullptr);
  run.s.Sdk().CloseDevice(dev);
}

}  // namespace

namespace {

// PLAY on the simulated board: the first picture comes (waited for as an event, with a
// bound) showing the chart, not a black frame, and the status line never reads a 0 x 0
// frame size, from the first frame on; the time from PLAY to the first picture is printed
// for the record. Plain viewing and a step that needs whole frames alike.
TEST_F(LivePreviewTest, FirstPictureShowsTheChartAndTheStatusNeverReadsZeroSize) {
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole frames" : "binned");
    SwitchingSink sink;  // outlives the session's threads
    sink.wholeFrames = whole;
    ZqSdk sdk;
    CameraSession s(sdk, m_Host);
    s.SetFrameSink(&sink);
    s.SetFrameHooks(&m_Hooks);
    const std::string path = std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini";
    ASSERT_EQ(LoadSensorConfigFile(path, &s.m_FileBuffers, &s.m_SensorFile), 1);
    s.m_Settings.normal.PIN_Channel = 0;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(s.StartPlay(10), 1) << s.Status();
    ASSERT_TRUE(sink.WaitPictures(1, 60s)) << "status " << s.Status();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    int w = 0, h = 0;
    const std::vector<uint8_t> first = sink.Last(&w, &h);
    ASSERT_EQ(w, whole ? 4208 : 1304);
    double mean = 0;
    for (size_t i = 0; i < first.size(); i += 7) mean += first[i];
    mean /= static_cast<double>((first.size() + 6) / 7);
    EXPECT_GT(mean, 60.0) << "a black first picture";
    std::printf("%s: first picture %.0f ms after PLAY, mean level %.0f\n", whole ? "whole frames" : "binned", ms, mean);
    for (int k = 1; k <= 12; ++k) {
      const std::string status = s.Status();
      EXPECT_EQ(status.find("@   0*   0"), std::string::npos) << status;
      if (status.rfind("Ok:", 0) == 0) {
        EXPECT_NE(status.find("@4208*3120"), std::string::npos) << status;
      }
      ASSERT_TRUE(sink.WaitPictures(k + 1, 60s)) << "status " << s.Status();
    }
    EXPECT_TRUE(FinishesWithin([&] { s.OnBnClickedPlay(); }, 60s));
    s.SetFrameHooks(nullptr);
    s.Sdk().CloseDevice(s.m_nDeviceId);
  }
}

}  // namespace

namespace {

// The pane's text as the session sets it, for a window that shows the pane.
class PaneWindows : public SessionWindows {
 public:
  bool HasTestInfo() const override { return true; }
  void SetTestInfoText(const std::string& text) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Text = text;
  }
  void AppendTestInfoText(const std::string& text) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Text += text;
  }
  std::string Text() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Text;
  }

 private:
  std::mutex m_Lock;
  std::string m_Text;
};

// Frames stop coming during play (the board drops frames until the test ends the stall,
// or the module is pulled): within about a second the picture is marked stale as a stop marks it
// and the verdicts in the pane are cleared, long before the grab's time-outs end the run;
// a stall that ends makes the picture live again. The test thread runs timer 2 as the
// window does, every 100 ms (it waits on the next picture for that long).
TEST_F(LivePreviewTest, PictureWithoutFramesForASecondIsMarkedStaleAndItsVerdictsCleared) {
  for (bool pulled : {false, true}) {
    SCOPED_TRACE(pulled ? "module pulled" : "stream stalled");
    // The pane and the sink outlive the session (and its threads), whatever ends the case.
    PaneWindows pane;
    SwitchingSink sink;
    ZqSdk sdk;
    CameraSession s(sdk, m_Host);
    s.SetWindows(&pane);
    s.SetFrameSink(&sink);
    Start(s);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(sink.WaitPictures(5, 60s)) << "status " << s.Status();
    // Live at a check right after a picture: a loaded machine (or a thread checker) may
    // space frames more than a second apart, and a check then finds the picture stale.
    const auto live = std::chrono::steady_clock::now();
    do {
      sink.WaitPictures(sink.Pictures() + 1, 1s);
      s.OnTimer(2);
    } while (!s.Controls().viewLive && std::chrono::steady_clock::now() - live < 60s);
    ASSERT_TRUE(s.Controls().viewLive) << "status " << s.Status();
    pane.SetTestInfoText("Shading PASS\n");
    auto hook = testhook::PluginSimBoard(1);
    ASSERT_TRUE(hook.has_value());
    if (pulled) {
      hook->parts.rig.sensor->SetPowered(false);
    } else {
      // Dropped until the test ends the stall: a count of frames would end it early on a
      // loaded machine, where a simulation behind its clock spends dropped frames at once.
      sim::StreamFault stall;
      stall.kind = sim::StreamFaultKind::kDropFrame;
      stall.count = 1000000;
      hook->parts.stream->InjectFault(stall);
    }
    // Timer 2 until the picture is stale, bounded by time, not by ticks: frames the host
    // had buffered may still arrive one after another first (the grab's own time-outs
    // take 12 s).
    const auto since = std::chrono::steady_clock::now();
    while (s.Controls().viewLive && std::chrono::steady_clock::now() - since < 10s) {
      sink.WaitPictures(sink.Pictures() + 1, 100ms);
      s.OnTimer(2);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
    EXPECT_FALSE(s.Controls().viewLive) << "status " << s.Status();
    EXPECT_TRUE(s.Controls().viewWaiting) << "the run goes on: the picture waits, it is not stopped";
    EXPECT_EQ(pane.Text(), "");
    EXPECT_TRUE(s.WorkersRunning());  // the run itself goes on until the grab gives up
    std::printf("%s: picture marked stale %.0f ms after frames stopped\n", pulled ? "module pulled" : "stalled", ms);
    if (!pulled) {
      // The stall ends: frames again, the picture live again.
      hook->parts.stream->ClearFaults();
      for (int tick = 0; tick < 300 && !s.Controls().viewLive; ++tick) {
        sink.WaitPictures(sink.Pictures() + 1, 100ms);
        s.OnTimer(2);
      }
      EXPECT_TRUE(s.Controls().viewLive) << "status " << s.Status();
      EXPECT_FALSE(s.Controls().viewWaiting);
    } else {
      hook->parts.rig.sensor->SetPowered(true);
    }
    EXPECT_TRUE(FinishesWithin([&] { s.OnBnClickedPlay(); }, 60s));
    EXPECT_FALSE(s.Controls().viewLive);
    EXPECT_FALSE(s.Controls().viewWaiting) << "stopped, not waiting";
    s.SetFrameHooks(nullptr);
    s.SetWindows(nullptr);
    s.Sdk().CloseDevice(s.m_nDeviceId);
  }
}

}  // namespace
