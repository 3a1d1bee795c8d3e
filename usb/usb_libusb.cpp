// libusb back end: real boards (vendor 0x04B4, product 0xDB30). Paths carry the bus
// number and port chain as their instance part so Open finds the same device again.
#include <libusb-1.0/libusb.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>
#include <thread>

#include "usb/usb_backend.h"

namespace usb {
namespace {

// Marks the instance part of every libusb path; LibusbOwnsPath and LibusbOpen look for "#"
// followed by it.
const char kInstancePrefix[] = "usb&";
// Together with the pause below, a submission refused for lack of memory is retried up to 20
// times, 10 ms apart, about 200 ms in all, before kNoMemory is reported.
constexpr int kNoMemoryRetries = 20;
constexpr int kNoMemoryPauseMs = 10;

// Guards the one-time context init, and the start and stop of the event thread together with the
// open count.
std::mutex g_mutex;
libusb_context* g_context = nullptr;
// Set on the first attempt even when init fails, so libusb_init is not retried and Context keeps
// returning null.
bool g_initTried = false;
libusb_hotplug_callback_handle g_hotplug = 0;

class LibusbDevice;
// Open devices, for the hot-plug callback (guarded by g_openMutex).
std::mutex g_openMutex;
// Each LibusbDevice adds itself when it is constructed and removes itself when it is destroyed, so
// OnHotplug, holding g_openMutex, only reaches objects still alive.
std::set<LibusbDevice*> g_open;

int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* dev, libusb_hotplug_event event, void*);
std::thread g_eventThread;
// Number of LibusbDevice objects alive; the event thread runs while it is above zero.
std::atomic<int> g_openDevices{0};
// Tells EventLoop to return; it is checked once per pass of at most 100 ms.
std::atomic<bool> g_eventStop{false};

// The hot-plug callback is registered only when init succeeded, and only for the boards' vendor
// and product ids.
libusb_context* Context() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_initTried) {
    g_initTried = true;
    if (libusb_init(&g_context) != 0) g_context = nullptr;
    // A board that leaves is seen at once (its open device fails every transfer from
    // then on) where the platform reports hot-plug events; arrivals are in the next
    // enumeration, which reads libusb's list as the events keep it.
    if (g_context && libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
      libusb_hotplug_register_callback(
          g_context, static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
          LIBUSB_HOTPLUG_NO_FLAGS, kBoardVendorId, kBoardProductId, LIBUSB_HOTPLUG_MATCH_ANY, OnHotplug, nullptr,
          &g_hotplug);
  }
  return g_context;
}

// The event thread runs while devices are open; asynchronous reads complete on it.
void EventLoop() {
  while (!g_eventStop.load()) {
    timeval tv{0, 100000};
    // With no completion flag, the call returns after handling events or when the 100 ms wait
    // ends.
    libusb_handle_events_timeout_completed(g_context, &tv, nullptr);
  }
}

// Only the step from zero to one open device starts the thread.
void DeviceOpened() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_openDevices++ == 0) {
    // A joinable std::thread must be joined before a new one is assigned to it, or std::terminate
    // is called.
    if (g_eventThread.joinable()) g_eventThread.join();
    g_eventStop = false;
    g_eventThread = std::thread(EventLoop);
  }
}

// The thread is moved out under the lock and joined after the lock is released, so Context and
// DeviceOpened are not held up for the last pass of up to 100 ms. Because of this join, the last
// open device must not be destroyed from a callback on the event thread.
void DeviceClosed() {
  std::thread stopping;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (--g_openDevices == 0) {
      g_eventStop = true;
      stopping = std::move(g_eventThread);
    }
  }
  if (stopping.joinable()) stopping.join();
}

// Maps synchronous libusb return codes; any code not listed becomes kGeneralFailure.
Error MapError(int rc) {
  switch (rc) {
    case LIBUSB_SUCCESS: return Error::kOk;
    case LIBUSB_ERROR_TIMEOUT: return Error::kTimeout;
    case LIBUSB_ERROR_NO_DEVICE: return Error::kDisconnected;
    case LIBUSB_ERROR_PIPE: return Error::kHalted;
    case LIBUSB_ERROR_OVERFLOW: return Error::kOverflow;
    case LIBUSB_ERROR_INVALID_PARAM: return Error::kInvalidParameter;
    case LIBUSB_ERROR_INTERRUPTED: return Error::kCancelled;
    case LIBUSB_ERROR_NO_MEM: return Error::kNoMemory;
    default: return Error::kGeneralFailure;
  }
}

