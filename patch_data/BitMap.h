// The bit map of a decode: for every value the bit reader read, where it came from (its path,
// its chunk, its bit offset and width) and what it read; the bits that no field read are listed
// as unread or raw ranges, so that every bit of the body appears exactly once.
//
// Bit offsets count from the body's first byte, most significant bit first: offset 8 * B + b is
// bit b of byte B, where bit 0 is the byte's highest. A chunk's offsets count from its header's
// first byte.
//
// The map is recorded by the reader itself: a TBitReader with its Map set records each ReadBits
// under the path that TBitMapScope guards have opened, with the name given to ReadBits. A reader
// without a map records nothing and pays one test per read.
//
// The map is plain data for tools and views: a tree of nodes (sections, lists, items), each
// field pointing at its node. BuildTree gives every node its children in body order, so that a
// view can walk the tree lazily.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "G2_File.h"
#include "Stream.h"

// A section, a list item or a group of fields: Name, with Index when it is one of a list.
struct TBitNode {
  const char* Name = "";
  int32_t Parent = -1;  // -1 for the root, node 0
  int32_t Index = -1;   // -1: not one of a list
};

enum class TBitKind : uint8_t {
  Field,   // bits a read took; Raw holds them
  Unread,  // bits no read took: the rest of a chunk's last byte, bytes after the last chunk
  Raw,     // a chunk kept as bytes, read whole
};

struct TBitField {
  int32_t Node = 0;  // the node the field belongs to
  const char* Name = "";
  int32_t Index = -1;  // the element of an array of values, -1 otherwise
  int32_t Chunk = -1;  // into TBitMap::Chunks; -1 outside any chunk
  uint32_t Bit = 0;    // offset in the body
  uint32_t Width = 0;  // in bits
  uint32_t Raw = 0;    // the bits read, for a field
  TBitKind Kind = TBitKind::Field;
  bool Text = false;  // one character of a name or label
};

struct TBitChunk {
  uint8_t Id = 0;
  int8_t Location = -1;  // the 2-bit location that some chunks open with; -1 when none
  uint16_t Size = 0;     // as its header gives it, in bytes
  uint32_t Bit = 0;      // where its header starts
  uint32_t End = 0;      // where the next chunk starts, or what it covers when it is the last
};

class TBitMap {
 public:
  TByteBuffer Body;
  std::vector<TBitNode> Nodes{TBitNode{}};  // Nodes[0] is the root
  std::vector<TBitField> Fields;            // in body order once finished
  std::vector<TBitChunk> Chunks;

  // A decode that failed: its message and the offset of the read that failed, or of the
  // header that could not be read. The map holds every field read before it.
  bool Failed = false;
  std::string Failure;
  uint32_t FailureBit = 0;
  std::string FailurePath;  // the field, or the header, that could not be read

  // Filled by BuildTree: each node's children in body order, nodes as their index, fields as
  // -1 - their index in Fields.
  std::vector<std::vector<int32_t>> Children;

  // "ModuleList[0].Modules[3].Value3"; an empty string for the root.
  std::string NodePath(int32_t Node) const;
  std::string Path(const TBitField& Field) const;
  // The field's offset from its chunk's header; its body offset outside a chunk.
  uint32_t ChunkBit(const TBitField& Field) const;
  // The value as the table shows it: the number, a character in quotes for a name's character,
  // the byte count for a range.
  std::string ValueText(const TBitField& Field) const;
  // The bits most significant first, "0110"; ranges longer than 32 bits as their byte count.
  std::string BitsText(const TBitField& Field) const;

  void BuildTree();

  // ---- Recording, called by the reader ----
  // The body starts at StreamBodyStart in the stream read, and is BodyBytes long.
  void Start(int64_t StreamBodyStart, size_t BodyBytes);
  void Push(const char* Name, int32_t Index);
  void Pop() { Current = Nodes[static_cast<size_t>(Current)].Parent; }
  // Inline: the reader calls it once per value, and a call there costs as much as the rest.
  void Record(int64_t StreamBit, uint32_t Width, uint32_t Value, const char* FieldName,
              int32_t Index, bool IsText) {
    const uint32_t bit = BodyBit(StreamBit);
    if (bit > ReadEnd) [[unlikely]]
      Unread(CurrentChunk(), bit);
    Fields.push_back(TBitField{Current, FieldName, Index, CurrentChunk(), bit, Width, Value,
                               TBitKind::Field, IsText});
    ReadEnd = std::max(ReadEnd, bit + Width);
  }
  void Range(int64_t StreamBit, uint32_t Width, const char* RangeName);
  void HeaderRead(int64_t StreamBit, uint8_t Id, uint16_t Size);
  void ChunkLocation(uint32_t Location);
  // A padding entry is two bytes: its header's third byte starts the next chunk.
  void PaddingHeader();
  int32_t CurrentChunk() const { return static_cast<int32_t>(Chunks.size()) - 1; }
  // Where a read failed, before its failure propagates; the first call counts. What is the
  // field or header that could not be read, Index its element or -1.
  void FailAt(int64_t StreamBit, const char* What, int32_t Index = -1);
  // Marks the map failed with Message; at StreamBit unless FailAt named the place.
  void Fail(int64_t StreamBit, const std::string& Message);
  // Closes the map: takes the body, lists the bits after the last read.
  void Finish(TByteBuffer BodyBytes);

 private:
  int64_t BodyStart = 0;
  int32_t Current = 0;
  bool FailurePlaced = false;
  // Where the reads so far end: a read that starts beyond it leaves bits no read took, listed
  // as they are found, so that the fields stay in body order without a pass of their own.
  uint32_t ReadEnd = 0;
  // Lists ReadEnd up to To as unread, in Chunk (-1: in none).
  void Unread(int32_t Chunk, uint32_t To);

  // The nodes by name, parent and index, so that a path opened twice is one node: an
  // open-addressed table of node numbers (-1: free), small enough to stay in the cache while
  // the fields stream past it.
  std::vector<int32_t> Known;
  size_t KnownCount = 0;
  int32_t Find(const char* Name, int32_t Parent, int32_t Index);
  void GrowKnown(size_t Size);

  uint32_t BodyBit(int64_t StreamBit) const {
    return static_cast<uint32_t>(std::max<int64_t>(0, StreamBit - BodyStart * 8));
  }
};

// Opens a node of the path for as long as it lives; does nothing for a reader without a map.
class TBitMapScope {
 public:
  TBitMapScope(TBitReader& Reader, const char* Name, int32_t Index = -1) : Map(Reader.Map) {
    if (Map) Map->Push(Name, Index);
  }
  ~TBitMapScope() {
    if (Map) Map->Pop();
  }
  TBitMapScope(const TBitMapScope&) = delete;
  TBitMapScope& operator=(const TBitMapScope&) = delete;

 private:
  TBitMap* Map;
};

// Decodes Body as DecodePatchBody does (the first chunk must be the patch description) and maps
// it. A decode that fails leaves the map up to the failing field, with Failed set; a body that
// opens with another chunk gives a map that is Failed with NotAPatchBody.
TBitMap MapPatchBody(const TByteBuffer& Body, TPatch& Patch);
// The same for a performance settings record.
TBitMap MapPerformanceBody(const TByteBuffer& Body, TPerformanceSettings& Performance);

// What breaks the map's promise, for tests and fuzzers: fields out of body order, overlapping or
// leaving a gap, not ending at the body's end, a field whose recorded bits differ from the
// body's, a field without a name. Empty when there is nothing.
std::string BitMapProblem(const TBitMap& Map);

inline constexpr char NotAPatchBody[] =
    "not a patch: the body does not open with a patch description";
