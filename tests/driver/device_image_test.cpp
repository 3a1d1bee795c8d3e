// The device object's image operations: the full pipeline over every image format,
// its gates and detours, display through a sink, counts and raw conversions, the
// control-code blocks, and golden images of a SIM4208 RAW10 chart crop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "driver/device/zq_dev_base.h"
#include "driver/isp/color_ops.h"
#include "driver/isp/frame_pipeline.h"
#include "driver/isp/imgp_sse.h"
#include "sim/scene/sim_sensor.h"
#include "zq_display_sink.h"

namespace {

// A device base without a board: the image operations need none.
class ImageDevice : public ZqDevBase {
 public:
  ImageDevice() : ZqDevBase("FX3#IMAGE") {
    EXPECT_EQ(Open(), ZQ_OK);
  }
  ~ImageDevice() override { Close(); }
  ImgpSSE* Engine() { return m_pImgp; }
  DeviceConfigValues& Config() { return m_Config; }
  uint8_t* DisplayBuffer() { return m_pDisplayBuf; }
  void SetIspSize(uint16_t w, uint16_t h) {
    m_uIspWidth = w;
    m_uIspHeight = h;
  }
};

// Records what it was asked to draw.
class RecordingSink : public ZqDisplaySink {
 public:
  bool DrawBitmap(const uint8_t* bgr, int width, int height) override {
    data = bgr;
    w = width;
    h = height;
    copy.assign(bgr, bgr + static_cast<size_t>(3) * width * height);
    ++calls;
    return answer;
  }
  const uint8_t* data = nullptr;
  int w = 0, h = 0, calls = 0;
  bool answer = true;
  std::vector<uint8_t> copy;
};

// Takes top-down rows, and records them.
class TopDownSink : public RecordingSink {
 public:
  bool DrawTopDown(const uint8_t* bgr, int width, int height) override {
    ++topDownCalls;
    return DrawBitmap(bgr, width, height);
  }
  int topDownCalls = 0;
};

std::vector<uint8_t> Random(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n + 4096);
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// An 8-bit frame written in a raw format whose unpacking gives those bytes back: the
// eight-bit value where the pipeline reads it, noise everywhere else.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& b8, int w, int h, int format) {
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<uint8_t> out = Random(4 * n, static_cast<unsigned>(format));
  auto groups = [&](int bytes, int pixels) {
    for (size_t g = 0; g < n / pixels; ++g) {
      for (int k = 0; k < pixels; ++k) out[bytes * g + k] = b8[pixels * g + k];
    }
  };
  switch (format) {
    case 0:
    case 6: groups(5, 4); break;
    case 7: groups(3, 2); break;
    case 11: groups(7, 4); break;
    case 3: for (size_t i = 0; i < n; ++i) out[2 * i] = b8[i]; break;
    case 13: for (size_t i = 0; i < n; ++i) out[3 * i] = b8[i]; break;
    default: std::copy(b8.begin(), b8.begin() + n, out.begin()); break;
  }
  return out;
}

std::vector<uint8_t> Process(ImageDevice& d, const std::vector<uint8_t>& src, int w, int h, int expect = ZQ_OK) {
  std::vector<uint8_t> out(static_cast<size_t>(3) * w * h + 4096, 0x5A);
  EXPECT_EQ(d.ProcessRawIsp(src.data(), out.data(), w, h, nullptr), expect);
  out.resize(static_cast<size_t>(3) * w * h);
  return out;
}

TEST(DeviceImage, EveryRawFormatGivesTheSameImageAsItsEightBitSamples) {
  if (!__builtin_cpu_supports("sse3")) GTEST_SKIP() << "no SSE3";
  const int w = 16, h = 16;
  const std::vector<uint8_t> b8 = Random(w * h, 5);
  ImageDevice ref;
  ref.InitIsp(w, h, 1, 0);
  ref.SetGamma(130);  // a tone table, so the tone step is part of what is compared
  const auto expect = Process(ref, b8, w, h);
  for (int format : {0, 3, 6, 7, 11, 12, 13}) {
    ImageDevice d;
    d.InitIsp(w, h, static_cast<uint8_t>(format), 0);
    d.SetGamma(130);
    EXPECT_EQ(Process(d, Encode(b8, w, h, format), w, h), expect) << "format " << format;
  }
  for (int format : {14, 31, 64}) {
    ImageDevice d;
    d.InitIsp(w, h, static_cast<uint8_t>(format), 0);
    Process(d, b8, w, h, ZQ_ERROR);
  }
}

