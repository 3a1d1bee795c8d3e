// The particle tracer in each of its walks (on the bitmap, on the neighbour bytes made in
// either form, and the one it chooses) against the measurement library's trace of the
// plain map: every blob's POD and POG record, byte for byte and in order (the level is a
// float summed in visit order, so a walk that visits in another order shows in its last
// bits). Full-size noisy
// charts where the noise passes the threshold at most pixels, and small planes drawn to
// stress the walk: holes, blobs on every border, a spiral the walk leaves and comes back to,
// a comb whose teeth the walk climbs down and up again, a blob that folds back under itself;
// and every pattern of a small block, where each set of marked neighbours a pixel can be
// left with decides whether the walk must come back to it.
// (Named with the other fast forms' cases, whose full-size cost CTest knows.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/imagetest/defects/particle_trace.h"
#include "app/imagetest/defects/ring_contrast.h"
#include "defect_fixture.h"
#include "libs/measure/blob/zqblob.h"

using imagetest::ParticleTracer;
using imagetest::RingContrastMap;

namespace {

struct Plane {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
  uint8_t& at(int x, int y) { return bytes[static_cast<size_t>(y) * width + x]; }
};

Plane Filled(int width, int height, uint8_t v) {
  return Plane{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, v)};
}

struct Settings {
  int small, large;
  bool absolute;
  double threshold;
};

template <class Blob>
int64_t FirstDifferent(const std::vector<Blob>& a, const std::vector<Blob>& b) {
  for (size_t k = 0; k < std::min(a.size(), b.size()); ++k)
    if (std::memcmp(&a[k], &b[k], sizeof(Blob)) != 0) return static_cast<int64_t>(k);
  return a.size() == b.size() ? -1 : static_cast<int64_t>(std::min(a.size(), b.size()));
}

// `leastArea`: the tracer's records are asked for blobs of at least this area only (as the
// searches do), and compared with the library's records of those blobs.
void ExpectWalksAgree(const Plane& p, const Settings& s, const std::string& what, int64_t leastArea = 0) {
  std::vector<float> mo, mt, rows, plain;
  zqblob::BoxMeanFilter(p.bytes.data(), p.width, p.height, s.small, mo, rows);
  zqblob::BoxMeanFilter(p.bytes.data(), p.width, p.height, s.large, mt, rows);
  zqblob::RingContrastMap(mo, mt, s.small, s.large, s.absolute, s.threshold, plain);
  std::vector<float> podMap = plain, pogMap = plain;
  std::vector<PodBlob> podAll, podRef;
  std::vector<PogBlob> pogAll, pogRef;
  zqblob::BlobTracer library;
  ASSERT_TRUE(library.CollectPodBlobs(podMap, p.width, p.height, podAll)) << what;
  ASSERT_TRUE(library.CollectPogBlobs(pogMap, p.width, p.height, pogAll)) << what;
  for (const PodBlob& b : podAll)
    if (b.area >= leastArea) podRef.push_back(b);
  for (const PogBlob& b : pogAll)
    if (b.area >= leastArea) pogRef.push_back(b);
  ASSERT_FALSE(podRef.empty()) << what << ": the fixture has no blob";

  RingContrastMap map;
  ASSERT_TRUE(map.Make(p.bytes.data(), p.width, p.height, s.small, s.large, s.absolute, s.threshold)) << what;
  using Walk = ParticleTracer::Walk;
  struct Form {
    Walk walk;
    bool wideBytes;  // the neighbour bytes made 32 at a time where the processor can
    const char* name;
  };
  for (const Form form : {Form{Walk::kBitmap, true, ", bitmap walk"},
                          Form{Walk::kNeighbourBytes, true, ", neighbour-byte walk"},
                          Form{Walk::kNeighbourBytes, false, ", neighbour-byte walk, bytes made one word at a time"},
                          Form{Walk::kChosen, true, ", walk chosen"}}) {
    const std::string where = what + form.name;
    ParticleTracer tracer;
    tracer.ForceWalk(form.walk);
    tracer.AllowEightLanes(form.wideBytes);
    // Twice on one tracer: what the first pass leaves must not change the second.
    for (int round = 0; round < 2; ++round) {
      std::vector<PodBlob> pod;
      std::vector<PogBlob> pog;
      int64_t blobs = 0, area = 0;
      tracer.Begin(map);
      while (tracer.Next(area)) {
        ++blobs;
        if (area < leastArea) continue;
        pod.push_back(tracer.PodRecord());
        pog.push_back(tracer.PogRecord());
      }
      EXPECT_EQ(blobs, static_cast<int64_t>(podAll.size())) << where;
      const int64_t podWrong = FirstDifferent(pod, podRef), pogWrong = FirstDifferent(pog, pogRef);
      EXPECT_EQ(podWrong, -1) << where << ", round " << round << ": POD record";
      EXPECT_EQ(pogWrong, -1) << where << ", round " << round << ": POG record";
      if (podWrong >= 0 && podWrong < static_cast<int64_t>(std::min(pod.size(), podRef.size())))
        ADD_FAILURE() << where << ": blob " << podWrong << " area " << pod[podWrong].area << " level "
                      << pod[podWrong].level << " against area " << podRef[podWrong].area << " level "
                      << podRef[podWrong].level;
    }
  }
}

