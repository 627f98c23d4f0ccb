// What the system's libusb 0.1 itself makes of the virtual G2 on the emulated bus: enumeration,
// the endpoint addresses it reports, claim and release, its time-out code, and that a transfer
// which timed out (discarded and reaped inside the library) leaves the next one unharmed.
// Each suite runs under virtual-g2-usbfs with the option its name says (see CMakeLists.txt).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <usb.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t InterruptIn = 0x81;
constexpr uint8_t BulkIn = 0x82;
constexpr uint8_t BulkOut = 0x03;

// The frame of the Init command: length 5, payload 80, CRC.
const char InitFrame[] = {0x00, 0x05, static_cast<char>(0x80), static_cast<char>(0x91),
                          static_cast<char>(0x88)};

uint16_t Crc(const uint8_t* data, int size) {
  uint16_t crc = 0;
  for (int i = 0; i < size; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

std::vector<struct usb_device*> FindG2s() {
  usb_init();
  usb_find_busses();
  usb_find_devices();
  std::vector<struct usb_device*> found;
  for (struct usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next)
    for (struct usb_device* dev = bus->devices; dev != nullptr; dev = dev->next)
      if (dev->descriptor.idVendor == 0x0FFC && dev->descriptor.idProduct == 0x0002)
        found.push_back(dev);
  return found;
}

class TOpenG2 : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = FindG2s();
    ASSERT_EQ(found.size(), 1u);
    Device = found.back();
    Handle = usb_open(Device);
    ASSERT_NE(Handle, nullptr);
    ASSERT_GE(usb_set_configuration(Handle, Device->config[0].bConfigurationValue), 0);
  }
  void TearDown() override {
    if (Handle != nullptr) usb_close(Handle);
  }

  // One transfer the way the link makes it: claim, transfer, release.
  template <typename Transfer>
  int Claimed(Transfer transfer) {
    EXPECT_EQ(usb_claim_interface(Handle, 0), 0);
    const int result = transfer();
    EXPECT_EQ(usb_release_interface(Handle, 0), 0);
    return result;
  }

  int ReadInterrupt(uint8_t* packet) {
    return Claimed([&] {
      return usb_interrupt_read(Handle, InterruptIn, reinterpret_cast<char*>(packet), 16, 100);
    });
  }

  struct usb_device* Device = nullptr;
  usb_dev_handle* Handle = nullptr;
};

using Default = TOpenG2;

TEST_F(Default, EnumeratesTheG2WithItsEndpointsInDescriptorOrder) {
  const struct usb_interface_descriptor& alt = Device->config[0].interface[0].altsetting[0];
  ASSERT_EQ(alt.bNumEndpoints, 3);
  EXPECT_EQ(alt.endpoint[0].bEndpointAddress, InterruptIn);
  EXPECT_EQ(alt.endpoint[1].bEndpointAddress, BulkIn);
  EXPECT_EQ(alt.endpoint[2].bEndpointAddress, BulkOut);
  EXPECT_EQ(alt.endpoint[0].bmAttributes & 3, USB_ENDPOINT_TYPE_INTERRUPT);
  EXPECT_EQ(alt.endpoint[1].bmAttributes & 3, USB_ENDPOINT_TYPE_BULK);
  EXPECT_EQ(alt.endpoint[2].bmAttributes & 3, USB_ENDPOINT_TYPE_BULK);
}

TEST_F(Default, ATimedOutReadReturnsETIMEDOUTAndTheNextExchangeStillWorks) {
  uint8_t packet[16] = {};
  // Nothing asked yet: the library waits, discards the transfer and reports its time-out code.
  EXPECT_EQ(ReadInterrupt(packet), -ETIMEDOUT);
  EXPECT_EQ(Claimed([&] {
              return usb_bulk_read(Handle, BulkIn, reinterpret_cast<char*>(packet), 16, 50);
            }),
            -ETIMEDOUT);

  ASSERT_EQ(Claimed([&] { return usb_bulk_write(Handle, BulkOut, InitFrame, 5, 1000); }), 5);
  ASSERT_EQ(ReadInterrupt(packet), 16);
  const int kind = packet[0] & 0x0F;
  ASSERT_TRUE(kind == 1 || kind == 2) << "packet header " << int(packet[0]);
  if (kind == 2) {
    const int n = packet[0] >> 4;
    ASSERT_GE(n, 2);
    EXPECT_EQ(Crc(packet + 1, n - 2), packet[n - 1] << 8 | packet[n]);
    return;
  }
  const int size = packet[1] << 8 | packet[2];
  ASSERT_GE(size, 3);
  std::vector<uint8_t> message(size);
  int got = 0;
  for (int tries = 0; got < size && tries < 5; ++tries) {
    const int r = Claimed([&] {
      return usb_bulk_read(Handle, BulkIn, reinterpret_cast<char*>(message.data() + got),
                           size - got, 1000);
    });
    ASSERT_GT(r, 0);
    got += r;
  }
  ASSERT_EQ(got, size);
  EXPECT_EQ(Crc(message.data(), size - 2), message[size - 2] << 8 | message[size - 1]);
}

using Busy = TOpenG2;

TEST_F(Busy, ClaimingTheInterfaceFailsWithEBUSY) {
  EXPECT_EQ(usb_claim_interface(Handle, 0), -EBUSY);
}

using Silent = TOpenG2;

TEST_F(Silent, CommandsAreTakenButEveryReadTimesOut) {
  uint8_t packet[16] = {};
  ASSERT_EQ(Claimed([&] { return usb_bulk_write(Handle, BulkOut, InitFrame, 5, 1000); }), 5);
  EXPECT_EQ(ReadInterrupt(packet), -ETIMEDOUT);
  EXPECT_EQ(ReadInterrupt(packet), -ETIMEDOUT);
}

