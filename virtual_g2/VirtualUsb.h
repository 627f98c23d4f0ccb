// The in-process USB bus with virtual G2s on it, behind the libusb 0.1 calls. Give it to a
// TG2USBInterface in place of the system library:
//
//   TVirtualUsb bus;
//   TG2USBInterface g2(bus);
//
// Bus 001 holds a root hub and the first G2, bus 002 a root hub and any further G2s, so a walk
// of the bus list meets device 0 first and the last G2 last. The records are real usb_bus,
// usb_device and descriptor records built from TG2DeviceModel::DescriptorBytes(). Nothing
// sleeps: "nothing to read" is answered at once with the time-out result.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "G2DeviceModel.h"
#include "LibUsbApi.h"

class TVirtualUsb : public TLibUsb {
 public:
  explicit TVirtualUsb(int g2Count = 1);
  ~TVirtualUsb() override;
  TVirtualUsb(const TVirtualUsb&) = delete;
  TVirtualUsb& operator=(const TVirtualUsb&) = delete;

  TG2DeviceModel& Device(int index = 0) { return *Models.at(static_cast<size_t>(index)); }
  int DeviceCount() const { return static_cast<int>(Models.size()); }

  // Unplugging takes the G2 away at once: its open handles fail with -ENODEV from then on, even
  // after it is plugged in again, as a usbfs file of a vanished device does. The bus list
  // changes at the next usb_find_devices, as the library's does; plugged in again, the G2 comes
  // back under a new device number.
  void Unplug(int index = 0);
  void PlugIn(int index = 0);

  // How many handles are open now, and the level usb_set_debug last set, for tests.
  int OpenHandles() const;
  int DebugLevel = 0;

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
  const char* usb_strerror() override;

 private:
  struct THandle;
  struct TDeviceRecords;

  THandle* Find(usb_dev_handle* dev);
  TDeviceRecords& RecordsOf(int index);
  void Link(TDeviceRecords& records);
  void Unlink(TDeviceRecords& records);
  // Keeps the library's habit: a negative result leaves a text for usb_strerror.
  int Result(const char* call, int code);
  // Calls the model behind a handle. An unknown handle answers -EBADF, one opened before the
  // device went away -ENODEV, and one on a device without a model (a hub) noModel; the result
  // is kept under the call's name for usb_strerror.
  int OnModel(usb_dev_handle* dev, const char* call, int noModel,
              const std::function<int(TG2DeviceModel&)>& action);

  std::vector<std::unique_ptr<TG2DeviceModel>> Models;
  std::vector<std::unique_ptr<TDeviceRecords>> Records;  // one per device, hubs included
  std::vector<std::unique_ptr<struct usb_bus>> Busses;
  std::vector<std::unique_ptr<THandle>> Handles;
  std::string LastError = "No error";
};
