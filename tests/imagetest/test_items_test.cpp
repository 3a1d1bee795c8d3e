// The pane's item lists and the step to the next selectable test item.
#include "app/imagetest/test_items.h"

#include <gtest/gtest.h>

namespace {

TEST(TestItems, ListsBySelectionAndQuickFlag) {
  struct Case {
    int selection, quick;
    size_t count;
    const char* last;
  } cases[] = {
      {2, 0, 11, "POD(white chart)"},       {2, 1, 4, "Dead/Wound"},
      {1, 0, 3, "Blemish test(white chart)"}, {1, 1, 3, "Blemish test(white chart)"},
      {0, 0, 3, "Blemish test(white chart)"},
  };
  for (const Case& c : cases) {
    const auto items = TestItemEntries(c.selection, c.quick);
    ASSERT_EQ(items.size(), c.count) << c.selection << "," << c.quick;
    EXPECT_EQ(items.front(), "Nothing");
    EXPECT_EQ(items.back(), c.last);
  }
  EXPECT_EQ(TestItemEntries(2, 0)[8], "Dead/Wound test(Black chart)");
  EXPECT_EQ(TestItemFromIndex(1, 2), 7);
  EXPECT_EQ(TestItemFromIndex(2, 2), 2);
  EXPECT_EQ(TestItemFromIndex(1, 0), 0);
}

CcmTestParams Only(std::initializer_list<int32_t CcmTestParams::*> on, bool quick = false) {
  CcmTestParams p;
  for (auto f : {&CcmTestParams::MTF_EN, &CcmTestParams::Color_EN, &CcmTestParams::GrayScale_EN,
                 &CcmTestParams::SNR_EN, &CcmTestParams::Shading_EN, &CcmTestParams::AEAWB_EN,
                 &CcmTestParams::Blemish_EN, &CcmTestParams::DEAD_EN})
    p.*f = 0;
  for (auto f : on) p.*f = 1;
  p.QuickTest_EN = quick ? 1 : 0;
  return p;
}

TEST(TestItems, NextSkipsWhatIsNotEnabled) {
  // All tests, no quick test, only MTF and dead/wound: 1 → 8 → 9 → 10 → 0 → 1.
  const CcmTestParams p = Only({&CcmTestParams::MTF_EN, &CcmTestParams::DEAD_EN});
  int index = 1;
  uint8_t item = 1;
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    const NextItem n = NextTestItem(2, p, index, item);
    ASSERT_TRUE(n.changed);
    index = n.index;
    item = n.item;
    seen.push_back(index);
  }
  EXPECT_EQ(seen, (std::vector<int>{8, 9, 10, 0, 1}));

  // Quick test with only dead/wound: from 0 the next class is 3.
  NextItem n = NextTestItem(2, Only({&CcmTestParams::DEAD_EN}, true), 0, 0);
  EXPECT_EQ(n.index, 3);
  EXPECT_EQ(n.item, 3);
  // Quick test with every test on: 3 wraps to 0.
  n = NextTestItem(2, Only({&CcmTestParams::MTF_EN}, true), 3, 3);
  EXPECT_EQ(n.index, 0);

  // Nothing enabled: no change.
  n = NextTestItem(2, Only({}), 4, 4);
  EXPECT_FALSE(n.changed);

  // Test selection 1: entry 2 stands for the blemish test.
  n = NextTestItem(1, CcmTestParams{}, 1, 1);
  EXPECT_EQ(n.index, 2);
  EXPECT_EQ(n.item, 7);
  n = NextTestItem(1, CcmTestParams{}, 2, 7);
  EXPECT_EQ(n.index, 0);
  EXPECT_EQ(n.item, 0);
}

}  // namespace
