// The defect searches as they were written first, plainly, kept here as the reference
// that the faster forms in app/imagetest/defects must match byte for byte: the blemish
// grid search, the dead/wound scan, the AE/AWB sums, histogram and scatter, and the POD
// and POG searches over whole-frame maps.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "app/imagetest/defects/aeawb_test.h"
#include "app/imagetest/defects/blemish_test.h"
#include "app/imagetest/defects/dead_wound_test.h"
#include "app/imagetest/defects/pod_test.h"
#include "app/imagetest/defects/pog_test.h"

namespace reference {

bool BlockMeanYCbCr(const imagetest::YuvFrame& frame, imagetest::Point centre, int w, int h, imagetest::YCbCr* out);

int FindBlemishes(const imagetest::YuvFrame& frame, const imagetest::BlemishParams& params,
                  imagetest::SpotList& spots);

imagetest::DeadWoundResult TestDeadWound(const imagetest::YuvFrame& frame, const imagetest::DeadParams& params,
                                         const imagetest::BlemishParams& region);

struct AeAwb {
  int yAvr = 0, cbAvr = 0, crAvr = 0;
  uint8_t verdict = imagetest::kNg;
  std::array<uint32_t, 256> histogram{};
  std::vector<uint8_t> scatter = std::vector<uint8_t>(65536, 0);
};
AeAwb TestAeAwb(const imagetest::YuvFrame& frame, const imagetest::AeAwbParams& params);

// Kept blobs of the searches on the frame's luma plane; -1 / false as the tests refuse.
int Pod(const imagetest::YuvFrame& frame, const imagetest::PodParams& params, std::vector<PodBlob>& kept);
bool Pog(const imagetest::YuvFrame& frame, const imagetest::PogParams& params,
         std::vector<imagetest::PogBlob>& kept, std::array<int, 3>& classKept);

}  // namespace reference
