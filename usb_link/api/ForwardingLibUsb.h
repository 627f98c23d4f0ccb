// A TLibUsb that hands every call on to another: a recording, a replay, a fault injector or the
// window's worker thread derives from it and overrides only what it changes.
#pragma once

#include <functional>
#include <type_traits>

#include "LibUsbApi.h"

// Turns each libusb call into a closure on Inner and passes it through the one virtual method
// Forward. A derived class can thus change how all calls run by overriding Forward, or change a
// single call by overriding that one. Through carries the result back, since Forward itself
// returns nothing.
class TForwardingLibUsb : public TLibUsb {
 public:
  explicit TForwardingLibUsb(TLibUsb& inner) : Inner(inner) {}

  void usb_init() override {
    Through([&] { Inner.usb_init(); });
  }
  int usb_find_busses() override {
    return Through([&] { return Inner.usb_find_busses(); });
  }
  int usb_find_devices() override {
    return Through([&] { return Inner.usb_find_devices(); });
  }
  struct usb_bus* usb_get_busses() override {
    return Through([&] { return Inner.usb_get_busses(); });
  }
  void usb_set_debug(int level) override {
    Through([&] { Inner.usb_set_debug(level); });
  }
  usb_dev_handle* usb_open(struct usb_device* dev) override {
    return Through([&] { return Inner.usb_open(dev); });
  }
  int usb_close(usb_dev_handle* dev) override {
    return Through([&] { return Inner.usb_close(dev); });
  }
  int usb_set_configuration(usb_dev_handle* dev, int configuration) override {
    return Through([&] { return Inner.usb_set_configuration(dev, configuration); });
  }
  int usb_claim_interface(usb_dev_handle* dev, int interface) override {
    return Through([&] { return Inner.usb_claim_interface(dev, interface); });
  }
  int usb_release_interface(usb_dev_handle* dev, int interface) override {
    return Through([&] { return Inner.usb_release_interface(dev, interface); });
  }
  int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override {
    return Through([&] { return Inner.usb_interrupt_read(dev, ep, bytes, size, timeout); });
  }
  int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override {
    return Through([&] { return Inner.usb_bulk_read(dev, ep, bytes, size, timeout); });
  }
  int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                     int timeout) override {
    return Through([&] { return Inner.usb_bulk_write(dev, ep, bytes, size, timeout); });
  }
  const char* usb_strerror() override {
    return Through([&] { return Inner.usb_strerror(); });
  }

 protected:
  // Every forwarded call reaches Inner through here, whichever it is: the worker runs it on its
  // own thread.
  virtual void Forward(const std::function<void()>& call) { call(); }

  // Held by reference and not owned, so the inner library must outlive this object.
  TLibUsb& Inner;

 private:
  // Adapts a call of any return type to Forward, which accepts only void functions; the decltype
  // keeps the type, such as int for usb_close.
  template <class TCall>
  auto Through(TCall call) -> decltype(call()) {
    using TResult = decltype(call());
    if constexpr (std::is_void_v<TResult>) {
      Forward(call);
    } else {
      // Value-initialised, so a Forward that returns without running the call yields 0 or a null
      // pointer.
      TResult result{};
      // Both result and the caller's arguments are captured by reference. An override of Forward
      // may use another thread, but must wait for the call to end before returning, or the closure
      // would touch a dead stack frame.
      Forward([&] { result = call(); });
      return result;
    }
  }
};
