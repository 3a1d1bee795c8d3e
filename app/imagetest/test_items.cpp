/*
 * Gives the pane's entries for a test selection and quick flag, maps an entry index to an engine
 * item, and steps to the next entry whose test is enabled. Only selection 2 looks at the per-test
 * enables; any other selection cycles its three entries without checking them.
 */
#include "app/imagetest/test_items.h"

std::vector<std::string> TestItemEntries(int testSelection, int quickTest) {
  if (testSelection == 2 && quickTest)
    return {"Nothing", "MTF/Color/Gray/SNR", "Particle/Shading/AEAWB", "Dead/Wound"};
  if (testSelection == 2)
    return {"Nothing",
            "MTF test(MTF chart)",
            "Color test(MTF chart)",
            "GrayScale test(MTF chart)",
            "SNR test(MTF chart)",
            "Shading test(white chart)",
            "AE/AWB test(white chart)",
            "Blemish test(white chart)",
            "Dead/Wound test(Black chart)",
            "POG(white chart)",
            "POD(white chart)"};
  return {"Nothing", "MTF test(MTF chart)", "Blemish test(white chart)"};
}

uint8_t TestItemFromIndex(int testSelection, int index) {
  // Only the index's low byte is kept, so 258 maps the way 2 does.
  const uint8_t item = static_cast<uint8_t>(index & 0xFF);
  return testSelection == 1 && item == 2 ? 7 : item;
}

NextItem NextTestItem(int testSelection, const CcmTestParams& p, int currentIndex, uint8_t currentItem) {
  const int entries = static_cast<int>(TestItemEntries(testSelection, p.QuickTest_EN).size());
  int n = currentIndex + 1;
  // Stepping past the last entry, or from a negative index, wraps to entry 0, "Nothing".
  if (n < 0 || n >= entries) n = 0;
  if (testSelection != 2) {
    return {true, n, TestItemFromIndex(1, n)};
  }
  // With no test enabled at all, the selection stays where it is.
  if (!(p.MTF_EN || p.Color_EN || p.GrayScale_EN || p.SNR_EN || p.Shading_EN || p.AEAWB_EN || p.Blemish_EN ||
        p.DEAD_EN))
    return {false, currentIndex, currentItem};
  if (p.QuickTest_EN) {
    if (n > 3) n = 0;
    // Each check only moves forward once: with only DEAD_EN on and index 0, n goes 1, 2, 3 and 3
    // is returned; with DEAD_EN off as well, it ends at 0.
    if (n == 1 && !(p.MTF_EN || p.Color_EN || p.GrayScale_EN || p.SNR_EN)) n = 2;
    if (n == 2 && !(p.Shading_EN || p.AEAWB_EN || p.Blemish_EN)) n = 3;
    if (n == 3 && !p.DEAD_EN) n = 0;
    return {true, n, static_cast<uint8_t>(n)};
  }
  // Indexed by entry: entry 0 and the POG and POD entries 9 and 10 always count as enabled, so the
  // walk stops at 9 at the latest unless it wraps to 0 first.
  const int32_t enables[11] = {1, p.MTF_EN, p.Color_EN, p.GrayScale_EN, p.SNR_EN, p.Shading_EN,
                               p.AEAWB_EN, p.Blemish_EN, p.DEAD_EN, 1, 1};
  while (n != 0 && !enables[n]) {
    // Reaching the current item's entry without finding an enabled one reports no change.
    if (n == currentItem) return {false, currentIndex, currentItem};
    n = n + 1 >= entries ? 0 : n + 1;
  }
  return {true, n, static_cast<uint8_t>(n)};
}
