/*
 * Plays the device's side of the USB exchange. Written bytes gather in Input until they form a
 * frame, the device state handles the command at once, and the reply is queued before the write
 * returns. A short reply is one interrupt packet; a long one waits in BulkOut behind an interrupt
 * packet announcing its size, so the host reads the announcement first and bulk-in after it. Each
 * new command discards unread replies. Every transfer passes TransferAllowed first, and injected
 * faults are used up where they alter the outcome.
 */
#include "G2DeviceModel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "G2DeviceState.h"
#include "G2Framing.h"
#include "RandomFaults.h"

TG2DeviceModel::TG2DeviceModel() : DeviceState(std::make_unique<TG2DeviceState>()) {}

// Defined here because the header only declares the state and random fault classes, and unique_ptr
// needs the complete types to delete them.
TG2DeviceModel::~TG2DeviceModel() = default;

const TByteBuffer& TG2DeviceModel::DescriptorBytes() {
  // The endpoint addresses are the same constants the transfer methods check, so the two cannot
  // drift apart.
  static const TByteBuffer bytes = {
      // device: USB 2.0, vendor-specific class, 64-byte control packets, one configuration
      0x12, 0x01, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x40, 0xFC, 0x0F, 0x02, 0x00, 0x00, 0x01, 0x01,
      0x02, 0x00, 0x01,
      // configuration 1: one interface, self-powered
      0x09, 0x02, 0x27, 0x00, 0x01, 0x01, 0x00, 0xC0, 0x00,
      // interface 0, alternate setting 0, three endpoints, vendor-specific
      0x09, 0x04, 0x00, 0x00, 0x03, 0xFF, 0x00, 0x00, 0x00,
      // interrupt-in 0x81, 16 bytes, every frame
      0x07, 0x05, InterruptInEndpoint, 0x03, 0x10, 0x00, 0x01,
      // bulk-in 0x82, 64 bytes
      0x07, 0x05, BulkInEndpoint, 0x02, 0x40, 0x00, 0x00,
      // bulk-out 0x03, 64 bytes
      0x07, 0x05, BulkOutEndpoint, 0x02, 0x40, 0x00, 0x00};
  return bytes;
}

int TG2DeviceModel::Open() {
  // A vanished device outranks any injected fault, here and in the other control calls.
  if (Disconnected) return -ENODEV;
  if (Faults.FailOpen) return -EACCES;
  return 0;
}

int TG2DeviceModel::SetConfiguration(int value) {
  if (Disconnected) return -ENODEV;
  if (Faults.FailSetConfiguration) return -EIO;
  return value == 1 ? 0 : -EINVAL;
}

int TG2DeviceModel::ClaimInterface(int number) {
  if (Disconnected) return -ENODEV;
  if (Faults.FailClaim) return -EBUSY;
  return number == 0 ? 0 : -ENOENT;
}

int TG2DeviceModel::ReleaseInterface(int number) {
  if (Disconnected) return -ENODEV;
  if (Faults.FailRelease) return -EIO;
  return number == 0 ? 0 : -ENOENT;
}

void TG2DeviceModel::Unplug() {
  Disconnected = true;
  Input.clear();
  Packets.clear();
  PanelPackets.clear();
  BulkOut.clear();
  // Reset together with BulkOut, since PendingBulkBytes subtracts the offset from its size and
  // would wrap below zero.
  BulkOffset = BulkLimit = 0;
}

void TG2DeviceModel::PlugIn() {
  Unplug();
  Disconnected = false;
  // A countdown left at 0 would unplug the device again on the first transfer. Other faults stay
  // armed.
  Faults.DisconnectAfterTransfers = -1;
}

void TG2DeviceModel::InjectRandomFaults(unsigned seed) {
  RandomFaults = std::make_unique<TRandomFaults>(seed);
}

bool TG2DeviceModel::TransferAllowed() {
  if (RandomFaults) RandomFaults->BeforeTransfer(Faults);
  if (Disconnected) return false;
  // Tested before counting down, so a value of 2 lets two transfers through and unplugs on the
  // third. Negative means no limit. Reads that time out count as well.
  if (Faults.DisconnectAfterTransfers == 0) {
    Unplug();
    return false;
  }
  if (Faults.DisconnectAfterTransfers > 0) --Faults.DisconnectAfterTransfers;
  return true;
}

int TG2DeviceModel::BulkWrite(uint8_t endpoint, const uint8_t* data, int size) {
  if (!TransferAllowed()) return -ENODEV;
  if (endpoint != BulkOutEndpoint || size < 0) return -EINVAL;
  if (Faults.WriteTimeouts > 0) {
    --Faults.WriteTimeouts;
    return UsbTimeoutResult;
  }
  int accepted = size;
  if (Faults.ShortWrites > 0 && size > 0) {
    --Faults.ShortWrites;
    // At least one byte is taken, so a one-byte write still makes progress: 5 bytes become 2, and
    // 1 stays 1.
    accepted = std::max(1, size / 2);
  }
  Input.insert(Input.end(), data, data + accepted);
  TakeFrames();
  return accepted;
}

