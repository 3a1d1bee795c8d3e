// The banded, threaded pipeline against the whole-frame reference, and the vector
// dead-pixel rule against its plain definition.
#include "driver/isp/frame_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "driver/isp/color_ops.h"
#include "driver/isp/colour_rows.h"
#include "driver/isp/dead_pixel.h"
#include "driver/isp/imgp_sse.h"
#include "isp_test_util.h"

using isptest::Frame;

namespace {

// The full cleaner written out plainly, reading an untouched copy.
std::vector<uint8_t> CleanByDefinition(const std::vector<uint8_t>& in, int w, int h, int hot,
                                       int dead, bool automatic) {
  std::vector<uint8_t> out = in;
  // Each pixel at least two from every edge is compared with its eight same-colour neighbours two
  // away. A hot pixel is above the hot level (or automatic is set), above 9/8 of the truncated
  // nine-sample mean, and above the second-largest neighbour; it is replaced by that neighbour. A
  // dead pixel is the mirror case, using the second smallest. For example, 250 among eight 100s
  // gives mean 1050 / 9 = 116 and 9 × 116 >> 3 = 130, so it becomes 100.
  for (int y = 2; y <= h - 3; ++y) {
    for (int x = 2; x <= w - 3; ++x) {
      auto at = [&](int dx, int dy) { return static_cast<int>(in[(y + dy) * w + x + dx]); };
      const int c = at(0, 0);
      std::vector<int> n = {at(-2, 0), at(2, 0), at(0, -2), at(0, 2),
                            at(-2, -2), at(2, -2), at(-2, 2), at(2, 2)};
      int sum = c;
      for (int v : n) sum += v;
      const int mean = sum / 9;
      std::sort(n.begin(), n.end());
      // After the ascending sort, n[6] is the second largest and n[1] the second smallest.
      const int second = n[6], secondSmallest = n[1];
      int r = c;
      if ((automatic || c > hot) && c > (9 * mean) >> 3 && c > second) {
        r = second;
      } else if ((automatic || c < dead) && (9 * c) >> 3 < mean && c < secondSmallest) {
        r = secondSmallest;
      }
      out[y * w + x] = static_cast<uint8_t>(r);
    }
  }
  return out;
}

// Every vector level this processor has, from the plain code up, for one test's span.
class EachVectorLevel {
 public:
  // The constructor raises the cap to AVX-512 and keeps what CapVectorLevel returns, which the
  // destructor hands back. Levels() tries each cap and keeps those the processor reaches. It
  // leaves the cap at the last one tried, so callers must set a level with Use() before each run.
  EachVectorLevel() : saved_(CapVectorLevel(VectorLevel::kAvx512)) {}
  ~EachVectorLevel() { CapVectorLevel(saved_); }
  std::vector<VectorLevel> Levels() const {
    std::vector<VectorLevel> all;
    for (VectorLevel l : {VectorLevel::kBaseline, VectorLevel::kAvx2, VectorLevel::kAvx512}) {
      CapVectorLevel(l);
      if (ActiveVectorLevel() == l) all.push_back(l);
    }
    return all;
  }
  void Use(VectorLevel l) const { CapVectorLevel(l); }

