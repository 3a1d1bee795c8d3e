// The module's power rails as the SDK's power calls take them: positions 0 to 6 (AVDD,
// DOVDD, DVDD, AFVCC, VPP, AUX1, AVDD2), the SDK rail id at each position for a kit, and
// how many positions a call passes (5 or 7). Every power call of the session builds its
// ids here; the standby current-range call has its own variant.
#pragma once
#include <cstdint>

enum RailPosition : int { kRailAvdd = 0, kRailDovdd, kRailDvdd, kRailAfvcc, kRailVpp, kRailAux1, kRailAvdd2 };
inline constexpr int kRailPositions = 7;

// Rise values by position (the SDK's units).
inline constexpr int kRailRise[kRailPositions] = {3000, 3000, 3000, 3000, 1000, 3000, 3000};
// Sample speed of every rail.
inline constexpr int kRailSampleSpeed = 500;

struct RailTable {
  int ids[kRailPositions] = {};
  int count = 5;  // positions passed: 5 on five-rail kits, 7 on seven-rail kits

  // Power-up and power-down.
  static RailTable ForKit(uint32_t kit);
  // The current-range call of the standby test.
  static RailTable ForStandby(uint32_t kit);
};

// The per-rail settings that feed the power calls, by position.
struct RailSettings {
  int millivolts[kRailPositions] = {};
  int on[kRailPositions] = {};
  int range[kRailPositions] = {};  // work range 0, 1 or 2
  int limit[kRailPositions] = {};  // over-current limit
};
