// What a board's kit number tells the session. The kit number comes from the SDK's
// GetKitType; the rules below are the ones the board set-up, the open/short test and the
// standby test each apply, and they are not the same rule: the standby test counts kit
// 1168 among the seven-rail kits and leaves kit 1427 out of the AUX1 exception, while
// power-up does neither. Each rule has its own named predicate so that no caller borrows
// another's.
#pragma once
#include <cstdint>

// Power-up, power-down and the I2C rate: kits above 1168 have seven rails and take the
// I2C rate in kHz; 1168 and below have five rails.
bool IsSevenRailKit(uint32_t kit);
// Kits whose soft pins carry a PWM output (1424, 1425, 1427, 1428, 1429, 1433).
bool HasPwmSoftPin(uint32_t kit);
// Power-up: AUX1 is rail id 10 on five-rail kits and on kits 1424, 1425, 1427 to 1430
// and 1433; 12 on the other seven-rail kits.
bool AuxIsRailTen(uint32_t kit);
// Kit 680 passes its VPP rail as id 12.
bool VppIsRailTwelve(uint32_t kit);

// The open/short unit: missing below kit 146 and on 304, 305, 384, 385, 561, 562, 563.
bool HasOpenShortUnit(uint32_t kit);
// Kits 664 and 669 name their pins 10 to 19 after the data lanes.
bool HasLaneNamedPins(uint32_t kit);

// Stop with power-down: kits up to 49 and 304, 305, 561, 562, 563 have no current
// readout, so they power down without a standby reading.
bool HasStandbyCurrentTest(uint32_t kit);
// The standby current-range call: seven rails (VPP id 14) from kit 1168 on.
bool StandbyUsesSevenRails(uint32_t kit);
// The standby current-range call: AUX1 is id 10 on kits up to 1168 and on 1424, 1425,
// 1428, 1429, 1430, 1433 (1427 is not among them).
bool StandbyAuxIsRailTen(uint32_t kit);
