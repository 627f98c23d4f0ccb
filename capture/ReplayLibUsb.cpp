/*
 * Plays a recorded USB session back as if the device were attached. The constructor reads the
 * start of the transfer source into Ahead, picks up descriptors on the way and builds a bus list
 * with one device from them. Reads and writes go through Take, which compares the call with the
 * front of Ahead, refilled by Peek, and hands out the recorded answers in order. A mismatch goes
 * to Report, which sets Diverged, and from then on Take gives nothing.
 */
#include "ReplayLibUsb.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "CaptureReader.h"
#include "HexText.h"
#include "TerminalText.h"
#include "UsbDescriptors.h"

namespace UsbCapture {

namespace {

std::string EndpointText(uint8_t endpoint) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", endpoint);
  return text;
}

void Dump(std::ostream& out, const uint8_t* data, size_t size) {
  // The last line may be short: 40 bytes make lines of 16, 16 and 8.
  for (size_t at = 0; at < size; at += 16) {
    // A recorded byte must not act on the terminal the report is read on.
    out << Latin1ToUtf8(ShownLogLine(
               HexDumpLine(static_cast<uint32_t>(at), data + at, std::min<size_t>(16, size - at))))
        << '\n';
  }
}

constexpr uint8_t DeviceDescriptorType = 1;
constexpr uint8_t ConfigDescriptorType = 2;
constexpr uint8_t InterfaceDescriptorType = 4;
constexpr uint8_t EndpointDescriptorType = 5;
constexpr size_t DeviceDescriptorSize = 18;

// Joins two bytes, low one first: 0x40, 0x00 gives 64. The caller must know that at + 1 lies
// inside the vector.
uint16_t Word(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// The endpoints of interface 0, alternate setting 0, of a configuration as GET_DESCRIPTOR
// delivers it; empty when the bytes do not hold them.
std::vector<usb_endpoint_descriptor> EndpointsOf(const std::vector<uint8_t>& config) {
  std::vector<usb_endpoint_descriptor> endpoints;
  bool inFirstSetting = false;
  // Walks from descriptor to descriptor by their own length byte. A length below 2 ends the walk,
  // since a 0 would keep it on the same spot forever.
  for (size_t at = 0; at + 2 <= config.size() && config[at] >= 2;) {
    const uint8_t length = config[at];
    const uint8_t type = config[at + 1];
    // A descriptor that runs past the end was cut by a short read; the endpoints found before it
    // are kept.
    if (at + length > config.size()) break;
    if (type == InterfaceDescriptorType && length >= 9) {
      // The next interface descriptor ends the wanted setting. Without this stop, endpoints of
      // another interface or alternate setting would join the list.
      if (inFirstSetting) break;
      inFirstSetting = config[at + 2] == 0 && config[at + 3] == 0;
    } else if (type == EndpointDescriptorType && length >= 7 && inFirstSetting) {
      usb_endpoint_descriptor e{};
      e.bLength = length;
      e.bDescriptorType = type;
      e.bEndpointAddress = config[at + 2];
      e.bmAttributes = config[at + 3];
      e.wMaxPacketSize = Word(config, at + 4);
      e.bInterval = config[at + 6];
      endpoints.push_back(e);
    }
    at += length;
  }
  return endpoints;
}

// How far the replay reads ahead for the endpoints a capture without descriptors uses: a G2's
// session uses all three within its first exchange, and a capture that does not must still start
// at once, in little memory.
constexpr size_t EndpointLookAhead = 4096;
// The byte count is tested before a transfer is read, so the last one may take the total past this
// limit of 1 MiB.
constexpr size_t EndpointLookAheadBytes = 1 << 20;

// The G2's three endpoints (interrupt-in, bulk-in, bulk-out) as the transfers number them.
class TEndpointsUsed {
 public:
  void See(const TTransfer& t) {
    const size_t kind = t.Kind == TTransfer::TKind::InterruptIn ? 0
                        : t.Kind == TTransfer::TKind::BulkIn    ? 1
                        : t.Kind == TTransfer::TKind::BulkOut   ? 2
                                                                : 3;
    // The first endpoint seen of a kind stands; later ones and control transfers change nothing.
    if (kind == 3 || Seen[kind]) return;
    Seen[kind] = true;
    Address[kind] = t.Endpoint;
  }
  bool All() const { return Seen[0] && Seen[1] && Seen[2]; }

  std::vector<usb_endpoint_descriptor> Descriptors() const {
    const auto endpoint = [](uint8_t address, uint8_t attributes, uint8_t interval) {
      usb_endpoint_descriptor e{};
      e.bLength = 7;
      e.bDescriptorType = EndpointDescriptorType;
      e.bEndpointAddress = address;
      e.bmAttributes = attributes;
      e.wMaxPacketSize = 64;
      e.bInterval = interval;
      return e;
    };
    // The order follows the indexes in See. Attributes 3 means interrupt and 2 means bulk in a USB
    // endpoint descriptor.
    return {endpoint(Address[0], 3, 1), endpoint(Address[1], 2, 0), endpoint(Address[2], 2, 0)};
  }

 private:
  // The addresses given here remain for a kind that the look-ahead did not meet, so Descriptors
  // can describe three endpoints in every case.
  bool Seen[3] = {};
  uint8_t Address[3] = {0x81, 0x82, 0x03};
};

}  // namespace

// The bus list that enumeration finds: one bus with the recorded device on it.
struct TReplayLibUsb::TRecords {
  // The constructor links these members by pointer, and usb_open compares against the address of
  // Device, so the whole must stay at one place in memory; TReplayLibUsb holds it on the heap.
  struct usb_bus Bus {};
  struct usb_device Device {};
  struct usb_config_descriptor Config {};
  struct usb_interface Interface {};
  struct usb_interface_descriptor Setting {};
  // Setting.endpoint points into this vector, which therefore must not grow once the constructor
  // has set that pointer.
  std::vector<usb_endpoint_descriptor> Endpoints;
};

// Wraps the list in a source that moves out one transfer per call. At the end its index stays put,
// so it goes on giving false, which matters because Peek and Remaining may ask again.
TReplayLibUsb::TReplayLibUsb(const TCaptureDevice& g2, std::vector<TTransfer> transfers,
                             std::ostream& report)
    : TReplayLibUsb(
          g2,
          [list = std::move(transfers), at = size_t{0}](TTransfer& t) mutable {
            if (at == list.size()) return false;
            t = std::move(list[at++]);
            return true;
          },
          report) {}

// With a configuration at hand the look-ahead stops at the first bulk or interrupt transfer;
// without one it goes on until three kinds of endpoint were seen or a limit is reached. What it
// reads stays in Ahead and is replayed from there, while control transfers are dropped once looked
// at.
TReplayLibUsb::TReplayLibUsb(const TCaptureDevice& g2, TSource transfers, std::ostream& report)
    : Records(std::make_unique<TRecords>()), Source(std::move(transfers)), ReportTo(report) {
  // The descriptors come with the enumeration, before the first exchange; the last reading of
  // each is the one the program went by. Without them the endpoints come from the transfers.
  std::vector<uint8_t> device, config;
  TEndpointsUsed used;
  TTransfer t;
  size_t aheadBytes = 0;
  while (Ahead.size() < EndpointLookAhead && aheadBytes < EndpointLookAheadBytes && Source(t)) {
    if (t.Kind != TTransfer::TKind::Control) {
      // The endpoint and the size are taken first, because push_back moves the transfer away.
      used.See(t);
      aheadBytes += t.Data.size();
      Ahead.push_back(std::move(t));
      if (!config.empty() || used.All()) break;
    } else if (t.Status == 0 && t.Data.size() >= 2) {
      // Hosts often read a descriptor in part before they read it whole. A device descriptor of 8
      // bytes is passed over; a configuration of 9 bytes is taken, and a later full reading
      // replaces it.
      if (t.Data[1] == DeviceDescriptorType && t.Data.size() >= DeviceDescriptorSize)
        device = t.Data;
      else if (t.Data[1] == ConfigDescriptorType && t.Data.size() >= 9)
        config = t.Data;
    }
  }

  TRecords& r = *Records;
  // Three digits with leading zeros, the way Linux names its USB bus directories: bus 3 becomes
  // "003".
  std::snprintf(r.Bus.dirname, sizeof r.Bus.dirname, "%03u", g2.Bus);
  r.Bus.location = g2.Bus;
  r.Bus.devices = &r.Device;
  r.Bus.root_dev = nullptr;

  usb_device_descriptor& d = r.Device.descriptor;
  if (!device.empty()) {
    ReadDeviceDescriptor(device.data(), d);
  } else {
    // Picked by its frames: it is the G2, whatever the capture did not show of it.
    d.bLength = DeviceDescriptorSize;
    d.bDescriptorType = DeviceDescriptorType;
    d.idVendor = G2Vendor;
    d.idProduct = G2Product;
    d.bNumConfigurations = 1;
  }
  r.Device.bus = &r.Bus;
  r.Device.devnum = g2.Device;
  std::snprintf(r.Device.filename, sizeof r.Device.filename, "%03u", g2.Device);

  // A configuration that was read but holds no usable endpoints gives an empty list; the transfers
  // are not consulted then.
  r.Endpoints = config.empty() ? used.Descriptors() : EndpointsOf(config);
  r.Config.bLength = 9;
  r.Config.bDescriptorType = ConfigDescriptorType;
  r.Config.bNumInterfaces = 1;
  // Offsets 5, 7 and 8 of a configuration descriptor hold its value, attributes and maximum power.
  // The fallbacks describe a bus-powered device that draws 100 mA, as the power counts in units of
  // 2 mA.
  r.Config.bConfigurationValue = config.size() >= 9 ? config[5] : 1;
  r.Config.bmAttributes = config.size() >= 9 ? config[7] : 0x80;
  r.Config.MaxPower = config.size() >= 9 ? config[8] : 50;
  // Covers just what is shown here, one interface with its endpoints: three of them give 9 + 9 +
  // 21 = 39, whatever length the recorded descriptor named.
  r.Config.wTotalLength = static_cast<uint16_t>(9 + 9 + 7 * r.Endpoints.size());
  r.Setting.bLength = 9;
  r.Setting.bDescriptorType = InterfaceDescriptorType;
  r.Setting.bNumEndpoints = static_cast<uint8_t>(r.Endpoints.size());
  r.Setting.bInterfaceClass = 0xFF;
  r.Setting.endpoint = r.Endpoints.empty() ? nullptr : r.Endpoints.data();
  r.Interface.altsetting = &r.Setting;
  r.Interface.num_altsetting = 1;
  r.Config.interface = &r.Interface;
  // A recorded device descriptor that names no configuration must not come with a pointer to one.
  r.Device.config = d.bNumConfigurations > 0 ? &r.Config : nullptr;
}

TReplayLibUsb::~TReplayLibUsb() = default;

// Reads on past control transfers until one of another kind is queued. It takes nothing off Ahead,
// so calling it repeatedly does not move the replay.
bool TReplayLibUsb::Peek() {
  TTransfer t;
  while (Ahead.empty() && Source(t)) {
    if (t.Kind != TTransfer::TKind::Control) Ahead.push_back(std::move(t));
  }
  return !Ahead.empty();
}

std::optional<int64_t> TReplayLibUsb::NextPollMicroseconds() {
  // Diverged is tested first, so that after a difference nothing more is read from the source.
  if (Diverged || !Peek() || Ahead.front().Kind != TTransfer::TKind::InterruptIn) return {};
  return Ahead.front().SubmittedMicroseconds;
}

// Empties the source, so afterwards only what is in Ahead could still be replayed. Drained keeps
// the count, and a second call gives the same number. With 2 queued and 5 left in the source, one
// of them a control transfer, the answer is 6.
size_t TReplayLibUsb::Remaining() {
  TTransfer t;
  while (Source(t)) Drained += t.Kind != TTransfer::TKind::Control ? 1 : 0;
  return Ahead.size() + Drained;
}

struct usb_bus* TReplayLibUsb::usb_get_busses() {
  return &Records->Bus;
}

// The handle is only a token: there is one device and nothing behind it.
usb_dev_handle* TReplayLibUsb::usb_open(struct usb_device* dev) {
  // The pointer must be the one reached through usb_get_busses; a copy of the device record is
  // refused.
  if (dev != &Records->Device) {
    Fail("could not open device", -ENODEV);
    return nullptr;
  }
  ++OpenHandles;
  return reinterpret_cast<usb_dev_handle*>(&Records->Device);
}

// Repeated opens give the same token, so a count tells whether it is still valid: after two opens
// and one close it is, after the second close it is not.
bool TReplayLibUsb::IsOurs(usb_dev_handle* dev) const {
  return OpenHandles > 0 && dev == reinterpret_cast<usb_dev_handle*>(&Records->Device);
}

int TReplayLibUsb::usb_close(usb_dev_handle* dev) {
  if (!IsOurs(dev)) return Fail("could not close device", -EBADF);
  --OpenHandles;
  return 0;
}

int TReplayLibUsb::usb_set_configuration(usb_dev_handle* dev, int) {
  return IsOurs(dev) ? 0 : Fail("could not set config", -EBADF);
}

int TReplayLibUsb::usb_claim_interface(usb_dev_handle* dev, int) {
  return IsOurs(dev) ? 0 : Fail("could not claim interface", -EBADF);
}

int TReplayLibUsb::usb_release_interface(usb_dev_handle* dev, int) {
  return IsOurs(dev) ? 0 : Fail("could not release interface", -EBADF);
}

void TReplayLibUsb::Report(const TTransfer* expected, TTransfer::TKind kind, uint8_t endpoint,
                           const uint8_t* sent, int size) {
  // Set here and not cleared again; it makes Take refuse whatever follows, and so limits the
  // output to one report.
  Diverged = true;
  // Next counts the transfers already replayed, so after 4 matches the differing one is number 5.
  ReportTo << "Replay: transfer " << Next + 1 << " differs from the capture\n";
  if (expected) {
    ReportTo << "expected: " << KindName(expected->Kind) << ", endpoint "
             << EndpointText(expected->Endpoint);
    if (expected->Kind == TTransfer::TKind::BulkOut) {
      ReportTo << ", " << expected->Data.size() << " bytes\n";
      Dump(ReportTo, expected->Data.data(), expected->Data.size());
    } else {
      ReportTo << '\n';
    }
  } else {
    ReportTo << "expected: nothing, the capture ends after " << Next << " transfers\n";
  }
  ReportTo << "actual: " << KindName(kind) << ", endpoint " << EndpointText(endpoint);
  if (kind == TTransfer::TKind::BulkOut) {
    ReportTo << ", " << size << " bytes\n";
    Dump(ReportTo, sent, static_cast<size_t>(std::max(size, 0)));
  } else {
    ReportTo << '\n';
  }
  ReportTo.flush();
}

// Matches a call with the next recorded transfer and consumes it if they agree. For reads, kind
// and endpoint number decide and the size asked for is not compared; a write must also have the
// same length and bytes. The result points to Taken, which the next match overwrites.
const TTransfer* TReplayLibUsb::Take(TTransfer::TKind kind, uint8_t endpoint, const uint8_t* sent,
                                     int size) {
  if (Diverged) return nullptr;
  if (!Peek()) {
    Report(nullptr, kind, endpoint, sent, size);
    return nullptr;
  }
  const TTransfer& expected = Ahead.front();
  // Only the endpoint number in the low four bits is compared (0x81 gives 1), as the kind already
  // fixes the direction.
  bool same = expected.Kind == kind && (expected.Endpoint & 0x0F) == (endpoint & 0x0F);
  if (same && kind == TTransfer::TKind::BulkOut) {
    same =
        size >= 0 && expected.Data.size() == static_cast<size_t>(size) &&
        (size == 0 || (sent && std::memcmp(expected.Data.data(), sent, expected.Data.size()) == 0));
  }
  if (!same) {
    Report(&expected, kind, endpoint, sent, size);
    return nullptr;
  }
  ++Next;
  // Moved out before pop_front, which destroys the element that expected refers to.
  Taken = std::move(Ahead.front());
  Ahead.pop_front();
  return &Taken;
}

// The library's wording ("error writing to bulk endpoint: Connection timed out"), so that a
// replayed log reads like the recorded one.
int TReplayLibUsb::Fail(const char* call, int code) {
  // Codes are negative errno values, so the sign is turned for strerror: -110 asks for the text of
  // 110. A later success leaves the message in place.
  LastError = std::string(call) + ": " + std::strerror(-code);
  return code;
}

int TReplayLibUsb::Read(TTransfer::TKind kind, int ep, char* bytes, int size) {
  const char* call = kind == TTransfer::TKind::InterruptIn ? "error reading from interrupt endpoint"
                                                           : "error reading from bulk endpoint";
  const uint8_t endpoint = static_cast<uint8_t>(ep) | EndpointIn;
  const TTransfer* recorded = Take(kind, endpoint, nullptr, size);
  if (!recorded) return Fail(call, -ENODEV);
  // Stored before the result is looked at, so a poll that timed out in the recording counts as
  // well.
  if (kind == TTransfer::TKind::InterruptIn) LastPoll = recorded->SubmittedMicroseconds;
  const int result = recorded->Result();
  if (result < 0) return Fail(call, result);
  // The caller's buffer sets the limit: 80 recorded bytes read into 64 give 64, and the rest is
  // dropped. A size of 0 or less copies nothing and returns 0.
  const int count = std::min(std::max(size, 0), static_cast<int>(recorded->Data.size()));
  if (count > 0) std::memcpy(bytes, recorded->Data.data(), static_cast<size_t>(count));
  return count;
}

// Handle and timeout are ignored: the order of the calls selects the answer, and a recorded
// time-out is returned without waiting.
int TReplayLibUsb::usb_interrupt_read(usb_dev_handle*, int ep, char* bytes, int size, int) {
  return Read(TTransfer::TKind::InterruptIn, ep, bytes, size);
}

int TReplayLibUsb::usb_bulk_read(usb_dev_handle*, int ep, char* bytes, int size, int) {
  return Read(TTransfer::TKind::BulkIn, ep, bytes, size);
}

int TReplayLibUsb::usb_bulk_write(usb_dev_handle*, int ep, const char* bytes, int size, int) {
  const uint8_t endpoint = static_cast<uint8_t>(ep) & ~EndpointIn;
  const TTransfer* recorded =
      Take(TTransfer::TKind::BulkOut, endpoint, reinterpret_cast<const uint8_t*>(bytes), size);
  const char* call = "error writing to bulk endpoint";
  if (!recorded) return Fail(call, -ENODEV);
  const int result = recorded->Result();
  // Returns the count the recording got, which need not equal size when the device took fewer
  // bytes.
  return result < 0 ? Fail(call, result) : result;
}

}  // namespace UsbCapture
