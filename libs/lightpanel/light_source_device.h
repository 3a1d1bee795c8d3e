// The light-panel controller: one object per call of an export. It opens the panel,
// sends or reads one vendor request through the panel's driver, and closes the panel
// when it goes.
#pragma once
#include <cstdint>
#include <memory>

namespace usb {
class LightPanelDevice;
}

class CLightSourceDevice {
 public:
  // The panel's request codes (added to the request base).
  static constexpr uint8_t kRequestMainLevel = 64;
  static constexpr uint8_t kRequestSubLevel = 65;
  static constexpr uint8_t kRequestOffsets = 66;
  static constexpr uint8_t kRequestRead = 67;
  static constexpr uint32_t kReplyBytes = 8;

  CLightSourceDevice();
  virtual ~CLightSourceDevice();
  CLightSourceDevice(const CLightSourceDevice&) = delete;
  CLightSourceDevice& operator=(const CLightSourceDevice&) = delete;

  bool OpenLightSourceHandle();
  // Opens the panel when it is closed; true when it is open.
  bool EnsureLightSourceOpen();
  void CloseLightSourceHandle();
  bool IsOpen() const { return m_hDevice != nullptr; }

  // One request: host to device with `length` bytes of `buffer`, or (read) device to
  // host into it. A read succeeds only when exactly `length` bytes came back.
  bool SendVendorRequest(uint8_t* buffer, uint32_t length, bool read, uint8_t request);

  // Levels as the panel's firmware takes them: 16 bits, high byte first, XOR-encoded.
  bool SendMainLevel(uint16_t level);
  bool SendSubLevel(uint16_t level);
  bool SendLevelOffsets(const uint8_t offsets[4]);
  // Request 67; all outputs 0 when the read fails.
  bool ReadLevelOffsets(uint8_t offsets[4]);
  bool ReadLevels(uint16_t* mainLevel, uint16_t* subLevel);

 private:
  // The panel's device name.
  static constexpr const char* kDevicePath = "\\\\.\\RG34F-0";

  int32_t m_nRequestBase = 0;
  std::unique_ptr<usb::LightPanelDevice> m_hDevice;
  uint8_t m_byDirection = 0;
};
