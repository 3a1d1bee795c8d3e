/*
 * Runs one white- or black-chart defect test per call. Run maps the item number to a test and
 * copies the matching CcmTestParams fields into that test's own parameter struct. It hands the
 * test an imagetest::YuvFrame built from the engine frame. Finish then moves the test's lines into
 * r.str through EngineIndex, keeps any error as the message, and records the verdict. The AE/AWB,
 * POG and POD tests persist in Tests across calls, and their histogram, scatter or kept particles
 * are read right after their run.
 */
#include "app/imagetest/defect_steps.h"

#include <algorithm>

#include "app/imagetest/defects/aeawb_test.h"
#include "app/imagetest/defects/blemish_test.h"
#include "app/imagetest/defects/dead_wound_test.h"
#include "app/imagetest/defects/pod_test.h"
#include "app/imagetest/defects/pog_test.h"
#include "app/imagetest/defects/shading_test.h"

struct DefectSteps::Tests {
  imagetest::AeAwbTest aeawb;
  imagetest::PodTest pod;
  imagetest::PogTest pog;
};

DefectSteps::DefectSteps() : m_pTests(std::make_unique<Tests>()) {}
DefectSteps::~DefectSteps() = default;

namespace {

// A line's index in the engine's results: the quick white chart's shading (32..36) and
// AE/AWB lines (38..40) have their own places after 59, clear of the spot lines.
int EngineIndex(int index) {
  if (index >= 32 && index <= 36) return kQuickShadingFirst + (index - 32);
  if (index >= 38 && index <= 40) return kQuickAeAwbFirst + (index - 38);
  return index;
}

void TakeLines(const imagetest::ResultLines& lines, TestResults& r) {
  for (size_t i = 0; i < lines.Size(); ++i) {
    const int index = EngineIndex(lines[i].index);
    // Indexes outside the results' string table are dropped.
    if (index >= 0 && index < kResultStrings) r.str[index] = lines[i].text.data();
  }
}

imagetest::BlemishParams Blemish(const CcmTestParams& p) {
  imagetest::BlemishParams b;
  b.WOI_Block_A_width = p.BlockA_width;
  b.WOI_Block_A_height = p.BlockA_height;
  b.Block_A_Black_Blemish_Depth = p.BlockA_BlemishDepth;
  b.Block_B_Black_Blemish_Depth = p.BlockB_BlemishDepth;
  b.Block_A_Black_Blemish_Size = p.BlockA_BlemishSize;
  b.Block_B_Black_Blemish_Size = p.BlockB_BlemishSize;
  return b;
}

imagetest::PogClassParams PogClass(const PogTestParams& c) {
  return {c.POG_bTestEn, c.POG_iSizeA, c.POG_iSizeB, c.POG_Thres, c.POG_ThresFilter, c.POG_iNum, c.POG_iZoomRate};
}

void TakeSpots(const imagetest::SpotList& list, TestResults& r) {
  // spotCount keeps the test's full count even when it exceeds what r.spots holds. Only the first
  // spots that fit are copied, and a negative count copies none.
  r.spotCount = list.count;
  const int n = std::clamp(list.count, 0, static_cast<int>(r.spots.size()));
  for (int i = 0; i < n; ++i) r.spots[i] = {list.spots[i].x, list.spots[i].y};
}

template <class Blob>
void TakeParticles(const std::vector<Blob>& kept, std::vector<DefectPoint>& out) {
  // Cleared first, so the list holds only this run's particles.
  out.clear();
  for (const Blob& b : kept) out.push_back({b.x, b.y});
}

// A test reports an error only when it measured nothing (its settings or the frame refused
// it); a line it left then ("total=0") counts nothing.
template <class Result>
uint8_t Finish(const Result& res, TestResults& r, bool* refused) {
  TakeLines(res.lines, r);
  // With no error, the message from earlier stays as it was.
  if (res.error) r.message = res.error;
  if (refused) *refused = res.error != nullptr;
  r.verdict = res.verdict;
  return res.verdict;
}

}  // namespace

