// The one place that knows how the libusb 0.1 calls are reached. TG2USBInterface calls the
// library through TLibUsb, with the names, argument order and records of <usb.h>. The system
// library is the default; another implementation (the virtual G2, a test double) can be put in
// its place before a TG2USBInterface is created.
#pragma once

#include "LibUsbApi.h"

// The implementation in use: the system library unless SetLibUsb put another in its place.
TLibUsb& LibUsb();
// Puts impl in place of the system library (not owned; it must outlive every TG2USBInterface
// created while it is in place). nullptr restores the system library.
void SetLibUsb(TLibUsb* impl);
