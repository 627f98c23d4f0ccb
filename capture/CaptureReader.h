// Reads USB captures (pcap or pcapng, link type 220 or 189, from Velorn or from usbmon) and
// picks out the G2's transfers. Hostile files end in ECaptureError with a clear message.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "UsbRecord.h"

namespace UsbCapture {

struct TCaptureDevice {
  uint16_t Bus = 0;
  uint8_t Device = 0;
  bool Identified = false;  // the capture holds its device descriptor
  uint16_t Vendor = 0;
  uint16_t Product = 0;
  size_t Records = 0;
  bool IsG2() const { return Identified && Vendor == G2Vendor && Product == G2Product; }
};

struct TCapture {
  int LinkType = 0;
  std::vector<TUsbRecord> Records;
  std::vector<TCaptureDevice> Devices;  // in the order of their first record
};

// Throws ECaptureError for a file that cannot be read as a USB capture.
TCapture ReadCapture(const std::string& path);
// The same from an open file, which is closed in every case.
TCapture ReadCapture(FILE* file);

// A device picked by BUS:DEV (decimal numbers as lsusb shows them).
struct TDeviceFilter {
  bool Given = false;
  uint16_t Bus = 0;
  uint8_t Device = 0;
};
// False for text that is not BUS:DEV.
bool ParseDeviceFilter(const std::string& text, TDeviceFilter& filter);

// The G2 in the capture: the device the filter names; else the first whose descriptor says
// 0ffc:0002; else, for captures taken without the enumeration, the first device that sent a
// well-formed G2 frame. Throws ECaptureError when there is none.
const TCaptureDevice& SelectG2(const TCapture& capture, const TDeviceFilter& filter = {});

// The device's transfers, each submission joined with its completion, in completion order.
std::vector<TTransfer> DeviceTransfers(const TCapture& capture, const TCaptureDevice& device);

// A bulk-out payload that is a whole G2 frame: its length field counts it and its CRC holds.
bool IsG2Frame(const uint8_t* data, size_t size);

}  // namespace UsbCapture
