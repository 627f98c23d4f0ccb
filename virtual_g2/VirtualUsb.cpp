/*
 * Stands in for the libusb 0.1 calls, with device models in memory behind them. Buses and devices
 * are linked lists of the library's own structures, which callers walk directly. Plugging and
 * unplugging change only the records and the model; the lists follow at the next usb_find_devices.
 * Transfers and interface calls go through OnModel, which checks the handle before the model sees
 * anything, and failures leave their text for usb_strerror.
 */
#include "VirtualUsb.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "UsbDescriptors.h"

// The structures point at one another and callers hold pointers to Device, so a record must keep
// its address. It is therefore allocated singly and stays in Records even while its device is
// unplugged.
struct TVirtualUsb::TDeviceRecords {
  struct usb_device Device {};
  struct usb_config_descriptor Config {};
  struct usb_interface Interface {};
  struct usb_interface_descriptor Setting {};
  struct usb_endpoint_descriptor Endpoints[3]{};
  TG2DeviceModel* Model = nullptr;  // none for the hubs
  struct usb_bus* Bus = nullptr;
  bool Plugged = true;  // what usb_find_devices is to show
  bool Listed = true;   // what the bus list shows now
  int Generation = 0;   // counts the plug-ins; a handle of an earlier one is dead
  int ListedGeneration = 0;
};

// What a usb_dev_handle pointer really points at. Closing only clears Open; the object stays in
// Handles, so its address is not reused and an old pointer cannot match a newer handle.
struct TVirtualUsb::THandle {
  TDeviceRecords* Records = nullptr;
  bool Open = false;
  int Generation = 0;
};

