// Sends a uevent to the programs inside a testbed as udev would announce it, to every libudev
// monitor there. umockdev's own sender looks the device up in the real /sys, where no testbed
// device is, and gives up: this one takes the properties as they are.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Uevent {

using TProperties = std::vector<std::pair<std::string, std::string>>;

// libudev's hash of a subsystem or device type, which monitors filter on in their socket.
uint32_t StringHash(const std::string& text);

// The datagram a libudev monitor takes: its header, then the properties, each "KEY=value\0".
std::vector<uint8_t> Message(const TProperties& properties, const std::string& subsystem,
                             const std::string& devType);

// Sends it to every monitor socket of the testbed at root; returns how many took it.
int Send(const std::string& root, const std::vector<uint8_t>& message);

}  // namespace Uevent
