/*
 * Answers the usbfs ioctls of programs in a umockdev testbed by calling the G2 device model. A
 * bulk or interrupt transfer that cannot end at once waits in Pending; ended ones go to Finished
 * until the client that submitted them reaps them. Control transfers are answered from the
 * descriptor bytes alone. Attach connects the callbacks, and HandleIoctl dispatches each request.
 * Lock guards the model and both queues: the entry points take it, and the helpers they call rely
 * on it being held.
 */
#include "UsbfsDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CaptureWriter.h"
#include "TerminalText.h"
#include "UsbSysfs.h"

namespace {

int32_t GetInt32(const UMockdevIoctlData* data, std::size_t offset) {
  // Copied with memcpy because the offset need not be aligned for an int32_t. The caller must have
  // resolved at least offset + 4 bytes.
  int32_t value = 0;
  std::memcpy(&value, data->data + offset, sizeof value);
  return value;
}

void PutInt32(UMockdevIoctlData* data, std::size_t offset, int32_t value) {
  std::memcpy(data->data + offset, &value, sizeof value);
}

// The resolved argument of an ioctl, or null when the client's memory could not be read.
UMockdevIoctlData* Resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length) {
  GError* error = nullptr;
  // The caller owns the reference returned and has to release it with g_object_unref.
  UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
  if (error != nullptr) {
    std::fprintf(stderr, "virtual-g2-usbfs: cannot read the client's memory: %s\n",
                 TerminalText(error->message).c_str());
    g_error_free(error);
  }
  return resolved;
}

}  // namespace

TUsbfsDevice::TUsbfsDevice(int devNum, std::unique_ptr<TG2DeviceModel> model, bool trace)
    : DevNum(devNum), DeviceModel(std::move(model)), Tracing(trace) {
  char node[64];
  // The number is padded to three digits, as usbfs names its nodes: device 5 becomes 001/005.
  std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", devNum);
  Node = node;
}

TUsbfsDevice::~TUsbfsDevice() {
  // Handler is null if Attach never got as far as making it. The signals are disconnected before
  // the reference is dropped, because the handler may live on elsewhere while its callbacks hold a
  // bare pointer to this object.
  if (Handler != nullptr) {
    if (SignalId != 0) g_signal_handler_disconnect(Handler, SignalId);
    if (VanishedId != 0) g_signal_handler_disconnect(Handler, VanishedId);
    g_object_unref(Handler);
  }
}

std::string TUsbfsDevice::Description() const {
  // BusNum, Ports and Speed keep their defaults: bus 1, as in Node, no ports, and full speed.
  UsbSysfs::TDevice device;
  device.DevPath = DevPath();
  device.Node = Node;
  device.DevNum = DevNum;
  device.Descriptors = TG2DeviceModel::DescriptorBytes();
  device.Manufacturer = Manufacturer;
  device.Product = Product;
  // No DEVNAME property: with it, umockdev looks for the node in the real /dev when it sends
  // the device's uevents, and sends none. libudev still gives the node from the N: line.
  return UsbSysfs::Description(device);
}

bool TUsbfsDevice::Attach(UMockdevTestbed* testbed) {
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(testbed, Description().c_str(), &error)) {
    std::fprintf(stderr, "virtual-g2-usbfs: cannot add the device: %s\n",
                 TerminalText(error != nullptr ? error->message : "unknown error").c_str());
    if (error != nullptr) g_error_free(error);
    return false;
  }
  // The signals are connected before the handler is attached, so the first ioctl already finds its
  // callback. If attaching fails, the destructor still disconnects and releases the handler.
  Handler = umockdev_ioctl_base_new();
  SignalId = g_signal_connect(Handler, "handle-ioctl", G_CALLBACK(&TUsbfsDevice::OnIoctl), this);
  VanishedId = g_signal_connect(Handler, "client-vanished",
                                G_CALLBACK(&TUsbfsDevice::OnClientVanished), this);
  if (!umockdev_testbed_attach_ioctl(testbed, Node.c_str(), Handler, &error)) {
    std::fprintf(stderr, "virtual-g2-usbfs: cannot attach to %s: %s\n", TerminalText(Node).c_str(),
                 TerminalText(error != nullptr ? error->message : "unknown error").c_str());
    if (error != nullptr) g_error_free(error);
    return false;
  }
  return true;
}

