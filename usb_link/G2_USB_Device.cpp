// The object, its hold on the device and the three transfers.
#include <algorithm>
#include <cstring>

#include "G2Error.h"
#include "G2_LogTexts.h"
#include "G2_USB.h"

namespace {

// Every transfer claims interface 0 and releases it right after.
constexpr int G2Interface = 0;
// Upper limit on the count the two reads pass to the library. A larger size is cut to 65536 bytes,
// so the conversion to int stays positive, and the caller has to go by the returned count.
constexpr uint32_t MaxTransferSize = 0x10000;

// True when the device describes configuration 0, interface 0, alternate setting 0 and at least
// three endpoints there, so that every record the open reads exists.
bool DescribesG2Endpoints(const struct usb_device& device) {
  // Each pointer and count is tested before the next level down is read, so the tests cannot be
  // reordered.
  if (device.config == nullptr || device.descriptor.bNumConfigurations < 1) return false;
  const struct usb_config_descriptor& config = device.config[0];
  if (config.interface == nullptr || config.bNumInterfaces < 1) return false;
  const struct usb_interface& interface = config.interface[0];
  if (interface.altsetting == nullptr || interface.num_altsetting < 1) return false;
  const struct usb_interface_descriptor& setting = interface.altsetting[0];
  // Three is the minimum because OpenDevice reads endpoints 0, 1 and 2 by index.
  return setting.endpoint != nullptr && setting.bNumEndpoints >= 3;
}

}  // namespace

// Scans the buses once and keeps the list. OpenDevice walks that list without scanning again. The
// settings and all four patches are created here, so later code such as SelectVariation can use
// Patches[slot] without a null test.
TG2USBInterface::TG2USBInterface(TLibUsb& usb) : Usb(usb) {
  ReplyBuffer = std::make_unique<TMemoryStream>();
  // The library wants this order: initialise, find the buses, then find the devices on them.
  usb.usb_init();
  usb.usb_find_busses();
  usb.usb_find_devices();
  BusList = usb.usb_get_busses();
  LogLines = nullptr;
  PerformanceSettings = std::make_unique<TPerformanceSettings>();
  PerformanceSettings->Init();
  for (auto& patch : Patches) patch = std::make_unique<TPatch>();
  for (auto& patch : Patches) patch->Init();
}

// Drops the decoded data, last slot first, then closes the device if it is still open. The close
// goes through Usb, which is why the library object must outlive this one.
TG2USBInterface::~TG2USBInterface() {
  for (int i = 3; i >= 0; --i) Patches[i].reset();
  PerformanceSettings.reset();
  CloseDevice();
  ReplyBuffer.reset();
}

// Finds the G2, notes its three endpoints, opens it and sets its configuration. Failure is
// reported by an EG2Error, so the return value is true whenever the method returns at all.
bool TG2USBInterface::OpenDevice() {
  TLibUsb& usb = Usb;
  // The handle below is overwritten, not closed, so call this with the device closed, as
  // SetUSBActive does.
  Device = nullptr;
  DeviceHandle = nullptr;
  // The last G2 met in the walk is the one opened.
  for (struct usb_bus* bus = BusList; bus != nullptr; bus = bus->next)
    for (struct usb_device* dev = bus->devices; dev != nullptr; dev = dev->next)
      if (dev->descriptor.idVendor == G2VendorId && dev->descriptor.idProduct == G2ProductId)
        Device = dev;
  usb.usb_set_debug(255);
  if (Device == nullptr) throw EG2Error(G2Text::NoDevice);
  // Must come before the copies below, which index the configuration, interface, setting and
  // endpoint records directly.
  if (!DescribesG2Endpoints(*Device)) throw EG2Error(G2Text::NoEndpoints);

  // These are shallow copies: the pointers inside them, and EndpointList, still lead to the
  // library's own records.
  ConfigDescriptor = Device->config[0];
  DeviceInterface = ConfigDescriptor.interface[0];
  EndpointList = DeviceInterface.altsetting[0].endpoint;
  // Endpoints are told apart by position alone: 0 is interrupt in, 1 bulk in, 2 bulk out. Their
  // direction bits are not looked at.
  InterruptInEndpoint = EndpointList[0].bEndpointAddress;
  BulkInEndpoint = EndpointList[1].bEndpointAddress;
  BulkOutEndpoint = EndpointList[2].bEndpointAddress;

  DeviceHandle = usb.usb_open(Device);
  if (DeviceHandle == nullptr) throw EG2Error(G2Text::CannotOpen);
  // The configuration has to be set before RunTransfer can claim an interface of it.
  if (usb.usb_set_configuration(DeviceHandle, ConfigDescriptor.bConfigurationValue) < 0)
    throw EG2Error(G2Text::CannotConfigure);
  return true;
}

