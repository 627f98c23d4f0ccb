// The gate every USB transfer of the window's link passes, on the link's worker thread: the log
// written so far goes out first (so that it shows while the G2 makes us wait), a Stop ends the
// running command at the boundary between transfers, and a G2 that vanished ends it at the
// transfer after the one that failed with the library's error.
#pragma once

#include <exception>
#include <functional>

#include "ForwardingLibUsb.h"

// Raised at the next transfer after a Stop, to end the running command.
class EStopRequested final : public std::exception {
 public:
  const char* what() const noexcept override { return "Stopped by the user."; }
};

// Raised at the transfer after one that found the G2 gone (the failed transfer has logged the
// library's error already), or when claiming the interface finds it gone.
class EDeviceGone final : public std::exception {
 public:
  const char* what() const noexcept override { return "The G2 was unplugged."; }
};

class TTransferGate final : public TForwardingLibUsb {
 public:
  explicit TTransferGate(TLibUsb& library) : TForwardingLibUsb(library) {}

  // Before each transfer; true raises EStopRequested.
  std::function<void()> BeforeTransfer;
  std::function<bool()> StopRequested;
  // A new handle: the G2 is there again.
  void Reset() { Gone = GoneUnlogged = false; }
  bool DeviceGone() const { return Gone; }
  // True once after the G2 was found gone where the link logs no error: at the claim, before
  // the transfer could fail, or at an interrupt read, whose failures the link keeps quiet.
  bool TakeGoneUnlogged();

  // Every transfer of the link claims the interface first: the gate stands there, before
  // anything is claimed.
  int usb_claim_interface(usb_dev_handle* dev, int interface) override;
  int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override;
  int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override;
  int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                     int timeout) override;
  // The interface of a vanished G2 is claimed by nobody: nothing to release.
  int usb_release_interface(usb_dev_handle* dev, int interface) override;

 private:
  int Leave(int result, bool logged = true);

  bool Gone = false;
  bool GoneUnlogged = false;
};
