/*
 * Keeps a map from the bits of a patch body to the names and values they were read as. While a
 * body is read, Push moves the current node down a tree of names, and each read adds a field under
 * it; ReadEnd marks how far the fields reach, so that a jump ahead is entered as unread. Start
 * comes before the reads and Finish after them, since Finish takes the body's bytes and settles
 * where the chunks end. The paths, bit texts and tree are then drawn from the lists of fields,
 * nodes and chunks, and BitMapProblem checks the fields against the body.
 */
#include "BitMap.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace {

// A body of B bytes has about B * 8 / 7 fields and B / 6 nodes; reserving for them keeps the
// recording from moving its lists around while they grow.
size_t ExpectedFields(size_t BodyBytes) { return BodyBytes + BodyBytes / 4 + 16; }
size_t ExpectedNodes(size_t BodyBytes) { return BodyBytes / 6 + 64; }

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
  Nodes.reserve(ExpectedNodes(BodyBytes));
  // The size must be a power of two, because probing wraps with Size - 1 as a mask. A body of 600
  // bytes expects 164 nodes, and 329 rounds up to 512 slots.
  GrowKnown(std::bit_ceil(ExpectedNodes(BodyBytes) * 2 + 1));
}

void TBitMap::Push(const char* Name, int32_t Index) { Current = Find(Name, Current, Index); }

namespace {

// Where a key's search starts in a table of Size slots, a power of two: the key's product
// with 2^64 / phi, its top bits, which every bit of the key moves.
size_t FirstSlot(const TBitNode& Node, size_t Size) {
  // Each half goes through uint32_t first; an Index of -1 would otherwise be sign-extended over
  // the parent's bits.
  const uint64_t where = static_cast<uint64_t>(static_cast<uint32_t>(Node.Parent)) << 32 |
                         static_cast<uint32_t>(Node.Index);
  const uint64_t h = (reinterpret_cast<uintptr_t>(Node.Name) ^ where) * 0x9E3779B97F4A7C15ull;
  // For 1024 slots, Size - 1 has 54 leading zeros in 64 bits, so the shift leaves 10 bits: a slot
  // from 0 to 1023.
  return static_cast<size_t>(h >> std::countl_zero(Size - 1));
}

}  // namespace

void TBitMap::GrowKnown(size_t Size) {
  Known.assign(Size, -1);
  // Node 0 is the root, which is never looked up, so it gets no slot.
  for (size_t node = 1; node < Nodes.size(); ++node) {
    size_t slot = FirstSlot(Nodes[node], Size);
    while (Known[slot] >= 0) slot = (slot + 1) & (Size - 1);
    Known[slot] = static_cast<int32_t>(node);
  }
}

int32_t TBitMap::Find(const char* Name, int32_t Parent, int32_t Index) {
  // Growing at half full, before the slot is computed, guarantees a free slot to end the search
  // below. It also gives an empty table its first 1024 slots.
  if (KnownCount * 2 >= Known.size()) GrowKnown(std::max<size_t>(Known.size() * 2, 1024));
  const TBitNode wanted{Name, Parent, Index};
  size_t slot = FirstSlot(wanted, Known.size());
  for (; Known[slot] >= 0; slot = (slot + 1) & (Known.size() - 1)) {
    const TBitNode& node = Nodes[static_cast<size_t>(Known[slot])];
    // Names are compared by address, as they are hashed, so equal texts at different addresses
    // make separate nodes.
    if (node.Name == Name && node.Parent == Parent && node.Index == Index) return Known[slot];
  }
  const int32_t node = static_cast<int32_t>(Nodes.size());
  Nodes.push_back(wanted);
  Known[slot] = node;
  ++KnownCount;
  return node;
}

void TBitMap::Unread(int32_t Chunk, uint32_t To) {
  // The gap is filed under its chunk directly below the root, wherever Current stands; a Chunk of
  // -1 puts it on the root itself.
  const int32_t node = Chunk >= 0 ? Find("Chunks", 0, Chunk) : 0;
  Fields.push_back(
      TBitField{node, "Unread", -1, Chunk, ReadEnd, To - ReadEnd, 0, TBitKind::Unread, false});
  ReadEnd = To;
}

