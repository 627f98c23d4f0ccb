// Decoding speed of patch bodies built with the section encoders: a large patch and a body of
// about 4 KB, each decoded the way a download does it (Init, first header, dispatcher).
#include <benchmark/benchmark.h>

#include <string>

#include "G2_File.h"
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
  patch.Init();
  uint32_t seed = 12345;
  auto next = [&](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };

  patch.PatchDescription->ActiveVariation = 1;
  for (int l = 0; l < 2; ++l) {
    TModuleList& modules = *patch.ModuleList[l];
    TModuleParameters& params = *patch.ModuleParameters[l];
    TModuleNames& names = *patch.ModuleNames[l];
    TParamNames& paramNames = *patch.ParamNames[l];
    params.VariationCount = 9;
    for (int m = 0; m < Shape.ModulesPerLocation; ++m) {
      auto module = std::make_unique<TModule>();
      module->Value1 = static_cast<uint8_t>(next(200));
      module->Value2 = static_cast<uint8_t>(m + 1);
      module->Value3 = static_cast<uint8_t>(next(30));
      module->Value4 = static_cast<uint8_t>(next(60));
      module->Value5 = static_cast<uint8_t>(next(8));
      module->Values.resize(next(4));
      for (auto& v : module->Values) v = static_cast<uint8_t>(next(64));
      modules.Modules.push_back(std::move(module));

      auto set = std::make_unique<TParamSet>(&params);
      set->ModuleIndex = static_cast<uint8_t>(m + 1);
      set->ParamCount = Shape.ParamsPerModule;
      for (int v = 0; v < 9; ++v) {
        auto values = std::make_unique<TParams>(set.get());
        values->VariationIndex = static_cast<uint8_t>(v);
        values->Values.resize(Shape.ParamsPerModule);
        for (auto& x : values->Values) x = static_cast<uint8_t>(next(128));
        set->Params.push_back(std::move(values));
      }
      params.ParamSets.push_back(std::move(set));

      auto name = std::make_unique<TModuleName>();
      name->ModuleIndex = static_cast<uint8_t>(m + 1);
      name->Name = "Module" + std::to_string(m + 1);
      names.Names.push_back(std::move(name));

      if (m % 10 == 0) {
        auto named = std::make_unique<TParamNamesModule>();
        named->ModuleIndex = static_cast<uint8_t>(m + 1);
        for (int p = 0; p < 3; ++p) {
          auto entry = std::make_unique<TParamNamesParam>();
          entry->ParamIndex = static_cast<uint8_t>(p);
          entry->NameBytes = 7;
          entry->Names.push_back(std::make_unique<TParamName>());
          entry->Names[0]->Value1 = 0x4C766C;
          named->Params.push_back(std::move(entry));
        }
        named->ByteCount = ParamNamesByteCount(*named);
        paramNames.Modules.push_back(std::move(named));
      }
    }
    TCableList& cables = *patch.CableList[l];
    for (int c = 0; c < Shape.CablesPerLocation; ++c) {
      auto cable = std::make_unique<TCable>();
      cable->Value1 = static_cast<uint8_t>(next(6));
      cable->Value2 = static_cast<uint8_t>(1 + next(Shape.ModulesPerLocation));
      cable->Value3 = static_cast<uint8_t>(next(8));
      cable->Value5 = static_cast<uint8_t>(1 + next(Shape.ModulesPerLocation));
      cable->Value6 = static_cast<uint8_t>(next(8));
      cables.Cables.push_back(std::move(cable));
    }
  }

  for (auto& variation : patch.PatchSettings->Variations) {
    variation->PatchVolume = 100;
    for (int r = 0; r < 4; ++r) {
      auto morph = std::make_unique<TMorphParameter>();
      morph->Value2 = static_cast<uint8_t>(1 + next(Shape.ModulesPerLocation));
      morph->Value3 = static_cast<uint8_t>(next(8));
      morph->Value5 = static_cast<uint8_t>(next(128));
      variation->MorphParams.push_back(std::move(morph));
    }
  }
  for (int k = 0; k < Shape.Knobs; ++k) {
    auto knob = std::make_unique<TKnob>();
    knob->Assigned = k % 3 == 0;
    if (knob->Assigned) knob->Value2 = static_cast<uint8_t>(1 + next(Shape.ModulesPerLocation));
    patch.KnobList->Knobs.push_back(std::move(knob));
  }
  for (int c = 0; c < 8; ++c)
    patch.ControllerList->Controllers.push_back(std::make_unique<TController>());
  patch.PatchNotes.assign(Shape.NotesBytes, 'n');
  return EncodePatchBody(patch);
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

void BM_DecodeLargePatch(benchmark::State& State) { DecodeBody(State, {100, 300, 8, 120, 400}); }
BENCHMARK(BM_DecodeLargePatch)->Unit(benchmark::kMicrosecond);

void BM_Decode4KPatch(benchmark::State& State) { DecodeBody(State, {15, 30, 8, 120, 200}); }
BENCHMARK(BM_Decode4KPatch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
