#include "app/session/rail_table.h"

#include "app/session/kit_traits.h"

RailTable RailTable::ForKit(uint32_t kit) {
  RailTable t;
  const bool seven = IsSevenRailKit(kit);
  t.count = seven ? 7 : 5;
  t.ids[kRailAvdd] = 0;
  t.ids[kRailDovdd] = 1;
  t.ids[kRailDvdd] = 2;
  t.ids[kRailAfvcc] = 3;
  t.ids[kRailVpp] = VppIsRailTwelve(kit) ? 12 : (seven ? 14 : 4);
  t.ids[kRailAux1] = AuxIsRailTen(kit) ? 10 : 12;
  t.ids[kRailAvdd2] = 11;
  return t;
}

RailTable RailTable::ForStandby(uint32_t kit) {
  RailTable t;
  const bool seven = StandbyUsesSevenRails(kit);
  t.count = seven ? 7 : 5;
  t.ids[kRailAvdd] = 0;
  t.ids[kRailDovdd] = 1;
  t.ids[kRailDvdd] = 2;
  t.ids[kRailAfvcc] = 3;
  t.ids[kRailVpp] = VppIsRailTwelve(kit) ? 12 : (seven ? 14 : 4);
  t.ids[kRailAux1] = StandbyAuxIsRailTen(kit) ? 10 : 12;
  t.ids[kRailAvdd2] = 11;
  return t;
}