TEST(DeviceImage, YuvFormatsRunColourAndToneOnlyWithYuvIspEn) {
  if (!__builtin_cpu_supports("sse3")) GTEST_SKIP() << "no SSE3";
  const int w = 16, h = 16;
  const auto yuv = Random(2 * w * h, 9);
  const float matrix[9] = {1.3f, -0.1f, -0.2f, 0.0f, 1.1f, -0.1f, -0.3f, 0.0f, 1.3f};
  for (int format : {2, 5, 8}) {
    std::vector<uint8_t> plain, withIsp[2];
    for (int en : {0, 1}) {
      ImageDevice d;
      d.Config().yuvIspEn = en;
      d.InitIsp(w, h, static_cast<uint8_t>(format), 0);
      if (en == 0) plain = Process(d, yuv, w, h);
      d.SetColorMatrix(matrix);
      d.SetGamma(150);
      withIsp[en] = Process(d, yuv, w, h);
    }
    EXPECT_EQ(withIsp[0], plain) << "format " << format << ": colour ran without YuvIspEn";
    EXPECT_NE(withIsp[1], plain) << "format " << format << ": no colour with YuvIspEn";
  }
  // The 10- and 12-bit forms give the 8-bit form's image from their high bytes.
  ImageDevice eight;
  eight.InitIsp(w, h, 2, 0);
  const auto expect = Process(eight, yuv, w, h);
  for (int format : {9, 10}) {
    ImageDevice d;
    d.InitIsp(w, h, static_cast<uint8_t>(format), 0);
    std::vector<uint8_t> packed = Random(4 * w * h, 3);
    const int bytes = format == 9 ? 5 : 3, pixels = format == 9 ? 4 : 2;
    for (int g = 0; g < 2 * w * h / pixels; ++g) {
      for (int k = 0; k < pixels; ++k) packed[bytes * g + k] = yuv[pixels * g + k];
    }
    EXPECT_EQ(Process(d, packed, w, h), expect) << "format " << format;
  }
}

TEST(DeviceImage, NeutralToneSettingsSkipTheTable) {
  if (!__builtin_cpu_supports("sse3")) GTEST_SKIP() << "no SSE3";
  const int w = 32, h = 16;
  const auto raw = Random(w * h, 2);
  ImageDevice d;
  d.InitIsp(w, h, 1, 0);
  const auto neutral = Process(d, raw, w, h);
  d.SetGamma(140);
  const auto toned = Process(d, raw, w, h);
  EXPECT_NE(toned, neutral);
  std::vector<uint8_t> lut(256);
  BuildDisplayLut(lut.data(), 1.0f, 1.4f);
  auto mapped = neutral;
  for (auto& b : mapped) b = lut[b];
  EXPECT_EQ(toned, mapped);
  d.SetGamma(100);
  EXPECT_EQ(Process(d, raw, w, h), neutral);
}

TEST(DeviceImage, WithoutTheVectorEngineTheConversionAndTailRun) {
  // No SSE3 (the engine's flag cleared) and RGB565 on any processor both take the
  // plain conversion followed by the colour and tone tail.
  const int w = 16, h = 12;
  struct Case {
    int format;
    bool noSse3;
  } cases[] = {{6, true}, {1, true}, {2, true}, {4, false}, {4, true}};
  for (const Case& c : cases) {
    const auto src = Random(4 * w * h, 11 + c.format);
    std::vector<uint8_t> viaIsp, viaSteps;
    for (int pass = 0; pass < 2; ++pass) {
      ImageDevice d;
      if (c.noSse3) d.Engine()->m_bSse3 = 0;
      d.InitIsp(w, h, static_cast<uint8_t>(c.format), 0);
      d.SetGamma(80);
      d.SetDigitalGain(1.5f, 1.0f, 1.2f);
      d.SetMonoMode(c.format == 4);
      std::vector<uint8_t> out(3 * w * h + 4096);
      if (pass == 0) {
        ASSERT_EQ(d.ProcessRawIsp(src.data(), out.data(), 0, 0, nullptr), ZQ_OK);  // 0 x 0: the ISP size
        viaIsp.assign(out.begin(), out.begin() + 3 * w * h);
      } else {
        ASSERT_EQ(d.ConvertToRgb24(src.data(), out.data(), w, h, c.format, 0), ZQ_OK);
        d.ApplyRgbTail(out.data(), w, h, 0);
        viaSteps.assign(out.begin(), out.begin() + 3 * w * h);
      }
    }
    EXPECT_EQ(viaIsp, viaSteps) << "format " << c.format << (c.noSse3 ? " without SSE3" : "");
  }
}

