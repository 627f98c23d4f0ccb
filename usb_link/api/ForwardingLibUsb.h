// A TLibUsb that hands every call on to another: a recording, a replay or a fault injector
// derives from it and overrides only the calls it changes.
#pragma once

#include "LibUsbApi.h"

class TForwardingLibUsb : public TLibUsb {
 public:
  explicit TForwardingLibUsb(TLibUsb& inner) : Inner(inner) {}

  void usb_init() override { Inner.usb_init(); }
  int usb_find_busses() override { return Inner.usb_find_busses(); }
  int usb_find_devices() override { return Inner.usb_find_devices(); }
  struct usb_bus* usb_get_busses() override {
    return Inner.usb_get_busses();
  }
  void usb_set_debug(int level) override { Inner.usb_set_debug(level); }
  usb_dev_handle* usb_open(struct usb_device* dev) override { return Inner.usb_open(dev); }
  int usb_close(usb_dev_handle* dev) override { return Inner.usb_close(dev); }
  int usb_set_configuration(usb_dev_handle* dev, int configuration) override {
    return Inner.usb_set_configuration(dev, configuration);
  }
  int usb_claim_interface(usb_dev_handle* dev, int interface) override {
    return Inner.usb_claim_interface(dev, interface);
  }
  int usb_release_interface(usb_dev_handle* dev, int interface) override {
    return Inner.usb_release_interface(dev, interface);
  }
  int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override {
    return Inner.usb_interrupt_read(dev, ep, bytes, size, timeout);
  }
  int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override {
    return Inner.usb_bulk_read(dev, ep, bytes, size, timeout);
  }
  int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                     int timeout) override {
    return Inner.usb_bulk_write(dev, ep, bytes, size, timeout);
  }
  const char* usb_strerror() override { return Inner.usb_strerror(); }

 protected:
  TLibUsb& Inner;
};
