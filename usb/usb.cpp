/*
 * Front of the USB layer: it names errors, builds device-interface paths, keeps the shared state
 * of an asynchronous Request, and routes enumeration and open to the libusb and simulated back
 * ends. Enumeration lists libusb paths first and simulated ones after them. Open lowers the path
 * and hands it to the first back end that claims it, checking the simulated back end before
 * libusb. A back end marks a Request pending with Begin when it submits it, and marks it done with
 * Complete from its completion; Complete stores the outcome before it signals Done.
 */
#include "usb/usb.h"

#include <cctype>
#include <cstdio>

#include "usb/usb_backend.h"

namespace usb {

const char* ErrorName(Error e) {
  switch (e) {
    case Error::kOk: return "ok";
    case Error::kDisconnected: return "disconnected";
    case Error::kTimeout: return "time-out";
    case Error::kGeneralFailure: return "general failure";
    case Error::kHalted: return "halted";
    case Error::kCancelled: return "cancelled";
    case Error::kOverflow: return "overflow";
    case Error::kInvalidParameter: return "invalid parameter";
    case Error::kNoMemory: return "no transfer memory";
  }
  // Reached only for a value outside the enumerators, such as one cast from an int.
  return "?";
}

std::string ToLower(std::string s) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string MakeInterfacePath(uint16_t vid, uint16_t pid, int interfaceNumber, const std::string& instance,
                              const std::string& tail) {
  char head[64];
  snprintf(head, sizeof(head), "\\\\?\\usb#vid_%04x&pid_%04x&mi_%02d#", vid, pid, interfaceNumber);
  return std::string(head) + instance + "#" + kBoardInterfaceGuid + "\\" + tail;
}

Request::Request(uint8_t* buffer, uint32_t size) : m_buffer(buffer), m_capacity(size), m_size(size) {}

Request::~Request() {
  // A request still queued is cancelled and waited for before its memory goes.
  m_backend.reset();
}

bool Request::Pending() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pending;
}

Error Request::Status() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_status;
}

uint32_t Request::Transferred() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_transferred;
}

void Request::Begin() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pending = true;
  m_status = Error::kOk;
  m_transferred = 0;
  m_done.Reset();
}

void Request::Complete(Error status, uint32_t transferred) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending = false;
    m_status = status;
    m_transferred = transferred;
  }
  // Set runs after the lock is released, so the stored status and count are visible to a waiter
  // that Done wakes.
  m_done.Set();
}

std::vector<std::string> EnumerateBoardPaths() {
  std::vector<std::string> paths = LibusbEnumerate();
  for (auto& p : SimEnumerate()) paths.push_back(std::move(p));
  return paths;
}

std::unique_ptr<Device> Open(const std::string& path, OpenResult* result) {
  // A null result is pointed at a local, so the back ends can write it without checking.
  OpenResult dummy;
  if (!result) result = &dummy;
  const std::string lower = ToLower(path);
  if (SimOwnsPath(lower)) return SimOpen(lower, result);
  if (LibusbOwnsPath(lower)) return LibusbOpen(lower, result);
  *result = OpenResult::kNotFound;
  return nullptr;
}

}  // namespace usb
