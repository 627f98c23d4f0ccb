// Decoding speed of patch bodies built with the section encoders: a large patch and a body of
// about 4 KB, each decoded the way a download does it (Init, first header, dispatcher).
#include <benchmark/benchmark.h>

#include <string>

#include "BenchPatches.h"
#include "BitMap.h"
#include "BitMapDiff.h"
#include "G2_File.h"
#include "PatchBuilder.h"
#include "PatchDecode.h"
#include "PatchWriter.h"

namespace {

void DecodeBody(benchmark::State& State, const TShape& Shape) {
  TByteBuffer bytes = BuildBody(Shape);
  bytes.push_back(0);  // the message's CRC
  bytes.push_back(0);
  TMemoryStream stream(bytes);
  TPatch patch;
  for (auto _ : State) {
    patch.Init();
    stream.SetPosition(0);
    TPatchChunk chunk;
    chunk.ReadChunk(stream);
    patch.Read(stream, chunk);
    benchmark::DoNotOptimize(patch.ModuleList[1]->Modules.data());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(bytes.size()));
  State.counters["body_bytes"] = static_cast<double>(bytes.size());
}

// The same decode recording its bit map: every field's path, chunk, place and bits, and the
// unread ranges. The goal is at most twice the plain decode.
void MapBody(benchmark::State& State, const TShape& Shape) {
  const TByteBuffer bytes = BuildBody(Shape);
  TPatch patch;
  size_t fields = 0;
  for (auto _ : State) {
    const TBitMap map = MapPatchBody(bytes, patch);
    fields = map.Fields.size();
    State.counters["nodes"] = static_cast<double>(map.Nodes.size());
    benchmark::DoNotOptimize(map.Fields.data());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(bytes.size()));
  State.counters["fields"] = static_cast<double>(fields);
}

void BM_DecodeLargePatch(benchmark::State& State) { DecodeBody(State, LargeShape); }
BENCHMARK(BM_DecodeLargePatch)->Unit(benchmark::kMicrosecond);

void BM_Decode4KPatch(benchmark::State& State) { DecodeBody(State, Shape4K); }
BENCHMARK(BM_Decode4KPatch)->Unit(benchmark::kMicrosecond);

void BM_MapLargePatch(benchmark::State& State) { MapBody(State, LargeShape); }
BENCHMARK(BM_MapLargePatch)->Unit(benchmark::kMicrosecond);

void BM_Map4KPatch(benchmark::State& State) { MapBody(State, Shape4K); }
BENCHMARK(BM_Map4KPatch)->Unit(benchmark::kMicrosecond);

// Two large patches that differ in one module's field, mapped once; the diff alone is timed.
// The goal is at most 1 ms.
void BM_DiffLargePatches(benchmark::State& State) {
  const TByteBuffer bytes = BuildBody(LargeShape);
  TByteBuffer other = bytes;
  other[40] ^= 0x10;  // inside the first module list
  TPatch a, b;
  TBitMap mapA = MapPatchBody(bytes, a), mapB = MapPatchBody(other, b);
  mapA.BuildTree();
  mapB.BuildTree();
  size_t changes = 0;
  for (auto _ : State) {
    const TBitDiff diff = DiffBitMaps(mapA, mapB);
    changes = diff.Changes.size();
    benchmark::DoNotOptimize(diff.Changes.data());
  }
  State.counters["changes"] = static_cast<double>(changes);
}
BENCHMARK(BM_DiffLargePatches)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
