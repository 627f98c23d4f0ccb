// The libusb 0.1 calls as an interface, with the names, argument order and records of <usb.h>.
// The link calls through it; the system library, the virtual G2 and the test doubles implement
// it. Header only, so that an implementation needs nothing of the link.
#pragma once

#include <usb.h>

#include <cerrno>

// The library reports a time-out as its negative ETIMEDOUT; the link treats exactly this code
// apart from every other error.
inline constexpr int UsbTimeoutResult = -ETIMEDOUT;

class TLibUsb {
 public:
  virtual ~TLibUsb() = default;

  virtual void usb_init() = 0;
  virtual int usb_find_busses() = 0;
  virtual int usb_find_devices() = 0;
  virtual struct usb_bus* usb_get_busses() = 0;
  virtual void usb_set_debug(int level) = 0;
  virtual usb_dev_handle* usb_open(struct usb_device* dev) = 0;
  virtual int usb_close(usb_dev_handle* dev) = 0;
  virtual int usb_set_configuration(usb_dev_handle* dev, int configuration) = 0;
  virtual int usb_claim_interface(usb_dev_handle* dev, int interface) = 0;
  virtual int usb_release_interface(usb_dev_handle* dev, int interface) = 0;
  virtual int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size,
                                 int timeout) = 0;
  virtual int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) = 0;
  virtual int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                             int timeout) = 0;
  virtual const char* usb_strerror() = 0;
};
