/*
 * Decodes modules and cables by handing each object to ReadFields; the lists' Init methods empty
 * the vector and zero its count together, so the two agree after a reset.
 */
#include "PatchFields.h"

void TModule::Read(TStream& Stream, TPatchChunk& Chunk) {
  ReadFields(*this, Stream, Chunk);
}

void TModuleList::Init() {
  ModuleCount = 0;
  Modules.clear();
}

void TModuleList::Read(TStream& Stream, TPatchChunk& Chunk) {
  ReadFields(*this, Stream, Chunk);
}

void TCable::Read(TStream& Stream, TPatchChunk& Chunk) {
  ReadFields(*this, Stream, Chunk);
}

void TCableList::Init() {
  Value1 = 0;
  CableCount = 0;
  Cables.clear();
}

void TCableList::Read(TStream& Stream, TPatchChunk& Chunk) {
  ReadFields(*this, Stream, Chunk);
}