Plane LumaOf(const defect_fixture::YuvImage& img) {
  Plane p = Filled(img.width, img.height, 0);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) p.at(x, y) = img.Luma(x, y);
  return p;
}

Plane NoisyChart(int width, int height, double readNoise) {
  sim::scene::Scene scene = sim::scene::PlantedWhiteChart(sim::scene::kPlantAll);
  scene.noise.readNoise = readNoise;  // 4.94: a luma sigma of about 3; 10.35: about 6
  scene.noise.seed = 11;
  return LumaOf(defect_fixture::Render(scene, width, height));
}

// Dark pixels (100) drawn on a bright plane (200): with windows 1 and 15, not absolute,
// threshold 10, exactly the dark pixels pass while a third or less of a ring is dark.
const Settings kDrawn{1, 15, false, 10};

// Random dark pixels at the given share, the plane's borders included.
Plane Speckle(int width, int height, double share, unsigned seed) {
  Plane p = Filled(width, height, 200);
  std::mt19937 rng(seed);
  std::bernoulli_distribution dark(share);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (dark(rng)) p.at(x, y) = 100;
  return p;
}

}  // namespace

TEST(FastForms, FullSizeParticleWalksWhereNoisePassesTheThreshold) {
  // One blob spanning the plane, with every other blob the noise leaves around it.
  const Plane sigma3 = NoisyChart(4208, 3120, 4.94), sigma6 = NoisyChart(4208, 3120, 10.35);
  ExpectWalksAgree(sigma3, Settings{1, 31, true, 0.5}, "4208x3120 sigma 3, windows 1/31, threshold 0.5", 800);
  ExpectWalksAgree(sigma6, Settings{1, 31, true, 0.5}, "4208x3120 sigma 6, windows 1/31, threshold 0.5", 800);
  ExpectWalksAgree(sigma6, Settings{1, 31, false, 10}, "4208x3120 sigma 6, windows 1/31, threshold 10", 1);
  const Plane mid = NoisyChart(2592, 1944, 4.94);
  ExpectWalksAgree(mid, Settings{1, 175, true, 0.5}, "2592x1944 sigma 3, windows 1/175, threshold 0.5", 800);
}