 private:
  VectorLevel saved_;
};

TEST(DeadPixelClean, VectorRowsMatchTheRuleOnNoisyFrames) {
  // Widths around each level's block (16, 32 and 64 columns visited, a block and a
  // laid-over tail, below a block); hot and dead pixels planted on a noisy background
  // so every branch is taken, at every vector level.
  const EachVectorLevel levels;
  for (const int w : {5, 7, 19, 20, 21, 35, 36, 37, 67, 68, 69, 83, 199}) {
    const int h = 19;
    for (int seed = 1; seed <= 6; ++seed) {
      Frame f = isptest::RandomFrame(w * h, seed, 60, 140);
      std::mt19937 rng(seed);
      // Positions can repeat. Values of 250 and 3 against the 60 to 140 background lie above hot
      // level 100 and below dead level 80.
      for (int k = 0; k < 80; ++k) f[rng() % (w * h)] = (k & 1) ? 250 : 3;
      const auto before = f.Bytes();
      for (bool automatic : {false, true}) {
        const auto expect = CleanByDefinition(before, w, h, 100, 80, automatic);
        for (VectorLevel level : levels.Levels()) {
          levels.Use(level);
          const std::string where = "width " + std::to_string(w) + " seed " + std::to_string(seed) + " automatic " +
                                    std::to_string(automatic) + " level " + std::to_string(static_cast<int>(level));
          Frame inPlace(w * h);
          std::copy(before.begin(), before.end(), inPlace.data());
          // Both the in-place form and the copying form over rows 0 to h must equal the
          // definition, which reads an untouched copy. So the in-place form must not let cleaned
          // pixels feed its later decisions, and the zero-filled target must receive the border
          // too.
          DeadPixelClean(inPlace.data(), w, h, 100, 80, automatic);
          EXPECT_EQ(inPlace.Bytes(), expect) << where;
          Frame into(w * h, 0);
          DeadPixelCleanInto(before.data(), into.data(), w, h, 0, h, 100, 80, automatic);
          EXPECT_EQ(into.Bytes(), expect) << where;
        }
      }
    }
  }
}

struct Case {
  const char* name;
  IspVariant variant;
  uint8_t format;
  std::function<void(IspParams&)> set;
};

// Default settings are noise reduction 1 and a display table built with contrast and gamma 1.
IspParams Defaults() {
  IspParams p;
  p.noiseReduction = 1;
  BuildDisplayLut(p.displayLut, 1.0f, 1.0f);
  return p;
}

// Gamma and contrast are given as percentages, and the table is built from them divided by 100.
void Tone(IspParams& p, int gamma, int contrast) {
  p.gamma = gamma;
  p.contrast = contrast;
  BuildDisplayLut(p.displayLut, contrast / 100.0f, gamma / 100.0f);
}

// Source size per format code: 0 and 6 pack four pixels in five bytes, 7 packs two in three, 3
// uses two bytes per pixel, 11 uses seven bytes per four pixels, and 13 three bytes per pixel. All
// others use one byte per pixel. For example, a 16 × 8 frame in format 6 needs 160 bytes.
size_t SourceBytes(uint8_t format, int w, int h) {
  const size_t n = static_cast<size_t>(w) * h;
  switch (format) {
    case 0: case 6: return n * 5 / 4;
    case 7: return n * 3 / 2;
    case 3: return 2 * n;
    case 11: return n * 7 / 4;
    case 13: return 3 * n;
    default: return n;
  }
}

// Runs one case through both implementations (one set of work buffers, used in turn)
// and compares output and settings.
void ExpectSameBytes(const Case& c, int w, int h, int threads, unsigned seed) {
  // Both engines are default-constructed, so they share the host's processor flags. The fast run's
  // output is copied before the reference run overwrites the same buffers. After both runs the
  // source must be unchanged, and the settings each run writes back must agree.
  const size_t n = static_cast<size_t>(w) * h;
  const Frame src = isptest::RandomFrame(SourceBytes(c.format, w, h), seed);
  const auto srcBefore = src.Bytes();
  Frame a(n), b(n), rgb32(4 * n), out(3 * n);
  ImgpSSE e1, e2;
  // Every Bayer order and mono over the table's sizes and thread counts.
  e1.m_nBayerOrder = e2.m_nBayerOrder = static_cast<int>((seed + threads) % 5);
  IspParams p1 = Defaults();
  c.set(p1);
  IspParams p2 = p1;
  FramePipeline fast, ref;
  fast.SetThreads(threads);
  ASSERT_EQ(fast.Run(c.variant, e1, p1, src.data(), c.format, out.data(), w, h,
                     {a.data(), b.data(), rgb32.data()}),
            1);
  const std::vector<uint8_t> fastOut = out.Bytes();
  ASSERT_EQ(ref.RunReference(c.variant, e2, p2, src.data(), c.format, out.data(), w, h,
                             {a.data(), b.data(), rgb32.data()}),
            1);
  EXPECT_TRUE(std::memcmp(fastOut.data(), out.data(), 3 * n) == 0)
      << c.name << " " << w << "x" << h << " threads " << threads;
  EXPECT_TRUE(std::memcmp(src.data(), srcBefore.data(), srcBefore.size()) == 0)
      << c.name << ": the caller's frame changed";
  EXPECT_EQ(p1.gainR, p2.gainR);
  EXPECT_EQ(p1.awbOnce, p2.awbOnce);
}

// The list is built once. FullSizeFrameGivesTheReferenceBytes looks cases up by name, so a renamed
// case must be renamed there too.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"defaults", IspVariant::kFull, 6, [](IspParams&) {}},
      {"plain", IspVariant::kFull, 6, [](IspParams& p) { p.noiseReduction = 0; }},
      {"dead pixels auto", IspVariant::kFull, 1,
       [](IspParams& p) { p.deadPixelClean = p.autoDeadClean = true; }},
      {"dead pixels levels, raw12", IspVariant::kFull, 7,
       [](IspParams& p) { p.deadPixelClean = true; p.hotCpth = 150; p.deadCpth = 60; }},
      {"gains clip and matrix, method 2", IspVariant::kFull, 3,
       [](IspParams& p) { p.gainR = 1.6f; p.gainB = 2.2f; p.raw2RgbAlgorithm = 2; p.saturation = 90; }},
      {"gains without matrix, method 1", IspVariant::kFull, 11,
       [](IspParams& p) { p.gainR = 1.3f; p.gainG = 0.8f; p.matrixEnable = false; p.raw2RgbAlgorithm = 1; }},
      {"matrix and tone", IspVariant::kFull, 13, [](IspParams& p) {
         const float m[9] = {1.4f, -0.2f, -0.1f, -0.3f, 1.5f, -0.3f, -0.1f, -0.3f, 1.4f};
         std::copy(m, m + 9, p.colorMatrix);
         Tone(p, 160, 130);
       }},
      {"mono and tone, sharpen, denoise 5", IspVariant::kFull, 12, [](IspParams& p) {
         p.monoMode = true; p.sharpness = 20; p.noiseReduction = 5; Tone(p, 70, 100);
         p.saturation = 30;
       }},
      {"raw8 with in-place cleaner", IspVariant::kRaw8, 1,
       [](IspParams& p) { p.deadPixelClean = true; p.raw2RgbAlgorithm = 3; Tone(p, 100, 140); }},
      {"display path", IspVariant::kDisplay, 6,
       [](IspParams& p) { p.gainG = 1.2f; p.monoMode = true; p.matrixEnable = false; Tone(p, 120, 100); }},
      {"white balance once", IspVariant::kFull, 6, [](IspParams& p) { p.awbOnce = true; }},
      {"operator chain", IspVariant::kFull, 6, [](IspParams& p) {
         const float m[9] = {1.4f, -0.2f, -0.1f, -0.3f, 1.5f, -0.3f, -0.1f, -0.3f, 1.4f};
         std::copy(m, m + 9, p.colorMatrix);
         p.deadPixelClean = true;
         p.gainR = 1.2f;
         p.gainB = 1.4f;
         Tone(p, 120, 100);
       }},
      {"operator chain, noise reduction off", IspVariant::kFull, 6, [](IspParams& p) {
         const float m[9] = {1.4f, -0.2f, -0.1f, -0.3f, 1.5f, -0.3f, -0.1f, -0.3f, 1.4f};
         std::copy(m, m + 9, p.colorMatrix);
         p.deadPixelClean = p.autoDeadClean = true;
         p.noiseReduction = 0;
         p.gainR = 1.2f;
         p.gainB = 1.4f;
         Tone(p, 120, 100);
       }},
      {"strong matrix, saturating", IspVariant::kFull, 1, [](IspParams& p) {
         // A coefficient of 130 pushes that channel's sums far past 255, so the clamp is reached.
         const float m[9] = {3.5f, -2.0f, 0.7f, -1.5f, 2.9f, -1.0f, 0.2f, -2.5f, 130.0f};
         std::copy(m, m + 9, p.colorMatrix);
         p.noiseReduction = 0;
       }},
      {"display path, matrix and tone", IspVariant::kDisplay, 6, [](IspParams& p) {
         p.gainR = 1.7f; p.saturation = 200; Tone(p, 80, 120);
       }},
  };
  return cases;
}

