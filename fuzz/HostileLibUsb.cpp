/*
 * Plays the device side of libusb 0.1 from a byte string. The constructor builds the linked bus,
 * device and descriptor records and may use up one or two bytes to choose a fault. After that each
 * transfer takes its op byte through Take, which moves the one shared Position forward, so the
 * order of the caller's calls decides what each byte means. Device faults come back as ordinary
 * return values, while a caller that breaks the rules of the library ends in Misuse, which aborts
 * so that the fuzzer sees a crash.
 */
#include "HostileLibUsb.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Bit 7 of a USB endpoint address gives the direction: set for device to host (0x81, 0x82), clear
// for host to device (0x03).
constexpr uint8_t InterruptIn = 0x81;
constexpr uint8_t BulkIn = 0x82;
constexpr uint8_t BulkOut = 0x03;
constexpr int MaxReadSize = 0x10000;

// These meanings hold for byte 0 only; the same value later in the string is an op byte, where F8,
// for example, moves nothing.
enum : uint8_t {
  NoG2 = 0xF0,
  OpenFails = 0xF1,
  SetConfigurationFails = 0xF2,
  TwoEndpoints = 0xF3,
  NoConfiguration = 0xF4,
  NoAltSetting = 0xF5,
  TwoG2s = 0xF6,
  ClaimFails = 0xF7,
  ReleaseFails = 0xF8,
};

[[noreturn]] void Misuse(const char* what) {
  std::fprintf(stderr, "hostile libusb: %s\n", what);
  std::abort();
}

// Touches the first and last byte the caller says it owns, so the address sanitizer checks the
// whole claim without our changing a byte the device did not deliver.
void TouchBuffer(const char* bytes, int size) {
  if (size <= 0) return;
  if (bytes == nullptr) Misuse("transfer into a null buffer");
  const volatile char* p = bytes;
  (void)p[0];
  (void)p[size - 1];
}

// What every kind of transfer answers to an op byte it gives no meaning of its own: F8 moves
// nothing, F9 is an I/O error, anything else times out.
int SharedFault(uint8_t op) {
  if (op == 0xF8) return 0;
  if (op == 0xF9) return -EIO;
  return UsbTimeoutResult;
}

}  // namespace

// One G2's records, each array allocated at exactly the length it describes.
struct THostileLibUsb::TDevice {
  struct usb_device Device {};
  std::unique_ptr<struct usb_config_descriptor[]> Config;
  std::unique_ptr<struct usb_interface[]> Interface;
  std::unique_ptr<struct usb_interface_descriptor[]> AltSetting;
  std::unique_ptr<struct usb_endpoint_descriptor[]> Endpoints;

  TDevice(uint16_t vendor, int endpointCount, bool withConfig, bool withAltSetting) {
    Device.descriptor.idVendor = vendor;
    Device.descriptor.idProduct = 0x0002;
    if (!withConfig) return;
    Device.descriptor.bNumConfigurations = 1;
    Config = std::make_unique<struct usb_config_descriptor[]>(1);
    Config[0].bNumInterfaces = 1;
    Config[0].bConfigurationValue = 1;
    Interface = std::make_unique<struct usb_interface[]>(1);
    Config[0].interface = Interface.get();
    Device.config = Config.get();
    if (!withAltSetting) return;
    AltSetting = std::make_unique<struct usb_interface_descriptor[]>(1);
    Interface[0].altsetting = AltSetting.get();
    Interface[0].num_altsetting = 1;
    Endpoints = std::make_unique<struct usb_endpoint_descriptor[]>(endpointCount);
    const uint8_t addresses[] = {InterruptIn, BulkIn, BulkOut};
    // With two endpoints only the two read addresses are filled in and bulk out is missing. The
    // array then has just two elements, so a caller that looks at a third without checking
    // bNumEndpoints reads past the heap block.
    for (int i = 0; i < endpointCount && i < 3; ++i) Endpoints[i].bEndpointAddress = addresses[i];
    AltSetting[0].bNumEndpoints = static_cast<uint8_t>(endpointCount);
    AltSetting[0].endpoint = Endpoints.get();
  }
};

