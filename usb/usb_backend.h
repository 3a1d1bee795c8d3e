// Back ends of the USB layer (internal).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "usb/usb.h"

namespace usb {

// libusb: real boards.
std::vector<std::string> LibusbEnumerate();
std::unique_ptr<Device> LibusbOpen(const std::string& path, OpenResult* result);
bool LibusbOwnsPath(const std::string& lowerPath);

// Simulated boards (TESTRIG_SIM).
std::vector<std::string> SimEnumerate();
std::unique_ptr<Device> SimOpen(const std::string& path, OpenResult* result);
bool SimOwnsPath(const std::string& lowerPath);

std::string ToLower(std::string s);

}  // namespace usb
