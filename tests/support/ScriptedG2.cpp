#include "ScriptedG2.h"

#include "G2_Protocol.h"

TScriptedG2::TScriptedG2(TFakeLibUsb& fake) : Fake(fake) {
  Fake.OnWrite = [this](const uint8_t* data, int size) { OnFrame(data, size); };
}

TScriptedG2::~TScriptedG2() { Fake.OnWrite = nullptr; }

void TScriptedG2::OnFrame(const uint8_t* data, int size) {
  // A frame must be whole and carry a matching CRC; anything else goes unanswered.
  if (size < 5 || ((data[0] << 8) | data[1]) != size) return;
  const uint16_t crc = G2::Crc16(data + 2, static_cast<size_t>(size - 4));
  if (crc != ((data[size - 2] << 8) | data[size - 1])) return;
  TByteBuffer content(data + 2, data + size - 2);
  if (RecordReceived) Received.push_back(content);
  if (FailWhen && FailWhen(content)) return;
  Reply(content);
}

void TScriptedG2::QueueExtendedReply(TByteBuffer message) {
  std::string key(message.begin(), message.end());
  auto found = ReplyBytes.find(key);
  if (found == ReplyBytes.end()) found = ReplyBytes.emplace(std::move(key), WithCrc(message)).first;
  Fake.QueueInterrupt(ExtendedAnnouncement(static_cast<uint16_t>(found->second.size())));
  Fake.QueueBulk(found->second);
}

void TScriptedG2::Reply(const TByteBuffer& content) {
  if (content[0] == 0x80) {
    Fake.QueueInterrupt(EmbeddedPacket({0x01, 0x80}));
    return;
  }
  if (content.size() < 3) return;
  const uint8_t address = content[1] & static_cast<uint8_t>(~0x20);  // 0x08 + slot, or 0x0C
  const uint8_t code = content.size() > 3 ? content[3] : 0;
  if ((content[1] & 0xF0) == 0x30) return;  // parameter messages get no reply

  if (address == 0x0C && content[2] == 0x41 && code == 0x35 && content.size() >= 5) {
    const uint8_t slot = content[4];
    Fake.QueueInterrupt(
        EmbeddedPacket({0x01, 0x0C, 0x41, 0x36, slot, Versions[slot < 5 ? slot : 4]}));
    return;
  }
  if (address == 0x0C && content[2] == 0x41 && code == 0x14) {
    TByteBuffer page(12, 0);
    page[0] = 0x01;
    page[1] = 0x0C;
    const TByteBuffer end{4, 0, 4, 0};
    // A request from the very start begins a new listing.
    if (content.size() >= 7 && content[4] == 0 && content[5] == 0 && content[6] == 0) NextPage = 0;
    const TByteBuffer& entries = NextPage < ListPages.size() ? ListPages[NextPage++] : end;
    QueueExtendedReply(Joined(std::move(page), entries));
    return;
  }
  if (address == 0x0C && code == 0x10) {
    QueueExtendedReply(Joined({0x01, 0x0C, content[2]}, PerformanceRecord));
    return;
  }
  if (address >= 0x08 && address < 0x0C && code == 0x3C) {
    const uint8_t slot = address - 0x08;
    QueueExtendedReply(Joined({0x01, address, content[2]}, PatchBodies[slot]));
    return;
  }
  if (address >= 0x08 && address < 0x0C && content[2] == 0x53 && code == 0x37) {
    Fake.QueueInterrupt(EmbeddedPacket({0x01, address, 0x40, 0x36}));
    return;
  }
  if (address >= 0x08 && address < 0x0C && code == 0x6A) {
    Fake.QueueInterrupt(EmbeddedPacket({0x01, address, content[2]}));
    return;
  }
  // Every other request: a short acknowledgement.
  Fake.QueueInterrupt(EmbeddedPacket({0x01, address, content[2], code}));
}
