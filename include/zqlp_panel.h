// Settings of the bench's light panel that the host library (libZqlpCon.so), the USB
// layer and the simulated panel share: its USB ids and the three bytes its firmware
// XORs the levels with. A different panel model means changing them here (and the
// udev rule in usb/99-testrig.rules).
#pragma once
#include <cstdint>

namespace zqlp {

constexpr uint16_t kPanelVendorId = 0x04B4;
constexpr uint16_t kPanelProductId = 0x6C50;

// Level bytes go on the wire high byte first, each XOR-ed with one of these.
constexpr uint8_t kXorHigh = 0xA5;     // high byte of the main and of the sub level
constexpr uint8_t kXorMainLow = 0x5A;  // low byte of the main level
constexpr uint8_t kXorSubLow = 0x3C;   // low byte of the sub level

}  // namespace zqlp
