#include "PatchDecode.h"

#include "G2Catalogue.h"

namespace {

bool DecodeFrom(TStream& Stream, TPatchChunk& Chunk, TPatch& Patch, TFirstChunk First) {
  Chunk.ReadChunk(Stream);
  if (First == TFirstChunk::Description && Chunk.Id != G2::ChunkPatchDescription) return false;
  Patch.Init();
  Patch.Read(Stream, Chunk);
  return true;
}

}  // namespace

bool DecodePatchBody(TStream& Stream, TPatch& Patch, TFirstChunk First, TStrings* Log) {
  TPatchChunk chunk;
  chunk.Log = Log;
  return DecodeFrom(Stream, chunk, Patch, First);
}

void DecodeUploadStream(TStream& Stream, TPatch& Patch, std::string& Name, TStrings* Log) {
  TPatchChunk chunk;
  chunk.Log = Log;
  Name = chunk.ReadName(Stream);
  DecodeFrom(Stream, chunk, Patch, TFirstChunk::Any);
}
