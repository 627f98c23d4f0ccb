/*
 * Plays the part of the USB library from memory. AddBus and AddDevice build linked records that a
 * caller walks from usb_get_busses, and reads take their answers from two queues, one for
 * interrupt and one for bulk transfers. The usb_ calls here are logged through Note before they
 * act, and device control returns whatever result the test has set. Nothing waits: a read with an
 * empty queue times out at once, so an answer must be queued before the read, either up front or
 * from OnWrite.
 */
#include "FakeLibUsb.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "G2_LinkRules.h"

// The records of one device, owned here; the library's structs only point into them.
struct TFakeLibUsb::TDeviceRecords {
  // The braces zero each record, so a new device has a null next pointer, which the list walk in
  // AddDevice relies on.
  struct usb_device Device {};
  struct usb_config_descriptor Config {};
  struct usb_interface Interface {};
  struct usb_interface_descriptor Setting {};
  std::array<struct usb_endpoint_descriptor, 3> Endpoints{};
};

// Both are defined here because TDeviceRecords is complete only in this file, and destroying the
// unique_ptrs to it needs the full type.
TFakeLibUsb::TFakeLibUsb() = default;
TFakeLibUsb::~TFakeLibUsb() = default;

struct usb_bus* TFakeLibUsb::AddBus() {
  Buses.push_back(std::make_unique<struct usb_bus>());
  struct usb_bus* bus = Buses.back().get();
  std::memset(bus, 0, sizeof *bus);
  // The new bus is already in the vector, so the one before it is at size - 2.
  if (Buses.size() > 1) {
    struct usb_bus* previous = Buses[Buses.size() - 2].get();
    previous->next = bus;
    bus->prev = previous;
  }
  return bus;
}

struct usb_device* TFakeLibUsb::AddDevice(uint16_t vendor, uint16_t product, TShape shape,
                                          struct usb_bus* bus) {
  if (bus == nullptr) bus = Buses.empty() ? AddBus() : Buses.back().get();
  // Each record set has its own heap block, so the pointers between its parts stay valid when the
  // vector grows.
  Devices.push_back(std::make_unique<TDeviceRecords>());
  TDeviceRecords& r = *Devices.back();
  struct usb_device& dev = r.Device;
  dev.bus = bus;
  dev.descriptor.idVendor = vendor;
  dev.descriptor.idProduct = product;
  dev.descriptor.bNumConfigurations = 1;
  dev.config = &r.Config;
  r.Config.bConfigurationValue = ConfigurationValue;
  r.Config.bNumInterfaces = 1;
  r.Config.interface = &r.Interface;
  r.Interface.num_altsetting = 1;
  r.Interface.altsetting = &r.Setting;
  r.Setting.bNumEndpoints = 3;
  r.Setting.endpoint = r.Endpoints.data();
  r.Endpoints[0].bEndpointAddress = InterruptIn;
  r.Endpoints[1].bEndpointAddress = BulkIn;
  r.Endpoints[2].bEndpointAddress = BulkOut;
  // The description is built complete first, then the shape cuts it at one level. Count and
  // pointer are cleared together, except for TwoEndpoints, which lowers only the count and so
  // hides the bulk-out endpoint, the last in the array.
  switch (shape) {
    case TShape::Complete:
      break;
    case TShape::NoConfiguration:
      dev.descriptor.bNumConfigurations = 0;
      dev.config = nullptr;
      break;
    case TShape::NoInterface:
      r.Config.bNumInterfaces = 0;
      r.Config.interface = nullptr;
      break;
    case TShape::NoAltsetting:
      r.Interface.num_altsetting = 0;
      r.Interface.altsetting = nullptr;
      break;
    case TShape::TwoEndpoints:
      r.Setting.bNumEndpoints = 2;
      break;
  }
  // link points at the pointer to be filled, either the bus's devices or the last device's next,
  // so an empty list needs no special case. previous stays null for the first device.
  struct usb_device** link = &bus->devices;
  struct usb_device* previous = nullptr;
  while (*link != nullptr) {
    previous = *link;
    link = &(*link)->next;
  }
  *link = &dev;
  dev.prev = previous;
  return &dev;
}

std::vector<std::string> TFakeLibUsb::CallNames() const {
  std::vector<std::string> names;
  for (const TCall& call : Calls) names.push_back(call.Name);
  return names;
}

int TFakeLibUsb::CountCalls(const std::string& name) const {
  return static_cast<int>(std::count_if(Calls.begin(), Calls.end(),
                                        [&](const TCall& call) { return call.Name == name; }));
}

TByteBuffer TFakeLibUsb::WrittenBytes() const {
  TByteBuffer all;
  for (const TByteBuffer& write : Writes) all.insert(all.end(), write.begin(), write.end());
  return all;
}

