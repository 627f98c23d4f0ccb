#include "BitMap.h"

#include <algorithm>
#include <cstdio>

namespace {

// A body of B bytes has about B * 8 / 7 fields; reserving for it keeps the recording from
// moving the list around while it grows.
size_t ExpectedFields(size_t BodyBytes) { return BodyBytes + BodyBytes / 4 + 16; }

// Appended piece by piece: GCC 12's -O3 takes "[" + std::to_string(i) for an overlapping copy.
void AppendIndex(std::string& Path, int32_t Index) {
  Path += '[';
  Path += std::to_string(Index);
  Path += ']';
}

}  // namespace

void TBitMap::Start(int64_t StreamBodyStart, size_t BodyBytes) {
  BodyStart = StreamBodyStart;
  Fields.reserve(ExpectedFields(BodyBytes));
}

void TBitMap::Push(const char* Name, int32_t Index) {
  const int64_t where = static_cast<int64_t>(Current) << 32 | static_cast<uint32_t>(Index);
  Current = Find(Name, where);
}

namespace {

// Where a key's search starts in a table of Size slots, a power of two.
size_t FirstSlot(const char* Name, int64_t Where, size_t Size) {
  uint64_t h =
      reinterpret_cast<uintptr_t>(Name) ^ static_cast<uint64_t>(Where) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  return static_cast<size_t>(h) & (Size - 1);
}

}  // namespace

int32_t TBitMap::Find(const char* Name, int64_t Where) {
  if (KnownCount * 2 >= Known.size()) {
    std::vector<TKnownNode> old(std::max<size_t>(Known.size() * 2, 1024));
    old.swap(Known);
    for (const TKnownNode& entry : old) {
      if (entry.Node < 0) continue;
      size_t slot = FirstSlot(entry.Name, entry.Where, Known.size());
      while (Known[slot].Node >= 0) slot = (slot + 1) & (Known.size() - 1);
      Known[slot] = entry;
    }
  }
  size_t slot = FirstSlot(Name, Where, Known.size());
  for (; Known[slot].Node >= 0; slot = (slot + 1) & (Known.size() - 1))
    if (Known[slot].Name == Name && Known[slot].Where == Where) return Known[slot].Node;
  const int32_t node = static_cast<int32_t>(Nodes.size());
  Nodes.push_back(TBitNode{static_cast<int32_t>(Where >> 32), Name, static_cast<int32_t>(Where)});
  Known[slot] = TKnownNode{Name, Where, node};
  ++KnownCount;
  return node;
}

uint32_t TBitMap::BodyBit(int64_t StreamBit) const {
  return static_cast<uint32_t>(std::max<int64_t>(0, StreamBit - BodyStart * 8));
}

void TBitMap::Record(int64_t StreamBit, uint32_t Width, uint32_t Value) {
  Fields.push_back(TBitField{Current, PendingName, PendingIndex, CurrentChunk(), BodyBit(StreamBit),
                             Width, Value, TBitKind::Field, PendingText});
  PendingName = "";
  PendingIndex = -1;
  PendingText = false;
}

void TBitMap::Range(int64_t StreamBit, uint32_t Width, const char* RangeName) {
  Fields.push_back(TBitField{Current, RangeName, -1, CurrentChunk(), BodyBit(StreamBit), Width, 0,
                             TBitKind::Raw, false});
}

void TBitMap::HeaderRead(int64_t StreamBit, uint8_t Id, uint16_t Size) {
  const uint32_t bit = BodyBit(StreamBit);
  Chunks.push_back(TBitChunk{Id, -1, Size, bit, bit + 24});
  Push("Chunks", CurrentChunk());
  Name("Id", -1, false);
  Record(StreamBit, 8, Id);
  Name("Size", -1, false);
  Record(StreamBit + 8, 16, Size);
  Pop();
}

void TBitMap::ChunkLocation(uint32_t Location) {
  if (!Chunks.empty()) Chunks.back().Location = static_cast<int8_t>(Location);
}

void TBitMap::PaddingHeader() {
  if (Chunks.empty() || Fields.empty()) return;
  TBitField& second = Fields.back();
  second.Name = "Filler";
  second.Width = 8;
  second.Raw >>= 8;
  Chunks.back().Size = 0;
  Chunks.back().End = Chunks.back().Bit + 16;
}

void TBitMap::FailAt(int64_t StreamBit, const char* What) {
  if (FailurePlaced) return;
  FailurePlaced = true;
  FailureBit = BodyBit(StreamBit);
  const std::string node = NodePath(Current);
  const std::string name = What ? What : PendingName;
  FailurePath = node.empty() || name.empty() ? node + name : node + "." + name;
  if (!What && PendingIndex >= 0) AppendIndex(FailurePath, PendingIndex);
}

void TBitMap::Fail(int64_t StreamBit, const std::string& Message) {
  FailAt(StreamBit, "");
  Failed = true;
  Failure = Message;
}

