// A G2 that answers from a capture: each bulk or interrupt transfer the program makes is matched
// against the next one recorded and answered with the recorded completion. At the first
// difference (another frame, another endpoint or kind, a transfer past the end) it writes a
// report with both sides as hex dumps, and from then on every transfer fails as on a device that
// has gone. Enumeration finds the recorded device alone, on its recorded bus and device numbers,
// with its recorded descriptors; a capture that began after the enumeration has none, and the
// device then shows the G2's layout with the endpoints its transfers use.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "LibUsbApi.h"
#include "UsbRecord.h"

namespace UsbCapture {

struct TCaptureDevice;

class TReplayLibUsb : public TLibUsb {
 public:
  // Gives the next recorded transfer; false at the end.
  using TSource = std::function<bool(TTransfer&)>;

  // g2: the recorded device; transfers: its transfers in the capture (the descriptors read at
  // enumeration among them); report receives the difference, if any.
  TReplayLibUsb(const TCaptureDevice& g2, std::vector<TTransfer> transfers, std::ostream& report);
  // The same, taking the transfers as the replay needs them (a capture read as it goes). Only
  // the start is read ahead, for the descriptors and the endpoints the transfers use.
  TReplayLibUsb(const TCaptureDevice& g2, TSource transfers, std::ostream& report);
  ~TReplayLibUsb() override;
  TReplayLibUsb(const TReplayLibUsb&) = delete;
  TReplayLibUsb& operator=(const TReplayLibUsb&) = delete;

  bool Differed() const { return Diverged; }
  // When the recording submitted its next transfer, if that transfer is an interrupt read (a
  // poll); empty when the recording went on with something else, or ended.
  std::optional<int64_t> NextPollMicroseconds();
  // When the recording submitted the last interrupt read replayed; empty before the first.
  std::optional<int64_t> LastPollMicroseconds() const { return LastPoll; }
  // The recorded transfers not replayed; for the end of a run, as it reads the rest of the
  // capture.
  size_t Remaining();

  void usb_init() override {}
  int usb_find_busses() override { return 1; }
  int usb_find_devices() override { return 1; }
  struct usb_bus* usb_get_busses() override;
  void usb_set_debug(int) override {}
  usb_dev_handle* usb_open(struct usb_device* dev) override;
  int usb_close(usb_dev_handle* dev) override;
  int usb_set_configuration(usb_dev_handle* dev, int configuration) override;
  int usb_claim_interface(usb_dev_handle* dev, int interface) override;
  int usb_release_interface(usb_dev_handle* dev, int interface) override;
  int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override;
  int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override;
  int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                     int timeout) override;
  const char* usb_strerror() override { return LastError.c_str(); }

 private:
  struct TRecords;

  // The recorded transfer that answers this call, or null after (or at) a difference.
  const TTransfer* Take(TTransfer::TKind kind, uint8_t endpoint, const uint8_t* sent, int size);
  int Read(TTransfer::TKind kind, int ep, char* bytes, int size);
  void Report(const TTransfer* expected, TTransfer::TKind kind, uint8_t endpoint,
              const uint8_t* sent, int size);
  int Fail(const char* call, int code);
  bool IsOurs(usb_dev_handle* dev) const;
  // The next recorded transfer that is not a control transfer at the front of Ahead; false at
  // the end.
  bool Peek();

  std::unique_ptr<TRecords> Records;
  TSource Source;
  std::deque<TTransfer> Ahead;  // read from the source, not yet replayed
  std::optional<int64_t> LastPoll;
  TTransfer Taken;              // the last one replayed, valid until the next Take
  size_t Next = 0;              // transfers replayed
  size_t Drained = 0;           // transfers counted by Remaining and never replayed
  std::ostream& ReportTo;
  bool Diverged = false;
  int OpenHandles = 0;
  std::string LastError = "No error";
};

}  // namespace UsbCapture