void TUsbfsDevice::Detach(UMockdevTestbed* testbed) {
  if (Handler == nullptr) return;
  // Ioctls are cut off before the queues are emptied; in the other order, a submission arriving in
  // between could leave a urb behind.
  umockdev_testbed_detach_ioctl(testbed, Node.c_str(), nullptr);
  std::lock_guard<std::mutex> guard(Lock);
  Pending.clear();
  Finished.clear();
}

void TUsbfsDevice::Trace(const char* format, ...) const {
  if (!Tracing) return;
  std::va_list args;
  va_start(args, format);
  std::fprintf(stderr, "virtual-g2-usbfs: %s: ", Node.c_str());
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

// Static, as a C callback has to be; self is the pointer given to g_signal_connect. TRUE tells
// umockdev that the request is dealt with here, so each path through HandleIoctl must complete the
// client once.
gboolean TUsbfsDevice::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  static_cast<TUsbfsDevice*>(self)->HandleIoctl(client);
  return TRUE;
}

void TUsbfsDevice::OnClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client,
                                    gpointer self) {
  // A closed file takes its urbs with it, so that no later open reaps them.
  auto* device = static_cast<TUsbfsDevice*>(self);
  std::lock_guard<std::mutex> guard(device->Lock);
  // Matching by pointer is sound because each urb holds a reference to its client: the address
  // cannot pass to a new client while a urb still names it.
  std::erase_if(device->Pending, [client](const TUrbPtr& urb) { return urb->Owner == client; });
  std::erase_if(device->Finished, [client](const TUrbPtr& urb) { return urb->Owner == client; });
}

void TUsbfsDevice::PanelChange() {
  std::lock_guard<std::mutex> guard(Lock);
  if (!DeviceModel) return;
  DeviceModel->PanelChange();
  // A panel change can give the model something to send, just as a write can. Without a new count,
  // RetryPending would skip the reads already tried.
  ++Writes;
  RetryPending();
}

std::unique_ptr<TG2DeviceModel> TUsbfsDevice::Unplug() {
  std::lock_guard<std::mutex> guard(Lock);
  if (!DeviceModel) return nullptr;
  DeviceModel->Unplug();
  // What was under way ends with the device, and is reaped as such.
  for (TUrbPtr& urb : Pending) {
    // The urbs are not dropped: they move to Finished with -ENODEV, so a client can still reap
    // each one and learn how it ended.
    Finish(*urb, -ENODEV, 0);
    Finished.push_back(std::move(urb));
  }
  Pending.clear();
  Trace("unplugged");
  // Hands the model to the caller and leaves DeviceModel null, which is how the other methods
  // recognise an unplugged device. A second call returns null.
  return std::move(DeviceModel);
}

void TUsbfsDevice::HandleIoctl(UMockdevIoctlClient* client) {
  std::lock_guard<std::mutex> guard(Lock);
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  if (!DeviceModel) {
    // A vanished device: the urbs it ended are still handed back, then every request fails.
    TUrbPtr urb = request == UsbfsIoctl::ReapUrb || request == UsbfsIoctl::ReapUrbNoDelay
                      ? TakeFinished(client)
                      : TUrbPtr(nullptr, &TUsbfsDevice::FreeUrb);
    if (urb) {
      // TakeFinished has removed the urb, so it goes back to the front for Reap to find. Unplug
      // emptied Pending, so the retry inside Reap does not reach the null model.
      Finished.push_front(std::move(urb));
      Reap(client, false);
      return;
    }
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return;
  }
  switch (request) {
    case UsbfsIoctl::SubmitUrb:
      Submit(client);
      break;
    case UsbfsIoctl::ReapUrb:
      Reap(client, true);
      break;
    case UsbfsIoctl::ReapUrbNoDelay:
      Reap(client, false);
      break;
    case UsbfsIoctl::DiscardUrb:
      Discard(client);
      break;
    case UsbfsIoctl::SetConfiguration:
      IntArgument(client, &TG2DeviceModel::SetConfiguration, "set configuration");
      break;
    case UsbfsIoctl::ClaimInterface:
      IntArgument(client, &TG2DeviceModel::ClaimInterface, "claim interface");
      break;
    case UsbfsIoctl::ReleaseInterface:
      IntArgument(client, &TG2DeviceModel::ReleaseInterface, "release interface");
      break;
    case UsbfsIoctl::ConnectInfo:
      ConnectInfo(client);
      break;
    default:
      // Requests the device does not know, as the kernel answers them.
      Trace("ioctl 0x%lx: not supported", request);
      umockdev_ioctl_client_complete(client, -1, ENOTTY);
      break;
  }
  // Checked after the request, since handling it may be what made the model go. GoneTold limits
  // the notice to one. OnGone runs with Lock held, and a std::mutex cannot be taken twice by one
  // thread, so the callback must not call Unplug or PanelChange directly.
  if (DeviceModel->Gone() && !GoneTold && OnGone) {
    GoneTold = true;
    OnGone();
  }
}