void TBitMap::Finish(TByteBuffer BodyBytes) {
  Body = std::move(BodyBytes);
  const uint32_t total = static_cast<uint32_t>(Body.size() * 8);
  // A chunk runs to the next one; the last as far as its header says, or as it was read.
  for (size_t i = 0; i + 1 < Chunks.size(); ++i) Chunks[i].End = Chunks[i + 1].Bit;
  if (!Chunks.empty()) {
    uint32_t end = std::max(Chunks.back().End, Chunks.back().Bit + 24 + Chunks.back().Size * 8u);
    for (auto it = Fields.rbegin(); it != Fields.rend() && it->Chunk == CurrentChunk(); ++it)
      end = std::max(end, it->Bit + it->Width);
    Chunks.back().End = std::min(total, (end + 7) / 8 * 8);
  }

  // The unread ranges are found first, then slotted in from the back, so that the fields are
  // not copied to a second list.
  std::vector<std::pair<size_t, TBitField>> gaps;  // (fields before it, range)
  size_t chunk = 0;
  auto unread = [&](size_t before, uint32_t from, uint32_t to) {
    // Cut at chunk ends, so that each part belongs to one chunk or to none.
    while (from < to) {
      while (chunk < Chunks.size() && Chunks[chunk].End <= from) ++chunk;
      const bool inside = chunk < Chunks.size() && Chunks[chunk].Bit <= from;
      const uint32_t end = inside ? std::min(to, Chunks[chunk].End)
                                  : (chunk < Chunks.size() ? std::min(to, Chunks[chunk].Bit) : to);
      int32_t node = 0;
      if (inside) {
        Current = 0;
        Push("Chunks", static_cast<int32_t>(chunk));
        node = Current;
        Current = 0;
      }
      gaps.push_back(
          {before, TBitField{node, "Unread", -1, inside ? static_cast<int32_t>(chunk) : -1, from,
                             end - from, 0, TBitKind::Unread, false}});
      from = end;
    }
  };
  uint32_t at = 0;
  for (size_t i = 0; i < Fields.size(); ++i) {
    if (Fields[i].Bit > at) unread(i, at, std::min(Fields[i].Bit, total));
    at = std::max(at, Fields[i].Bit + Fields[i].Width);
  }
  if (at < total) unread(Fields.size(), at, total);
  size_t to = Fields.size() + gaps.size();
  size_t from = Fields.size();
  Fields.resize(to);
  for (auto gap = gaps.rbegin(); gap != gaps.rend(); ++gap) {
    while (from > gap->first) Fields[--to] = Fields[--from];
    Fields[--to] = gap->second;
  }
  Known = {};
  KnownCount = 0;
}

std::string TBitMap::NodePath(int32_t Node) const {
  std::vector<int32_t> chain;
  for (int32_t n = Node; n > 0; n = Nodes[static_cast<size_t>(n)].Parent) chain.push_back(n);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const TBitNode& node = Nodes[static_cast<size_t>(*it)];
    if (!path.empty()) path += '.';
    path += node.Name;
    if (node.Index >= 0) AppendIndex(path, node.Index);
  }
  return path;
}

std::string TBitMap::Path(const TBitField& Field) const {
  std::string path = NodePath(Field.Node);
  if (!path.empty()) path += '.';
  path += Field.Name;
  if (Field.Index >= 0) AppendIndex(path, Field.Index);
  return path;
}

uint32_t TBitMap::ChunkBit(const TBitField& Field) const {
  if (Field.Chunk < 0) return Field.Bit;
  return Field.Bit - Chunks[static_cast<size_t>(Field.Chunk)].Bit;
}

std::string TBitMap::ValueText(const TBitField& Field) const {
  switch (Field.Kind) {
    case TBitKind::Unread:
      return "unread";
    case TBitKind::Raw:
      return "raw";
    case TBitKind::Field:
      break;
  }
  if (Field.Text && Field.Raw >= 0x20 && Field.Raw < 0x7F) {
    const char quoted[4] = {'\'', static_cast<char>(Field.Raw), '\'', 0};
    return quoted;
  }
  return std::to_string(Field.Raw);
}

std::string TBitMap::BitsText(const TBitField& Field) const {
  if (Field.Width > 32) {
    if (Field.Width % 8 == 0) return std::to_string(Field.Width / 8) + " bytes";
    return std::to_string(Field.Width) + " bits";
  }
  std::string bits;
  bits.reserve(Field.Width);
  for (uint32_t b = Field.Bit; b < Field.Bit + Field.Width; ++b) {
    const size_t byte = b / 8;
    const bool set = byte < Body.size() && (Body[byte] >> (7 - b % 8) & 1) != 0;
    bits += set ? '1' : '0';
  }
  return bits;
}

void TBitMap::BuildTree() {
  Children.assign(Nodes.size(), {});
  std::vector<bool> seen(Nodes.size(), false);
  seen[0] = true;
  // A node takes its place among its parent's children where its first field stands.
  auto place = [&](auto& self, int32_t node) -> void {
    if (seen[static_cast<size_t>(node)]) return;
    seen[static_cast<size_t>(node)] = true;
    const int32_t parent = Nodes[static_cast<size_t>(node)].Parent;
    self(self, parent);
    Children[static_cast<size_t>(parent)].push_back(node);
  };
  for (size_t i = 0; i < Fields.size(); ++i) {
    place(place, Fields[i].Node);
    Children[static_cast<size_t>(Fields[i].Node)].push_back(-1 - static_cast<int32_t>(i));
  }
}

std::string BitMapProblem(const TBitMap& Map) {
  uint64_t at = 0;
  for (const TBitField& field : Map.Fields) {
    const std::string where = Map.Path(field) + " at bit " + std::to_string(field.Bit);
    if (field.Bit != at) return where + ": expected to start at bit " + std::to_string(at);
    if (field.Width == 0) return where + ": no width";
    if (field.Name[0] == '\0') return where + ": no name";
    at += field.Width;
    if (at > Map.Body.size() * 8) return where + ": runs past the body's end";
    if (field.Kind != TBitKind::Field) continue;
    uint64_t bits = 0;
    for (uint32_t b = field.Bit; b < at; ++b)
      bits = bits << 1 | (Map.Body[b / 8] >> (7 - b % 8) & 1);
    if (bits != field.Raw)
      return where + ": recorded " + std::to_string(field.Raw) + ", body holds " +
             std::to_string(bits);
  }
  if (at != Map.Body.size() * 8)
    return "the fields end at bit " + std::to_string(at) + " of " +
           std::to_string(Map.Body.size() * 8);
  return {};
}