// Maps the status of a finished asynchronous transfer; any status not listed becomes
// kGeneralFailure.
Error MapStatus(libusb_transfer_status s) {
  switch (s) {
    case LIBUSB_TRANSFER_COMPLETED: return Error::kOk;
    case LIBUSB_TRANSFER_TIMED_OUT: return Error::kTimeout;
    case LIBUSB_TRANSFER_CANCELLED: return Error::kCancelled;
    case LIBUSB_TRANSFER_STALL: return Error::kHalted;
    case LIBUSB_TRANSFER_NO_DEVICE: return Error::kDisconnected;
    case LIBUSB_TRANSFER_OVERFLOW: return Error::kOverflow;
    default: return Error::kGeneralFailure;
  }
}

// The instance part of a board's path. A board keeps its name when it moves to another
// port: it is named by its serial number string where it has one ("usb&sn-<serial>",
// letters and digits only, lower case), else by its bus number and port chain.
std::string InstanceOf(libusb_device* dev) {
  libusb_device_descriptor desc{};
  // The serial is read only when the descriptor names one (a nonzero index) and the device opens.
  // Otherwise, or when the serial has no letters or digits, the port form is used. Example: serial
  // "AB-12 c" gives "usb&sn-ab12c". Every form is lower case, so it can be compared with a lowered
  // path.
  if (libusb_get_device_descriptor(dev, &desc) == 0 && desc.iSerialNumber) {
    libusb_device_handle* handle = nullptr;
    if (libusb_open(dev, &handle) == 0) {
      unsigned char text[128] = {};
      // A failed read returns a negative n, so the loop adds nothing and the port form follows.
      const int n = libusb_get_string_descriptor_ascii(handle, desc.iSerialNumber, text, sizeof(text));
      libusb_close(handle);
      std::string serial;
      for (int i = 0; i < n; ++i) {
        const unsigned char c = text[i];
        if (std::isalnum(c)) serial += static_cast<char>(std::tolower(c));
      }
      if (!serial.empty()) return std::string(kInstancePrefix) + "sn-" + serial;
    }
  }
  // Example: bus 2 with ports 1 then 4 gives "usb&2&1.4". A chain longer than the array makes
  // libusb return an error, and only "usb&<bus>&" remains.
  uint8_t ports[8];
  const int n = libusb_get_port_numbers(dev, ports, sizeof(ports));
  std::string s = kInstancePrefix + std::to_string(libusb_get_bus_number(dev)) + "&";
  for (int i = 0; i < n; ++i) {
    if (i > 0) s += '.';
    s += std::to_string(ports[i]);
  }
  return s;
}

// Owned by its Request through Backend(); holds one libusb transfer that is reused by every
// submission of that request.
struct LibusbRequestState : Request::BackendState {
  libusb_transfer* transfer = nullptr;
  Request* owner = nullptr;
  LibusbDevice* device = nullptr;
  // If the request is still queued, the read is cancelled and this blocks until OnTransfer has
  // completed it, so libusb neither writes into the buffer nor calls back after the request is
  // gone.
  ~LibusbRequestState() override {
    if (transfer) {
      if (owner && owner->Pending()) {
        libusb_cancel_transfer(transfer);
        owner->Done().Wait();
      }
      libusb_free_transfer(transfer);
    }
  }
};

void LIBUSB_CALL OnTransfer(libusb_transfer* t);

// One claimed interface of an opened board. m_inflight holds the requests that were submitted and
// have not completed. OnTransfer removes each one as it completes; destruction, board departure
// and CancelPipe cancel from a copy of the set.
class LibusbDevice : public Device {
 public:
  LibusbDevice(libusb_device_handle* handle, int iface) : m_handle(handle), m_interface(iface) {
    // DeviceOpened runs before registration, so the event thread is already running when OnHotplug
    // can find this device or reads are submitted.
    DeviceOpened();
    std::lock_guard<std::mutex> lock(g_openMutex);
    g_open.insert(this);
  }
  ~LibusbDevice() override {
    {
      std::lock_guard<std::mutex> lock(g_openMutex);
      // Removed first, so a departure event can no longer reach the object while it is torn down.
      g_open.erase(this);
    }
    // Reads still queued are cancelled and waited for before the handle goes.
    std::vector<Request*> pending;
    {
      std::lock_guard<std::mutex> lock(m_inflightMutex);
      // The set is copied so cancelling and waiting happen without the lock, which OnTransfer
      // needs in order to Forget each request.
      pending.assign(m_inflight.begin(), m_inflight.end());
    }
    for (Request* r : pending) Cancel(r);
    // The completions arrive on the event thread, which keeps running until DeviceClosed at the
    // end.
    for (Request* r : pending) r->Done().Wait();
    // The interface is released and the handle closed only after every queued read has completed.
    libusb_release_interface(m_handle, m_interface);
    libusb_close(m_handle);
    DeviceClosed();
  }