TEST(NoDevice, TheBusHoldsNoG2) { EXPECT_TRUE(FindG2s().empty()); }

TEST(TwoDevices, TheBusHoldsTwoG2sAndEachCanBeOpened) {
  auto found = FindG2s();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NE(found[0]->devnum, found[1]->devnum);
  for (struct usb_device* dev : found) {
    usb_dev_handle* handle = usb_open(dev);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(usb_claim_interface(handle, 0), 0);
    EXPECT_EQ(usb_release_interface(handle, 0), 0);
    usb_close(handle);
  }
}

// Below the library: the usbfs calls themselves on the device node, for what the library's
// synchronous transfers never show (urbs of two open files, a discard, a reap that must wait).
class Raw : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = FindG2s();
    ASSERT_EQ(found.size(), 1u);
    Node = std::string("/dev/bus/usb/") + found[0]->bus->dirname + "/" + found[0]->filename;
    First = open(Node.c_str(), O_RDWR);
    Second = open(Node.c_str(), O_RDWR);
    ASSERT_GE(First, 0);
    ASSERT_GE(Second, 0);
    // Replies an earlier test left unread would answer this test's reads.
    for (int packets = 0; packets < 16; ++packets) {
      uint8_t packet[16];
      usbdevfs_urb in = Urb(USBDEVFS_URB_TYPE_INTERRUPT, InterruptIn, packet, sizeof packet);
      ASSERT_EQ(ioctl(First, USBDEVFS_SUBMITURB, &in), 0);
      if (ReapNoDelay(First) == &in) continue;
      ASSERT_EQ(ioctl(First, USBDEVFS_DISCARDURB, &in), 0);
      void* done = nullptr;
      ASSERT_EQ(ioctl(First, USBDEVFS_REAPURB, &done), 0);
      ASSERT_EQ(done, &in);
      break;
    }
  }
  void TearDown() override {
    if (First >= 0) close(First);
    if (Second >= 0) close(Second);
  }

  static usbdevfs_urb Urb(uint8_t type, uint8_t endpoint, void* buffer, int length) {
    // Zeroed by hand: brace-initialising the kernel's struct, which ends in a flexible array,
    // is an extension that -Wpedantic reports.
    usbdevfs_urb urb;
    std::memset(&urb, 0, sizeof urb);
    urb.type = type;
    urb.endpoint = endpoint;
    urb.buffer = buffer;
    urb.buffer_length = length;
    return urb;
  }

  // The urb a reap hands back, or null with errno set.
  static void* ReapNoDelay(int fd) {
    void* done = nullptr;
    return ioctl(fd, USBDEVFS_REAPURBNDELAY, &done) == 0 ? done : nullptr;
  }

  std::string Node;
  int First = -1;
  int Second = -1;
};

TEST_F(Raw, AnUrbIsReapedOnlyFromTheFileItWasSubmittedOn) {
  char frame[sizeof InitFrame];
  std::copy(InitFrame, InitFrame + sizeof InitFrame, frame);
  usbdevfs_urb out = Urb(USBDEVFS_URB_TYPE_BULK, BulkOut, frame, sizeof frame);
  ASSERT_EQ(ioctl(First, USBDEVFS_SUBMITURB, &out), 0);

  errno = 0;
  EXPECT_EQ(ReapNoDelay(Second), nullptr);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(ReapNoDelay(First), &out);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.actual_length, 5);
}

TEST_F(Raw, AReadWaitsForTheReplyToALaterWrite) {
  uint8_t packet[16] = {};
  usbdevfs_urb in = Urb(USBDEVFS_URB_TYPE_INTERRUPT, InterruptIn, packet, sizeof packet);
  ASSERT_EQ(ioctl(First, USBDEVFS_SUBMITURB, &in), 0);
  errno = 0;
  EXPECT_EQ(ReapNoDelay(First), nullptr);
  EXPECT_EQ(errno, EAGAIN);

  char frame[sizeof InitFrame];
  std::copy(InitFrame, InitFrame + sizeof InitFrame, frame);
  usbdevfs_urb out = Urb(USBDEVFS_URB_TYPE_BULK, BulkOut, frame, sizeof frame);
  ASSERT_EQ(ioctl(First, USBDEVFS_SUBMITURB, &out), 0);
  EXPECT_EQ(ReapNoDelay(First), &out);
  EXPECT_EQ(ReapNoDelay(First), &in);
  EXPECT_EQ(in.status, 0);
  EXPECT_EQ(in.actual_length, 16);
  EXPECT_EQ(packet[0] & 0x0F, 2) << "an embedded reply to Init";
}

TEST_F(Raw, ADiscardedReadIsReapedWithECONNRESETByTheBlockingReap) {
  uint8_t packet[16] = {};
  usbdevfs_urb in = Urb(USBDEVFS_URB_TYPE_INTERRUPT, InterruptIn, packet, sizeof packet);
  ASSERT_EQ(ioctl(First, USBDEVFS_SUBMITURB, &in), 0);
  ASSERT_EQ(ioctl(First, USBDEVFS_DISCARDURB, &in), 0);
  void* done = nullptr;
  ASSERT_EQ(ioctl(First, USBDEVFS_REAPURB, &done), 0);
  EXPECT_EQ(done, &in);
  EXPECT_EQ(in.status, -ECONNRESET);
  EXPECT_EQ(in.actual_length, 0);
  // Already finished: nothing left to discard.
  errno = 0;
  EXPECT_EQ(ioctl(First, USBDEVFS_DISCARDURB, &in), -1);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
