// A G2 that answers from a capture: each bulk or interrupt transfer the program makes is matched
// against the next one recorded and answered with the recorded completion. At the first
// difference (another frame, another endpoint or kind, a transfer past the end) it writes a
// report with both sides as hex dumps, and from then on every transfer fails as on a device that
// has gone. Enumeration, open, configuration and claiming are left to the inner TLibUsb (the
// virtual G2's bus), so the program finds one G2 as usual.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ForwardingLibUsb.h"
#include "UsbRecord.h"

namespace UsbCapture {

class TReplayLibUsb : public TForwardingLibUsb {
 public:
  // transfers: the G2's transfers of a capture (control transfers are skipped); report receives
  // the difference, if any.
  TReplayLibUsb(TLibUsb& inner, std::vector<TTransfer> transfers, std::ostream& report);

  bool Differed() const { return Diverged; }
  // Recorded transfers not yet replayed.
  size_t Remaining() const { return Transfers.size() - Next; }

  usb_dev_handle* usb_open(struct usb_device* dev) override;
  int usb_close(usb_dev_handle* dev) override;
  int usb_set_configuration(usb_dev_handle* dev, int configuration) override;
  int usb_claim_interface(usb_dev_handle* dev, int interface) override;
  int usb_release_interface(usb_dev_handle* dev, int interface) override;
  int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override;
  int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override;
  int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                     int timeout) override;
  const char* usb_strerror() override;

 private:
  // The recorded transfer that answers this call, or null after (or at) a difference.
  const TTransfer* Take(TTransfer::TKind kind, uint8_t endpoint, const uint8_t* sent, int size);
  int Read(TTransfer::TKind kind, int ep, char* bytes, int size);
  void Report(const TTransfer* expected, TTransfer::TKind kind, uint8_t endpoint,
              const uint8_t* sent, int size);
  int Fail(const char* call, int code);
  int Passed(int result);  // a result of the inner library

  std::vector<TTransfer> Transfers;
  size_t Next = 0;
  std::ostream& ReportTo;
  bool Diverged = false;
  bool OwnError = false;  // the last failure was ours, not the inner library's
  std::string LastError;
};

}  // namespace UsbCapture
