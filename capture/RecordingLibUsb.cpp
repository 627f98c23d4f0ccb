/*
 * Passes USB calls on to an inner library and logs them to a capture on the way. Opening a device
 * stores its bus and device number under the handle and writes its descriptors, rebuilt as the
 * bytes a GET_DESCRIPTOR returns; later transfers look the address up by handle. RecordTransfer
 * puts a submission before the inner call and a completion after it, both under one id. Record and
 * NextId are shared by these steps, so one transfer has to end before the next begins.
 */
#include "RecordingLibUsb.h"

#include <cstdlib>

namespace UsbCapture {

namespace {

// Descriptors are little-endian on the wire; shifting instead of copying memory gives that order
// on any host: 0x0200 becomes 0x00, 0x02.
void PutWord(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Written field by field, so padding in the struct cannot slip in. The result has the standard 18
// bytes: 2 + 2 + 4 + 2 + 2 + 2 + 4.
std::vector<uint8_t> DeviceDescriptorBytes(const usb_device_descriptor& d) {
  std::vector<uint8_t> out{d.bLength, d.bDescriptorType};
  PutWord(out, d.bcdUSB);
  out.insert(out.end(), {d.bDeviceClass, d.bDeviceSubClass, d.bDeviceProtocol, d.bMaxPacketSize0});
  PutWord(out, d.idVendor);
  PutWord(out, d.idProduct);
  PutWord(out, d.bcdDevice);
  out.insert(out.end(), {d.iManufacturer, d.iProduct, d.iSerialNumber, d.bNumConfigurations});
  return out;
}

// Extra bytes are class or vendor descriptors that the parser kept aside; they go right behind the
// descriptor they followed. A null pointer or a length of 0 adds nothing.
void PutExtra(std::vector<uint8_t>& out, const unsigned char* extra, int length) {
  if (extra && length > 0) out.insert(out.end(), extra, extra + length);
}

// The configuration with its interfaces and endpoints, rebuilt from the parsed records.
std::vector<uint8_t> ConfigurationBytes(const usb_config_descriptor& c) {
  std::vector<uint8_t> out{c.bLength, c.bDescriptorType};
  PutWord(out, c.wTotalLength);
  out.insert(out.end(), {c.bNumInterfaces, c.bConfigurationValue, c.iConfiguration, c.bmAttributes,
                         c.MaxPower});
  PutExtra(out, c.extra, c.extralen);
  for (int i = 0; c.interface && i < c.bNumInterfaces; ++i) {
    const usb_interface& interface = c.interface[i];
    for (int a = 0; interface.altsetting && a < interface.num_altsetting; ++a) {
      const usb_interface_descriptor& s = interface.altsetting[a];
      out.insert(out.end(), {s.bLength, s.bDescriptorType, s.bInterfaceNumber, s.bAlternateSetting,
                             s.bNumEndpoints, s.bInterfaceClass, s.bInterfaceSubClass,
                             s.bInterfaceProtocol, s.iInterface});
      PutExtra(out, s.extra, s.extralen);
      for (int e = 0; s.endpoint && e < s.bNumEndpoints; ++e) {
        const usb_endpoint_descriptor& p = s.endpoint[e];
        out.insert(out.end(), {p.bLength, p.bDescriptorType, p.bEndpointAddress, p.bmAttributes});
        PutWord(out, p.wMaxPacketSize);
        out.push_back(p.bInterval);
        PutExtra(out, p.extra, p.extralen);
      }
    }
  }
  // The total length is what the device says it is; keep it consistent with what we rebuilt.
  out[2] = static_cast<uint8_t>(out.size() & 0xFF);
  out[3] = static_cast<uint8_t>(out.size() >> 8);
  return out;
}

}  // namespace

TRecordingLibUsb::TRecordingLibUsb(TLibUsb& inner, const std::string& path, bool overwrite)
    : TForwardingLibUsb(inner), Writer(path, overwrite) {}

usb_dev_handle* TRecordingLibUsb::usb_open(struct usb_device* dev) {
  usb_dev_handle* handle = Inner.usb_open(dev);
  // A failed open leaves no trace in the capture, and the caller gets the inner library's null
  // unchanged.
  if (!handle || !dev) return handle;
  TAddress address;
  address.Device = dev->devnum;
  // The directory name is a decimal number with leading zeros; base 10 is given so that "010" is
  // read as 10 and not as octal 8. Without a bus the number stays 0.
  if (dev->bus) address.Bus = static_cast<uint16_t>(std::strtoul(dev->bus->dirname, nullptr, 10));
  Handles[handle] = address;
  RecordDescriptors(dev, address);
  return handle;
}

int TRecordingLibUsb::usb_close(usb_dev_handle* dev) {
  // The entry goes before the inner close, after which the library may hand out the same handle
  // value for another device.
  Handles.erase(dev);
  Writer.Flush();
  return Inner.usb_close(dev);
}

// A handle that was not opened through this object gets bus 0, device 0; its transfers are still
// recorded.
TRecordingLibUsb::TAddress TRecordingLibUsb::AddressOf(usb_dev_handle* dev) const {
  const auto found = Handles.find(dev);
  return found == Handles.end() ? TAddress{} : found->second;
}

void TRecordingLibUsb::RecordDescriptors(struct usb_device* dev, TAddress address) {
  Writer.WriteDescriptorRead(NextId++, address.Bus, address.Device, DeviceDescriptorValue,
                             DeviceDescriptorBytes(dev->descriptor));
  // Just the first configuration is written, and both the pointer and the count are checked since
  // a device may have been listed without one.
  if (dev->config && dev->descriptor.bNumConfigurations > 0) {
    Writer.WriteDescriptorRead(NextId++, address.Bus, address.Device, ConfigurationDescriptorValue,
                               ConfigurationBytes(dev->config[0]));
  }
}

void TRecordingLibUsb::RecordSubmit(TAddress address, uint8_t type, uint8_t endpoint,
                                    uint32_t length, const uint8_t* data, size_t size) {
  // NextId is not advanced here: RecordComplete uses the same number for the completion and then
  // moves on.
  Record.Id = NextId;
  Record.Event = 'S';
  Record.TransferType = type;
  Record.Endpoint = endpoint;
  Record.Bus = address.Bus;
  Record.Device = address.Device;
  Record.HasSetup = false;
  Record.Status = InProgressStatus;
  Record.UrbLength = length;
  Record.Data.assign(data, data + size);
  TCaptureWriter::Now(Record);
  // Kept in microseconds as one number: 5 s and 250 us give 5,000,250. It is taken from the same
  // fields that go into the file, so both agree exactly.
  if (type == TransferInterrupt) LastPoll = Record.Seconds * 1'000'000 + Record.Microseconds;
  Writer.Write(Record);
}

void TRecordingLibUsb::RecordComplete(TAddress address, uint8_t type, uint8_t endpoint, int result,
                                      const uint8_t* data) {
  Record.Id = NextId++;
  Record.Event = 'C';
  Record.TransferType = type;
  Record.Endpoint = endpoint;
  Record.Bus = address.Bus;
  Record.Device = address.Device;
  // A negative result is the error code and becomes the status with length 0: -110 is stored as
  // status -110. Otherwise the status is 0 and the result is the number of bytes moved.
  Record.Status = result < 0 ? result : 0;
  Record.UrbLength = result < 0 ? 0 : static_cast<uint32_t>(result);
  // A write passes null here, so its completion has a length but no data, as the bytes already
  // stand in the submission.
  if (data && result > 0) {
    Record.Data.assign(data, data + result);
  } else {
    Record.Data.clear();
  }
  TCaptureWriter::Now(Record);
  Writer.Write(Record);
}

int TRecordingLibUsb::RecordTransfer(usb_dev_handle* dev, uint8_t type, uint8_t endpoint,
                                     const char* sent, char* received, int size,
                                     const std::function<int()>& call) {
  const TAddress address = AddressOf(dev);
  const auto* sentBytes = reinterpret_cast<const uint8_t*>(sent);
  // The submission is written before the call, so its timestamp shows when the wait began. A read
  // has nothing to send and records size 0 of data, yet still the length it asked for.
  RecordSubmit(address, type, endpoint, static_cast<uint32_t>(size), sentBytes,
               sent && size > 0 ? static_cast<size_t>(size) : 0);
  const int result = call();
  RecordComplete(address, type, endpoint, result, reinterpret_cast<const uint8_t*>(received));
  return result;
}

int TRecordingLibUsb::usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size,
                                         int timeout) {
  // The direction bit is forced in the record alone, so a caller's 1 shows as 0x81; the inner
  // library gets ep as the caller gave it.
  return RecordTransfer(dev, TransferInterrupt, static_cast<uint8_t>(ep) | EndpointIn, nullptr,
                        bytes, size,
                        [&] { return Inner.usb_interrupt_read(dev, ep, bytes, size, timeout); });
}

int TRecordingLibUsb::usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size,
                                    int timeout) {
  return RecordTransfer(dev, TransferBulk, static_cast<uint8_t>(ep) | EndpointIn, nullptr, bytes,
                        size, [&] { return Inner.usb_bulk_read(dev, ep, bytes, size, timeout); });
}

int TRecordingLibUsb::usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                                     int timeout) {
  // Clearing the direction bit marks the record as OUT, which also decides the data flag that
  // UsbHeader sets on the completion.
  return RecordTransfer(dev, TransferBulk, static_cast<uint8_t>(ep) & ~EndpointIn, bytes, nullptr,
                        size, [&] { return Inner.usb_bulk_write(dev, ep, bytes, size, timeout); });
}

}  // namespace UsbCapture