void TUsbfsDevice::IntArgument(UMockdevIoctlClient* client, int (TG2DeviceModel::*call)(int),
                               const char* name) {
  UMockdevIoctlData* value = Resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(int32_t));
  if (value == nullptr) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  // Copied out before the reference is released, as the data may not outlive it.
  const int32_t argument = GetInt32(value, 0);
  g_object_unref(value);
  // The model answers with a negative errno on failure; the client gets -1 and the positive code,
  // so -EBUSY arrives as EBUSY.
  const int result = (DeviceModel.get()->*call)(argument);
  Trace("%s %d: %d", name, argument, result);
  if (result < 0)
    umockdev_ioctl_client_complete(client, -1, -result);
  else
    umockdev_ioctl_client_complete(client, 0, 0);
}

void TUsbfsDevice::ConnectInfo(UMockdevIoctlClient* client) {
  // struct usbdevfs_connectinfo: the device number, then a "low speed" flag.
  UMockdevIoctlData* info = Resolve(umockdev_ioctl_client_get_arg(client), 0, 8);
  if (info == nullptr) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  PutInt32(info, 0, DevNum);
  // Clears the one-byte flag behind the 4-byte number: the device is not a low-speed one.
  info->data[4] = 0;
  g_object_unref(info);
  umockdev_ioctl_client_complete(client, 0, 0);
}

// The deleter of TUrbPtr. A urb given up partway through Submit still has null members, hence the
// separate tests.
void TUsbfsDevice::FreeUrb(TUrb* urb) {
  if (urb == nullptr) return;
  if (urb->Buffer != nullptr) g_object_unref(urb->Buffer);
  if (urb->Urb != nullptr) g_object_unref(urb->Urb);
  if (urb->Owner != nullptr) g_object_unref(urb->Owner);
  delete urb;
}

// Writes the outcome into the client's urb structure and records it. The status picks the event:
// -EINPROGRESS, set by Submit, is logged as a submission, anything else as a completion. Moving
// the urb between the queues is left to the caller.
void TUsbfsDevice::Finish(TUrb& urb, int32_t status, int32_t actualLength) {
  PutInt32(urb.Urb, UsbfsUrb::Status, status);
  PutInt32(urb.Urb, UsbfsUrb::ActualLength, actualLength);
  Record(urb, status == -EINPROGRESS ? 'S' : 'C', status, actualLength);
}

void TUsbfsDevice::RecordTo(UsbCapture::TCaptureWriter* capture, std::mutex* lock) {
  // Neither the capture nor its lock is owned; both must outlive the recording.
  Capture = capture;
  CaptureLock = lock;
  const TByteBuffer& bytes = TG2DeviceModel::DescriptorBytes();
  constexpr size_t DeviceDescriptorSize = 18;
  const std::lock_guard<std::mutex> guard(*CaptureLock);
  // Puts the device's descriptors into the capture before its transfers. The two reads need
  // different ids, made from the device number: device 3 uses 0x300000000 and 0x300000001.
  Capture->WriteDescriptorRead(static_cast<uint64_t>(DevNum) << 32, 1, static_cast<uint8_t>(DevNum),
                               UsbCapture::DeviceDescriptorValue,
                               {bytes.begin(), bytes.begin() + DeviceDescriptorSize});
  Capture->WriteDescriptorRead((static_cast<uint64_t>(DevNum) << 32) + 1, 1,
                               static_cast<uint8_t>(DevNum),
                               UsbCapture::ConfigurationDescriptorValue,
                               {bytes.begin() + DeviceDescriptorSize, bytes.end()});
}

