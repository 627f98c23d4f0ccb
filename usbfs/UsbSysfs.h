// The sysfs folders the kernel gives a USB device, written from the device's descriptors as a
// testbed description (udev-style lines): the device with its attributes and its raw
// descriptors, each interface as a device of its own, and a folder for each endpoint. These are
// what libusb 1.0 enumerates from and what lsusb and usb-devices print, so the emulated bus looks
// to them as a real one does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace UsbSysfs {

struct TDevice {
  std::string DevPath;  // below /sys: /devices/usb1 for the root hub, /devices/usb1/1-N below it
  std::string Node;     // its usbfs node, /dev/bus/usb/BBB/DDD
  int BusNum = 1;
  int DevNum = 1;
  int Ports = 0;             // a hub's ports; 0 for any other device
  const char* Speed = "12";  // in Mbit/s, as the kernel writes it
  // The device descriptor, then the configuration with its interfaces and endpoints.
  std::vector<uint8_t> Descriptors;
  // The strings the device descriptor's indexes 1 and 2 name.
  std::string Manufacturer;
  std::string Product;
};

// The description of the device and of its interfaces, parents first. Empty when the descriptors
// are not a device descriptor followed by a configuration.
std::string Description(const TDevice& device);

// The root hub of bus 1, which every device on the emulated bus hangs from; it has a port for
// each device number up to ports.
TDevice RootHub(int ports);

}  // namespace UsbSysfs
