// A minimal G2 behind the libusb test double: it reads each frame written, checks it, and queues
// the reply a G2 gives to that request. Enough for whole start-up sequences in tests and
// benchmarks; faults are made by the test double's script or by FailWhen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FakeLibUsb.h"

class TScriptedG2 {
 public:
  // Installs itself as the double's write hook.
  explicit TScriptedG2(TFakeLibUsb& fake);
  ~TScriptedG2();
  TScriptedG2(const TScriptedG2&) = delete;
  TScriptedG2& operator=(const TScriptedG2&) = delete;

  // Patch versions of slots 0 to 3 and of the performance (index 4).
  std::array<uint8_t, 5> Versions{3, 4, 5, 6, 7};
  // Body sent after 01 (08 + slot) version in a download reply: chunks from the 0x21 header on.
  std::array<TByteBuffer, 4> PatchBodies;
  // Record sent after 01 0C version in a performance-settings reply.
  TByteBuffer PerformanceRecord;
  // Entries of the list pages (from reply byte 12 on), one page per list request in turn; after
  // the last one a page that ends the listing follows. A request for mode, bank and patch 0
  // starts again from the first page.
  std::vector<TByteBuffer> ListPages;
  // The request (its wire content, between length and CRC) gets no reply at all when this says so.
  std::function<bool(const TByteBuffer& content)> FailWhen;

  // Wire content of every frame received, in order.
  std::vector<TByteBuffer> Received;
  bool RecordReceived = true;

 private:
  void OnFrame(const uint8_t* data, int size);
  void Reply(const TByteBuffer& content);
  // Queues an extended reply, reusing the bytes and CRC of an identical earlier message.
  void QueueExtendedReply(TByteBuffer message);

  TFakeLibUsb& Fake;
  size_t NextPage = 0;
  std::map<std::string, TByteBuffer> ReplyBytes;  // keyed by the message's bytes
};
