#include "app/session/rail_table.h"

#include "app/session/kit_traits.h"

namespace {

// The two tables differ only in which kits count as seven-rail and which put AUX1 on
// rail 10.
RailTable BuildRailTable(uint32_t kit, bool seven, bool auxOnRailTen) {
  RailTable t;
  t.count = seven ? 7 : 5;
  t.ids[kRailAvdd] = 0;
  t.ids[kRailDovdd] = 1;
  t.ids[kRailDvdd] = 2;
  t.ids[kRailAfvcc] = 3;
  t.ids[kRailVpp] = VppIsRailTwelve(kit) ? 12 : (seven ? 14 : 4);
  t.ids[kRailAux1] = auxOnRailTen ? 10 : 12;
  t.ids[kRailAvdd2] = 11;
  return t;
}

}  // namespace

RailTable RailTable::ForKit(uint32_t kit) { return BuildRailTable(kit, IsSevenRailKit(kit), AuxIsRailTen(kit)); }

RailTable RailTable::ForStandby(uint32_t kit) {
  return BuildRailTable(kit, StandbyUsesSevenRails(kit), StandbyAuxIsRailTen(kit));
}