THostileLibUsb::THostileLibUsb(const uint8_t* data, size_t size) : Data(data), Size(size) {
  if (Size > 0 && Data[0] >= 0xF0) {
    Scenario = Data[0];
    Position = 1;
    if (Scenario == ClaimFails || Scenario == ReleaseFails) {
      uint8_t n = 0;
      // N counts from 0, so F7 02 makes the third claim fail. If the string ends before N, the
      // first one fails.
      FailAt = Take(n) ? n : 0;
    }
  }
  if (Scenario >= 0xF9) ErrorText = std::string(300, 'E');

  const int busCount = Scenario == TwoG2s ? 2 : 1;
  for (int i = 0; i < busCount; ++i) {
    Devices.push_back(std::make_unique<TDevice>(
        Scenario == NoG2 ? 0x1234 : 0x0FFC, Scenario == TwoEndpoints ? 2 : 3,
        Scenario != NoConfiguration, Scenario != NoAltSetting));
    // The records point at each other with raw pointers. That holds while the vectors grow,
    // because each record has its own heap block and only the owning pointers move.
    Buses.push_back(std::make_unique<struct usb_bus>());
    Buses.back()->devices = &Devices.back()->Device;
    Devices.back()->Device.bus = Buses.back().get();
  }
  for (size_t i = 0; i + 1 < Buses.size(); ++i) {
    Buses[i]->next = Buses[i + 1].get();
    Buses[i + 1]->prev = Buses[i].get();
  }
}

THostileLibUsb::~THostileLibUsb() {
  // Every handle the link opened must have been closed again.
  if (OpenHandles != 0) Misuse("device handle left open");
}

bool THostileLibUsb::Take(uint8_t& value) {
  if (Position >= Size) return false;
  value = Data[Position++];
  return true;
}

void THostileLibUsb::CountTransfer() {
  // Transfers are counted even after the string has run out, so a caller that retries time-outs
  // for ever is caught here. Transfer 200000 still passes, the next one aborts.
  if (++TransferCount > MaxTransfers) Misuse("too many transfers: the link does not stop");
}

void THostileLibUsb::CheckHandle(usb_dev_handle* dev) const {
  // The handle is just the address of HandleTag, compared and not read through.
  if (dev != reinterpret_cast<const usb_dev_handle*>(&HandleTag) || OpenHandles != 1)
    Misuse("call without an open device handle");
}

struct usb_bus* THostileLibUsb::usb_get_busses() {
  return Buses.front().get();
}

usb_dev_handle* THostileLibUsb::usb_open(struct usb_device* dev) {
  const bool ours = std::any_of(Devices.begin(), Devices.end(),
                                [dev](const auto& d) { return &d->Device == dev; });
  if (!ours) Misuse("usb_open of a device that is not on the bus");
  if (Scenario == OpenFails) return nullptr;
  if (OpenHandles != 0) Misuse("device opened twice");
  ++OpenHandles;
  return reinterpret_cast<usb_dev_handle*>(&HandleTag);
}

int THostileLibUsb::usb_close(usb_dev_handle* dev) {
  CheckHandle(dev);
  --OpenHandles;
  return 0;
}

int THostileLibUsb::usb_set_configuration(usb_dev_handle* dev, int) {
  CheckHandle(dev);
  return Scenario == SetConfigurationFails ? -EIO : 0;
}

int THostileLibUsb::usb_claim_interface(usb_dev_handle* dev, int interface) {
  CheckHandle(dev);
  if (interface != 0) Misuse("claim of an interface other than 0");
  // The counter moves only in this scenario, and exactly one claim fails: the calls before and
  // after it succeed.
  return Scenario == ClaimFails && ClaimCount++ == FailAt ? -EBUSY : 0;
}

