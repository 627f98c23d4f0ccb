#include "G2RequestTable.h"

#include <stdexcept>

namespace G2Requests {

namespace {

uint8_t FirstByte(TTarget target, uint8_t slot) {
  switch (target) {
    case TTarget::Init:
      return G2::CommandInit;
    case TTarget::System:
      return G2::SystemCommand;
    case TTarget::Slot:
      return G2::SlotCommand(slot);
    case TTarget::SlotParam:
      return G2::SlotParamCommand(slot);
  }
  return 0;
}

// Which row's first byte this is, and its slot; false for a byte no row starts with.
bool TargetOf(uint8_t first, TTarget& target, uint8_t& slot) {
  slot = 0;
  if (first == G2::CommandInit) {
    target = TTarget::Init;
    return true;
  }
  const uint8_t address = G2::AddressOf(first);
  if (address == G2::AddressSystem) {
    target = TTarget::System;
    return true;
  }
  if (G2::IsSlotAddress(address)) {
    target = TTarget::Slot;
    slot = static_cast<uint8_t>(address - G2::AddressSlot0);
    return true;
  }
  if (first >= G2::SlotParamCommand(0) && first <= G2::SlotParamCommand(3)) {
    target = TTarget::SlotParam;
    slot = static_cast<uint8_t>(first - G2::SlotParamCommand(0));
    return true;
  }
  return false;
}

size_t HeaderSize(const TRequestSpec& spec) {
  return spec.Target == TTarget::Init ? 1 : 3 + size_t{spec.TailSize};
}

void Replace(std::string& text, const char* field, long value) {
  const size_t at = text.find(field);
  if (at != std::string::npos)
    text.replace(at, std::char_traits<char>::length(field), std::to_string(value));
}

std::string Title(const TRequestSpec& spec, long slot, unsigned version, unsigned first) {
  std::string text = spec.Title;
  Replace(text, "{slot}", slot);
  Replace(text, "{version}", version);
  Replace(text, "{0}", first);
  return text;
}

}  // namespace

TByteBuffer RequestBytes(TRequest id, uint8_t slot, uint8_t version, const TByteBuffer& given) {
  const TRequestSpec& spec = Spec(id);
  TByteBuffer bytes{FirstByte(spec.Target, slot)};
  if (spec.Target == TTarget::Init) return bytes;
  bytes.push_back(spec.Second == Given ? version : static_cast<uint8_t>(spec.Second));
  bytes.push_back(spec.Command);
  auto next = given.begin();
  for (size_t i = 0; i < spec.TailSize; ++i) {
    if (spec.Tail[i] != Given) {
      bytes.push_back(static_cast<uint8_t>(spec.Tail[i]));
    } else if (next != given.end()) {
      bytes.push_back(*next++);
    } else {
      throw std::logic_error(std::string("too few bytes given for ") + spec.Title);
    }
  }
  if (next != given.end())
    throw std::logic_error(std::string("too many bytes given for ") + spec.Title);
  return bytes;
}

std::string RequestTitle(TRequest id, int32_t slot, uint8_t version, const TByteBuffer& given) {
  const TRequestSpec& spec = Spec(id);
  if (spec.Target == TTarget::Init) return spec.Title;
  // The slot as asked for, even one no address can carry: the log shows what was asked.
  const TByteBuffer bytes = RequestBytes(id, static_cast<uint8_t>(slot), version, given);
  return Title(spec, slot, bytes[1], spec.TailSize > 0 ? bytes[3] : 0);
}

const TRequestSpec* MatchRequest(const uint8_t* payload, size_t size) {
  TTarget target;
  uint8_t slot;
  if (size == 0 || !TargetOf(payload[0], target, slot)) return nullptr;
  for (const TRequestSpec& spec : RequestTable) {
    if (spec.Target != target) continue;
    const size_t header = HeaderSize(spec);
    if (spec.Streams ? size < header : size != header) continue;
    if (target == TTarget::Init) return &spec;
    if (spec.Command != payload[2]) continue;
    if (spec.Second != Given && spec.Second != payload[1]) continue;
    bool fits = true;
    for (size_t i = 0; i < spec.TailSize && fits; ++i)
      fits = spec.Tail[i] == Given || spec.Tail[i] == payload[3 + i];
    if (fits) return &spec;
  }
  return nullptr;
}

uint8_t SlotOf(const TRequestSpec& spec, const uint8_t* payload) {
  TTarget target;
  uint8_t slot = 0;
  TargetOf(payload[0], target, slot);
  return spec.Target == TTarget::Slot || spec.Target == TTarget::SlotParam ? slot : 0;
}

std::string TitleOf(const TRequestSpec& spec, const uint8_t* payload) {
  if (spec.Target == TTarget::Init) return spec.Title;
  return Title(spec, SlotOf(spec, payload), payload[1], spec.TailSize > 0 ? payload[3] : 0);
}

}  // namespace G2Requests
