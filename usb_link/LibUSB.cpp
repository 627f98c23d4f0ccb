/*
 * Adapts the system's libusb 0.1 to the TLibUsb interface: an override passes its arguments
 * unchanged to the global function of the same name and returns what that gives, keeping no state
 * and handling no errors itself. SystemLibUsb hands out one shared instance.
 */
#include "LibUSB.h"

namespace {

// The system's libusb 0.1, reached through its global functions.
class TSystemLibUsb final : public TLibUsb {
 public:
  // The leading :: selects the C function here and in the overrides below; without it the name
  // would find the member itself and recurse without end.
  void usb_init() override { ::usb_init(); }
  int usb_find_busses() override { return ::usb_find_busses(); }
  int usb_find_devices() override { return ::usb_find_devices(); }
  struct usb_bus* usb_get_busses() override {
    return ::usb_get_busses();
  }
  void usb_set_debug(int level) override { ::usb_set_debug(level); }
  usb_dev_handle* usb_open(struct usb_device* dev) override { return ::usb_open(dev); }
  int usb_close(usb_dev_handle* dev) override { return ::usb_close(dev); }
  int usb_set_configuration(usb_dev_handle* dev, int configuration) override {
    return ::usb_set_configuration(dev, configuration);
  }
  int usb_claim_interface(usb_dev_handle* dev, int interface) override {
    return ::usb_claim_interface(dev, interface);
  }
  int usb_release_interface(usb_dev_handle* dev, int interface) override {
    return ::usb_release_interface(dev, interface);
  }
  int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override {
    return ::usb_interrupt_read(dev, ep, bytes, size, timeout);
  }
  int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override {
    return ::usb_bulk_read(dev, ep, bytes, size, timeout);
  }
  int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                     int timeout) override {
    return ::usb_bulk_write(dev, ep, bytes, size, timeout);
  }
  const char* usb_strerror() override { return ::usb_strerror(); }
};

}  // namespace

TLibUsb& SystemLibUsb() {
  // Built on the first call, which C++11 makes thread-safe, and kept for the rest of the program,
  // so the returned reference can be stored.
  static TSystemLibUsb library;
  return library;
}
