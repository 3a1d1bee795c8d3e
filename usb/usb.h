// The USB layer of the plug-in: board enumeration with device-interface paths in the
// form the plug-in parses, open/close, endpoint-0 vendor transfers, bulk transfers
// with a time-out, reads queued on a pipe with one completion per request, cancel,
// pipe reset, clear halt, device name and speed.
//
// Two back ends serve it: libusb for real boards (product id 0xDB30) and the
// simulated board of sim/ (TESTRIG_SIM=<count> adds that many simulated boards).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/event.h"

namespace usb {

// Error classes of every transfer.
enum class Error : int {
  kOk = 0,
  kDisconnected,      // the device went away
  kTimeout,           // the time-out passed (the request was cancelled)
  kGeneralFailure,    // any other failure of the transfer
  kHalted,            // the endpoint stalled
  kCancelled,         // cancelled by the host
  kOverflow,          // the device sent more than the buffer holds
  kInvalidParameter,  // bad endpoint, length or state
  kNoMemory,          // the system had no transfer memory for a submission; worth a retry
};
const char* ErrorName(Error e);

// Outcome of opening a device interface.
enum class OpenResult : int {
  kOk = 0,
  kBusy,            // open already (here or in another process)
  kNotFound,        // no such device interface
  kGeneralFailure,  // the device did not answer; worth a retry
  kPermission,      // the operator lacks access (see usb/99-testrig.rules)
};

// USB ids of the boards.
constexpr uint16_t kBoardVendorId = 0x04B4;
constexpr uint16_t kBoardProductId = 0xDB30;
// Device-interface class of the boards' driver; part of every path.
constexpr const char* kBoardInterfaceGuid = "{ae18aa60-7f6a-11d4-97dd-00010229b959}";

// Speed codes as the controller driver reports them.
constexpr int kSpeedLow = 1, kSpeedFull = 2, kSpeedHigh = 3, kSpeedSuper = 5, kSpeedSuperPlus = 6;

// Builds a device-interface path:
// \\?\usb#vid_04b4&pid_db30&mi_NN#<instance>#{guid}\<tail>
std::string MakeInterfacePath(uint16_t vid, uint16_t pid, int interfaceNumber, const std::string& instance,
                              const std::string& tail);

// An asynchronous read, owned by its caller and reused: submit, wait on Done(), read
// the outcome, submit again. The back end keeps its per-request state inside.
class Request {
 public:
  Request(uint8_t* buffer, uint32_t size);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  uint8_t* Buffer() const { return m_buffer; }
  // Bytes the next submission asks for (at most the buffer's capacity).
  uint32_t Size() const { return m_size; }
  uint32_t Capacity() const { return m_capacity; }
  // Sets the size of the next submission (clamped to the capacity); not while pending.
  void SetSize(uint32_t size) { m_size = size < m_capacity ? size : m_capacity; }
  // Signalled (manual reset) when the request completes; reset by Submit.
  platform::Event& Done() { return m_done; }
  bool Pending() const;
  Error Status() const;
  uint32_t Transferred() const;

  // Used by the back ends.
  struct BackendState {
    virtual ~BackendState() = default;
  };
  std::unique_ptr<BackendState>& Backend() { return m_backend; }
  void Begin();
  void Complete(Error status, uint32_t transferred);

 private:
  uint8_t* m_buffer;
  uint32_t m_capacity;
  uint32_t m_size;
  platform::Event m_done{true, false};
  mutable std::mutex m_mutex;
  bool m_pending = false;
  Error m_status = Error::kOk;
  uint32_t m_transferred = 0;
  std::unique_ptr<BackendState> m_backend;
};

// One opened board interface.
class Device {
 public:
  virtual ~Device() = default;

  // Endpoint-0 transfer; direction from bit 7 of requestType.
  virtual Error ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                uint8_t* data, uint16_t length, uint32_t timeoutMs, uint32_t* transferred) = 0;
  // Bulk transfer on an endpoint (bit 7 set: IN). On time-out only this transfer is
  // cancelled.
  virtual Error BulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t timeoutMs,
                             uint32_t* transferred) = 0;
  // Queues a read on an IN pipe; it completes when its buffer is full or the device
  // ends its transfer with a short or zero-length packet. Several may be queued;
  // they complete in order.
  virtual Error SubmitRead(uint8_t endpoint, Request* request) = 0;
  // Cancels one queued request (it completes with kCancelled unless already done).
  virtual void Cancel(Request* request) = 0;
  // Cancels every queued request of the pipe.
  virtual void CancelPipe(uint8_t endpoint) = 0;
  virtual Error ResetPipe(uint8_t endpoint) = 0;
  virtual Error ClearHalt(uint8_t endpoint) = 0;
  virtual std::string DeviceName() = 0;
  // Speed code (kSpeed*), or 0 when unknown.
  virtual int Speed() = 0;
};

// Paths of all board interfaces present: real boards, then simulated ones.
std::vector<std::string> EnumerateBoardPaths();

// Opens the board interface at `path` (paths compare case-insensitively).
std::unique_ptr<Device> Open(const std::string& path, OpenResult* result);

}  // namespace usb
