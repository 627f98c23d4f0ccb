// One virtual G2 behind an emulated usbfs device node: answers the ioctls that the libusb 0.1
// library sends to /dev/bus/usb/BBB/DDD by feeding the endpoint-level device model, the same
// model the in-process virtual bus uses.
#pragma once

#include <umockdev.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "G2DeviceModel.h"

namespace UsbCapture {
class TCaptureWriter;
}

// The usbfs ioctl requests the library uses (x86-64 encoding of _IO/_IOR/_IOW with type 'U').
namespace UsbfsIoctl {
constexpr unsigned long Code(unsigned long dir, unsigned long nr, unsigned long size) {
  return (dir << 30) | (size << 16) | (static_cast<unsigned long>('U') << 8) | nr;
}
inline constexpr unsigned long SetConfiguration = Code(2, 5, 4);
inline constexpr unsigned long SubmitUrb = Code(2, 10, 56);
inline constexpr unsigned long DiscardUrb = Code(0, 11, 0);
inline constexpr unsigned long ReapUrb = Code(1, 12, 8);
inline constexpr unsigned long ReapUrbNoDelay = Code(1, 13, 8);
inline constexpr unsigned long ClaimInterface = Code(2, 15, 4);
inline constexpr unsigned long ReleaseInterface = Code(2, 16, 4);
inline constexpr unsigned long ConnectInfo = Code(1, 17, 8);
}  // namespace UsbfsIoctl

// struct usbdevfs_urb on x86-64: the offsets the handler reads and writes.
namespace UsbfsUrb {
inline constexpr std::size_t Size = 56;
inline constexpr std::size_t Type = 0;
inline constexpr std::size_t Endpoint = 1;
inline constexpr std::size_t Status = 4;
inline constexpr std::size_t Buffer = 16;
inline constexpr std::size_t BufferLength = 24;
inline constexpr std::size_t ActualLength = 28;
inline constexpr uint8_t TypeInterrupt = 1;
inline constexpr uint8_t TypeControl = 2;
inline constexpr std::size_t SetupSize = 8;  // a control urb's buffer starts with its setup
inline constexpr uint8_t TypeBulk = 3;
}  // namespace UsbfsUrb

class TUsbfsDevice {
 public:
  // devNum is the device's number on bus 1; it names the node /dev/bus/usb/001/NNN.
  TUsbfsDevice(int devNum, std::unique_ptr<TG2DeviceModel> model, bool trace);
  ~TUsbfsDevice();
  TUsbfsDevice(const TUsbfsDevice&) = delete;
  TUsbfsDevice& operator=(const TUsbfsDevice&) = delete;

  // Adds the node to the testbed and attaches the ioctl handler; false (with a message on
  // stderr) when umockdev refuses.
  bool Attach(UMockdevTestbed* testbed);
  void Detach(UMockdevTestbed* testbed);

  const std::string& DevNode() const { return Node; }
  // The testbed description of this device (udev-style lines).
  std::string Description() const;
  // What its string descriptors say: the maker of this virtual device, and what it is.
  static constexpr char Manufacturer[] = "Velorn";
  static constexpr char Product[] = "Virtual G2";

  // Records every URB, its submission and its completion, into capture as usbmon would show
  // it, starting with the device's descriptors; lock guards the writer, which devices share.
  void RecordTo(UsbCapture::TCaptureWriter* capture, std::mutex* lock);

  // The device model, for setting faults before the child starts.
  TG2DeviceModel& Model() { return *DeviceModel; }

  // Someone at the G2's panel makes a change; a read that waits gets its message.
  void PanelChange();
  // Takes the G2 off the bus, as a pulled cable does: transfers under way end with ENODEV, and
  // the open files of the vanished device answer ENODEV from then on, as the kernel's do. Gives
  // the model back, with its content, for the G2 to be plugged in again under a new number.
  std::unique_ptr<TG2DeviceModel> Unplug();
  bool Unplugged() const { return !DeviceModel; }
  // Called in the ioctl thread, once, when the model dropped off the bus by itself
  // (DisconnectAfterTransfers ran out).
  std::function<void()> OnGone;
  // The device's path below /sys in the testbed.
  std::string DevPath() const { return "/devices/usb1/1-" + std::to_string(DevNum); }
  int Number() const { return DevNum; }

 private:
  struct TUrb {
    UMockdevIoctlClient* Owner = nullptr;  // owned reference; the open file it was submitted on
    UMockdevIoctlData* Urb = nullptr;      // owned reference; the client's urb, resolved
    UMockdevIoctlData* Buffer = nullptr;   // owned reference; its data buffer, or none
    bool In = false;
    bool Interrupt = false;
    bool Control = false;
    uint8_t Endpoint = 0;
    int Length = 0;
    uint64_t TriedAfterWrite = 0;  // the value of Writes when the model was last asked
  };
  using TUrbPtr = std::unique_ptr<TUrb, void (*)(TUrb*)>;

  static gboolean OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
  static void OnClientVanished(UMockdevIoctlBase* handler, UMockdevIoctlClient* client,
                               gpointer self);
  void HandleIoctl(UMockdevIoctlClient* client);
  void Submit(UMockdevIoctlClient* client);
  void Reap(UMockdevIoctlClient* client, bool wait);
  void Discard(UMockdevIoctlClient* client);
  void IntArgument(UMockdevIoctlClient* client, int (TG2DeviceModel::*call)(int), const char* name);
  void ConnectInfo(UMockdevIoctlClient* client);
  // The standard requests of endpoint 0 that tools such as lsusb make; the G2's own traffic
  // never uses it, so the model is not asked and counts none of them.
  void Control(UMockdevIoctlClient* client, TUrbPtr urb);

  // The oldest finished urb of this client, or none.
  TUrbPtr TakeFinished(UMockdevIoctlClient* client);
  // Asks the model again for every IN urb still waiting for data, once something was written
  // since it was last asked: the model only ever gets new data from a write, and asking it in
  // vain would count against its transfer-counting faults, which the in-process bus asks once.
  void RetryPending();
  // One model call for an IN urb: true when it is finished (data, or an error status).
  bool TryIn(TUrb& urb);
  void Finish(TUrb& urb, int32_t status, int32_t actualLength);
  static void FreeUrb(TUrb* urb);

  void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  int DevNum;
  UsbCapture::TCaptureWriter* Capture = nullptr;
  std::mutex* CaptureLock = nullptr;
  void Record(const TUrb& urb, char event, int32_t status, int32_t actualLength);
  std::string Node;
  std::unique_ptr<TG2DeviceModel> DeviceModel;
  bool Tracing;
  UMockdevIoctlBase* Handler = nullptr;
  gulong SignalId = 0;
  gulong VanishedId = 0;

  // The handler runs in umockdev's worker thread; the main thread sets up and tears down. As in
  // the kernel, urbs belong to the open file they were submitted on.
  std::mutex Lock;
  std::deque<TUrbPtr> Pending;   // submitted, waiting for the device
  std::deque<TUrbPtr> Finished;  // done or discarded, waiting to be reaped
  // Bulk writes and panel changes the model was given: only these give it new data.
  uint64_t Writes = 0;
  bool GoneTold = false;
};