void TUsbfsDevice::Record(const TUrb& urb, char event, int32_t status, int32_t actualLength) {
  if (Capture == nullptr) return;
  UsbCapture::TUsbRecord record;
  record.Id = urb.Urb->client_addr;  // the URB's address in the program, as usbmon's tag
  record.Event = event;
  record.TransferType = urb.Interrupt ? UsbCapture::TransferInterrupt : UsbCapture::TransferBulk;
  record.Endpoint = urb.Endpoint;
  record.Bus = 1;
  record.Device = static_cast<uint8_t>(DevNum);
  record.Status = status;
  // An OUT submission carries its data, an IN completion what arrived.
  const bool carries = event == 'S' ? !urb.In : urb.In;
  // A submission logs the length asked for, a completion the length moved. An IN read of 16 bytes
  // that gets 5 shows 16 without data, then 5 with its bytes.
  const int32_t length = event == 'S' ? urb.Length : actualLength;
  record.UrbLength = static_cast<uint32_t>(length < 0 ? 0 : length);
  if (carries && urb.Buffer != nullptr && length > 0) {
    record.Data.assign(urb.Buffer->data, urb.Buffer->data + length);
  }
  UsbCapture::TCaptureWriter::Now(record);
  // Taken while Lock is already held, so code that holds the capture's lock must not go on to wait
  // for Lock, or the two could block each other.
  const std::lock_guard<std::mutex> guard(*CaptureLock);
  Capture->Write(record);
}

bool TUsbfsDevice::TryIn(TUrb& urb) {
  // Notes the write count of this attempt, so RetryPending leaves the urb alone until the count
  // has moved.
  urb.TriedAfterWrite = Writes;
  uint8_t* data = urb.Buffer != nullptr ? urb.Buffer->data : nullptr;
  const int result = urb.Interrupt ? DeviceModel->InterruptRead(urb.Endpoint, data, urb.Length)
                                   : DeviceModel->BulkRead(urb.Endpoint, data, urb.Length);
  // A time-out means no data yet: the urb is left untouched and stays in progress. A return of
  // true means only that the transfer has ended, perhaps with an error.
  if (result == UsbTimeoutResult) return false;
  Trace("%s read 0x%02X, %d bytes: %d", urb.Interrupt ? "interrupt" : "bulk", urb.Endpoint,
        urb.Length, result);
  if (result < 0)
    Finish(urb, result, 0);
  else
    Finish(urb, 0, result > urb.Length ? urb.Length : result);
  return true;
}

