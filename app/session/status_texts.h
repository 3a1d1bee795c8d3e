// The status texts of the live view as pure functions of their inputs: output format,
// supply currents, light sensor and the pixel readout of the window title.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Type text of the sensor's output type followed by the colour-order text ("RAW12@GB_RG");
// nothing when the order is above 3 (the control keeps its text).
std::optional<std::string> OutFormatText(int type, int order, int kind);

// The light-sensor suffix of the window title for a reading v ≥ 0 (empty for v < 0).
std::string LightText(int64_t v, uint8_t sensorAddress);

// Kits that measure the sensor's supply currents.
bool KitHasCurrents(int kit);
// The SDK rail id of the fifth current: 12 on kit 680, 14 on seven-rail kits, else 4.
int CurrentRailX(int kit);
// Stopped: ten readings summed per rail (nA), rails 0, 1, 2, 3, x; the mean in µA.
std::string CurrentsTextStopped(const int64_t sums[5]);
// Running: one reading per rail (nA), rails 0, 1, 2, 3, x; rail x first, in mA.
std::string CurrentsTextRunning(const int readings[5], int kit);

// The play-mode name shown in the pixel readout ("" for an unknown mode).
const char* PlayModeName(uint8_t mode);
// Y of the readout: (1225 R + 2404 G + 467 B + 2048) >> 12.
int ReadoutLuma(int r, int g, int b);
// The window title after a pixel readout, or nothing when it stays as it is.
// inPreview: the cursor lies over the preview; large: the sensor is at least 1600 × 1200.
std::optional<std::string> PixelReadoutTitle(const std::string& title, bool inPreview, int r, int g, int b,
                                             bool large, uint8_t playMode, const std::string& light);
