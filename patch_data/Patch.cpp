/*
 * Owns one object per patch section and fills them from a stream of chunks. The caller reads the
 * first chunk header; after that each turn of the loop decodes the section that Chunk.Id selects
 * and then reads the next header into the same Chunk. Sections that exist twice are told apart by
 * a location read after the header. The morph sections write into the patch settings through a
 * plain pointer, so that object is shared by three sections.
 */
#include "BitMap.h"
#include "G2Catalogue.h"
#include "PatchFields.h"
#include "PatchTexts.h"

// This is not an all-zero reset: several values and the flags get other defaults. The member
// initialisers are all zero or false, so a new TPatchDescription differs from a reset one until
// Init runs.
void TPatchDescription::Init() {
  HeadBytes.fill(0);
  Value1 = 0;
  Value2 = 1;
  Value3 = 600;
  Value4 = 2;
  Flags.fill(true);
  Value5 = 1;
  ActiveVariation = 0;
  Value6 = 0;
  // Value7 keeps its value.
}

void TPatchDescription::Read(TStream& Stream, TPatchChunk& Chunk) {
  ReadFields(*this, Stream, Chunk);
}

TPatch::TPatch() {
  ModuleList[0] = std::make_unique<TModuleList>();
  ModuleList[1] = std::make_unique<TModuleList>();
  CableList[0] = std::make_unique<TCableList>();
  CableList[1] = std::make_unique<TCableList>();
  ModuleParameters[0] = std::make_unique<TModuleParameters>();
  ModuleParameters[1] = std::make_unique<TModuleParameters>();
  // Must be created before MorphParameters and MorphNames, which keep its raw pointer. Replacing
  // this object later would leave both pointing at the old one.
  PatchSettings = std::make_unique<TPatchSettings>();
  PatchDescription = std::make_unique<TPatchDescription>();
  MorphParameters = std::make_unique<TMorphParameters>(PatchSettings.get());
  KnobList = std::make_unique<TKnobList>();
  ControllerList = std::make_unique<TControllerList>();
  ModuleNames[0] = std::make_unique<TModuleNames>();
  ModuleNames[1] = std::make_unique<TModuleNames>();
  ParamNames[0] = std::make_unique<TParamNames>();
  ParamNames[1] = std::make_unique<TParamNames>();
  MorphNames = std::make_unique<TMorphNames>(PatchSettings.get());
}

// Resets the sections in place and keeps the objects, so the pointers between them stay valid.
void TPatch::Init() {
  ModuleList[0]->Init();
  ModuleList[1]->Init();
  CableList[0]->Init();
  CableList[1]->Init();
  ModuleParameters[0]->Init();
  ModuleParameters[1]->Init();
  PatchSettings->Init();
  PatchDescription->Init();
  MorphParameters->Init();
  KnobList->Init();
  ModuleNames[0]->Init();
  ModuleNames[1]->Init();
  ParamNames[0]->Init();
  ParamNames[1]->Init();
  // Comes after PatchSettings->Init because it writes the default labels into that object's
  // morphs.
  MorphNames->Init();
  UnknownChunk1.clear();
  PatchNotes.clear();
  // The controller list has no reset: it keeps its controllers until a 0x60 chunk replaces them.
}

namespace {

void ReadRawChunk(TStream& Stream, uint16_t Size, std::vector<uint8_t>& Target,
                  const char* Message) {
  // Sized before the read, so a short read throws with Target already at its full Size. A Size of
  // 0 just empties it.
  Target.assign(Size, 0);
  if (Size > 0 && Stream.Read(Target.data(), Size) != Size) throw EG2Error(Message);
}

}  // namespace