uint8_t DefectSteps::Run(int item, const YuvFrame& f, const CcmTestParams& p, TestResults& r, bool* refused) {
  // Reset first, so an unknown item reports no refusal.
  if (refused) *refused = false;
  const imagetest::YuvFrame frame{f.data, f.width, f.height, f.order};
  switch (item) {
    case 5: {
      imagetest::ShadingParams s;
      for (int i = 0; i < 5; ++i) s.B[i] = {p.shading[i].x, p.shading[i].y};
      s.WOI_width = p.Shading_WOI_width;
      s.WOI_height = p.Shading_WOI_height;
      s.Luminance_Shading_Limit = p.LuminanceShadingLimit;
      s.Four_corner_Luminance_difference_limit = p.CornerDifferenceLimit;
      s.Color_Shading_Limit = p.ColorShadingLimit;
      return Finish(imagetest::TestShading(frame, s), r, refused);
    }
    case 6: {
      const imagetest::AeAwbParams a{p.AE_Low_Limit, p.AE_High_Limit, p.AWB_Limit};
      const imagetest::AeAwbResult res = m_pTests->aeawb.Run(frame, a);
      r.histogram = m_pTests->aeawb.Histogram();
      // The scatter is copied whole (256 x 256 counters), because the test keeps its own copy only
      // until the next run clears it.
      r.scatter.assign(m_pTests->aeawb.Scatter(), m_pTests->aeawb.Scatter() + 256 * 256);
      return Finish(res, r, refused);
    }
    case 7: {
      for (int i = 0; i < 10; ++i) r.str[i].clear();
      const imagetest::BlemishResult res = imagetest::TestBlemish(frame, Blemish(p));
      TakeSpots(res.spots, r);
      return Finish(res, r, refused);
    }
    case 8: {
      for (int i = 0; i < 10; ++i) r.str[i].clear();
      imagetest::DeadParams d;
      d.DeadA_Size = p.DeadA_Size, d.DeadB_Size = p.DeadB_Size;
      d.DeadA_Count = p.DeadA_Count, d.DeadB_Count = p.DeadB_Count;
      d.DeadA_Std = p.DeadA_Std, d.DeadB_Std = p.DeadB_Std;
      d.WoundA_Size = p.WoundA_Size, d.WoundB_Size = p.WoundB_Size;
      d.WoundA_Count = p.WoundA_Count, d.WoundB_Count = p.WoundB_Count;
      d.WoundA_Std = p.WoundA_Std, d.WoundB_Std = p.WoundB_Std;
      const imagetest::DeadWoundResult res = imagetest::TestDeadWound(frame, d, Blemish(p));
      TakeSpots(res.spots, r);
      return Finish(res, r, refused);
    }
    case 9: {
      imagetest::PogParams g;
      g.SIR_POG = PogClass(p.pog[0]);
      g.MIR_POG = PogClass(p.pog[1]);
      g.BIR_POG = PogClass(p.pog[2]);
      const imagetest::PogResult res = m_pTests->pog.Run(frame, g);
      TakeParticles(m_pTests->pog.Kept(), r.pogParticles);
      return Finish(res, r, refused);
    }
    case 10: {
      imagetest::PodParams d;
      d.POD_iSizeA = p.pod.POD_iSizeA;
      d.POD_iSizeB = p.pod.POD_iSizeB;
      d.POD_Thres = p.pod.POD_Thres;
      d.POD_ThresFilter = p.pod.POD_ThresFilter;
      d.POD_iNum = p.pod.POD_iNum;
      d.POD_bWeight_IC = p.pod.POD_bWeight_IC;
      d.POD_bWhithPixel = p.pod.POD_bWhithPixel;
      const imagetest::PodResult res = m_pTests->pod.Run(frame, d);
      TakeParticles(m_pTests->pod.Kept(), r.podParticles);
      return Finish(res, r, refused);
    }
    default:
      // An unknown item runs nothing and returns the verdict already in r.
      return r.verdict;
  }
}
