/*
 * Plays the device's side of the USB exchange. Each frame written to the USB double reaches
 * OnFrame through its write hook, is checked there, and goes on to Reply, which picks an answer
 * from the address, version and request code. Short answers are queued as one interrupt packet,
 * long ones as an interrupt announcement followed by bulk data. The position in the list pages and
 * the built long replies are kept from one request to the next.
 */
#include "ScriptedG2.h"

#include "G2Framing.h"

TScriptedG2::TScriptedG2(TFakeLibUsb& fake) : Fake(fake) {
  // The hook holds this object's address, so the object must stay where it is while the hook is
  // installed.
  Fake.OnWrite = [this](const uint8_t* data, int size) { OnFrame(data, size); };
}

// Clears the hook so that a later write cannot call into a destroyed object; the double must
// therefore outlive this one.
TScriptedG2::~TScriptedG2() { Fake.OnWrite = nullptr; }

void TScriptedG2::OnFrame(const uint8_t* data, int size) {
  // A frame must be whole and carry a matching CRC; anything else goes unanswered.
  if (size < 5 || ((data[0] << 8) | data[1]) != size) return;
  // The CRC covers the content alone, without the two length bytes and the CRC itself. In 00 05 80
  // 91 88 that is the single byte 80.
  if (G2::Crc16(data + 2, static_cast<size_t>(size - 4)) != G2::CrcAt(data + size - 2)) return;
  TByteBuffer content(data + 2, data + size - 2);
  // Recorded before FailWhen is asked, so a request that gets no answer still shows up in
  // Received.
  if (RecordReceived) Received.push_back(content);
  if (FailWhen && FailWhen(content)) return;
  Reply(content);
}

void TScriptedG2::QueueExtendedReply(TByteBuffer message) {
  std::string key(message.begin(), message.end());
  auto found = ReplyBytes.find(key);
  if (found == ReplyBytes.end())
    found = ReplyBytes.emplace(std::move(key), G2::ExtendedMessage(message)).first;
  // The announced size counts the two CRC bytes too: a message of 40 bytes is announced as 42.
  Fake.QueueInterrupt(G2::Announcement(static_cast<uint16_t>(found->second.size())));
  Fake.QueueBulk(found->second);
}

void TScriptedG2::Reply(const TByteBuffer& content) {
  using namespace G2;
  // Must stay ahead of the length check below, since this request's content can be a single byte.
  if (content[0] == CommandInit) {
    Fake.QueueInterrupt(EmbeddedPacket({ReplyLead, CommandInit}));
    return;
  }
  if (content.size() < 3) return;
  // content: FrameLead, command byte, version, request code, arguments.
  const uint8_t address = AddressOf(content[1]);
  const uint8_t version = content[2];
  const uint8_t code = content.size() > 3 ? content[3] : 0;
  if ((content[1] >> 4) == KindNoReply) return;  // parameter messages get no reply

  if (address == AddressSystem && version == SystemVersion && code == RequestPatchVersion &&
      content.size() >= 5) {
    const uint8_t slot = content[4];
    // Slots above 4 get the performance's version: slot 7 is echoed as 7 with Versions[4].
    Fake.QueueInterrupt(EmbeddedPacket({ReplyLead, AddressSystem, SystemVersion, ReplyPatchVersion,
                                        slot, Versions[slot < 5 ? slot : 4]}));
    return;
  }
  if (address == AddressSystem && version == SystemVersion && code == RequestListPage) {
    TByteBuffer page(ListEntriesIndex, 0);
    page[0] = ReplyLead;
    page[1] = AddressSystem;
    const TByteBuffer end{4, 0, 4, 0};
    // A request from the very start begins a new listing.
    if (content.size() >= 7 && content[4] == 0 && content[5] == 0 && content[6] == 0) NextPage = 0;
    // NextPage stops at the end of the list, so further requests keep getting the closing page
    // until a request restarts the listing.
    const TByteBuffer& entries = NextPage < ListPages.size() ? ListPages[NextPage++] : end;
    QueueExtendedReply(Joined(std::move(page), entries));
    return;
  }
  if (address == AddressSystem && code == RequestPerformanceSettings) {
    QueueExtendedReply(Joined({ReplyLead, AddressSystem, version}, PerformanceRecord));
    return;
  }
  if (IsSlotAddress(address) && code == RequestPatch) {
    // IsSlotAddress has to hold first, as the difference is used directly as an index into the
    // four bodies.
    const uint8_t slot = address - AddressSlot0;
    QueueExtendedReply(Joined({ReplyLead, address, version}, PatchBodies[slot]));
    return;
  }
  if (IsSlotAddress(address) && version == UploadMarker && code == RequestUpload) {
    Fake.QueueInterrupt(EmbeddedPacket({ReplyLead, address, ReplyAck, ReplyPatchVersion}));
    return;
  }
  if (IsSlotAddress(address) && code == RequestSelectVariation) {
    Fake.QueueInterrupt(EmbeddedPacket({ReplyLead, address, version}));
    return;
  }
  // Every other request: a short acknowledgement.
  Fake.QueueInterrupt(EmbeddedPacket({ReplyLead, address, version, code}));
}