void TPatch::Read(TStream& Stream, TPatchChunk& Chunk) {
  // Each section is read under its name, so that the bit map gives its fields their paths.
  auto read = [&](auto& Section, const char* Name, int32_t Index = -1) {
    TBitMapScope scope(Chunk, Name, Index);
    Section.Read(Stream, Chunk);
  };
  auto raw = [&](std::vector<uint8_t>& Target, const char* Name, const char* Message) {
    // These bytes bypass ReadBits, so the bit map has to be told of them here. The start is taken
    // first because the read moves the stream.
    const int64_t start = Chunk.StreamBit(Stream);
    try {
      ReadRawChunk(Stream, Chunk.Size, Target, Message);
    } catch (const EG2Error&) {
      if (Chunk.Map) Chunk.Map->FailAt(start, Name);
      throw;
    }
    if (Chunk.Map) Chunk.Map->Range(start, Chunk.Size * 8u, Name);
  };
  for (;;) {
    switch (Chunk.Id) {
      case G2::ChunkPatchDescription:
        read(*PatchDescription, "PatchDescription");
        break;
      case G2::ChunkPadding:
        // The entry is two bytes long; the header read took a third, which starts the next one.
        Stream.Seek(-1);
        if (Chunk.Map) Chunk.Map->PaddingHeader();
        break;
      case G2::ChunkModuleList: {
        const uint32_t location = Chunk.ReadLocation(Stream);
        // The location has 2 bits and can be up to 3; only 0 and 1 are valid indexes into the
        // pair.
        if (location < 2) read(*ModuleList[location], "ModuleList", location);
        break;
      }
      // One chunk id carries two layouts, and the location decides between module parameters and
      // patch settings. The parameter names chunk below does the same with the morph names.
      case G2::ChunkParameters: {
        const uint32_t location = Chunk.ReadLocation(Stream);
        if (location < 2)
          read(*ModuleParameters[location], "ModuleParameters", location);
        else if (location == G2::LocationPatchSettings)
          read(*PatchSettings, "PatchSettings");
        break;
      }
      case G2::ChunkCableList: {
        const uint32_t location = Chunk.ReadLocation(Stream);
        if (location < 2) read(*CableList[location], "CableList", location);
        break;
      }
      case G2::ChunkModuleNames: {
        const uint32_t location = Chunk.ReadLocation(Stream);
        if (location < 2) read(*ModuleNames[location], "ModuleNames", location);
        break;
      }
      case G2::ChunkParamNames: {
        const uint32_t location = Chunk.ReadLocation(Stream);
        if (location < 2)
          read(*ParamNames[location], "ParamNames", location);
        else if (location == G2::LocationPatchSettings)
          read(*MorphNames, "MorphNames");
        break;
      }
      case G2::ChunkControllers:
        read(*ControllerList, "ControllerList");
        break;
      case G2::ChunkKnobs:
        read(*KnobList, "KnobList");
        break;
      // Blocks are matched to the variations that PatchSettings holds at this moment, so a block
      // that arrives before its variation exists is dropped.
      case G2::ChunkMorphParameters:
        read(*MorphParameters, "MorphParameters");
        break;
      case G2::ChunkUnknown1:
        raw(UnknownChunk1, "UnknownChunk1", PatchTexts::UnknownChunk1ReadError);
        break;
      case G2::ChunkPatchNotes:
        raw(PatchNotes, "PatchNotes", PatchTexts::PatchNotesReadError);
        break;
      default:
        if (Chunk.Map) {
          // The header's id is what could not be read as a section.
          TBitMapScope scope(Chunk, "Chunks", Chunk.Map->CurrentChunk());
          // The stream stands after the 3 header bytes, so 24 bits back is the id. For a header at
          // byte 10 the next bit is 104, and 104 - 24 = 80 is bit 0 of byte 10.
          Chunk.Map->FailAt(Chunk.StreamBit(Stream) - 24, "Id");
        }
        throw EG2Error(PatchTexts::ParseError);
    }
    // The last two bytes of a reply are its CRC; no chunk header starts in them.
    if (!(Stream.GetPosition() < Stream.GetSize() - 2)) return;
    // In a 100-byte stream a header is still read at position 97, but no longer at 98.
    Chunk.ReadChunk(Stream);
  }
}
