#include <algorithm>
#include <cstdio>
#include <typeinfo>

#include "BitMap.h"
#include "G2_File.h"
#include "HexText.h"
#include "PatchTexts.h"

namespace {

// Shifts by the operand's width or more are undefined; a count of up to 32 bits can ask for them.
inline uint64_t ShiftLeft(uint64_t value, int32_t count) {
  return count >= 64 ? 0 : value << count;
}

[[noreturn, gnu::cold, gnu::noinline]] void ThrowReadError() {
  throw EG2Error(PatchTexts::ReadError);
}

// The read itself, inlined into both the plain and the mapped read: a call in between costs
// the mapped read as much as its recording.
[[gnu::always_inline]] inline uint32_t ReadFrom(int32_t& BitsConsumed, uint8_t& CurrentByte,
                                                TStream& Stream, uint8_t Count) {
  const int32_t consumed = std::clamp<int32_t>(BitsConsumed, 0, 8);
  const int32_t remaining = 8 - consumed;
  const uint32_t mask = 0xFFu >> consumed;
  if (Count <= remaining) {
    BitsConsumed = consumed + Count;
    return (CurrentByte & mask) >> (remaining - Count);
  }

  // Patch bodies nearly always sit in memory: reading their bytes directly, instead of through
  // one virtual call per byte, roughly halves the decode time.
  TMemoryStream* memory =
      typeid(Stream) == typeid(TMemoryStream) ? static_cast<TMemoryStream*>(&Stream) : nullptr;
  auto fetch = [&] {
    if (memory) {
      const int64_t position = memory->GetPosition();
      if (position >= memory->GetSize()) ThrowReadError();
      CurrentByte = memory->Memory()[position];
      memory->SetPosition(position + 1);
    } else if (!Stream.ReadByte(CurrentByte)) {
      ThrowReadError();
    }
  };

  int32_t need = Count - remaining;
  uint64_t value = ShiftLeft(CurrentByte & mask, need);
  while (need > 0) {
    fetch();
    if (need >= 8) {
      BitsConsumed = 8;
      need -= 8;
      value += ShiftLeft(CurrentByte, need);
    } else {
      BitsConsumed = need;
      value += CurrentByte >> (8 - need);
      need = 0;
    }
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

uint32_t TBitReader::ReadPlain(TStream& Stream, uint8_t Count) {
  return ReadFrom(BitsConsumed, CurrentByte, Stream, Count);
}

uint32_t TBitReader::ReadMapped(TStream& Stream, uint8_t Count, const char* Name, int32_t Index,
                                bool Text) {
  const int64_t start = StreamBit(Stream);
  uint32_t value = 0;
  try {
    value = ReadFrom(BitsConsumed, CurrentByte, Stream, Count);
  } catch (const EG2Error&) {
    Map->FailAt(start, Name, Index);  // the failure is named where the read began
    throw;
  }
  Map->Record(start, Count, value, Name, Index, Text);
  return value;
}

void TPatchChunk::ReadChunk(TStream& Stream) {
  const int64_t start = Stream.GetPosition() * 8;
  uint8_t id = 0, high = 0, low = 0;
  if (!Stream.ReadByte(id) || !Stream.ReadByte(high) || !Stream.ReadByte(low)) {
    if (Map) Map->FailAt(start, "ChunkHeader");
    throw EG2Error(PatchTexts::ChunkReadError);
  }
  Id = id;
  Size = static_cast<uint16_t>(high * 256 + low);
  if (Map) Map->HeaderRead(start, Id, Size);
  if (Log) {
    char line[48];
    std::snprintf(line, sizeof line, PatchTexts::ChunkLogLine, Id, static_cast<unsigned>(Size));
    Log->Add(line);
    DumpChunk(Stream);
    Log->Add("");
  }
  BitsConsumed = 8;
}

std::string TPatchChunk::ReadName(TStream& Stream, const char* Key) {
  std::string name;
  uint32_t code = ReadBits(Stream, 8, Key, 0, true);
  while (code != 0) {
    name += static_cast<char>(code);
    if (name.size() == 16) break;
    code = ReadBits(Stream, 8, Key, static_cast<int32_t>(name.size()), true);
  }
  return name;
}

uint32_t TPatchChunk::ReadLocation(TStream& Stream) {
  TBitMapScope scope(*this, "Chunks", Map ? Map->CurrentChunk() : -1);
  const uint32_t location = ReadBits(Stream, 2, "Location");
  if (Map) Map->ChunkLocation(location);
  return location;
}

void TPatchChunk::DumpChunk(TStream& Stream) {
  if (!Log) return;
  // The dump only looks at the body; the decode goes on from its first byte.
  struct TRestore {
    TStream& Stream;
    int64_t Position;
    ~TRestore() { Stream.SetPosition(Position); }
  } restore{Stream, Stream.GetPosition()};

  uint8_t line[16];
  size_t count = 0;
  uint32_t lineOffset = 0;
  for (uint32_t i = 0; i < Size; ++i) {
    uint8_t b = 0;
    // A size that runs past the stream's end shows only the bytes that are there.
    if (!Stream.ReadByte(b)) break;
    if (count == 16) {
      Log->Add(HexDumpLine(lineOffset, line, count));
      count = 0;
      lineOffset = i;
    }
    line[count++] = b;
  }
  if (count > 0) Log->Add(HexDumpLine(lineOffset, line, count));
}