int THostileLibUsb::usb_release_interface(usb_dev_handle* dev, int interface) {
  CheckHandle(dev);
  if (interface != 0) Misuse("release of an interface other than 0");
  return Scenario == ReleaseFails && ReleaseCount++ == FailAt ? -EIO : 0;
}

struct THostileRead {
  int Endpoint;
  const char* WrongEndpoint;
  const char* BadSize;
};

namespace {

constexpr THostileRead InterruptRead{InterruptIn, "interrupt read from the wrong endpoint",
                                     "interrupt read of a bad size"};
constexpr THostileRead BulkRead{BulkIn, "bulk read from the wrong endpoint",
                                "bulk read of a bad size"};

}  // namespace

bool THostileLibUsb::BeginRead(const THostileRead& kind, usb_dev_handle* dev, int ep, char* bytes,
                               int size, uint8_t& op) {
  CheckHandle(dev);
  CountTransfer();
  if (ep != kind.Endpoint) Misuse(kind.WrongEndpoint);
  if (size < 0 || size > MaxReadSize) Misuse(kind.BadSize);
  TouchBuffer(bytes, size);
  // The op byte is taken last, so a misuse aborts even when the string is used up.
  return Take(op);
}

int THostileLibUsb::usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int) {
  uint8_t op = 0;
  if (!BeginRead(InterruptRead, dev, ep, bytes, size, op)) return UsbTimeoutResult;
  auto deliver = [&](int count) {
    int n = 0;
    // The count is tested before Take, so a full buffer does not cost the next transfer its op
    // byte.
    for (uint8_t b = 0; n < std::min(count, size) && Take(b); ++n) bytes[n] = static_cast<char>(b);
    return n;
  };
  if (op < 0xF0) return deliver(16);
  switch (op) {
    case 0xFA: {
      uint8_t n = 0;
      // The remainder lies between 0 and 16: a byte of 0x21 (33) delivers 16 bytes, 0x11 (17)
      // none.
      return Take(n) ? deliver(n % 17) : UsbTimeoutResult;
    }
    case 0xFB:
      deliver(16);
      return 64;
    default:
      return SharedFault(op);
  }
}

int THostileLibUsb::usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int) {
  uint8_t op = 0;
  if (!BeginRead(BulkRead, dev, ep, bytes, size, op)) return UsbTimeoutResult;
  auto deliver = [&](int count) {
    // Position does not pass Size, so the subtraction cannot wrap; the copy is bounded by the
    // request, the buffer and what is left.
    const int n = static_cast<int>(std::min<size_t>(std::min(count, size), Size - Position));
    if (n > 0) std::memcpy(bytes, Data + Position, static_cast<size_t>(n));
    Position += static_cast<size_t>(n);
    return n;
  };
  if (op < 0xE0) return deliver(size);
  if (op < 0xF0) {
    uint8_t n = 0;
    return Take(n) ? deliver(n + 1) : UsbTimeoutResult;
  }
  switch (op) {
    case 0xFA:
      // Even with nothing left to deliver this reports 100 bytes.
      return deliver(size) + 100;
    case 0xFB:
      return -1;
    default:
      return SharedFault(op);
  }
}

int THostileLibUsb::usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size, int) {
  CheckHandle(dev);
  CountTransfer();
  if (ep != BulkOut) Misuse("bulk write to the wrong endpoint");
  if (size <= 0) Misuse("bulk write of nothing");
  TouchBuffer(bytes, size);
  uint8_t op = 0;
  if (!Take(op)) return UsbTimeoutResult;
  if (op < 0xF0) return size;
  switch (op) {
    case 0xFA:
      // A one-byte write still reports 1, since 0 is the answer of F8; a write of 7 bytes reports
      // 3.
      return std::max(1, size / 2);
    case 0xFB:
      return size + 10;
    default:
      return SharedFault(op);
  }
}