void TFakeLibUsb::Note(TCall call) {
  if (Record) Calls.push_back(std::move(call));
}

// Each read uses up one script entry. Bytes beyond size are dropped, not kept for the next read:
// an entry of 16 bytes read with size 10 returns 10 and loses 6.
int TFakeLibUsb::Answer(std::deque<TRead>& script, char* bytes, int size) {
  if (script.empty()) return UsbTimeoutResult;
  TRead read = std::move(script.front());
  script.pop_front();
  // An entry without data leaves the caller's buffer untouched.
  if (read.Data.empty()) return read.Result;
  const int count = std::min(size, static_cast<int>(read.Data.size()));
  std::memcpy(bytes, read.Data.data(), static_cast<size_t>(count));
  return count;
}

void TFakeLibUsb::usb_init() { Note({"usb_init"}); }
int TFakeLibUsb::usb_find_busses() {
  Note({"usb_find_busses"});
  // This is the total at every call, so asking again gives the same number.
  return static_cast<int>(Buses.size());
}
int TFakeLibUsb::usb_find_devices() {
  Note({"usb_find_devices"});
  return static_cast<int>(Devices.size());
}
struct usb_bus* TFakeLibUsb::usb_get_busses() {
  Note({"usb_get_busses"});
  return Buses.empty() ? nullptr : Buses.front().get();
}
void TFakeLibUsb::usb_set_debug(int level) { Note({"usb_set_debug", level}); }

usb_dev_handle* TFakeLibUsb::usb_open(struct usb_device* dev) {
  TCall call{"usb_open"};
  call.Device = dev;
  Note(call);
  // A refused open is still logged but does not count as an open handle.
  if (FailOpen) return nullptr;
  ++OpenHandles;
  // Every open returns the same address. It serves only as a non-null mark and must never be
  // dereferenced as a handle.
  return reinterpret_cast<usb_dev_handle*>(&HandleToken);
}

int TFakeLibUsb::usb_close(usb_dev_handle* dev) {
  TCall call{"usb_close"};
  call.Handle = dev;
  Note(call);
  // Matching opens and closes bring the counter back to 0, and one close too many makes it
  // negative.
  --OpenHandles;
  return 0;
}

int TFakeLibUsb::usb_set_configuration(usb_dev_handle* dev, int configuration) {
  TCall call{"usb_set_configuration", configuration};
  call.Handle = dev;
  Note(call);
  return SetConfigurationResult;
}

int TFakeLibUsb::usb_claim_interface(usb_dev_handle* dev, int interface) {
  TCall call{"usb_claim_interface", interface};
  call.Handle = dev;
  Note(call);
  return ClaimResult;
}

int TFakeLibUsb::usb_release_interface(usb_dev_handle* dev, int interface) {
  TCall call{"usb_release_interface", interface};
  call.Handle = dev;
  Note(call);
  return ReleaseResult;
}

int TFakeLibUsb::usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size,
                                    int timeout) {
  Note({"usb_interrupt_read", ep, size, timeout, dev});
  return Answer(InterruptScript, bytes, size);
}

int TFakeLibUsb::usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
  Note({"usb_bulk_read", ep, size, timeout, dev});
  return Answer(BulkScript, bytes, size);
}

int TFakeLibUsb::usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                                int timeout) {
  Note({"usb_bulk_write", ep, size, timeout, dev});
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes);
  if (Record) Writes.emplace_back(data, data + size);
  // A scripted result changes only the return value. The full bytes are still recorded and passed
  // to OnWrite, even when the write reports an error.
  int result = size;
  if (!WriteResults.empty()) {
    result = WriteResults.front();
    WriteResults.pop_front();
  }
  // This runs after the result is taken, so a result queued by the callback applies to the next
  // write.
  if (OnWrite) OnWrite(data, size);
  return result;
}

// head is a copy, so the caller's buffer stays unchanged and the same buffer may be passed for
// both arguments.
TByteBuffer Joined(TByteBuffer head, const TByteBuffer& tail) {
  const size_t headSize = head.size();
  head.resize(headSize + tail.size());
  std::copy(tail.begin(), tail.end(), head.begin() + static_cast<std::ptrdiff_t>(headSize));
  return head;
}

void QueueExtended(TFakeLibUsb& fake, const TByteBuffer& message) {
  const TByteBuffer bytes = G2::ExtendedMessage(message);
  // The announced size is that of the whole extended message, CRC included. It must fit in 16
  // bits, as the cast drops anything above.
  fake.QueueInterrupt(G2::Announcement(static_cast<uint16_t>(bytes.size())));
  fake.QueueBulk(bytes);
}