void TG2DeviceModel::TakeFrames() {
  for (;;) {
    TByteBuffer payload;
    size_t consumed = 0;
    const G2::TFrameResult result = G2::TakeFrame(Input, payload, consumed);
    if (result == G2::TFrameResult::Incomplete) return;
    // Bad frames are removed too, or the loop would meet the same bytes again.
    Input.erase(Input.begin(), Input.begin() + static_cast<ptrdiff_t>(consumed));
    if (result == G2::TFrameResult::Bad) {
      ++DeviceState->BadFrames;
      continue;
    }
    // A new command makes whatever was left of an earlier reply stale.
    Packets.clear();
    BulkOut.clear();
    BulkOffset = BulkLimit = 0;
    TG2Reply reply = DeviceState->HandleCommand(payload);
    if (reply.Kind == TG2Reply::None) continue;
    // Worked out before the message is moved away, as it depends on its size.
    const bool extended =
        reply.Kind == TG2Reply::Extended || reply.Message.size() > G2::MaxEmbeddedMessage;
    QueueReply(std::move(reply.Message), extended, reply.IsAcknowledgement);
  }
}

void TG2DeviceModel::QueueReply(TByteBuffer message, bool extended, bool acknowledgement) {
  // A reply dropped or replaced here returns early and leaves the later fault counters untouched.
  if (Faults.MissingReplies > 0) {
    --Faults.MissingReplies;
    return;
  }
  if (Faults.NeitherKindPackets > 0) {
    --Faults.NeitherKindPackets;
    Packets.push_back(G2::NeitherKindPacket());
    return;
  }
  if (acknowledgement && Faults.WrongAcks > 0) {
    --Faults.WrongAcks;
    // The change was made; only the acknowledgement comes back garbled.
    message[2] ^= 0x01;
  }
  const bool badCrc = Faults.BadCrcReplies > 0;
  if (badCrc) --Faults.BadCrcReplies;
  if (!extended) {
    Packets.push_back(G2::EmbeddedPacket(message, badCrc));
    return;
  }
  BulkOut = G2::ExtendedMessage(message, badCrc);
  BulkOffset = 0;
  BulkLimit = BulkOut.size();
  if (Faults.IncompleteExtended > 0) {
    --Faults.IncompleteExtended;
    // The announcement still gives the full size: of 300 bytes announced only 150 arrive, and
    // further reads time out.
    BulkLimit = BulkOut.size() / 2;
  }
  Packets.push_back(G2::Announcement(static_cast<uint16_t>(BulkOut.size())));
}

void TG2DeviceModel::PanelChange() {
  if (Disconnected) return;
  // Bypasses QueueReply, so reply faults do not touch panel messages.
  PanelPackets.push_back(G2::EmbeddedPacket(DeviceState->NextPanelChange()));
}

void TG2DeviceModel::SchedulePanelChanges(std::chrono::milliseconds interval) {
  PanelInterval = interval;
  NextPanelChange = std::chrono::steady_clock::now() + interval;
}

int TG2DeviceModel::InterruptRead(uint8_t endpoint, uint8_t* data, int size) {
  if (!TransferAllowed()) return -ENODEV;
  if (endpoint != InterruptInEndpoint || size < 0) return -EINVAL;
  // Someone at the panel acts between the host's exchanges, never inside one: a change between
  // a request's version query and its use would refuse the host's request.
  if (PanelInterval.count() > 0 && Packets.empty() &&
      std::chrono::steady_clock::now() >= NextPanelChange) {
    PanelChange();
    // One change however long the host was away: a G2 left alone does not pile them up.
    NextPanelChange = std::chrono::steady_clock::now() + PanelInterval;
  }
  std::deque<TByteBuffer>& queue = Packets.empty() ? PanelPackets : Packets;
  // Silence leaves the packet queued, to be delivered once the fault is cleared.
  if (Faults.Silent || queue.empty()) return UsbTimeoutResult;
  const TByteBuffer packet = std::move(queue.front());
  queue.pop_front();
  // A buffer shorter than the packet gets its beginning; the rest is dropped with the packet.
  const int n = std::min(size, static_cast<int>(packet.size()));
  std::memcpy(data, packet.data(), static_cast<size_t>(n));
  return n;
}

int TG2DeviceModel::BulkRead(uint8_t endpoint, uint8_t* data, int size) {
  if (!TransferAllowed()) return -ENODEV;
  if (endpoint != BulkInEndpoint || size < 0) return -EINVAL;
  if (Faults.Silent || BulkOffset >= BulkLimit) return UsbTimeoutResult;
  size_t n = std::min(static_cast<size_t>(size), BulkLimit - BulkOffset);
  // A cap on each read, not a countdown: with 10 set, 25 bytes arrive as 10, 10 and 5.
  if (Faults.SplitExtendedBytes > 0)
    n = std::min(n, static_cast<size_t>(Faults.SplitExtendedBytes));
  std::memcpy(data, BulkOut.data() + BulkOffset, n);
  BulkOffset += n;
  return static_cast<int>(n);
}
