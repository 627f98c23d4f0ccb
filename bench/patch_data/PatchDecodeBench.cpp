// Decoding speed of patch bodies built with the section encoders: a large patch and a body of
// about 4 KB, each decoded the way a download does it (Init, first header, dispatcher).
#include <benchmark/benchmark.h>

#include <string>

#include "BitMap.h"
#include "G2_File.h"
#include "PatchBuilder.h"
#include "PatchDecode.h"
#include "PatchWriter.h"

namespace {

struct TShape {
  int ModulesPerLocation;
  int CablesPerLocation;
  int ParamsPerModule;
  int Knobs;
  int NotesBytes;
};

// A patch shaped like a real one: modules with a few mode values, parameters for nine
// variations, cables between neighbours, named modules and a few named parameters, morph
// assignments in every variation, knobs and controllers, and notes.
TByteBuffer BuildBody(const TShape& Shape) {
  TPatch patch;
  TPatchBuilder build(patch);
  uint32_t seed = 12345;
  auto next = [&](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };

  patch.PatchDescription->ActiveVariation = 1;
  for (int l = 0; l < 2; ++l) {
    for (int m = 0; m < Shape.ModulesPerLocation; ++m) {
      const auto index = static_cast<uint8_t>(m + 1);
      TModule& module = build.AddModule(l);
      module.Value1 = static_cast<uint8_t>(next(200));
      module.Value2 = index;
      module.Value3 = static_cast<uint8_t>(next(30));
      module.Value4 = static_cast<uint8_t>(next(60));
      module.Value5 = static_cast<uint8_t>(next(8));
      module.Values.resize(next(4));
      for (auto& v : module.Values) v = static_cast<uint8_t>(next(64));
      build.AddParameters(l, index, Shape.ParamsPerModule,
                          [&](int, int) { return static_cast<uint8_t>(next(128)); });
      build.AddModuleName(l, index, "Module" + std::to_string(m + 1));
      if (m % 10 == 0) {
        TParamNamesModule& named = build.AddParamNames(l, index);
        for (uint8_t p = 0; p < 3; ++p) build.AddParamName(named, p, {"Lvl"});
      }
    }
    for (int c = 0; c < Shape.CablesPerLocation; ++c) {
      TCable& cable = build.AddCable(l);
      cable.Value1 = static_cast<uint8_t>(next(6));
      cable.Value2 = static_cast<uint8_t>(1 + next(Shape.ModulesPerLocation));
      cable.Value3 = static_cast<uint8_t>(next(8));
      cable.Value5 = static_cast<uint8_t>(1 + next(Shape.ModulesPerLocation));
      cable.Value6 = static_cast<uint8_t>(next(8));
    }
  }

  for (size_t v = 0; v < patch.PatchSettings->Variations.size(); ++v) {
    patch.PatchSettings->Variations[v]->PatchVolume = 100;
    for (int r = 0; r < 4; ++r) {
      TMorphParameter& morph = build.AddMorph(static_cast<int>(v));
      morph.Value2 = static_cast<uint8_t>(1 + next(Shape.ModulesPerLocation));
      morph.Value3 = static_cast<uint8_t>(next(8));
      morph.Value5 = static_cast<uint8_t>(next(128));
    }
  }
  for (int k = 0; k < Shape.Knobs; ++k) {
    TKnob& knob = build.AddKnob();
    knob.Assigned = k % 3 == 0;
    if (knob.Assigned) knob.Value2 = static_cast<uint8_t>(1 + next(Shape.ModulesPerLocation));
  }
  for (int c = 0; c < 8; ++c) build.AddController();
  patch.PatchNotes.assign(Shape.NotesBytes, 'n');
  return EncodePatchBody(build.Done());
}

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
    benchmark::DoNotOptimize(map.Fields.data());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(bytes.size()));
  State.counters["fields"] = static_cast<double>(fields);
}

constexpr TShape LargeShape{100, 300, 8, 120, 400};
constexpr TShape Shape4K{15, 30, 8, 120, 200};

void BM_DecodeLargePatch(benchmark::State& State) { DecodeBody(State, LargeShape); }
BENCHMARK(BM_DecodeLargePatch)->Unit(benchmark::kMicrosecond);

void BM_Decode4KPatch(benchmark::State& State) { DecodeBody(State, Shape4K); }
BENCHMARK(BM_Decode4KPatch)->Unit(benchmark::kMicrosecond);

void BM_MapLargePatch(benchmark::State& State) { MapBody(State, LargeShape); }
BENCHMARK(BM_MapLargePatch)->Unit(benchmark::kMicrosecond);

void BM_Map4KPatch(benchmark::State& State) { MapBody(State, Shape4K); }
BENCHMARK(BM_Map4KPatch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
