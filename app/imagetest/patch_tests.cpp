/*
 * Measures the chart's six colour patches and six grey steps with BlockMeanYCbCr and BlockStdDev.
 * Each block is centred at a percent of the frame plus the chart offset. Each test writes its
 * lines into both the single-test and quick-test string slots and sets r.verdict to the value it
 * returns. The colour and grey-scale tests also record each measured patch in yuvMeasured and turn
 * NG when any patch fails to measure. The SNR test skips such patches. A test marks itself refused
 * only when no patch measured.
 */
#include "app/imagetest/patch_tests.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/imagetest/block_stats.h"

namespace {

int Centre(int size, int percent, int offset) {
  // Example: width 640, percent 25 and offset -3 give 157.
  return static_cast<int>(static_cast<uint32_t>(size) * static_cast<uint32_t>(percent) / 100u) + offset;
}

std::string Unmeasurable(const char* test, char letter, int k) {
  return std::string(test) + ": patch " + letter + std::to_string(k) + " cannot be measured in this frame";
}

std::string NoneMeasurable(const char* test, const char* patches, int w, int h, const YuvFrame& f) {
  return std::string(test) + ": no " + patches + " (" + std::to_string(w) + "x" + std::to_string(h) +
         ") can be measured in this " + std::to_string(f.width) + "x" + std::to_string(f.height) + " frame";
}

void Refused(bool* refused, bool value) {
  if (refused) *refused = value;
}

}  // namespace

uint8_t TestColor(const YuvFrame& f, const CcmTestParams& p, int offX, int offY, TestResults& r, bool* refused) {
  uint8_t verdict = kVerdictPass;
  char text[64];
  r.yuvMeasured = 0;
  for (int k = 0; k < 6; ++k) {
    uint8_t m[3] = {0, 0, 0};
    const bool ok = BlockMeanYCbCr(f, Centre(f.width, p.color[k].x, offX), Centre(f.height, p.color[k].y, offY),
                                   p.Color_Width, p.Color_Height, m);
    if (!ok) {
      verdict = kVerdictNg;
      r.message = Unmeasurable("Colour test", 'C', k);
      std::snprintf(text, sizeof text, "C%01d,(Cb,Cr)=(---,---)", k);
    } else {
      r.yuvMeasured = static_cast<uint8_t>(r.yuvMeasured | 1u << k);
      // A Euclidean distance truncated to int. Example: dcb 3 and dcr 4 give 5, which is NG when
      // Color_Offset is below 5.
      const int dcb = m[1] - p.CbStd[k], dcr = m[2] - p.CrStd[k];
      const int d = static_cast<int>(std::sqrt(static_cast<float>(dcb * dcb + dcr * dcr)));
      if (d > p.Color_Offset) verdict = kVerdictNg;
      std::snprintf(text, sizeof text, "C%01d,(Cb,Cr)=(%03d,%03d)", k, m[1], m[2]);
    }
    // A failed patch stores zeros here; only its cleared yuvMeasured bit tells the panels to skip
    // it.
    for (int c = 0; c < 3; ++c) r.yuv[k][c] = m[c];
    r.str[k] = r.str[kQuickColorFirst + k] = text;
  }
  Refused(refused, r.yuvMeasured == 0);
  // Replaces any per-patch message left by the loop.
  if (r.yuvMeasured == 0) r.message = NoneMeasurable("Colour test", "colour patch", p.Color_Width, p.Color_Height, f);
  r.verdict = verdict;
  return verdict;
}

uint8_t TestGrayScale(const YuvFrame& f, const CcmTestParams& p, int offX, int offY, TestResults& r, bool* refused) {
  uint8_t verdict = kVerdictPass;
  char text[64];
  r.yuvMeasured = 0;
  for (int k = 0; k < 6; ++k) {
    uint8_t m[3] = {0, 0, 0};
    const bool ok = BlockMeanYCbCr(f, Centre(f.width, p.gray[k].x, offX), Centre(f.height, p.gray[k].y, offY),
                                   p.GrayScale_Width, p.GrayScale_Height, m);
    if (!ok) {
      verdict = kVerdictNg;
      r.message = Unmeasurable("Grey-scale test", 'G', k);
      std::snprintf(text, sizeof text, "G%01d,Y=---; ", k);
    } else {
      r.yuvMeasured = static_cast<uint8_t>(r.yuvMeasured | 1u << k);
      // Example: Y 120 against Glux 110 differs by 10, which is NG when GrayScale_Offset is below
      // 10.
      if (std::abs(m[0] - p.Glux[k]) > p.GrayScale_Offset) verdict = kVerdictNg;
      std::snprintf(text, sizeof text, "G%01d,Y=%03d; ", k, m[0]);
    }
    for (int c = 0; c < 3; ++c) r.yuv[k][c] = m[c];
    r.str[k] = r.str[kQuickGrayFirst + k] = text;
  }
  Refused(refused, r.yuvMeasured == 0);
  if (r.yuvMeasured == 0)
    r.message = NoneMeasurable("Grey-scale test", "grey patch", p.GrayScale_Width, p.GrayScale_Height, f);
  r.verdict = verdict;
  return verdict;
}

uint8_t TestSNR(const YuvFrame& f, const CcmTestParams& p, int offX, int offY, TestResults& r, bool* refused) {
  int largest = 0, measured = 0;
  for (int k = 0; k < 6; ++k) {
    const int s = BlockStdDev(f, Centre(f.width, p.gray[k].x, offX), Centre(f.height, p.gray[k].y, offY),
                              p.GrayScale_Width, p.GrayScale_Height);
    // A negative deviation means the step could not be measured; it is skipped, and only measured
    // steps compete for the largest value.
    if (s < 0) continue;
    ++measured;
    if (s > largest) largest = s;
  }
  r.snr = largest;
  char text[64];
  std::snprintf(text, sizeof text, "StdDev=%d", largest);
  r.str[0] = r.str[kQuickSnr] = text;
  // A value equal to SNR_Limit already fails.
  uint8_t verdict = largest >= p.SNR_Limit ? kVerdictNg : kVerdictPass;
  Refused(refused, measured == 0);
  // With nothing measured, largest stays 0, so the verdict is forced to NG here.
  if (measured == 0) {
    verdict = kVerdictNg;
    r.message = NoneMeasurable("SNR test", "grey patch", p.GrayScale_Width, p.GrayScale_Height, f);
  }
  r.verdict = verdict;
  return verdict;
}
