/*
 * Opens the panel through usb::OpenLightPanel and builds the setup block of each vendor request.
 * Levels are encoded before sending and replies decoded after reading. Every send and read goes
 * through SendVendorRequest, which fails while no device is open. Reads use request kRequestRead:
 * offsets come from bytes 0..3 of the 8-byte reply, and levels from bytes 4..6.
 */
#include "light_source_device.h"

#include <cstring>

#include "usb/light_panel.h"
#include "zqlp_panel.h"

CLightSourceDevice::CLightSourceDevice() = default;

CLightSourceDevice::~CLightSourceDevice() { CloseLightSourceHandle(); }

bool CLightSourceDevice::OpenLightSourceHandle() {
  usb::OpenResult result;
  // The open result is not examined; only a non-null handle counts as success.
  m_hDevice = usb::OpenLightPanel(kDevicePath, &result);
  return m_hDevice != nullptr;
}

bool CLightSourceDevice::EnsureLightSourceOpen() {
  // The direction byte becomes 1 only when this call opens the device. A failed open leaves it at
  // 0.
  if (!m_hDevice && OpenLightSourceHandle()) m_byDirection = 1;
  return m_hDevice != nullptr;
}

void CLightSourceDevice::CloseLightSourceHandle() { m_hDevice.reset(); }

bool CLightSourceDevice::SendVendorRequest(uint8_t* buffer, uint32_t length, bool read, uint8_t request) {
  if (!m_hDevice) return false;
  uint8_t block[usb::kPanelRequestBlockBytes] = {};
  // Byte 0 carries the direction: m_byDirection for reads and 0 for writes.
  block[0] = read ? m_byDirection : 0;
  block[1] = 2;  // vendor
  block[2] = 0;  // device
  block[3] = 0;
  // With the request base at 0, codes 64..67 are sent unchanged.
  block[4] = static_cast<uint8_t>(m_nRequestBase + request);
  // value and index (bytes 6 to 9) stay 0
  uint32_t returned = 0;
  const usb::Error e = m_hDevice->VendorOrClassRequest(block, buffer, length, &returned);
  if (e != usb::Error::kOk) return false;
  // A write succeeds on kOk whatever count comes back. A read also needs the full length.
  return !read || returned == length;
}

bool CLightSourceDevice::SendMainLevel(uint16_t level) {
  // The high byte goes first. Each byte is XORed with the panel's constant for that byte, and main
  // and sub levels use different low-byte constants.
  uint8_t b[2] = {static_cast<uint8_t>((level >> 8) ^ zqlp::kXorHigh),
                  static_cast<uint8_t>((level & 0xFF) ^ zqlp::kXorMainLow)};
  return SendVendorRequest(b, sizeof(b), false, kRequestMainLevel);
}

bool CLightSourceDevice::SendSubLevel(uint16_t level) {
  uint8_t b[2] = {static_cast<uint8_t>((level >> 8) ^ zqlp::kXorHigh),
                  static_cast<uint8_t>((level & 0xFF) ^ zqlp::kXorSubLow)};
  return SendVendorRequest(b, sizeof(b), false, kRequestSubLevel);
}

bool CLightSourceDevice::SendLevelOffsets(const uint8_t offsets[4]) {
  uint8_t b[4];
  std::memcpy(b, offsets, 4);
  return SendVendorRequest(b, sizeof(b), false, kRequestOffsets);
}

bool CLightSourceDevice::ReadLevelOffsets(uint8_t offsets[4]) {
  uint8_t reply[kReplyBytes] = {};
  const bool ok = SendVendorRequest(reply, sizeof(reply), true, kRequestRead);
  for (int i = 0; i < 4; ++i) offsets[i] = ok ? reply[i] : 0;
  return ok;
}

bool CLightSourceDevice::ReadLevels(uint16_t* mainLevel, uint16_t* subLevel) {
  uint8_t reply[kReplyBytes] = {};
  const bool ok = SendVendorRequest(reply, sizeof(reply), true, kRequestRead);
  *mainLevel = ok ? static_cast<uint16_t>(reply[4] * 256 + reply[5]) : 0;
  *subLevel = ok ? reply[6] : 0;
  return ok;
}
