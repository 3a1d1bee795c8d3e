// Pin tables of the pin test unit.
#include "driver/device/os_lc.h"

// Indexed by open/short pin number, which is the order of the names logged with each pin's voltage
// and result.
const char* const OsPinNames[64] = {
    "DOVDD", "DVDD", "AVDD", "VPP", "AFVCC", "AGND", "DGND", "AVDD2", "AUX", "CLK_P", "CLK_N",
    "DOP", "DON", "D1P", "D1N", "D2P", "D2N", "D3P", "D3N", "PO5", "AVDD2 FB", "DOVDD FB",
    "VPP FB", "DVDD FB", "AFVCC FB", "AVDD FB", "AUX1 FB", "VREF1", "VREF2", "VREF3", "VREF4",
    "VREF5", "VREF6", "NC", "NC", "NC", "MCLK", "PWDN", "RESET", "SCL", "SDA", "PO2", "PO1",
    "PO3", "PO4", "PCLK", "HS", "VS", "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8",
    "D9", "", "", "", "", "", ""};

// Indexed by leakage pin number, which is the order in which LC_Read reports currents.
const char* const LcPinNames[33] = {
    "D2p", "D2n", "D0p", "D0n", "Clkp", "Clkn", "D1p", "D1n", "D3p", "D3n", "Pwdn",
    "Rst", "Scl", "Sda", "Mclk", "Po5", "Po4", "Po3", "Po2", "Po1", "PCLK", "HS",
    "VS", "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8", "D9"};

// For example, leakage 0 ("D2p") maps to open/short pin 15 ("D2P").
const int kLcToOsPin[33] = {15, 16, 11, 12, 9,  10, 13, 14, 17, 18, 37, 38, 39, 40, 36, 19, 44,
                            43, 41, 42, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57};
