// The one place that knows how the libusb 0.1 calls are reached. TG2USBInterface calls the
// library through the TLibUsb it is given when it is made, with the names, argument order and
// records of <usb.h>: the system library, the virtual G2, a recording or a replay.
#pragma once

#include "LibUsbApi.h"

// The system's libusb 0.1.
TLibUsb& SystemLibUsb();
