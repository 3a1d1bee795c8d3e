// The light panel's driver as the USB layer gives it: a panel is opened by its device
// name "\\.\RG34F-<n>" (n counts the panels present from 0: real panels first, then
// the simulated one that TESTRIG_SIM adds), and takes vendor-or-class requests
// described by the driver's 10-byte request block, with the payload (host to device)
// or the reply buffer (device to host) beside it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "usb/usb.h"

namespace sim {
class LightPanel;
}

namespace usb {

// Size of the driver's vendor-or-class request block.
constexpr uint32_t kPanelRequestBlockBytes = 10;

class LightPanelDevice {
 public:
  virtual ~LightPanelDevice() = default;

  // Issues the request that `block` describes: byte 0 direction (1 device to host),
  // 1 request type (1 class, 2 vendor), 2 recipient (0 device, 1 interface, 2
  // endpoint, 3 other), 3 reserved bits, 4 request, 6-7 value, 8-9 index
  // (little-endian). `length` is the payload's size (at most 65535); `*returned` the
  // bytes moved. kInvalidParameter for a block that names no valid request.
  Error VendorOrClassRequest(const uint8_t* block, uint8_t* data, uint32_t length, uint32_t* returned);

 protected:
  virtual Error Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                        uint16_t length, uint32_t* transferred) = 0;
};

// Opens the panel named `path` ("\\.\RG34F-0", case-insensitive).
std::unique_ptr<LightPanelDevice> OpenLightPanel(const std::string& path, OpenResult* result);

// The simulated panel of this process (created on first use, kept for the life of the
// process); listed only while TESTRIG_SIM asks for simulated devices.
std::shared_ptr<sim::LightPanel> SimLightPanel();

// Internal: the libusb side (real panels, USB ids of zqlp_panel.h).
int LibusbLightPanelCount();
std::unique_ptr<LightPanelDevice> LibusbOpenLightPanel(int index, OpenResult* result);

}  // namespace usb
