// The light panel's driver: request blocks, panel names, and the simulated panel.
#include "usb/light_panel.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sim/light_panel.h"

namespace usb {
namespace {

// The prefix is lowercase because it is compared against the lowered path; it reads \\.\rg34f-
// once the escapes are removed.
constexpr char kPanelPrefix[] = "\\\\.\\rg34f-";

bool SimulatedDevicesListed() {
  const char* env = std::getenv("TESTRIG_SIM");
  // Only a positive decimal value lists the simulated panel; unset, "0" or non-numeric text leave
  // it out.
  return env && std::strtol(env, nullptr, 10) > 0;
}

// Only ASCII letters are folded to lowercase.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// "<prefix><decimal>" with nothing after it; -1 otherwise.
int PanelIndex(const std::string& lowerPath) {
  const size_t prefix = sizeof(kPanelPrefix) - 1;
  // At least one and at most three characters must follow the prefix, so indices run from 0 to
  // 999.
  if (lowerPath.size() <= prefix || lowerPath.size() > prefix + 3 || lowerPath.compare(0, prefix, kPanelPrefix))
    return -1;
  int n = 0;
  for (size_t i = prefix; i < lowerPath.size(); ++i) {
    if (lowerPath[i] < '0' || lowerPath[i] > '9') return -1;
    // Leading zeros are accepted, so "007" is index 7.
    n = n * 10 + (lowerPath[i] - '0');
  }
  return n;
}

class SimPanelDevice : public LightPanelDevice {
 public:
  explicit SimPanelDevice(std::shared_ptr<sim::LightPanel> panel) : m_panel(std::move(panel)) {}
  // Closing on destruction releases the shared panel for the next OpenLightPanel; the panel object
  // itself stays alive in SimLightPanel.
  ~SimPanelDevice() override { m_panel->Close(); }

 protected:
  Error Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                uint16_t length, uint32_t* transferred) override {
    switch (m_panel->Control(requestType, request, value, index, data, length, transferred)) {
      case sim::LightPanel::Status::kOk: return Error::kOk;
      case sim::LightPanel::Status::kStall: return Error::kHalted;
      case sim::LightPanel::Status::kGone: return Error::kDisconnected;
    }
    // Any status not listed in the switch maps to a general failure.
    return Error::kGeneralFailure;
  }

 private:
  std::shared_ptr<sim::LightPanel> m_panel;
};

}  // namespace

Error LightPanelDevice::VendorOrClassRequest(const uint8_t* block, uint8_t* data, uint32_t length,
                                             uint32_t* returned) {
  // The count is zeroed first, so every rejected request reports 0 bytes moved.
  if (returned) *returned = 0;
  if (!block || length > 0xFFFF || (length && !data)) return Error::kInvalidParameter;
  const uint8_t direction = block[0], type = block[1], recipient = block[2];
  if (direction > 1 || (type != 1 && type != 2) || recipient > 3) return Error::kInvalidParameter;
  // For example, direction 1, type 2 (vendor) and recipient 0 give 0x80 | 0x40 | 0 = 0xC0.
  const uint8_t requestType =
      static_cast<uint8_t>((direction ? 0x80 : 0) | (type << 5) | recipient);
  // The value is little-endian, so block[6]=0x34 and block[7]=0x12 give 0x1234.
  const uint16_t value = static_cast<uint16_t>(block[6] | (block[7] << 8));
  const uint16_t index = static_cast<uint16_t>(block[8] | (block[9] << 8));
  uint32_t n = 0;
  // Bytes 3 and 5 are not read, and the 16-bit cast loses nothing because length was checked
  // against 0xFFFF above.
  const Error e = Control(requestType, block[4], value, index, data, static_cast<uint16_t>(length), &n);
  if (returned) *returned = n;
  return e;
}

std::shared_ptr<sim::LightPanel> SimLightPanel() {
  // Both statics live for the process, and the mutex makes concurrent first calls create a single
  // panel.
  static std::mutex mutex;
  static std::shared_ptr<sim::LightPanel> panel;
  std::lock_guard<std::mutex> lock(mutex);
  if (!panel) panel = std::make_shared<sim::LightPanel>();
  return panel;
}

std::unique_ptr<LightPanelDevice> OpenLightPanel(const std::string& path, OpenResult* result) {
  OpenResult dummy;
  if (!result) result = &dummy;
  *result = OpenResult::kNotFound;
  // Real panels take indices 0 to real-1 and the simulated panel is exactly index real. With two
  // real panels, "-2" opens the simulated panel and "-3" is not found.
  const int index = PanelIndex(Lower(path));
  if (index < 0) return nullptr;
  const int real = LibusbLightPanelCount();
  if (index < real) return LibusbOpenLightPanel(index, result);
  if (index != real || !SimulatedDevicesListed()) return nullptr;
  std::shared_ptr<sim::LightPanel> panel = SimLightPanel();
  // If the panel refuses to open, the result stays kNotFound.
  if (!panel->Open()) return nullptr;
  *result = OpenResult::kOk;
  return std::make_unique<SimPanelDevice>(std::move(panel));
}

}  // namespace usb
