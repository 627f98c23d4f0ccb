/*
 * Turns a -ENODEV from the library into a lasting gone state, which the next claim raises as
 * EDeviceGone, while a failing read or write still returns its own result.
 */
#include "TransferGate.h"

#include <cerrno>

// A gone device is tested before a Stop, so EDeviceGone wins when both hold.
int TTransferGate::usb_claim_interface(usb_dev_handle* dev, int interface) {
  if (BeforeTransfer) BeforeTransfer();
  if (Gone) throw EDeviceGone();
  if (StopRequested && StopRequested()) throw EStopRequested();
  const int result = TForwardingLibUsb::usb_claim_interface(dev, interface);
  if (result == -ENODEV) {
    Gone = true;
    GoneUnlogged = true;
    throw EDeviceGone();
  }
  return result;
}

// Reading clears this flag only; Gone itself lasts until Reset.
bool TTransferGate::TakeGoneUnlogged() {
  const bool gone = GoneUnlogged;
  GoneUnlogged = false;
  return gone;
}

// Other errors pass through and leave the state alone.
int TTransferGate::Leave(int result, bool logged) {
  if (result == -ENODEV) {
    Gone = true;
    if (!logged) GoneUnlogged = true;
  }
  return result;
}

int TTransferGate::usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size,
                                      int timeout) {
  return Leave(TForwardingLibUsb::usb_interrupt_read(dev, ep, bytes, size, timeout), false);
}

int TTransferGate::usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
  return Leave(TForwardingLibUsb::usb_bulk_read(dev, ep, bytes, size, timeout));
}

int TTransferGate::usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                                  int timeout) {
  return Leave(TForwardingLibUsb::usb_bulk_write(dev, ep, bytes, size, timeout));
}

int TTransferGate::usb_release_interface(usb_dev_handle* dev, int interface) {
  // Returning 0 lets cleanup after a vanished device count as successful.
  if (Gone) return 0;
  return TForwardingLibUsb::usb_release_interface(dev, interface);
}