TEST(DeviceImage, RefusesFramesBeyondItsBuffersAndKeepsTheCallersFrame) {
  ImageDevice d;
  const int w = 32, h = 16;
  d.InitIsp(w, h, 1, 0);
  d.SetDeadPixelsClean(1);
  auto raw = Random(w * h, 4);
  raw[5 * w + 7] = 255;  // a hot pixel the cleaner corrects
  const auto before = raw;
  std::vector<uint8_t> out(3 * 64 * 64 + 4096);
  EXPECT_EQ(d.ProcessRawIsp(raw.data(), out.data(), w, h, nullptr), ZQ_OK);
  EXPECT_EQ(raw, before) << "the caller's raw frame was cleaned in place";
  EXPECT_EQ(d.ProcessRawIsp(raw.data(), out.data(), w, h + 2, nullptr), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(d.ProcessRaw8Isp(raw.data(), out.data(), 64, 64, nullptr), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(d.ConvertToRgb24(raw.data(), out.data(), 64, 16, 1, 0), ZQ_ERROR_PARAMETER);
  d.SetIspSize(64, 64);  // a region set without new buffers
  EXPECT_EQ(d.ProcessRawIsp(raw.data(), out.data(), 0, 0, nullptr), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(d.ProcessRawIsp(nullptr, out.data(), w, h, nullptr), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(d.ProcessRawIsp(raw.data(), nullptr, w, h, nullptr), ZQ_ERROR);
  ImageDevice noBuffers;
  EXPECT_EQ(noBuffers.ProcessRawIsp(raw.data(), out.data(), w, h, nullptr), ZQ_ERROR);
}

TEST(DeviceImage, DisplayReversesRowsMirrorsAndDrawsTheCrossInsideTheImage) {
  const int w = 4, h = 3;
  std::vector<uint8_t> img(3 * w * h);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i);
  auto pixel = [&](const std::vector<uint8_t>& v, int x, int y) { return v[3 * (y * w + x)]; };
  ImageDevice d;
  d.SetIspSize(w, h);
  auto buf = img;
  EXPECT_EQ(d.DisplayRgb24(buf.data(), nullptr), ZQ_ERROR_NO_LINK);  // no sink yet
  RecordingSink sink;
  EXPECT_EQ(d.InitDisplay(&sink, w, h, 1, 0, 0), ZQ_OK);
  EXPECT_EQ(d.DisplayRgb24(nullptr, nullptr), ZQ_ERROR_NO_LINK);
  // Flip clear: rows reversed in the caller's buffer, which the sink receives.
  EXPECT_EQ(d.DisplayRgb24(buf.data(), nullptr), ZQ_OK);
  EXPECT_EQ(sink.data, buf.data());
  EXPECT_EQ(sink.w, w);
  EXPECT_EQ(sink.h, h);
  for (int y = 0; y < h; ++y) EXPECT_EQ(pixel(buf, 1, y), pixel(img, 1, h - 1 - y));
  // Flip set and mirror set: columns reversed, rows as they were.
  d.SetFlip(1);
  d.SetMirror(1);
  buf = img;
  EXPECT_EQ(d.DisplayRgb24(buf.data(), nullptr), ZQ_OK);
  for (int x = 0; x < w; ++x) EXPECT_EQ(pixel(sink.copy, x, 0), pixel(img, w - 1 - x, 0));
  // A failed draw answers 0.
  sink.answer = false;
  EXPECT_EQ(d.DisplayRgb24(buf.data(), nullptr), 0);
  sink.answer = true;
  // Cross bands far wider than the image stay inside it (the buffer has no slack here).
  d.SetMirror(0);
  d.SetCrossOn(1);
  d.Config().crossHorizontalWidth = 1000;
  d.Config().crossVerticalWidth = 1000;
  std::vector<uint8_t> exact(img);
  EXPECT_EQ(d.DisplayRgb24(exact.data(), nullptr), ZQ_OK);
  EXPECT_EQ(pixel(exact, w - 1, h - 1), 255);
  EXPECT_EQ(pixel(exact, 0, 0), pixel(img, 0, 0));  // left of the vertical band, above the horizontal one
  d.Config().crossHorizontalWidth = 1;
  d.Config().crossVerticalWidth = 1;
  exact = img;
  EXPECT_EQ(d.DisplayRgb24(exact.data(), nullptr), ZQ_OK);
  EXPECT_EQ(pixel(exact, 2, 0), 255);  // vertical band at byte 3 * width / 2 of each row
  EXPECT_EQ(pixel(exact, 3, 0), pixel(img, 3, 0));
}

// A sink that takes top-down rows is shown the same picture as one that takes bottom-up
// bitmaps, with the rows handed over unreversed: for every flip, mirror and cross setting,
// on odd and even heights (the horizontal band starts half way through the bitmap's bytes).
TEST(DeviceImage, TopDownSinkSeesTheSamePicture) {
  for (const auto& size : {std::pair{4, 3}, std::pair{5, 6}, std::pair{7, 9}}) {
    const int w = size.first, h = size.second;
    std::vector<uint8_t> img(3 * w * h);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 7 + 1);
    for (int flip : {0, 1}) {
      for (int mirror : {0, 1}) {
        for (int cross : {0, 1}) {
          ImageDevice bottomUp, topDown;
          RecordingSink a;
          TopDownSink b;
          for (ImageDevice* d : {&bottomUp, &topDown}) {
            d->SetIspSize(static_cast<uint16_t>(w), static_cast<uint16_t>(h));
            d->SetFlip(flip);
            d->SetMirror(mirror);
            d->SetCrossOn(cross);
            d->Config().crossHorizontalWidth = 1;
            d->Config().crossVerticalWidth = 1;
          }
          ASSERT_EQ(bottomUp.InitDisplay(&a, w, h, 1, 0, 0), ZQ_OK);
          ASSERT_EQ(topDown.InitDisplay(&b, w, h, 1, 0, 0), ZQ_OK);
          auto bufA = img, bufB = img;
          ASSERT_EQ(bottomUp.DisplayRgb24(bufA.data(), nullptr), ZQ_OK);
          ASSERT_EQ(topDown.DisplayRgb24(bufB.data(), nullptr), ZQ_OK);
          // The bottom-up sink's bitmap, read upside down, is the top-down sink's picture
          // (with flip set both are bottom-up bitmaps of the same rows).
          std::vector<uint8_t> seen = a.copy;
          if (!flip) FlipRgb24(h, w, seen.data());
          EXPECT_EQ(b.copy, seen) << w << "x" << h << " flip " << flip << " mirror " << mirror << " cross " << cross;
          EXPECT_EQ(b.topDownCalls, flip ? 0 : 1);
          EXPECT_EQ(b.calls, 1);
        }
      }
    }
  }
}

TEST(DeviceImage, ProcessAndDisplayShowsTheProcessedFrameOrTheFailure) {
  if (!__builtin_cpu_supports("sse3")) GTEST_SKIP() << "no SSE3";
  const int w = 16, h = 8;
  ImageDevice d;
  d.InitIsp(w, h, 1, 0);
  d.SetNoiseReduction(0);  // the quick path has no noise reduction
  RecordingSink sink;
  d.InitDisplay(&sink, w, h, 1, 0, 0);
  const auto raw = Random(w * h, 8);
  std::vector<uint8_t> expect(3 * w * h + 4096);
  ASSERT_EQ(d.ProcessRawIsp(raw.data(), expect.data(), w, h, nullptr), ZQ_OK);
  FlipRgb24(h, w, expect.data());
  expect.resize(3 * w * h);
  EXPECT_EQ(d.ProcessAndDisplay(raw.data(), nullptr), ZQ_OK);
  EXPECT_EQ(sink.copy, expect);
  EXPECT_EQ(d.ProcessRawAndDisplay(raw.data(), nullptr), ZQ_OK);
  EXPECT_EQ(sink.copy, expect);  // no step that only the full path has: the same image
  EXPECT_EQ(sink.calls, 2);
  EXPECT_EQ(d.ProcessAndDisplay(nullptr, nullptr), ZQ_ERROR_PARAMETER);
  const ZqImageOptions tooLarge{0, 0, 64, 64};
  EXPECT_EQ(d.ProcessRawAndDisplay(raw.data(), &tooLarge), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(sink.calls, 2);
}

TEST(DeviceImage, PixelAndByteCountsPerFormat) {
  ImageDevice d;
  struct Row {
    int format, pixels, bytes, pixelsOfBytes;  // for n = 100 pixels, and back from 100 bytes
  } rows[] = {{0, 100, 125, 80},  {1, 100, 100, 100}, {2, 100, 200, 50},  {3, 100, 200, 100},
              {4, 100, 200, 50},  {5, 100, 200, 50},  {6, 100, 125, 80},  {7, 100, 150, 66},
              {8, 100, 200, 50},  {9, 100, 250, 40},  {10, 100, 300, 33}, {11, 100, 175, 100},
              {12, 100, 250, 40}, {13, 100, 300, 33}, {32, 100, 300, 33}, {48, 100, 300, 33},
              {20, 100, 100, 100}};
  for (const Row& r : rows) {
    EXPECT_EQ(d.PixelsToBytes(r.pixels, static_cast<uint8_t>(r.format)), r.bytes) << r.format;
    EXPECT_EQ(d.BytesToPixels(100, static_cast<uint8_t>(r.format)), r.pixelsOfBytes) << r.format;
  }
  EXPECT_EQ(d.PixelsToBytes(-7, 6), -8);  // truncation toward zero
  EXPECT_EQ(d.PixelsToBytes(1000000000, 6), 1250000000);  // no overflow on the way
}

TEST(DeviceImage, RawConversionsPerFormat) {
  ImageDevice d;
  const uint8_t packed10[5] = {0x12, 0x34, 0x56, 0x78, 0b11100100};
  uint8_t out8[8] = {};
  uint16_t out16[4] = {};
  for (int format : {0, 6}) {  // format 0 is packed like format 6
    EXPECT_EQ(d.RawToRaw8(packed10, out8, 4, 1, format), ZQ_OK);
    EXPECT_EQ(std::vector<uint8_t>(out8, out8 + 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(d.RawToRaw16(packed10, out16, 4, 1, format), ZQ_OK);
    EXPECT_EQ(out16[0], (0x12 << 8) | (0 << 6));
    EXPECT_EQ(out16[3], (0x78 << 8) | (3 << 6));
  }
  const uint8_t raw16[4] = {0xAB, 0x01, 0xCD, 0x02};
  EXPECT_EQ(d.RawToRaw8(raw16, out8, 2, 1, 3), ZQ_OK);
  EXPECT_EQ(out8[0], 0xAB);
  EXPECT_EQ(out8[1], 0xCD);
  EXPECT_EQ(d.RawToRaw8(raw16, out8, 2, 1, 2), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(d.RawToRaw16(raw16, out16, 2, 1, 2), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(d.RawToRaw8(nullptr, out8, 2, 1, 3), ZQ_ERROR_PARAMETER);
}

TEST(DeviceImage, ControlCodesReachTheOperationsWithTheirBlocks) {
  if (!__builtin_cpu_supports("sse3")) GTEST_SKIP() << "no SSE3";
  const int w = 16, h = 8;
  ImageDevice d;
  d.InitIsp(w, h, 1, 0);
  RecordingSink sink;
  CtrlInitDisplayBlock init{&sink, w, 7, 1, {}};
  EXPECT_EQ(d.Ctrl(0, 848, 0, &init, sizeof init), ZQ_OK);
  uint8_t order[4] = {3, 0, 0, 0};
  EXPECT_EQ(d.Ctrl(0, 841, 0, order, sizeof order), ZQ_OK);
  const auto raw = Random(w * h, 6);
  std::vector<uint8_t> viaCode(3 * w * h + 4096), direct(3 * w * h + 4096);
  CtrlImageConvertBlock conv{raw.data(), viaCode.data(), w, h, 1, 0, {}, 0};
  EXPECT_EQ(d.Ctrl(0, 839, 0, &conv, sizeof conv), ZQ_OK);
  ImageDevice other;
  other.InitIsp(w, h, 1, 0);
  other.SetBayerOrder(3);
  ASSERT_EQ(other.ProcessRawIsp(raw.data(), direct.data(), w, h, nullptr), ZQ_OK);
  EXPECT_EQ(viaCode, direct);
  CtrlImageShowBlock show{0, 0, viaCode.data(), {}, 0};
  EXPECT_EQ(d.Ctrl(0, 835, 0, &show, sizeof show), ZQ_OK);
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(sink.data, viaCode.data());
}

// --- golden images ---

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream f(std::string(OSTREVO_TEST_DATA) + "/isp/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The B, G, R bytes of a binary PPM (R, G, B).
std::vector<uint8_t> ReadPpmAsBgr(const std::string& name, int w, int h) {
  const auto bytes = ReadFile(name);
  const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  if (bytes.size() != header.size() + static_cast<size_t>(3) * w * h) return {};
  std::vector<uint8_t> bgr(bytes.begin() + static_cast<long>(header.size()), bytes.end());
  for (size_t i = 0; i + 2 < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
  return bgr;
}

TEST(DeviceImage, GoldenImagesOfASim4208ChartCrop) {
  if (!__builtin_cpu_supports("sse3")) GTEST_SKIP() << "no SSE3";
  // A 128 x 96 crop of the SIM4208 MTF chart as the sensor sends it (RAW10, RGGB):
  // the green patch, a dark and a bright bar and the blue patch.
  const int w = 128, h = 96;
  auto raw = ReadFile("sim4208_chart_128x96.raw10");
  ASSERT_EQ(raw.size(), static_cast<size_t>(w) * h * 5 / 4);
  raw.resize(raw.size() + 4096);
  struct Golden {
    const char* file;
    bool colour;
  } goldens[] = {{"sim4208_chart_128x96_default.ppm", false}, {"sim4208_chart_128x96_colour.ppm", true}};
  for (const Golden& g : goldens) {
    ImageDevice d;
    d.InitIsp(w, h, 6, 0);
    if (g.colour) {  // gains with the highlight clip, saturation, gradient-corrected demosaic, gamma
      d.SetDigitalGain(1.3f, 1.0f, 1.5f);
      d.SetSaturation(160);
      d.SetRaw2RgbAlgorithm(2);
      d.SetGamma(120);
    }
    const auto expect = ReadPpmAsBgr(g.file, w, h);
    ASSERT_FALSE(expect.empty()) << g.file;
    const auto out = Process(d, raw, w, h);
    size_t differing = 0;
    for (size_t i = 0; i < out.size(); ++i) differing += out[i] != expect[i];
    EXPECT_EQ(differing, 0u) << g.file;
  }
}

TEST(DeviceImage, FullSizeSim4208FrameMatchesTheWholeFrameReference) {
  if (!__builtin_cpu_supports("sse3")) GTEST_SKIP() << "no SSE3";
  const int w = 4208, h = 3120;
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<uint8_t> raw(n * 5 / 4 + 4096);
  sim::SimSensor sensor;
  ASSERT_EQ(sensor.RenderFrame(0, raw.data(), raw.size()), n * 5 / 4);
  ImageDevice d;
  d.InitIsp(w, h, 6, 0);
  d.SetImageThreads(2);
  d.SetDigitalGain(1.2f, 1.0f, 1.4f);
  d.SetGamma(110);
  const auto out = Process(d, raw, w, h);
  // The same frame step by step over the whole frame.
  ImgpSSE e;
  e.m_bSsse3 = 0;
  IspParams p;
  p.noiseReduction = 1;
  p.gainR = 1.2f;
  p.gainB = 1.4f;
  p.gamma = 110;
  BuildDisplayLut(p.displayLut, 1.0f, 1.1f);
  std::vector<uint8_t> a(n + 4096), b(n + 4096), rgb32(4 * n + 4096), expect(3 * n + 4096);
  FramePipeline ref;
  ASSERT_EQ(ref.RunReference(IspVariant::kFull, e, p, raw.data(), 6, expect.data(), w, h,
                             {a.data(), b.data(), rgb32.data()}),
            1);
  expect.resize(3 * n);
  EXPECT_TRUE(out == expect);
}

}  // namespace
