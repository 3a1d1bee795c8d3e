// Real light panels through libusb: the devices with the panel's USB ids, in bus
// order; each request is a control transfer on endpoint 0.
#include <libusb-1.0/libusb.h>

#include <mutex>

#include "usb/light_panel.h"
#include "zqlp_panel.h"

namespace usb {
namespace {

// Time-out of every panel control transfer; the panel interface takes no per-call time-out.
constexpr unsigned kControlTimeoutMs = 1000;

// Creates one libusb context for the panels on first use, shared by counting and opening.
// std::call_once makes concurrent first calls wait for the same init. A failed init leaves null,
// and the lambda is not run again, so every later call also returns null and no panels are found
// for the rest of the process.
libusb_context* PanelContext() {
  static std::once_flag once;
  static libusb_context* context = nullptr;
  std::call_once(once, [] {
    if (libusb_init(&context) != 0) context = nullptr;
  });
  return context;
}

// A device counts as a panel only when its descriptor can be read and both ids match; a device
// with an unreadable descriptor is skipped rather than failing the walk.
bool IsPanel(libusb_device* dev) {
  libusb_device_descriptor desc{};
  return libusb_get_device_descriptor(dev, &desc) == 0 && desc.idVendor == zqlp::kPanelVendorId &&
         desc.idProduct == zqlp::kPanelProductId;
}

// Owns the handle it is given and closes it when destroyed.
class LibusbPanelDevice : public LightPanelDevice {
 public:
  explicit LibusbPanelDevice(libusb_device_handle* handle) : m_handle(handle) {}
  ~LibusbPanelDevice() override { libusb_close(m_handle); }

 protected:
  // A non-negative libusb return is the byte count and is stored in transferred. Negative codes
  // map onto Error, with any unlisted code becoming kGeneralFailure, and transferred is written
  // only on success.
  Error Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                uint16_t length, uint32_t* transferred) override {
    const int rc = libusb_control_transfer(m_handle, requestType, request, value, index, data, length,
                                           kControlTimeoutMs);
    if (rc >= 0) {
      *transferred = static_cast<uint32_t>(rc);
      return Error::kOk;
    }
    switch (rc) {
      case LIBUSB_ERROR_TIMEOUT: return Error::kTimeout;
      case LIBUSB_ERROR_PIPE: return Error::kHalted;
      case LIBUSB_ERROR_NO_DEVICE: return Error::kDisconnected;
      case LIBUSB_ERROR_OVERFLOW: return Error::kOverflow;
      case LIBUSB_ERROR_INVALID_PARAM: return Error::kInvalidParameter;
      default: return Error::kGeneralFailure;
    }
  }

 private:
  libusb_device_handle* m_handle;
};

}  // namespace

// A failed device list gives a negative n, so the loop does not run and the count is 0.
int LibusbLightPanelCount() {
  libusb_context* ctx = PanelContext();
  if (!ctx) return 0;
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(ctx, &list);
  int count = 0;
  for (ssize_t i = 0; i < n; ++i) count += IsPanel(list[i]) ? 1 : 0;
  if (list) libusb_free_device_list(list, 1);
  return count;
}

// index counts panels only, from 0, in list order, the same order LibusbLightPanelCount walks.
// Example: with the list [other, panel, panel] and index 1, the third entry is opened. result
// stays kNotFound when there is no context or index is past the last panel.
std::unique_ptr<LightPanelDevice> LibusbOpenLightPanel(int index, OpenResult* result) {
  *result = OpenResult::kNotFound;
  libusb_context* ctx = PanelContext();
  if (!ctx) return nullptr;
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(ctx, &list);
  std::unique_ptr<LightPanelDevice> device;
  for (ssize_t i = 0, seen = 0; i < n; ++i) {
    // Because of short-circuiting, seen grows only for panels, so other devices do not shift the
    // index.
    if (!IsPanel(list[i]) || seen++ != index) continue;
    libusb_device_handle* handle = nullptr;
    const int rc = libusb_open(list[i], &handle);
    if (rc == 0) {
      *result = OpenResult::kOk;
      device = std::make_unique<LibusbPanelDevice>(handle);
    } else {
      *result = rc == LIBUSB_ERROR_ACCESS ? OpenResult::kPermission
                : rc == LIBUSB_ERROR_BUSY ? OpenResult::kBusy
                                          : OpenResult::kGeneralFailure;
    }
    // Only the panel at index is tried; if it fails to open, later panels are not tried.
    break;
  }
  // The list can be freed with unref after opening because libusb_open keeps its own reference to
  // the device.
  if (list) libusb_free_device_list(list, 1);
  return device;
}

}  // namespace usb