// Every case, size and thread count (1 and 3) runs at every vector level the processor has.
TEST(FramePipeline, BandsAndThreadsGiveTheReferenceBytes) {
  // Sizes: a band's worth, several bands with a short last band and an odd width, and
  // frames tall enough to be cut into chunks whose edge rows are done last (an odd
  // height and width among them).
  const int sizes[][2] = {{16, 8}, {64, 40}, {250, 37}, {96, 300}, {101, 263}};
  const EachVectorLevel levels;
  for (VectorLevel level : levels.Levels()) {
    levels.Use(level);
    for (const Case& c : Cases()) {
      for (const auto& s : sizes) {
        for (int threads : {1, 3}) ExpectSameBytes(c, s[0], s[1], threads, 7 + s[0]);
      }
    }
  }
}

// The colour row on its own: every level against the plain code, for row lengths around
// the vector steps, with and without matrix and table.
TEST(FramePipeline, ColourRowLevelsAgree) {
  const EachVectorLevel levels;
  uint8_t lut[256];
  for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(255 - (i * i) / 256);
  const float m[9] = {1.9f, -0.6f, 0.3f, -0.4f, 1.2f, -0.9f, 2.5f, -0.7f, 1.6f};
  // Bit 0 of kind turns the matrix on and bit 1 the table. The table 255 - i²/256 falls from 255
  // to 1, so a skipped or misplaced lookup changes the bytes.
  for (int kind = 0; kind < 4; ++kind) {
    ColourRowPlan plan;
    plan.matrix = kind & 1;
    MatrixToFixed(m, plan.coef);
    plan.lut = (kind & 2) ? lut : nullptr;
    for (size_t pixels : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{15}, size_t{16}, size_t{17}, size_t{41}, size_t{64}, size_t{130},
                          size_t{4208}}) {
      const Frame in = isptest::RandomFrame(4 * pixels, static_cast<unsigned>(pixels + kind));
      std::vector<std::vector<uint8_t>> outs;
      for (VectorLevel level : levels.Levels()) {
        levels.Use(level);
        // One byte beyond 3 × pixels holds 0xA5 to catch writes past the row, and a row of zero
        // pixels must write nothing.
        std::vector<uint8_t> out(3 * pixels + 1, 0xA5);
        ColourRowToRgb24(plan, in.data(), out.data(), pixels);
        EXPECT_EQ(out.back(), 0xA5) << "wrote past the row";
        outs.push_back(out);
      }
      // Every level is compared against the first one in the list, which is the lowest level
      // found.
      for (size_t k = 1; k < outs.size(); ++k) EXPECT_EQ(outs[k], outs[0]) << "kind " << kind << " pixels " << pixels;
    }
  }
}

// Runs 4208 × 3120 frames with two threads. Each name must match an entry in Cases(), or the
// ASSERT_NE stops the test.
TEST(FramePipeline, FullSizeFrameGivesTheReferenceBytes) {
  // The default settings at full size run in the device's full-size test.
  for (const char* name : {"gains clip and matrix, method 2", "dead pixels auto", "operator chain",
                           "operator chain, noise reduction off"}) {
    const auto& all = Cases();
    const auto it = std::find_if(all.begin(), all.end(), [&](const Case& c) { return std::string(c.name) == name; });
    ASSERT_NE(it, all.end());
    ExpectSameBytes(*it, 4208, 3120, 2, 3);
  }
}

}  // namespace
