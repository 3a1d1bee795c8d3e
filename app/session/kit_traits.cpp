/*
 * Each kit question is answered with a threshold comparison, a lookup in a short literal list
 * through OneOf, or both. The predicates keep no state, so they can be called in any order.
 */
#include "app/session/kit_traits.h"

#include <initializer_list>

namespace {
// Scans the list in order; an empty list gives false, and a kit listed twice changes nothing.
bool OneOf(uint32_t kit, std::initializer_list<uint32_t> kits) {
  for (uint32_t k : kits)
    if (k == kit) return true;
  return false;
}
}  // namespace

bool IsSevenRailKit(uint32_t kit) { return kit > 1168; }

bool HasPwmSoftPin(uint32_t kit) { return OneOf(kit, {1424, 1425, 1427, 1428, 1429, 1433}); }

bool AuxIsRailTen(uint32_t kit) {
  // Five-rail kits answer true without the list. Seven-rail kits answer true only through the
  // list: for example, 1430 gives true and 1431 gives false.
  return !IsSevenRailKit(kit) || OneOf(kit, {1424, 1425, 1427, 1428, 1429, 1430, 1433});
}

bool VppIsRailTwelve(uint32_t kit) { return kit == 680; }

bool HasOpenShortUnit(uint32_t kit) { return kit >= 146 && !OneOf(kit, {304, 305, 384, 385, 561, 562, 563}); }

bool HasLaneNamedPins(uint32_t kit) { return kit == 664 || kit == 669; }

bool HasStandbyCurrentTest(uint32_t kit) { return kit > 49 && !OneOf(kit, {304, 305, 561, 562, 563}); }

bool StandbyUsesSevenRails(uint32_t kit) { return kit >= 1168; }

bool StandbyAuxIsRailTen(uint32_t kit) { return kit <= 1168 || OneOf(kit, {1424, 1425, 1428, 1429, 1430, 1433}); }
