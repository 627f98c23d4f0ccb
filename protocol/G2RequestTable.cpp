/*
 * Turns rows of RequestTable into message bytes and titles, and finds the row for bytes already
 * made. RequestBytes fills a row's given places from its arguments; MatchRequest goes the other
 * way, comparing the fixed places and letting the given ones hold anything. Both title functions
 * end in the same substitution, so a request built here and one read from a recording get the same
 * wording. SlotOf and TitleOf read the payload unchecked and need one that MatchRequest has
 * matched to that row.
 */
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
  // Init and System return with this 0. When the result is false, target has not been set.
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
    // Undoes SlotParamCommand: a byte two above the one for slot 0 gives slot 2.
    slot = static_cast<uint8_t>(first - G2::SlotParamCommand(0));
    return true;
  }
  return false;
}

size_t HeaderSize(const TRequestRow& row) {
  // Address, second byte and command make the 3, so Upload, with a tail of 3, has a header of 6
  // bytes.
  return row.Target == TTarget::Init ? 1 : 3 + size_t{row.TailSize};
}

void Replace(std::string& text, const char* field, long value) {
  const size_t at = text.find(field);
  if (at != std::string::npos)
    text.replace(at, std::char_traits<char>::length(field), std::to_string(value));
}

std::string Title(const TRequestRow& row, long slot, unsigned version, unsigned first) {
  std::string text = row.Title;
  // Every field is tried on every row; one the title does not contain changes nothing.
  Replace(text, "{slot}", slot);
  Replace(text, "{version}", version);
  Replace(text, "{0}", first);
  return text;
}

}  // namespace

TByteBuffer RequestBytes(TRequest id, uint8_t slot, uint8_t version, const TByteBuffer& given) {
  const TRequestRow& row = Row(id);
  TByteBuffer bytes{FirstByte(row.Target, slot)};
  if (row.Target == TTarget::Init) return bytes;
  bytes.push_back(row.Second == Given ? version : static_cast<uint8_t>(row.Second));
  bytes.push_back(row.Command);
  // Walks through given once, skipping the fixed places: for PerfMode, given {1} yields the tail
  // 1, 0.
  auto next = given.begin();
  for (size_t i = 0; i < row.TailSize; ++i) {
    if (row.Tail[i] != Given) {
      bytes.push_back(static_cast<uint8_t>(row.Tail[i]));
    } else if (next != given.end()) {
      bytes.push_back(*next++);
    } else {
      throw std::logic_error(std::string("too few bytes given for ") + row.Title);
    }
  }
  // Leftover bytes are a caller's mistake. This holds for Upload too: given is just its three tail
  // bytes, and the stream has to be appended afterwards.
  if (next != given.end())
    throw std::logic_error(std::string("too many bytes given for ") + row.Title);
  return bytes;
}

std::string RequestTitle(TRequest id, int32_t slot, uint8_t version, const TByteBuffer& given) {
  const TRequestRow& row = Row(id);
  if (row.Target == TTarget::Init) return row.Title;
  // The slot as asked for, even one no address can carry: the log shows what was asked.
  const TByteBuffer bytes = RequestBytes(id, static_cast<uint8_t>(slot), version, given);
  // bytes[3] exists only if the row has a tail. SelectSlot with given {2} becomes "Select slot 2".
  return Title(row, slot, bytes[1], row.TailSize > 0 ? bytes[3] : 0);
}

const TRequestRow* MatchRequest(const uint8_t* payload, size_t size) {
  TTarget target;
  uint8_t slot;
  if (size == 0 || !TargetOf(payload[0], target, slot)) return nullptr;
  for (const TRequestRow& row : RequestTable) {
    if (row.Target != target) continue;
    const size_t header = HeaderSize(row);
    // Besides telling rows apart, this bounds the reads below: past it, the payload holds the
    // whole header.
    if (row.Streams ? size < header : size != header) continue;
    // Must return before payload[2] is read, as an Init payload is a single byte.
    if (target == TTarget::Init) return &row;
    if (row.Command != payload[2]) continue;
    if (row.Second != Given && row.Second != payload[1]) continue;
    bool fits = true;
    for (size_t i = 0; i < row.TailSize && fits; ++i)
      fits = row.Tail[i] == Given || row.Tail[i] == payload[3 + i];
    if (fits) return &row;
  }
  return nullptr;
}

uint8_t SlotOf(const TRequestRow& row, const uint8_t* payload) {
  TTarget target;
  uint8_t slot = 0;
  TargetOf(payload[0], target, slot);
  return row.Target == TTarget::Slot || row.Target == TTarget::SlotParam ? slot : 0;
}

std::string TitleOf(const TRequestRow& row, const uint8_t* payload) {
  if (row.Target == TTarget::Init) return row.Title;
  return Title(row, SlotOf(row, payload), payload[1], row.TailSize > 0 ? payload[3] : 0);
}

}  // namespace G2Requests
