#include "G2_File.h"

void TModule::Read(TStream& Stream, TPatchChunk& Chunk) {
  Value1 = static_cast<uint8_t>(Chunk.ReadBits(Stream, 8));
  Value2 = static_cast<uint8_t>(Chunk.ReadBits(Stream, 8));
  Value3 = static_cast<uint8_t>(Chunk.ReadBits(Stream, 7));
  Value4 = static_cast<uint8_t>(Chunk.ReadBits(Stream, 7));
  Value5 = static_cast<uint8_t>(Chunk.ReadBits(Stream, 8));
  Value6 = static_cast<uint8_t>(Chunk.ReadBits(Stream, 8));
  const uint32_t n = Chunk.ReadBits(Stream, 4);
  Values.assign(n, 0);
  for (auto& v : Values) v = static_cast<uint8_t>(Chunk.ReadBits(Stream, 6));
}

void TModuleList::Init() {
  ModuleCount = 0;
  Modules.clear();
}

void TModuleList::Read(TStream& Stream, TPatchChunk& Chunk) {
  ModuleCount = static_cast<uint8_t>(Chunk.ReadBits(Stream, 8));
  Modules.clear();
  Modules.resize(ModuleCount);
  for (auto& module : Modules) {
    module = std::make_unique<TModule>();
    module->Read(Stream, Chunk);
  }
}

void TCable::Read(TStream& Stream, TPatchChunk& Chunk) {
  Value1 = static_cast<uint8_t>(Chunk.ReadBits(Stream, 3));
  Value2 = static_cast<uint8_t>(Chunk.ReadBits(Stream, 8));
  Value3 = static_cast<uint8_t>(Chunk.ReadBits(Stream, 6));
  Value4 = static_cast<uint8_t>(Chunk.ReadBits(Stream, 1));
  Value5 = static_cast<uint8_t>(Chunk.ReadBits(Stream, 8));
  Value6 = static_cast<uint8_t>(Chunk.ReadBits(Stream, 6));
}

void TCableList::Init() {
  Value1 = 0;
  CableCount = 0;
  Cables.clear();
}

void TCableList::Read(TStream& Stream, TPatchChunk& Chunk) {
  Value1 = static_cast<uint16_t>(Chunk.ReadBits(Stream, 12));
  CableCount = static_cast<uint16_t>(Chunk.ReadBits(Stream, 10));
  Cables.clear();
  Cables.resize(CableCount);
  for (auto& cable : Cables) {
    cable = std::make_unique<TCable>();
    cable->Read(Stream, Chunk);
  }
}