// Closing twice does no harm. Once the handle is null, GetUSBActive reports false and RunTransfer
// refuses transfers.
void TG2USBInterface::CloseDevice() {
  if (DeviceHandle == nullptr) return;
  Usb.usb_close(DeviceHandle);
  DeviceHandle = nullptr;
}

// Setting the state the link already has changes nothing. An error raised by OpenDevice passes
// through to the caller.
void TG2USBInterface::SetUSBActive(bool value) {
  if (value) {
    if (DeviceHandle == nullptr) OpenDevice();
  } else {
    CloseDevice();
  }
}

// Gives a byte count or the library's negative code from the transfer. Failing to claim or release
// raises an EG2Error instead.
template <typename Transfer>
int32_t TG2USBInterface::RunTransfer(bool logErrors, Transfer&& transfer) {
  // The poll button can ask for a transfer while the device is closed; the library is never
  // called without a handle.
  if (DeviceHandle == nullptr) {
    // A closed device gives 0, not a negative code, so callers that stop at a result of 0 or less
    // stop here too.
    LogError(G2Text::UsbNotActive);
    return 0;
  }
  TLibUsb& usb = Usb;
  if (usb.usb_claim_interface(DeviceHandle, G2Interface) < 0) throw EG2Error(G2Text::CannotClaim);
  // The result is held until the interface is released, so a transfer that returns an error still
  // gives the interface back.
  const int32_t result = transfer(usb);
  if (usb.usb_release_interface(DeviceHandle, G2Interface) < 0)
    throw EG2Error(G2Text::CannotRelease);
  // Interrupt reads pass false: a time-out there only means that no message has come yet, and each
  // empty poll would otherwise add an error line.
  if (logErrors && result < 0) LogError(ErrorTextFor(result));
  return result;
}

int32_t TG2USBInterface::InterruptRead(uint8_t endpoint, uint8_t* buffer, uint32_t size,
                                       int32_t timeout) {
  // A size of 0x20000, for instance, is read as 0x10000.
  const int count = static_cast<int>(std::min(size, MaxTransferSize));
  return RunTransfer(false, [&](TLibUsb& usb) {
    return usb.usb_interrupt_read(DeviceHandle, endpoint, reinterpret_cast<char*>(buffer), count,
                                  timeout);
  });
}

int32_t TG2USBInterface::BulkRead(uint8_t endpoint, uint8_t* buffer, uint32_t size,
                                  int32_t timeout) {
  const int count = static_cast<int>(std::min(size, MaxTransferSize));
  return RunTransfer(true, [&](TLibUsb& usb) {
    return usb.usb_bulk_read(DeviceHandle, endpoint, reinterpret_cast<char*>(buffer), count,
                             timeout);
  });
}

int32_t TG2USBInterface::BulkWrite(uint8_t endpoint, const uint8_t* buffer, uint32_t size,
                                   int32_t timeout) {
  return RunTransfer(true, [&](TLibUsb& usb) {
    return usb.usb_bulk_write(DeviceHandle, endpoint, reinterpret_cast<const char*>(buffer),
                              static_cast<int>(size), timeout);
  });
}

// Failed calls return a negated system error code, so the sign is turned back for strerror: a
// result of -5 looks up code 5.
std::string TG2USBInterface::ErrorTextFor(int32_t result) {
  std::string text = LibUsbErrorText();
  // The library may keep "No error" after a failed call (it does after a time-out): the code
  // is what tells.
  if (text.empty() || text == "No error" || text == "Success") text = std::strerror(-result);
  return text;
}

// Copies at most 255 characters. A null text becomes an empty one, which ErrorTextFor then
// replaces with the system's text.
std::string TG2USBInterface::LibUsbErrorText() {
  const char* text = Usb.usb_strerror();
  if (text == nullptr) return {};
  std::string result;
  for (size_t i = 0; i < 255 && text[i] != '\0'; ++i) result += text[i];
  return result;
}
