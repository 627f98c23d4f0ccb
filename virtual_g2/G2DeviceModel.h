// The virtual G2 at the level of its three endpoints, independent of how it is reached: the
// in-process libusb 0.1 bus (VirtualUsb.h) and the emulated usbfs front end both feed this one
// model. Transfers never sleep: "nothing to deliver" is answered at once with UsbTimeoutResult.
// Not thread-safe: a front end that calls it from several threads holds its own lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>

#include "LibUsbApi.h"
#include "Stream.h"

// Faults injected on demand. Counters count down as the faults are used.
struct TG2Faults {
  bool FailOpen = false;              // usb_open gives no handle
  bool FailSetConfiguration = false;  // set configuration answers an error
  bool FailClaim = false;             // claiming interface 0 answers -EBUSY (the interface is busy)
  bool FailRelease = false;           // releasing interface 0 answers an error
  int WriteTimeouts = 0;              // the next N bulk writes time out and accept nothing
  int ShortWrites = 0;                // the next N bulk writes accept only half of what they get
  int MissingReplies = 0;             // the next N commands get no reply at all
  int SplitExtendedBytes = 0;         // extended replies come in bulk reads of at most this size
  int IncompleteExtended = 0;  // the next N extended replies deliver only part of the message
  int BadCrcReplies = 0;       // the next N replies carry a wrong CRC
  int NeitherKindPackets = 0;  // the next N interrupt packets are of neither kind
  int WrongAcks = 0;           // the next N acknowledgements (upload, variation) are wrong
  int DisconnectAfterTransfers = -1;  // the device disappears after this many more transfers
  bool Silent = false;                // the device stops answering: every read times out
};

class TRandomFaults;
class TG2DeviceState;  // the device's content and state (patches, performance, library, counters)

class TG2DeviceModel {
 public:
  static constexpr uint8_t InterruptInEndpoint = 0x81;
  static constexpr uint8_t BulkInEndpoint = 0x82;
  static constexpr uint8_t BulkOutEndpoint = 0x03;

  TG2DeviceModel();  // the default content
  ~TG2DeviceModel();

  // The device descriptor (18 bytes) followed by the whole first configuration (configuration,
  // interface 0 and its three endpoints: interrupt-in, bulk-in, bulk-out), as usbfs serves them.
  static const TByteBuffer& DescriptorBytes();

  // Device control: 0 on success, a negative errno-style code on failure (-ENODEV once the
  // device has disappeared).
  int Open();
  int SetConfiguration(int value);
  int ClaimInterface(int number);
  int ReleaseInterface(int number);

  // Transfers: bytes moved, UsbTimeoutResult when nothing is accepted or delivered, or another
  // negative code.
  int BulkWrite(uint8_t endpoint, const uint8_t* data, int size);
  int InterruptRead(uint8_t endpoint, uint8_t* data, int size);
  int BulkRead(uint8_t endpoint, uint8_t* data, int size);

  TG2Faults Faults;
  // From now on one of the faults is armed at random every few transfers (see RandomFaults.h).
  void InjectRandomFaults(unsigned seed);
  TG2DeviceState& State() { return *DeviceState; }

  // True once the device has disappeared (DisconnectAfterTransfers ran out, or it was unplugged).
  bool Gone() const { return Disconnected; }
  // Unplugging drops what was on its way; plugging in again keeps the content, as the G2 keeps
  // its patches and performance over a replug.
  void Unplug();
  void PlugIn();
  // Someone at the G2's panel makes the next change (TG2DeviceState::NextPanelChange); the
  // message that tells of it waits on the interrupt endpoint behind any reply. Such messages
  // outlive later commands, which only make earlier replies stale; an unplug drops them.
  void PanelChange();
  // A panel change every interval from now on (zero: none more), made when the host next reads
  // the interrupt endpoint after it fell due, so the model still never sleeps.
  void SchedulePanelChanges(std::chrono::milliseconds interval);

  // Replies announced or started but not yet read, for tests.
  size_t PendingPackets() const { return Packets.size() + PanelPackets.size(); }
  size_t PendingBulkBytes() const { return BulkOut.size() - BulkOffset; }

 private:
  bool TransferAllowed();  // counts the transfer against DisconnectAfterTransfers
  void TakeFrames();
  void QueueReply(TByteBuffer message, bool extended, bool acknowledgement);

  std::unique_ptr<TG2DeviceState> DeviceState;
  std::unique_ptr<TRandomFaults> RandomFaults;
  TByteBuffer Input;                     // bulk-out bytes not yet taken as a frame
  std::deque<TByteBuffer> Packets;       // interrupt packets waiting to be read
  std::deque<TByteBuffer> PanelPackets;  // messages of the G2's own accord, read after Packets
  std::chrono::milliseconds PanelInterval{0};
  std::chrono::steady_clock::time_point NextPanelChange;
  TByteBuffer BulkOut;    // the extended message being read from bulk-in
  size_t BulkOffset = 0;  // how much of it has been read
  size_t BulkLimit = 0;   // how much of it will be delivered at all
  bool Disconnected = false;
};
