// A scriptable stand-in for the libusb 0.1 library: it builds bus and device records, records
// every call with its arguments and every byte written, answers reads from a script and fails
// device control on demand. Tests and benchmarks drive the real TG2USBInterface through it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "G2Framing.h"
#include "LibUSB.h"
#include "Stream.h"

class TFakeLibUsb final : public TLibUsb {
 public:
  // How completely a device describes configuration 0 / interface 0 / alternate setting 0.
  enum class TShape { Complete, NoConfiguration, NoInterface, NoAltsetting, TwoEndpoints };

  struct TCall {
    std::string Name;
    int Endpoint = 0;  // or the configuration value, the interface number, the debug level
    int Size = 0;
    int Timeout = 0;
    usb_dev_handle* Handle = nullptr;
    struct usb_device* Device = nullptr;
  };

  // One scripted read: Data is delivered (cut to the size asked for) and its length returned;
  // with no data, Result is returned as it stands (0, a time-out or another error).
  struct TRead {
    TByteBuffer Data;
    int Result = 0;
  };

  static constexpr uint8_t InterruptIn = 0x81;
  static constexpr uint8_t BulkIn = 0x82;
  static constexpr uint8_t BulkOut = 0x03;

  TFakeLibUsb();
  ~TFakeLibUsb() override;

  // ---- Bus and device records ----
  struct usb_bus* AddBus();
  // Adds a device at the end of bus (the last bus, or a new one when there is none).
  struct usb_device* AddDevice(uint16_t vendor, uint16_t product, TShape shape = TShape::Complete,
                               struct usb_bus* bus = nullptr);
  struct usb_device* AddG2(struct usb_bus* bus = nullptr) {
    return AddDevice(0x0FFC, 0x0002, TShape::Complete, bus);
  }
  uint8_t ConfigurationValue = 1;  // bConfigurationValue given to devices added after this

  // ---- Script ----
  void QueueInterrupt(TByteBuffer packet) { InterruptScript.push_back({std::move(packet), 0}); }
  void QueueInterruptResult(int result) { InterruptScript.push_back({{}, result}); }
  void QueueBulk(TByteBuffer data) { BulkScript.push_back({std::move(data), 0}); }
  void QueueBulkResult(int result) { BulkScript.push_back({{}, result}); }
  std::deque<TRead> InterruptScript;  // empty: every read times out
  std::deque<TRead> BulkScript;       // empty: every read times out
  std::deque<int> WriteResults;       // results of the next writes; empty: all bytes taken
  // Called after every write with its bytes, before the write returns; a responder can queue
  // the device's answer here.
  std::function<void(const uint8_t* data, int size)> OnWrite;

  bool FailOpen = false;
  int SetConfigurationResult = 0;
  int ClaimResult = 0;
  int ReleaseResult = 0;
  std::string ErrorText = "error sending control message: Protocol error";

  // ---- Record ----
  bool Record = true;  // off for benchmarks
  std::vector<TCall> Calls;
  std::vector<TByteBuffer> Writes;  // the bytes of every write, in order
  int OpenHandles = 0;

  std::vector<std::string> CallNames() const;
  int CountCalls(const std::string& name) const;
  // Every written byte, the writes run together.
  TByteBuffer WrittenBytes() const;

  // ---- TLibUsb ----
  void usb_init() override;
  int usb_find_busses() override;
  int usb_find_devices() override;
  struct usb_bus* usb_get_busses() override;
  void usb_set_debug(int level) override;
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

 private:
  struct TDeviceRecords;
  void Note(TCall call);
  int Answer(std::deque<TRead>& script, char* bytes, int size);

  std::vector<std::unique_ptr<struct usb_bus>> Buses;
  std::vector<std::unique_ptr<TDeviceRecords>> Devices;
  char HandleToken = 0;  // the address handed out as the device handle
};

// ---- Replies as the G2 sends them ----
// (The packets themselves come from G2Framing.h: G2::EmbeddedPacket, G2::Announcement,
// G2::ExtendedMessage.)
// head followed by tail.
TByteBuffer Joined(TByteBuffer head, const TByteBuffer& tail);
// Queues an extended reply: the announcement, then message and CRC in one bulk read.
void QueueExtended(TFakeLibUsb& fake, const TByteBuffer& message);
