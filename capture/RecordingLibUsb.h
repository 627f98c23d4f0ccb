// A TLibUsb around another (the system library or the virtual G2) that records every transfer
// in a USB capture file, as usbmon would show it: a submission and a completion per transfer,
// time-outs and errors as their status. Opening a device first records its descriptors as the
// enumeration reads them (GET_DESCRIPTOR), so that a capture viewer knows the device.
//
//   TVirtualUsb bus;
//   TRecordingLibUsb recording(bus, "session.pcap");
//   TG2USBInterface g2(recording);
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "CaptureWriter.h"
#include "ForwardingLibUsb.h"

namespace UsbCapture {

class TRecordingLibUsb : public TForwardingLibUsb {
 public:
  // Throws ECaptureError when the file cannot be created (see TCaptureWriter).
  TRecordingLibUsb(TLibUsb& inner, const std::string& path, bool overwrite = false);

  usb_dev_handle* usb_open(struct usb_device* dev) override;
  int usb_close(usb_dev_handle* dev) override;
  int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override;
  int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override;
  int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                     int timeout) override;

  void Flush() { Writer.Flush(); }
  // Puts the capture in place; empty, or why it could not be saved.
  std::string Finish() { return Writer.Finish(); }
  // After Finish: no G2 was opened, so there was nothing to record and no file was written.
  bool Dropped() const { return Writer.Dropped(); }
  // The time recorded for the last interrupt read's submission, as a replay reads it back;
  // empty before the first.
  std::optional<int64_t> LastPollMicroseconds() const { return LastPoll; }

 private:
  struct TAddress {
    uint16_t Bus = 0;
    uint8_t Device = 0;
  };
  TAddress AddressOf(usb_dev_handle* dev) const;
  void RecordDescriptors(struct usb_device* dev, TAddress address);
  // Records the submission, makes the transfer (call), and records its completion: what a
  // read received, or that a write of `sent` ended.
  int RecordTransfer(usb_dev_handle* dev, uint8_t type, uint8_t endpoint, const char* sent,
                     char* received, int size, const std::function<int()>& call);
  // Records the submission, then the completion of a transfer whose call returned result.
  void RecordSubmit(TAddress address, uint8_t type, uint8_t endpoint, uint32_t length,
                    const uint8_t* data, size_t size);
  void RecordComplete(TAddress address, uint8_t type, uint8_t endpoint, int result,
                      const uint8_t* data);

  TCaptureWriter Writer;
  std::unordered_map<usb_dev_handle*, TAddress> Handles;
  uint64_t NextId = 1;
  TUsbRecord Record;  // reused, so a transfer allocates nothing once warm
  std::optional<int64_t> LastPoll;
};

}  // namespace UsbCapture
