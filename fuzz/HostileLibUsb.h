// A libusb 0.1 implementation whose device answers from a byte string: a broken or hostile G2.
// It describes one bus and answers every transfer by taking bytes from the front of the string.
// Once the string is used up every transfer times out at once, so a run always ends.
//
// Byte 0 picks the device (the first byte is taken only when it is 0xF0 or above; any other
// first byte is already the first transfer's answer):
//   F0 no G2 on the bus          F1 usb_open gives no handle    F2 set configuration fails
//   F3 only two endpoints        F4 no configuration            F5 no alternate setting
//   F6 two G2s on two buses      F7 claim fails at transfer N   F8 release fails at transfer N
//   (N is the next byte)         F9..FF an ordinary G2 whose usb_strerror text is 300 chars long
//
// Then each transfer takes one op byte and, for data, the bytes it delivers:
//   bulk write:     op < F0 accepts everything; F0-F7 time-out; F8 accepts 0 bytes; F9 -EIO;
//                   FA accepts half; FB reports 10 bytes more than it was given; else time-out
//   interrupt read: op < F0 delivers the next 16 bytes (fewer where the string ends) and
//                   returns their count; F8 returns 0; F9 -EIO; FA delivers (next byte mod 17)
//                   bytes; FB delivers 16 bytes and reports 64; else time-out
//   bulk read:      op < E0 delivers as much as asked (fewer where the string ends); E0-EF
//                   delivers at most (next byte + 1); F8 returns 0; F9 -EIO; FA delivers as much
//                   as asked and reports 100 more; FB returns -1; else time-out
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LibUSB.h"

struct THostileRead;  // a kind of read: its endpoint, and what its misuses are called

class THostileLibUsb final : public TLibUsb {
 public:
  // A run that needs more transfers than this is taken for a hang.
  static constexpr int MaxTransfers = 200000;

  THostileLibUsb(const uint8_t* data, size_t size);
  ~THostileLibUsb() override;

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
  const char* usb_strerror() override { return ErrorText.c_str(); }

  // An argument for the next request: the next byte, 0 once the string is used up.
  uint8_t Arg() {
    uint8_t value = 0;
    Take(value);
    return value;
  }
  int Transfers() const { return TransferCount; }
  bool Exhausted() const { return Position >= Size; }

 private:
  struct TDevice;
  bool Take(uint8_t& value);
  void CountTransfer();
  void CheckHandle(usb_dev_handle* dev) const;
  // What every read checks, then its first byte of the script; false once the script ran out.
  bool BeginRead(const THostileRead& kind, usb_dev_handle* dev, int ep, char* bytes, int size,
                 uint8_t& op);

  const uint8_t* Data;
  size_t Size;
  size_t Position = 0;
  int TransferCount = 0;
  int ClaimCount = 0;
  int ReleaseCount = 0;
  uint8_t Scenario = 0;
  int FailAt = -1;
  std::string ErrorText = "hostile device error";
  std::vector<std::unique_ptr<TDevice>> Devices;
  std::vector<std::unique_ptr<struct usb_bus>> Buses;
  int OpenHandles = 0;
  char HandleTag = 0;
};