void TBitMap::Range(int64_t StreamBit, uint32_t Width, const char* RangeName) {
  const uint32_t bit = BodyBit(StreamBit);
  if (bit > ReadEnd) Unread(CurrentChunk(), bit);
  Fields.push_back(
      TBitField{Current, RangeName, -1, CurrentChunk(), bit, Width, 0, TBitKind::Raw, false});
  // A range that ends before ReadEnd must not pull it back, or bits already covered would be
  // entered again as unread.
  ReadEnd = std::max(ReadEnd, bit + Width);
}

void TBitMap::HeaderRead(int64_t StreamBit, uint8_t Id, uint16_t Size) {
  const uint32_t bit = BodyBit(StreamBit);
  // What the last chunk left unread belongs to it, not to this one.
  if (bit > ReadEnd) Unread(CurrentChunk(), bit);
  Chunks.push_back(TBitChunk{Id, -1, Size, bit, bit + 24});
  Push("Chunks", CurrentChunk());
  Record(StreamBit, 8, Id, "Id", -1, false);
  Record(StreamBit + 8, 16, Size, "Size", -1, false);
  Pop();
}

void TBitMap::ChunkLocation(uint32_t Location) {
  if (!Chunks.empty()) Chunks.back().Location = static_cast<int8_t>(Location);
}

// Must follow HeaderRead directly, as it rewrites the last field, the 16-bit size, into one filler
// byte. The high byte was read first, so a size of 0x1234 becomes 0x12; for a header at bit 80,
// ReadEnd falls back from 104 to 96.
void TBitMap::PaddingHeader() {
  if (Chunks.empty() || Fields.empty()) return;
  TBitField& second = Fields.back();
  second.Name = "Filler";
  second.Width = 8;
  second.Raw >>= 8;
  ReadEnd = second.Bit + second.Width;
  Chunks.back().Size = 0;
  Chunks.back().End = Chunks.back().Bit + 16;
}

void TBitMap::FailAt(int64_t StreamBit, const char* What, int32_t Index) {
  // The first place recorded wins: Fail can still set its message after a more exact FailAt
  // without losing that position and path.
  if (FailurePlaced) return;
  FailurePlaced = true;
  FailureBit = BodyBit(StreamBit);
  const std::string node = NodePath(Current);
  const std::string name = What;
  FailurePath = node.empty() || name.empty() ? node + name : node + "." + name;
  if (Index >= 0) AppendIndex(FailurePath, Index);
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
    // Rounds up to a whole byte, so 861 becomes 864, but never past the body, which may be shorter
    // than the header claims.
    Chunks.back().End = std::min(total, (end + 7) / 8 * 8);
  }

  // The tail: the last chunk's rest, then what lies after it.
  if (!Chunks.empty() && ReadEnd < Chunks.back().End) Unread(CurrentChunk(), Chunks.back().End);
  if (ReadEnd < total) Unread(-1, total);
  // Only Find uses this table, so it is released after the last Unread calls, which still need it.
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
    // Bits count from the top of each byte: bit 10 is in byte 1, shifted down by 5. Bits past the
    // body's end show as 0.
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
    // The parent is placed first, so a whole chain enters the tree at its first field; the root,
    // marked seen above, ends the recursion.
    self(self, parent);
    Children[static_cast<size_t>(parent)].push_back(node);
  };
  for (size_t i = 0; i < Fields.size(); ++i) {
    place(place, Fields[i].Node);
    // Fields share the list with nodes as negative numbers: field 0 is -1, field 4 is -5. The same
    // formula, -1 - child, gives the index back.
    Children[static_cast<size_t>(Fields[i].Node)].push_back(-1 - static_cast<int32_t>(i));
  }
}

// Returns the first problem found, or an empty string when the fields cover the body in order
// without gap or overlap and each value matches its bits.
std::string BitMapProblem(const TBitMap& Map) {
  uint64_t at = 0;
  for (const TBitField& field : Map.Fields) {
    const std::string where = Map.Path(field) + " at bit " + std::to_string(field.Bit);
    if (field.Bit != at) return where + ": expected to start at bit " + std::to_string(at);
    if (field.Width == 0) return where + ": no width";
    if (field.Name[0] == '\0') return where + ": no name";
    at += field.Width;
    // Checked before the bits are gathered, since the loop below indexes the body without a bound
    // of its own.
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
