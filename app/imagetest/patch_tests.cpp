#include "app/imagetest/patch_tests.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/imagetest/block_stats.h"

namespace {

int Centre(int size, int percent, int offset) {
  return static_cast<int>(static_cast<uint32_t>(size) * static_cast<uint32_t>(percent) / 100u) + offset;
}

std::string Unmeasurable(const char* test, char letter, int k) {
  return std::string(test) + ": patch " + letter + std::to_string(k) + " cannot be measured in this frame";
}

}  // namespace

uint8_t TestColor(const YuvFrame& f, const CcmTestParams& p, int offX, int offY, TestResults& r) {
  uint8_t verdict = kVerdictPass;
  char text[64];
  for (int k = 0; k < 6; ++k) {
    uint8_t m[3] = {0, 0, 0};
    const bool ok = BlockMeanYCbCr(f, Centre(f.width, p.color[k].x, offX), Centre(f.height, p.color[k].y, offY),
                                   p.Color_Width, p.Color_Height, m);
    if (!ok) {
      verdict = kVerdictNg;
      r.message = Unmeasurable("Colour test", 'C', k);
    } else {
      const int dcb = m[1] - p.CbStd[k], dcr = m[2] - p.CrStd[k];
      const int d = static_cast<int>(std::sqrt(static_cast<float>(dcb * dcb + dcr * dcr)));
      if (d > p.Color_Offset) verdict = kVerdictNg;
    }
    for (int c = 0; c < 3; ++c) r.yuv[k][c] = m[c];
    std::snprintf(text, sizeof text, "C%01d,(Cb,Cr)=(%03d,%03d)", k, m[1], m[2]);
    r.str[k] = r.str[kQuickColorFirst + k] = text;
  }
  r.verdict = verdict;
  return verdict;
}

uint8_t TestGrayScale(const YuvFrame& f, const CcmTestParams& p, int offX, int offY, TestResults& r) {
  uint8_t verdict = kVerdictPass;
  char text[64];
  for (int k = 0; k < 6; ++k) {
    uint8_t m[3] = {0, 0, 0};
    const bool ok = BlockMeanYCbCr(f, Centre(f.width, p.gray[k].x, offX), Centre(f.height, p.gray[k].y, offY),
                                   p.GrayScale_Width, p.GrayScale_Height, m);
    if (!ok) {
      verdict = kVerdictNg;
      r.message = Unmeasurable("Grey-scale test", 'G', k);
    } else if (std::abs(m[0] - p.Glux[k]) > p.GrayScale_Offset) {
      verdict = kVerdictNg;
    }
    for (int c = 0; c < 3; ++c) r.yuv[k][c] = m[c];
    std::snprintf(text, sizeof text, "G%01d,Y=%03d; ", k, m[0]);
    r.str[k] = r.str[kQuickGrayFirst + k] = text;
  }
  r.verdict = verdict;
  return verdict;
}

uint8_t TestSNR(const YuvFrame& f, const CcmTestParams& p, int offX, int offY, TestResults& r) {
  int largest = 0, measured = 0;
  for (int k = 0; k < 6; ++k) {
    const int s = BlockStdDev(f, Centre(f.width, p.gray[k].x, offX), Centre(f.height, p.gray[k].y, offY),
                              p.GrayScale_Width, p.GrayScale_Height);
    if (s < 0) continue;
    ++measured;
    if (s > largest) largest = s;
  }
  r.snr = largest;
  char text[64];
  std::snprintf(text, sizeof text, "StdDev=%d", largest);
  r.str[0] = r.str[kQuickSnr] = text;
  uint8_t verdict = largest >= p.SNR_Limit ? kVerdictNg : kVerdictPass;
  if (measured == 0) {
    verdict = kVerdictNg;
    r.message = "SNR test: no grey patch can be measured in this frame";
  }
  r.verdict = verdict;
  return verdict;
}
