// What one request of the link did, as a value: what it returned, the message it received, the
// CRC verdict, the first transfer error and what it decoded. A caller judges a request by this
// alone, whatever becomes of the log.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "Stream.h"

// One message as ReceiveMessage hands it back.
struct TG2Message {
  enum class TKind {
    Nothing,   // the interrupt read gave no packet
    Neither,   // a packet of neither form: no message in it
    Embedded,  // Bytes is the interrupt packet, header byte first
    Extended,  // Bytes is the announced message, CRC last; bytes that never came read as 0
  };
  enum class TCrc { NotChecked, Good, Bad };

  TKind Kind = TKind::Nothing;
  TCrc Crc = TCrc::NotChecked;
  // What the exchange returns: bytes read; 0 when nothing came; negative for an error.
  int32_t Result = 0;
  TByteBuffer Bytes;
  int32_t Count = 0;  // bytes of Bytes that arrived

  bool HasMessage() const { return Kind == TKind::Embedded || Kind == TKind::Extended; }
  // Byte i when it arrived, else 0.
  uint8_t At(size_t i) const {
    return i < static_cast<size_t>(Count) && i < Bytes.size() ? Bytes[i] : 0;
  }
  // True when the bytes from index at on are the expected ones.
  bool Matches(size_t at, std::initializer_list<uint8_t> expected) const;
};

struct TG2Outcome {
  // What the request returned: above 0 done, 0 nothing done or nothing came, below 0 an error.
  int32_t Result = 0;
  // The last message received; Kind Nothing when none came.
  TG2Message Message;
  // The first transfer error met, as the log words it after its error prefix; empty for none.
  std::string Error;
  // The first reply whose CRC failed, worded as the log has it; empty when every check passed.
  std::string BadCrc;

  // What was decoded.
  std::optional<uint8_t> Version;        // the last patch version a reply carried
  std::optional<std::string> PatchName;  // the name a patch-name reply carried
  std::array<bool, 4> PatchDecoded{};    // the slots whose downloaded patch was decoded
  bool PerformanceDecoded = false;       // the performance settings were decoded
  bool VariationChanged = false;         // the G2 acknowledged a variation change
};
