#include "G2Catalogue.h"
#include "PatchFields.h"
#include "PatchTexts.h"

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
  MorphNames->Init();
  UnknownChunk1.clear();
  PatchNotes.clear();
  // The controller list has no reset: it keeps its controllers until a 0x60 chunk replaces them.
}

namespace {

void ReadRawChunk(TStream& Stream, uint16_t Size, std::vector<uint8_t>& Target,
                  const char* Message) {
  Target.assign(Size, 0);
  if (Size > 0 && Stream.Read(Target.data(), Size) != Size) throw EG2Error(Message);
}

}  // namespace

void TPatch::Read(TStream& Stream, TPatchChunk& Chunk) {
  for (;;) {
    switch (Chunk.Id) {
      case G2::ChunkPatchDescription:
        PatchDescription->Read(Stream, Chunk);
        break;
      case G2::ChunkPadding:
        // The entry is two bytes long; the header read took a third, which starts the next one.
        Stream.Seek(-1);
        break;
      case G2::ChunkModuleList: {
        const uint32_t location = Chunk.ReadBits(Stream, 2);
        if (location < 2) ModuleList[location]->Read(Stream, Chunk);
        break;
      }
      case G2::ChunkParameters: {
        const uint32_t location = Chunk.ReadBits(Stream, 2);
        if (location < 2)
          ModuleParameters[location]->Read(Stream, Chunk);
        else if (location == G2::LocationPatchSettings)
          PatchSettings->Read(Stream, Chunk);
        break;
      }
      case G2::ChunkCableList: {
        const uint32_t location = Chunk.ReadBits(Stream, 2);
        if (location < 2) CableList[location]->Read(Stream, Chunk);
        break;
      }
      case G2::ChunkModuleNames: {
        const uint32_t location = Chunk.ReadBits(Stream, 2);
        if (location < 2) ModuleNames[location]->Read(Stream, Chunk);
        break;
      }
      case G2::ChunkParamNames: {
        const uint32_t location = Chunk.ReadBits(Stream, 2);
        if (location < 2)
          ParamNames[location]->Read(Stream, Chunk);
        else if (location == G2::LocationPatchSettings)
          MorphNames->Read(Stream, Chunk);
        break;
      }
      case G2::ChunkControllers:
        ControllerList->Read(Stream, Chunk);
        break;
      case G2::ChunkKnobs:
        KnobList->Read(Stream, Chunk);
        break;
      case G2::ChunkMorphParameters:
        MorphParameters->Read(Stream, Chunk);
        break;
      case G2::ChunkUnknown1:
        ReadRawChunk(Stream, Chunk.Size, UnknownChunk1, PatchTexts::UnknownChunk1ReadError);
        break;
      case G2::ChunkPatchNotes:
        ReadRawChunk(Stream, Chunk.Size, PatchNotes, PatchTexts::PatchNotesReadError);
        break;
      default:
        throw EG2Error(PatchTexts::ParseError);
    }
    // The last two bytes of a reply are its CRC; no chunk header starts in them.
    if (!(Stream.GetPosition() < Stream.GetSize() - 2)) return;
    Chunk.ReadChunk(Stream);
  }
}
