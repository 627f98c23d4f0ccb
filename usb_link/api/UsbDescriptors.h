// Reading descriptor bytes, as GET_DESCRIPTOR delivers them, into the library's records.
#pragma once

#include <usb.h>

#include <cstdint>

// The 18 bytes of a device descriptor; b must hold all of them.
inline void ReadDeviceDescriptor(const uint8_t* b, usb_device_descriptor& d) {
  const auto word = [b](int at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
  d.bLength = b[0];
  d.bDescriptorType = b[1];
  d.bcdUSB = word(2);
  d.bDeviceClass = b[4];
  d.bDeviceSubClass = b[5];
  d.bDeviceProtocol = b[6];
  d.bMaxPacketSize0 = b[7];
  d.idVendor = word(8);
  d.idProduct = word(10);
  d.bcdDevice = word(12);
  d.iManufacturer = b[14];
  d.iProduct = b[15];
  d.iSerialNumber = b[16];
  d.bNumConfigurations = b[17];
}