  // The board left (hot-plug event): every queued read ends and later transfers fail
  // as disconnected without waiting for their time-outs.
  void Left() {
    // m_gone is set first, so OnTransfer reports these cancellations as kDisconnected and new
    // transfers fail at once. Left only cancels and does not wait, because it runs on the event
    // thread, the thread that delivers the completions.
    m_gone = true;
    std::vector<Request*> pending;
    {
      std::lock_guard<std::mutex> lock(m_inflightMutex);
      pending.assign(m_inflight.begin(), m_inflight.end());
    }
    for (Request* r : pending) Cancel(r);
  }
  bool Gone() const { return m_gone.load(); }
  libusb_device* UsbDevice() const { return libusb_get_device(m_handle); }

  Error ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                        uint16_t length, uint32_t timeoutMs, uint32_t* transferred) override {
    // Zeroed first, so it reads 0 on every failing path.
    if (transferred) *transferred = 0;
    if (m_gone) return Error::kDisconnected;
    const int rc = libusb_control_transfer(m_handle, requestType, request, value, index, data, length, timeoutMs);
    if (transferred) *transferred = rc > 0 ? static_cast<uint32_t>(rc) : 0;
    return rc >= 0 ? Error::kOk : MapError(rc);
  }

  Error BulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t timeoutMs,
                     uint32_t* transferred) override {
    if (transferred) *transferred = 0;
    if (m_gone) return Error::kDisconnected;
    int done = 0;
    // libusb writes done even when the transfer fails, so bytes received before a time-out are
    // still reported along with kTimeout.
    const int rc = libusb_bulk_transfer(m_handle, endpoint, data, static_cast<int>(length), &done, timeoutMs);
    if (transferred) *transferred = static_cast<uint32_t>(done);
    return MapError(rc);
  }

  Error SubmitRead(uint8_t endpoint, Request* request) override {
    // Only IN endpoints (bit 7 set) take queued reads.
    if (!request || !request->Buffer() || request->Size() == 0 || !(endpoint & 0x80)) return Error::kInvalidParameter;
    if (m_gone) return Error::kDisconnected;
    // The cast gives null when the request has never been submitted here or holds another back
    // end's state; either way fresh state replaces it.
    auto* state = dynamic_cast<LibusbRequestState*>(request->Backend().get());
    if (!state) {
      request->Backend() = std::make_unique<LibusbRequestState>();
      state = static_cast<LibusbRequestState*>(request->Backend().get());
      state->transfer = libusb_alloc_transfer(0);
      // A failed allocation returns before the request is begun or tracked.
      if (!state->transfer) return Error::kGeneralFailure;
    }
    // A request can be queued only once at a time.
    if (request->Pending()) return Error::kInvalidParameter;
    state->owner = request;
    state->device = this;
    // Time-out 0 lets the read wait until data arrives or it is cancelled. user_data is the
    // request, so OnTransfer can find it and its state.
    libusb_fill_bulk_transfer(state->transfer, m_handle, endpoint, request->Buffer(),
                              static_cast<int>(request->Size()), OnTransfer, request, 0);
    // Begin and tracking come before the submit, because the completion can run on the event
    // thread before libusb_submit_transfer returns.
    request->Begin();
    {
      std::lock_guard<std::mutex> lock(m_inflightMutex);
      m_inflight.insert(request);
    }
    // The kernel may lack transfer memory for a moment (several MiB are queued per
    // board): try again after short pauses before reporting it.
    int rc = libusb_submit_transfer(state->transfer);
    for (int retry = 0; rc == LIBUSB_ERROR_NO_MEM && retry < kNoMemoryRetries; ++retry) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kNoMemoryPauseMs));
      rc = libusb_submit_transfer(state->transfer);
    }
    if (rc != 0) {
      if (rc == LIBUSB_ERROR_NO_MEM) {
        // The kernel's usbfs transfer memory is spent (16 MiB by default on Linux, which
        // two boards' stream reads fill): say how to raise it.
        static std::atomic<bool> told{false};
        // exchange lets only one caller print the hint, once per process, however many threads are
        // refused.
        if (!told.exchange(true))
          fprintf(stderr,
                  "usb: a stream read of %u bytes was refused: the USB transfer memory is exhausted. Raise it "
                  "with: echo 256 | sudo tee /sys/module/usbcore/parameters/usbfs_memory_mb (see README)\n",
                  request->Size());
      }
      // A refused submission is untracked and completed here, so anything waiting on Done is
      // released and Pending turns false; the same error is returned.
      Forget(request);
      request->Complete(MapError(rc), 0);
      return MapError(rc);
    }
    return Error::kOk;
  }

  void Forget(Request* request) {
    std::lock_guard<std::mutex> lock(m_inflightMutex);
    m_inflight.erase(request);
  }

  // Only asks libusb to cancel. The request completes later on the event thread with kCancelled,
  // or kDisconnected after departure. Nothing happens when the request is not pending.
  void Cancel(Request* request) override {
    if (!request) return;
    auto* state = dynamic_cast<LibusbRequestState*>(request->Backend().get());
    if (state && state->transfer && request->Pending()) libusb_cancel_transfer(state->transfer);
  }

  // Cancels every transfer in flight on the pipe and waits for their completions.
  void CancelPipe(uint8_t endpoint) override {
    std::vector<Request*> pipe;
    {
      std::lock_guard<std::mutex> lock(m_inflightMutex);
      for (Request* r : m_inflight) {
        auto* state = dynamic_cast<LibusbRequestState*>(r->Backend().get());
        // The endpoint is compared with its direction bit, so 0x81 and 0x01 are different pipes.
        if (state && state->transfer && state->transfer->endpoint == endpoint) pipe.push_back(r);
      }
    }
    for (Request* r : pipe) Cancel(r);
    // These waits must not run on the event thread, which is the thread that delivers the
    // completions.
    for (Request* r : pipe) r->Done().Wait();
  }

  Error ResetPipe(uint8_t endpoint) override { return MapError(libusb_clear_halt(m_handle, endpoint)); }
  Error ClearHalt(uint8_t endpoint) override { return MapError(libusb_clear_halt(m_handle, endpoint)); }

  // Returns the product string, or an empty string when the device names none or it cannot be
  // read.
  std::string DeviceName() override {
    libusb_device_descriptor desc{};
    libusb_device* dev = libusb_get_device(m_handle);
    unsigned char text[256] = {};
    if (libusb_get_device_descriptor(dev, &desc) == 0 && desc.iProduct &&
        libusb_get_string_descriptor_ascii(m_handle, desc.iProduct, text, sizeof(text)) > 0)
      return reinterpret_cast<char*>(text);
    return {};
  }

  // Maps libusb speeds to the kSpeed codes; any other speed gives 0.
  int Speed() override {
    switch (libusb_get_device_speed(libusb_get_device(m_handle))) {
      case LIBUSB_SPEED_LOW: return kSpeedLow;
      case LIBUSB_SPEED_FULL: return kSpeedFull;
      case LIBUSB_SPEED_HIGH: return kSpeedHigh;
      case LIBUSB_SPEED_SUPER: return kSpeedSuper;
      case LIBUSB_SPEED_SUPER_PLUS: return kSpeedSuperPlus;
      default: return 0;
    }
  }

 private:
  libusb_device_handle* m_handle;
  int m_interface;
  std::atomic<bool> m_gone{false};
  std::mutex m_inflightMutex;
  std::set<Request*> m_inflight;
};

