// Kit classes, the two rail tables and the receivers' control words.
#include <gtest/gtest.h>

#include "app/session/kit_traits.h"
#include "app/session/rail_table.h"
#include "app/session/receiver_words.h"

TEST(KitRails, PowerAndStandbyTablesFollowTheirOwnKitRules) {
  struct Case {
    uint32_t kit;
    int count, vpp, aux;                 // power-up and power-down
    int standbyCount, standbyVpp, standbyAux;  // standby current-range call
  };
  const Case cases[] = {
      {1168, 5, 4, 10, 7, 14, 10},   // five rails on power-up, seven in the standby call
      {1169, 7, 14, 12, 7, 14, 12},
      {680, 5, 12, 10, 5, 12, 10},   // VPP id 12 on kit 680
      {1430, 7, 14, 10, 7, 14, 10},
      {1433, 7, 14, 10, 7, 14, 10},
      {1427, 7, 14, 10, 7, 14, 12},  // AUX1 12 only in the standby call
      {1400, 7, 14, 12, 7, 14, 12},
      {100, 5, 4, 10, 5, 4, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kit);
    const RailTable p = RailTable::ForKit(c.kit);
    EXPECT_EQ(p.count, c.count);
    EXPECT_EQ(p.ids[kRailVpp], c.vpp);
    EXPECT_EQ(p.ids[kRailAux1], c.aux);
    EXPECT_EQ(p.ids[kRailAvdd], 0);
    EXPECT_EQ(p.ids[kRailAfvcc], 3);
    EXPECT_EQ(p.ids[kRailAvdd2], 11);
    const RailTable s = RailTable::ForStandby(c.kit);
    EXPECT_EQ(s.count, c.standbyCount);
    EXPECT_EQ(s.ids[kRailVpp], c.standbyVpp);
    EXPECT_EQ(s.ids[kRailAux1], c.standbyAux);
  }
}

TEST(KitRails, NamedKitSets) {
  for (uint32_t k : {1424u, 1425u, 1427u, 1428u, 1429u, 1433u}) EXPECT_TRUE(HasPwmSoftPin(k)) << k;
  for (uint32_t k : {1426u, 1430u, 1168u}) EXPECT_FALSE(HasPwmSoftPin(k)) << k;
  EXPECT_FALSE(HasOpenShortUnit(145));
  EXPECT_TRUE(HasOpenShortUnit(146));
  for (uint32_t k : {304u, 305u, 384u, 385u, 561u, 562u, 563u}) EXPECT_FALSE(HasOpenShortUnit(k)) << k;
  EXPECT_FALSE(HasStandbyCurrentTest(40));
  EXPECT_FALSE(HasStandbyCurrentTest(49));
  EXPECT_TRUE(HasStandbyCurrentTest(50));
  EXPECT_FALSE(HasStandbyCurrentTest(563));
  EXPECT_TRUE(HasStandbyCurrentTest(384));  // no open/short unit, but a current readout
}

TEST(ReceiverWords, VsyncPolarityTable) {
  struct Case {
    int vsync;
    uint32_t in, out;
  };
  const Case cases[] = {
      {0, 0x00, 0x40}, {0, 0x10, 0x40}, {1, 0x50, 0x00}, {2, 0x40, 0x10},
      {3, 0x50, 0x50}, {3, 0x00, 0x00}, {-1, 0x10, 0x10},  // other values leave bits 4 and 6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vsync);
    // Unrelated bits survive; PCLK and HSYNC off clear bits 3 and 5.
    EXPECT_EQ(ParallelPolarityWord(c.in | 0x80000001u | 0x28, 0, 0, c.vsync), c.out | 0x80000001u);
  }
  EXPECT_EQ(ParallelPolarityWord(0, 1, 1, 1), 0x28u);
}

TEST(ReceiverWords, MipiControlWordShowDisClearsTheLowPowerCheck) {
  EXPECT_EQ(MipiControlWord(0, 0, 1, 1, 1, 1), 0x1u | 0x4u | 0xD0u | 0x8000u);
  EXPECT_EQ(MipiControlWord(0xFFFFFFFFu, 1, 0, 0, 1, 0), 0xFFFFFFFFu & ~(0x1u | 0x4u | 0xD0u | 0x8000u));
  EXPECT_EQ(MipiControlWord(0x20000000u | 0xD0u, 0, 0, 0, 0, 0), 0x20000000u);
}