TEST(FastForms, ParticleWalksOnPlanesDrawnToStressThem) {
  struct Case {
    const char* name;
    Plane plane;
    Settings settings = kDrawn;
  };
  std::vector<Case> cases;
  // Speckle at shares on both sides of where the blobs join across the plane: holes of
  // every shape, blobs on the four borders and in the corners, odd widths (rows that end
  // mid-word and at a word's end).
  cases.push_back({"speckle 0.45, 61x47", Speckle(61, 47, 0.45, 1)});
  cases.push_back({"speckle 0.6, 64x40", Speckle(64, 40, 0.6, 2)});
  cases.push_back({"speckle 0.75, 129x33", Speckle(129, 33, 0.75, 3)});
  cases.push_back({"speckle 0.9, 127x65", Speckle(127, 65, 0.9, 4)});
  // Every pixel dark but a grid of holes: one blob touching all four borders (the rings
  // are dark too, so the dark pixels pass a threshold of 1 only).
  {
    Plane p = Filled(70, 45, 100);
    for (int y = 1; y < 45; y += 4)
      for (int x = 2; x < 70; x += 5) p.at(x, y) = 200;
    cases.push_back({"holes in a full plane, 70x45", p, Settings{1, 15, false, 1}});
  }
  // A square spiral of one-pixel arms three apart: the walk runs along an arm, meets the
  // turn, and keeps the pixels with two ways on the stack for the way back.
  {
    Plane p = Filled(48, 48, 200);
    int x0 = 2, y0 = 2, x1 = 45, y1 = 45;
    while (x0 <= x1 && y0 <= y1) {
      for (int x = x0; x <= x1; ++x) p.at(x, y0) = 100;
      for (int y = y0; y <= y1; ++y) p.at(x1, y) = 100;
      for (int x = x0; x <= x1; ++x) p.at(x, y1) = 100;
      for (int y = y0 + 3; y <= y1; ++y) p.at(x0, y) = 100;
      x0 += 3, y0 += 3, x1 -= 3, y1 -= 3;
    }
    cases.push_back({"spiral, 48x48", p});
  }
  // A comb hanging from a bar on the top border: the walk goes down each tooth and back up.
  // Below it a U whose right arm folds back under the bar of another U, and a diagonal
  // staircase, both touching the bottom and right borders.
  {
    Plane p = Filled(60, 50, 200);
    for (int x = 0; x < 60; ++x) p.at(x, 0) = 100;
    for (int x = 1; x < 60; x += 4)
      for (int y = 1; y < 20; ++y) p.at(x, y) = 100;
    for (int y = 24; y < 50; ++y) p.at(4, y) = p.at(20, y) = 100;
    for (int x = 4; x <= 20; ++x) p.at(x, 49) = 100;
    for (int x = 20; x < 40; ++x) p.at(x, 24) = 100;
    for (int y = 24; y < 40; ++y) p.at(39, y) = 100;
    for (int x = 24; x <= 39; ++x) p.at(x, 39) = 100;
    for (int y = 28; y <= 39; ++y) p.at(24, y) = 100;
    for (int k = 0; k < 15; ++k) p.at(45 + k, 35 + k) = p.at(44 + k, 35 + k) = 100;
    cases.push_back({"comb, folded U, staircase, 60x50", p});
  }
  // A pixel the walk comes to from below with its four corners marked and its sides not:
  // its corners join up only through it, so it must stay on the stack for each of them. A
  // line from the top comes down and along a diagonal to the pixel under it.
  {
    Plane p = Filled(24, 24, 200);
    for (int y = 3; y <= 15; ++y) p.at(16, y) = 100;
    for (int k = 0; k < 5; ++k) p.at(15 - k, 16 - k) = 100;
    p.at(10, 11) = p.at(10, 10) = 100;
    p.at(9, 9) = p.at(11, 9) = p.at(9, 11) = p.at(11, 11) = 100;
    cases.push_back({"four corners apart, 24x24", p});
  }
  // One row and one column (their rings are the row or column itself).
  cases.push_back({"one row, 100x1", Speckle(100, 1, 0.3, 5)});
  cases.push_back({"one column, 1x100", Speckle(1, 100, 0.3, 6)});
  for (const Case& c : cases) ExpectWalksAgree(c.plane, c.settings, c.name);
}

TEST(FastForms, ParticleWalksOnEverySmallBlock) {
  // Every one of the 65,535 marked patterns of a 4 x 4 block, then random 7 x 7 blocks at
  // shares around where their pixels join: the pixels inside meet each set of marked
  // neighbours the walk can leave behind, coming to them from every side (which of those
  // neighbours join up around the pixel decides whether the walk must come back to it). One
  // block in the plane's open middle, so each pattern is its own set of blobs.
  auto block = [](int side, auto marked) {
    Plane p = Filled(20, 20, 200);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        if (marked(x, y)) p.at(7 + x, 7 + y) = 100;
    return p;
  };
  for (unsigned pattern = 1; pattern < (1u << 16); ++pattern) {
    ExpectWalksAgree(block(4, [&](int x, int y) { return (pattern >> (4 * y + x)) & 1u; }), kDrawn,
                     "4x4 pattern " + std::to_string(pattern));
    if (HasFailure()) return;
  }
  std::mt19937 rng(7);
  for (int k = 0; k < 30000; ++k) {
    std::bernoulli_distribution dark(0.35 + 0.1 * (k % 5));
    const Plane p = block(7, [&](int, int) { return dark(rng); });
    if (std::count(p.bytes.begin(), p.bytes.end(), uint8_t{100}) == 0) continue;
    ExpectWalksAgree(p, kDrawn, "7x7 block " + std::to_string(k));
    if (HasFailure()) return;
  }
}