// Runs on the event thread for each finished asynchronous read. Forget comes before Complete, so a
// waiter woken by Done, such as the destructor or CancelPipe, finds the request already out of
// m_inflight.
void LIBUSB_CALL OnTransfer(libusb_transfer* t) {
  auto* request = static_cast<Request*>(t->user_data);
  auto* state = static_cast<LibusbRequestState*>(request->Backend().get());
  if (state && state->device) state->device->Forget(request);
  // A read cancelled because its board left reports the departure.
  Error status = MapStatus(t->status);
  if (status == Error::kCancelled && state && state->device && state->device->Gone()) status = Error::kDisconnected;
  request->Complete(status, static_cast<uint32_t>(t->actual_length));
}

// Runs on the event thread (while a board is open).
int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* dev, libusb_hotplug_event event, void*) {
  if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT) {
    std::lock_guard<std::mutex> lock(g_openMutex);
    // Matching is by libusb_device pointer, so every interface opened on the departed board is
    // told.
    for (LibusbDevice* d : g_open)
      if (d->UsbDevice() == dev) d->Left();
  }
  return 0;  // stay registered
}

}  // namespace

// Ownership rests on the "#usb&" marker; simulated paths carry "#sim&" instead.
bool LibusbOwnsPath(const std::string& lowerPath) {
  return lowerPath.find(std::string("#") + kInstancePrefix) != std::string::npos;
}