void TUsbfsDevice::Submit(UMockdevIoctlClient* client) {
  // The pointer's deleter releases whatever has been filled in, so the early returns below need no
  // clean-up of their own.
  TUrbPtr urb(new TUrb, &TUsbfsDevice::FreeUrb);
  urb->Owner = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
  urb->Urb = Resolve(umockdev_ioctl_client_get_arg(client), 0, UsbfsUrb::Size);
  if (urb->Urb == nullptr) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  const uint8_t type = urb->Urb->data[UsbfsUrb::Type];
  urb->Endpoint = urb->Urb->data[UsbfsUrb::Endpoint];
  urb->In = (urb->Endpoint & 0x80) != 0;
  urb->Interrupt = type == UsbfsUrb::TypeInterrupt;
  urb->Length = GetInt32(urb->Urb, UsbfsUrb::BufferLength);
  urb->Control = type == UsbfsUrb::TypeControl;
  // The length comes from the client and is checked before a buffer is resolved with it. Requiring
  // room for the setup packet also guarantees that Control gets a buffer that is not null.
  if ((type != UsbfsUrb::TypeBulk && type != UsbfsUrb::TypeInterrupt && !urb->Control) ||
      urb->Length < 0 || (urb->Control && urb->Length < static_cast<int>(UsbfsUrb::SetupSize))) {
    Trace("submit: urb type %u, length %d refused", type, urb->Length);
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return;
  }
  // A transfer of length 0 is allowed and keeps a null Buffer, which the code below and Record
  // test for.
  if (urb->Length > 0) {
    urb->Buffer = Resolve(urb->Urb, UsbfsUrb::Buffer, static_cast<std::size_t>(urb->Length));
    if (urb->Buffer == nullptr) {
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
  }
  if (urb->Control) {
    Control(client, std::move(urb));
    return;
  }
  // Comes before the model is asked, so the capture shows the submission ahead of its completion.
  Finish(*urb, -EINPROGRESS, 0);

  if (urb->In) {
    if (TryIn(*urb)) {
      const int32_t status = GetInt32(urb->Urb, UsbfsUrb::Status);
      if (status < 0) {
        // The device refused outright (gone): the submission itself fails, as the kernel's does.
        umockdev_ioctl_client_complete(client, -1, -status);
        return;
      }
      Finished.push_back(std::move(urb));
    } else {
      Pending.push_back(std::move(urb));
    }
    // Success here means only that the urb was accepted; how the transfer ended is learnt by
    // reaping it.
    umockdev_ioctl_client_complete(client, 0, 0);
    return;
  }

  const uint8_t* data = urb->Buffer != nullptr ? urb->Buffer->data : nullptr;
  const int result = DeviceModel->BulkWrite(urb->Endpoint, data, urb->Length);
  // Counted whatever the result, so that waiting reads are tried again. That happens at the next
  // reap or panel change, not here.
  ++Writes;
  Trace("bulk write 0x%02X, %d bytes: %d", urb->Endpoint, urb->Length, result);
  // RetryPending passes over OUT urbs, so the write is not repeated; it stays in Pending until it
  // is discarded, the device is unplugged or its client vanishes.
  if (result == UsbTimeoutResult) {
    // Not accepted: the transfer waits until the library gives up and discards it.
    Pending.push_back(std::move(urb));
  } else if (result < 0) {
    umockdev_ioctl_client_complete(client, -1, -result);
    return;
  } else {
    Finish(*urb, 0, result > urb->Length ? urb->Length : result);
    Finished.push_back(std::move(urb));
  }
  umockdev_ioctl_client_complete(client, 0, 0);
}

void TUsbfsDevice::Control(UMockdevIoctlClient* client, TUrbPtr urb) {
  uint8_t* setup = urb->Buffer->data;
  const uint8_t requestType = setup[0], request = setup[1], index = setup[2], type = setup[3];
  // The setup packet's last word is the most the host will take. In 80 06 00 01 00 00 12 00, index
  // is 0, type is 1 and wanted is 18: the whole device descriptor.
  const size_t wanted = setup[6] | (setup[7] << 8);
  const TByteBuffer& descriptors = TG2DeviceModel::DescriptorBytes();
  constexpr size_t DeviceDescriptorSize = 18;
  constexpr uint8_t GetStatus = 0, GetDescriptor = 6, GetConfiguration = 8;
  constexpr uint8_t DeviceType = 1, ConfigurationType = 2, StringType = 3;
  std::vector<uint8_t> answer;
  bool stall = false;
  auto text = [&answer](const char* string) {
    // The length byte starts as 0 and is filled in once the size is known. Each character takes
    // two bytes, low byte first: "G2" becomes 06 03 47 00 32 00.
    answer = {0, StringType};
    for (const char* c = string; *c != '\0'; ++c)
      answer.insert(answer.end(), {static_cast<uint8_t>(*c), 0});
    answer[0] = static_cast<uint8_t>(answer.size());
  };
  if (requestType != 0x80) {
    stall = true;
  } else if (request == GetStatus) {
    // Moves the self-powered bit, bit 6 of the configuration's attributes, to bit 0 of the status:
    // 0xC0 gives 1, 0x80 gives 0.
    answer = {static_cast<uint8_t>((descriptors[DeviceDescriptorSize + 7] >> 6) & 1), 0};
  } else if (request == GetConfiguration) {
    answer = {
        descriptors[DeviceDescriptorSize + 5]};  // configured at enumeration, as by the kernel
  } else if (request == GetDescriptor && type == DeviceType && index == 0) {
    answer.assign(descriptors.begin(), descriptors.begin() + DeviceDescriptorSize);
  } else if (request == GetDescriptor && type == ConfigurationType && index == 0) {
    // Interfaces and endpoints come along with the configuration. A host that first asks for just
    // the 9-byte header gets the start of it, cut off below.
    answer.assign(descriptors.begin() + DeviceDescriptorSize, descriptors.end());
  } else if (request == GetDescriptor && type == StringType && index == 0) {
    answer = {4, StringType, 0x09, 0x04};  // English (United States)
  } else if (request == GetDescriptor && type == StringType && (index == 1 || index == 2)) {
    text(index == 1 ? Manufacturer : Product);
  } else {
    stall = true;  // the device qualifier and the rest a full-speed device does not have
  }
  // The smallest of three limits: the answer, the length asked for, and the room behind the setup
  // packet. A stalled request has an empty answer and so copies 0 bytes.
  const size_t size =
      std::min(answer.size(), std::min<size_t>(wanted, urb->Length - UsbfsUrb::SetupSize));
  std::copy_n(answer.begin(), size, setup + UsbfsUrb::SetupSize);
  Trace("control %02X %02X %04X: %s", requestType, request, index | (type << 8),
        stall ? "stalled" : (std::to_string(size) + " bytes").c_str());
  // Set directly and not through Finish, so control transfers are not recorded. A stall does not
  // fail the submission: the client finds -EPIPE in the urb after reaping it.
  PutInt32(urb->Urb, UsbfsUrb::Status, stall ? -EPIPE : 0);
  PutInt32(urb->Urb, UsbfsUrb::ActualLength, static_cast<int32_t>(size));
  Finished.push_back(std::move(urb));
  umockdev_ioctl_client_complete(client, 0, 0);
}

TUsbfsDevice::TUrbPtr TUsbfsDevice::TakeFinished(UMockdevIoctlClient* client) {
  // Searches from the front, so each client gets its own urbs in the order they finished, and
  // those of other clients stay queued. Ownership passes to the caller.
  for (auto it = Finished.begin(); it != Finished.end(); ++it) {
    if ((*it)->Owner == client) {
      TUrbPtr urb = std::move(*it);
      Finished.erase(it);
      return urb;
    }
  }
  return TUrbPtr(nullptr, &TUsbfsDevice::FreeUrb);
}

void TUsbfsDevice::RetryPending() {
  for (auto it = Pending.begin(); it != Pending.end();) {
    // An unchanged count means the model has had no write or panel change since the last attempt,
    // so asking again is skipped. TryIn runs last, as it may consume the model's data.
    if ((*it)->In && (*it)->TriedAfterWrite != Writes && TryIn(**it)) {
      Finished.push_back(std::move(*it));
      it = Pending.erase(it);
    } else {
      ++it;
    }
  }
}

void TUsbfsDevice::Reap(UMockdevIoctlClient* client, bool wait) {
  // Tried first, so an answer that became available through a write since the last reap can be
  // handed over in this one.
  RetryPending();
  TUrbPtr urb = TakeFinished(client);
  if (!urb) {
    // A blocking reap with nothing that could ever finish would hang the program for good; the
    // device model only produces data in answer to a write, so answer it as an empty poll.
    if (wait) Trace("blocking reap with nothing to reap");
    umockdev_ioctl_client_complete(client, -1, EAGAIN);
    return;
  }
  UMockdevIoctlData* target = Resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*));
  if (target == nullptr) {
    // Back to the front, so a failed reap neither loses the transfer nor changes the order.
    Finished.push_front(std::move(urb));
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  // The client gets back the urb structure it submitted and can tell from it which transfer ended.
  // The urb is held until this method returns, after the client has been completed.
  umockdev_ioctl_data_set_ptr(target, 0, urb->Urb);
  umockdev_ioctl_client_complete(client, 0, 0);
  g_object_unref(target);
}

void TUsbfsDevice::Discard(UMockdevIoctlClient* client) {
  // The argument is the urb's address in the client itself.
  const UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  uint64_t address = 0;
  if (arg->data_len >= static_cast<int>(sizeof address))
    std::memcpy(&address, arg->data, sizeof address);
  for (auto it = Pending.begin(); it != Pending.end(); ++it) {
    // Both must match, since two programs can have urbs at the same address in their own memory.
    if ((*it)->Owner == client && (*it)->Urb->client_addr == address) {
      Trace("discard 0x%02X", (*it)->Endpoint);
      // A discarded urb is not gone: it moves to Finished with -ECONNRESET, and the client still
      // has to reap it.
      Finish(**it, -ECONNRESET, 0);
      Finished.push_back(std::move(*it));
      Pending.erase(it);
      umockdev_ioctl_client_complete(client, 0, 0);
      return;
    }
  }
  // Reached too when the transfer has already finished: it is no longer in Pending, and the client
  // reaps it with its real result.
  umockdev_ioctl_client_complete(client, -1, EINVAL);
}