namespace {

// USB descriptors store words low byte first: 0x19 0x00 reads as 25.
uint16_t Word(const TByteBuffer& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Fills the records from a device descriptor followed by one configuration with one interface
// (alternate setting 0) and its endpoints, the layout usbfs serves.
void FillRecords(const TByteBuffer& b, struct usb_device& device,
                 struct usb_config_descriptor& config, struct usb_interface& interface,
                 struct usb_interface_descriptor& setting,
                 struct usb_endpoint_descriptor* endpoints) {
  ReadDeviceDescriptor(b.data(), device.descriptor);

  // The device descriptor is 18 bytes long; the configuration follows it directly.
  size_t at = 18;
  config.bLength = b[at];
  config.bDescriptorType = b[at + 1];
  config.wTotalLength = Word(b, at + 2);
  config.bNumInterfaces = b[at + 4];
  config.bConfigurationValue = b[at + 5];
  config.iConfiguration = b[at + 6];
  config.bmAttributes = b[at + 7];
  config.MaxPower = b[at + 8];
  // Each step advances by the descriptor's own bLength, its first byte.
  at += b[at];

  setting.bLength = b[at];
  setting.bDescriptorType = b[at + 1];
  setting.bInterfaceNumber = b[at + 2];
  setting.bAlternateSetting = b[at + 3];
  setting.bNumEndpoints = b[at + 4];
  setting.bInterfaceClass = b[at + 5];
  setting.bInterfaceSubClass = b[at + 6];
  setting.bInterfaceProtocol = b[at + 7];
  setting.iInterface = b[at + 8];
  at += b[at];

  // Stops at the three entries the array holds, and before a descriptor whose 7 bytes would run
  // past the end of the data.
  for (uint8_t e = 0; e < setting.bNumEndpoints && e < 3 && at + 7 <= b.size(); ++e) {
    usb_endpoint_descriptor& ep = endpoints[e];
    ep.bLength = b[at];
    ep.bDescriptorType = b[at + 1];
    ep.bEndpointAddress = b[at + 2];
    ep.bmAttributes = b[at + 3];
    ep.wMaxPacketSize = Word(b, at + 4);
    ep.bInterval = b[at + 6];
    at += b[at];
  }
  // From here on the structures refer to each other by address, so they must not be copied or
  // moved afterwards.
  setting.endpoint = endpoints;
  interface.altsetting = &setting;
  interface.num_altsetting = 1;
  config.interface = &interface;
  device.config = &config;
}

// A root hub: the unrelated device on every bus.
const TByteBuffer& HubDescriptorBytes() {
  // The configuration's total length, 0x19 = 25, covers configuration, interface and endpoint: 9 +
  // 9 + 7.
  static const TByteBuffer bytes = {
      0x12, 0x01, 0x00, 0x02, 0x09, 0x00, 0x01, 0x40, 0x6B,
      0x1D, 0x02, 0x00, 0x01, 0x06, 0x03, 0x02, 0x01, 0x01,  // device
      0x09, 0x02, 0x19, 0x00, 0x01, 0x01, 0x00, 0xE0, 0x00,  // configuration
      0x09, 0x04, 0x00, 0x00, 0x01, 0x09, 0x00, 0x00, 0x00,  // interface
      0x07, 0x05, 0x81, 0x03, 0x04, 0x00, 0x0C};             // status change endpoint
  return bytes;
}

// Texts in the library's manner: the call, then what went wrong.
const char* CodeText(int code) {
  switch (code) {
    case -ETIMEDOUT:
      return "Connection timed out";
    case -ENODEV:
      return "No such device";
    case -EBUSY:
      return "Device or resource busy";
    case -EACCES:
      return "Permission denied";
    case -EIO:
      return "Input/output error";
    case -EINVAL:
      return "Invalid argument";
    case -ENOENT:
      return "No such file or directory";
    case -EBADF:
      return "Bad file descriptor";
    case -EPIPE:
      return "Broken pipe";
    default:
      return "Unknown error";
  }
}

}  // namespace

// Up to one G2 gives a single bus. With more there are two: the first G2 goes on the first bus and
// all others on the last.
TVirtualUsb::TVirtualUsb(int g2Count) {
  for (int i = 0; i < g2Count; ++i) Models.push_back(std::make_unique<TG2DeviceModel>());
  const int busCount = g2Count > 1 ? 2 : 1;
  for (int b = 0; b < busCount; ++b) {
    auto bus = std::make_unique<struct usb_bus>();
    std::memset(bus.get(), 0, sizeof(struct usb_bus));
    std::snprintf(bus->dirname, sizeof bus->dirname, "%03d", b + 1);
    bus->location = static_cast<uint32_t>(b + 1);
    Busses.push_back(std::move(bus));
  }
  for (size_t b = 0; b + 1 < Busses.size(); ++b) {
    Busses[b]->next = Busses[b + 1].get();
    Busses[b + 1]->prev = Busses[b].get();
  }

  auto add = [&](struct usb_bus* bus, TG2DeviceModel* model, const TByteBuffer& bytes) {
    auto r = std::make_unique<TDeviceRecords>();
    FillRecords(bytes, r->Device, r->Config, r->Interface, r->Setting, r->Endpoints);
    r->Model = model;
    r->Bus = bus;
    Link(*r);
    Records.push_back(std::move(r));
  };
  // The hubs are added first so that each gets device number 1 on its bus and becomes root_dev.
  for (auto& bus : Busses) add(bus.get(), nullptr, HubDescriptorBytes());
  for (int i = 0; i < g2Count; ++i)
    add(Busses[i == 0 ? 0 : Busses.size() - 1].get(), Models[i].get(),
        TG2DeviceModel::DescriptorBytes());
}

// Defined here because destroying the records and handles needs their complete types.
TVirtualUsb::~TVirtualUsb() = default;

// Appends the device to its bus under the next free device number; a device that comes back
// gets a number above its last one, as the kernel counts on.
void TVirtualUsb::Link(TDeviceRecords& r) {
  struct usb_bus* bus = r.Bus;
  // A device never linked has devnum 0 and so starts at 1. With a hub as 1 and a G2 as 2, a
  // replugged G2 comes back as 3, even though 2 is free again.
  int number = r.Device.devnum + 1;
  // Points at the pointer to be filled, either the bus's devices or the last device's next, so an
  // empty list needs no separate case.
  struct usb_device** link = &bus->devices;
  struct usb_device* prev = nullptr;
  while (*link) {
    prev = *link;
    number = std::max<int>(number, prev->devnum + 1);
    link = &(*link)->next;
  }
  r.Device.bus = bus;
  r.Device.devnum = static_cast<uint8_t>(number);
  r.Device.prev = prev;
  r.Device.next = nullptr;
  std::snprintf(r.Device.filename, sizeof r.Device.filename, "%03d", number);
  *link = &r.Device;
  if (number == 1) bus->root_dev = &r.Device;
  r.Listed = true;
}

// Takes the device off its bus list but leaves devnum alone, since Link counts on from it. The
// device must be listed, or its null prev would make it replace the list's head.
void TVirtualUsb::Unlink(TDeviceRecords& r) {
  if (r.Device.prev)
    r.Device.prev->next = r.Device.next;
  else
    r.Bus->devices = r.Device.next;
  if (r.Device.next) r.Device.next->prev = r.Device.prev;
  r.Device.prev = r.Device.next = nullptr;
  r.Listed = false;
}

// Goes by the model rather than by position, because the hubs come first in Records.
TVirtualUsb::TDeviceRecords& TVirtualUsb::RecordsOf(int index) {
  TG2DeviceModel* model = &Device(index);
  for (auto& r : Records)
    if (r->Model == model) return *r;
  throw std::out_of_range("no such virtual G2");
}

// The device stays in the bus list until usb_find_devices runs; until then only the model knows it
// is gone.
void TVirtualUsb::Unplug(int index) {
  TDeviceRecords& r = RecordsOf(index);
  r.Model->Unplug();
  r.Plugged = false;
}

void TVirtualUsb::PlugIn(int index) {
  TDeviceRecords& r = RecordsOf(index);
  if (r.Plugged) return;
  r.Model->PlugIn();
  r.Plugged = true;
  // Kills the handles opened before the unplug, and tells usb_find_devices of a replug even when
  // no scan ran in between.
  ++r.Generation;
}

int TVirtualUsb::OpenHandles() const {
  int n = 0;
  for (const auto& h : Handles) n += h->Open ? 1 : 0;
  return n;
}

// Passes the code through, so callers can return it directly. Zero and positive results, such as
// byte counts, leave the last error text as it was.
int TVirtualUsb::Result(const char* call, int code) {
  if (code < 0) LastError = std::string(call) + ": " + CodeText(code);
  return code;
}

// Only compares addresses and never looks into dev, so a null, foreign or closed handle gives
// nullptr.
TVirtualUsb::THandle* TVirtualUsb::Find(usb_dev_handle* dev) {
  for (auto& h : Handles)
    if (reinterpret_cast<usb_dev_handle*>(h.get()) == dev && h->Open) return h.get();
  return nullptr;
}

void TVirtualUsb::usb_init() {}
int TVirtualUsb::usb_find_busses() { return 0; }
int TVirtualUsb::usb_find_devices() {
  int changes = 0;
  for (auto& r : Records) {
    // A replug is a new device: it leaves the list and comes back with a new number.
    const bool replugged = r->Listed && r->Plugged && r->ListedGeneration != r->Generation;
    // A replugged device passes through both branches and counts as two changes, one for leaving
    // and one for coming back.
    if (r->Listed && (!r->Plugged || replugged)) {
      Unlink(*r);
      ++changes;
    }
    if (!r->Listed && r->Plugged) {
      Link(*r);
      r->ListedGeneration = r->Generation;
      ++changes;
    }
  }
  return changes;
}
struct usb_bus* TVirtualUsb::usb_get_busses() {
  return Busses.empty() ? nullptr : Busses[0].get();
}
void TVirtualUsb::usb_set_debug(int level) { DebugLevel = level; }

usb_dev_handle* TVirtualUsb::usb_open(struct usb_device* dev) {
  // Searches all records, listed or not, so a pointer from an earlier scan still finds its device,
  // and the model decides whether it opens. Hubs have no model and open without asking.
  for (auto& r : Records) {
    if (&r->Device != dev) continue;
    if (r->Model && Result("usb_open", r->Model->Open()) < 0) return nullptr;
    auto h = std::make_unique<THandle>();
    h->Records = r.get();
    h->Open = true;
    h->Generation = r->Generation;
    Handles.push_back(std::move(h));
    return reinterpret_cast<usb_dev_handle*>(Handles.back().get());
  }
  Result("usb_open", -ENODEV);
  return nullptr;
}

int TVirtualUsb::usb_close(usb_dev_handle* dev) {
  THandle* h = Find(dev);
  if (!h) return Result("usb_close", -EBADF);
  h->Open = false;
  return 0;
}

// The order of the checks decides the error: a closed or unknown handle gives -EBADF, one from
// before a replug -ENODEV, and only then does the device matter. For a hub, noModel is the result:
// 0 succeeds quietly, a negative code is recorded as a failure.
int TVirtualUsb::OnModel(usb_dev_handle* dev, const char* call, int noModel,
                         const std::function<int(TG2DeviceModel&)>& action) {
  THandle* h = Find(dev);
  if (!h) return Result(call, -EBADF);
  // After an unplug alone the generations still match, so the call reaches the model, which
  // answers for itself.
  if (h->Generation != h->Records->Generation) return Result(call, -ENODEV);
  if (!h->Records->Model) return noModel == 0 ? 0 : Result(call, noModel);
  return Result(call, action(*h->Records->Model));
}

int TVirtualUsb::usb_set_configuration(usb_dev_handle* dev, int configuration) {
  return OnModel(dev, "could not set config", 0,
                 [&](TG2DeviceModel& model) { return model.SetConfiguration(configuration); });
}

int TVirtualUsb::usb_claim_interface(usb_dev_handle* dev, int interface) {
  return OnModel(dev, "could not claim interface", 0,
                 [&](TG2DeviceModel& model) { return model.ClaimInterface(interface); });
}

int TVirtualUsb::usb_release_interface(usb_dev_handle* dev, int interface) {
  return OnModel(dev, "could not release interface", 0,
                 [&](TG2DeviceModel& model) { return model.ReleaseInterface(interface); });
}

// The unnamed last argument is libusb's timeout; it is not handed to the model here or in the bulk
// calls. On a hub these transfers fail with -EPIPE.
int TVirtualUsb::usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int) {
  return OnModel(dev, "error reading from interrupt endpoint", -EPIPE, [&](TG2DeviceModel& model) {
    return model.InterruptRead(static_cast<uint8_t>(ep), reinterpret_cast<uint8_t*>(bytes), size);
  });
}

int TVirtualUsb::usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int) {
  return OnModel(dev, "error reading from bulk endpoint", -EPIPE, [&](TG2DeviceModel& model) {
    return model.BulkRead(static_cast<uint8_t>(ep), reinterpret_cast<uint8_t*>(bytes), size);
  });
}

int TVirtualUsb::usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size, int) {
  return OnModel(dev, "error writing to bulk endpoint", -EPIPE, [&](TG2DeviceModel& model) {
    return model.BulkWrite(static_cast<uint8_t>(ep), reinterpret_cast<const uint8_t*>(bytes), size);
  });
}

// The pointer goes into LastError, so the next failing call can change or invalidate the text;
// copy it to keep it.
const char* TVirtualUsb::usb_strerror() { return LastError.c_str(); }
