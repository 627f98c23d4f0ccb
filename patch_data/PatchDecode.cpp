/*
 * Decodes patches and performance records, either directly or with a bit map attached to the chunk
 * reader. The patch decoders share one helper that checks the first chunk, resets the patch and
 * reads on. Direct decoding lets EG2Error reach the caller, while mapped decoding stores it in the
 * returned map.
 */
#include "PatchDecode.h"

#include "BitMap.h"
#include "G2Catalogue.h"

namespace {

bool DecodeFrom(TStream& Stream, TPatchChunk& Chunk, TPatch& Patch, TFirstChunk First) {
  Chunk.ReadChunk(Stream);
  if (First == TFirstChunk::Description && Chunk.Id != G2::ChunkPatchDescription) return false;
  // The reset comes after both ways out above, which keeps the old content when either is taken.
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

namespace {

// Runs Decode over Body with a mapped reader; a failure stays in the map.
template <typename F>
TBitMap MapBody(const TByteBuffer& Body, F Decode) {
  TBitMap map;
  TMemoryStream stream(Body);
  TPatchChunk chunk;
  chunk.Map = &map;
  map.Start(0, Body.size());
  try {
    Decode(stream, chunk, map);
  } catch (const EG2Error& e) {
    map.Fail(chunk.StreamBit(stream), e.what());
  }
  // Reached after an EG2Error too, so a partly decoded body still gives a finished map; other
  // exceptions pass through.
  map.Finish(Body);
  return map;
}

}  // namespace

TBitMap MapPatchBody(const TByteBuffer& Body, TPatch& Patch) {
  return MapBody(Body, [&](TStream& stream, TPatchChunk& chunk, TBitMap& map) {
    if (!DecodeFrom(stream, chunk, Patch, TFirstChunk::Description)) map.Fail(0, NotAPatchBody);
  });
}

TBitMap MapPerformanceBody(const TByteBuffer& Body, TPerformanceSettings& Performance) {
  return MapBody(Body, [&](TStream& stream, TPatchChunk& chunk, TBitMap&) {
    Performance.Init();
    Performance.Read(stream, chunk);
  });
}