std::vector<std::string> LibusbEnumerate() {
  std::vector<std::string> paths;
  libusb_context* ctx = Context();
  if (!ctx) return paths;
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(ctx, &list);
  for (ssize_t i = 0; i < n; ++i) {
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(list[i], &desc) != 0) continue;
    if (desc.idVendor != kBoardVendorId || desc.idProduct != kBoardProductId) continue;
    libusb_config_descriptor* config = nullptr;
    // One interface is assumed when the active configuration cannot be read.
    int interfaces = 1;
    if (libusb_get_active_config_descriptor(list[i], &config) == 0 && config) {
      interfaces = config->bNumInterfaces;
      libusb_free_config_descriptor(config);
    }
    const std::string instance = InstanceOf(list[i]);
    // Only interfaces 0 and 1 get a path, even when the configuration has more.
    for (int iface = 0; iface < interfaces && iface < 2; ++iface) {
      char tail[64];
      // The tail is FX3#U, then the instance without its prefix, then the interface number, with
      // '&' turned into '-'. Example: instance "usb&2&1.4" and interface 0 give "FX3#U2&1.40",
      // then "FX3#U2-1.40".
      snprintf(tail, sizeof(tail), "FX3#U%s%d", instance.c_str() + strlen(kInstancePrefix), iface);
      for (char* c = tail; *c; ++c)
        if (*c == '&') *c = '-';
      paths.push_back(MakeInterfacePath(kBoardVendorId, kBoardProductId, iface, instance, tail));
    }
  }
  if (list) libusb_free_device_list(list, 1);
  return paths;
}

// The instance is the text from "usb&" up to the next '#', and the interface comes from the "mi_"
// field, defaulting to 0. Example: "...&mi_01#usb&2&1.4#{...}\fx3#u2-1.40" gives instance
// "usb&2&1.4" and interface 1.
std::unique_ptr<Device> LibusbOpen(const std::string& lowerPath, OpenResult* result) {
  *result = OpenResult::kNotFound;
  libusb_context* ctx = Context();
  if (!ctx) return nullptr;
  const size_t begin = lowerPath.find(std::string("#") + kInstancePrefix);
  const size_t end = lowerPath.find('#', begin + 1);
  if (begin == std::string::npos || end == std::string::npos) return nullptr;
  const std::string instance = lowerPath.substr(begin + 1, end - begin - 1);
  int iface = 0;
  const size_t mi = lowerPath.find("mi_");
  if (mi != std::string::npos) iface = std::atoi(lowerPath.c_str() + mi + 3);

  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(ctx, &list);
  std::unique_ptr<Device> device;
  // The walk ends at the first matching board: when its device is made, or at the first open or
  // claim failure.
  for (ssize_t i = 0; i < n && !device; ++i) {
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(list[i], &desc) != 0) continue;
    if (desc.idVendor != kBoardVendorId || desc.idProduct != kBoardProductId) continue;
    if (InstanceOf(list[i]) != instance) continue;
    libusb_device_handle* handle = nullptr;
    int rc = libusb_open(list[i], &handle);
    if (rc != 0) {
      *result = rc == LIBUSB_ERROR_ACCESS      ? OpenResult::kPermission
                : rc == LIBUSB_ERROR_NO_DEVICE ? OpenResult::kNotFound
                : rc == LIBUSB_ERROR_BUSY      ? OpenResult::kBusy
                                               : OpenResult::kGeneralFailure;
      break;
    }
    // With auto-detach on, a kernel driver bound to the interface is detached when it is claimed
    // and reattached when it is released.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    rc = libusb_claim_interface(handle, iface);
    if (rc != 0) {
      libusb_close(handle);
      *result = rc == LIBUSB_ERROR_BUSY       ? OpenResult::kBusy
                : rc == LIBUSB_ERROR_ACCESS   ? OpenResult::kPermission
                : rc == LIBUSB_ERROR_NOT_FOUND || rc == LIBUSB_ERROR_NO_DEVICE ? OpenResult::kNotFound
                                              : OpenResult::kGeneralFailure;
      break;
    }
    *result = OpenResult::kOk;
    // Constructing the device starts the event thread if needed and registers it for departure
    // events.
    device = std::make_unique<LibusbDevice>(handle, iface);
  }
  if (list) libusb_free_device_list(list, 1);
  return device;
}

}  // namespace usb
