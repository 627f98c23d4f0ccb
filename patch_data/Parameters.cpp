#include "PatchFields.h"

using namespace PatchFields;

void TParams::Read(TStream& Stream, TPatchChunk& Chunk) {
  ReadFields(*this, Stream, Chunk);  // the values' count is the set's
  const int32_t count = ParamSet ? ParamSet->ParamCount : 0;
  Values.assign(count > 0 ? count : 0, 0);
  for (auto& v : Values) v = static_cast<uint8_t>(Chunk.ReadBits(Stream, ParamValueBits));
}

TParamSet::TParamSet(TModuleParameters* AModuleParameters) : ModuleParameters(AModuleParameters) {
  Init();
}

void TParamSet::Init() {
  Params.clear();
  ModuleIndex = 0;
  ParamCount = 0;
}

void TParamSet::Read(TStream& Stream, TPatchChunk& Chunk) {
  ReadFields(*this, Stream, Chunk);  // one entry per variation of the owner follows
  Params.clear();
  Params.resize(ModuleParameters ? ModuleParameters->VariationCount : 0);
  for (auto& params : Params) {
    params = std::make_unique<TParams>(this);
    params->Read(Stream, Chunk);
  }
}

TModuleParameters::TModuleParameters() { Init(); }

void TModuleParameters::Init() {
  ParamSets.clear();
  SetCount = 0;
  VariationCount = 0;
}

void TModuleParameters::Read(TStream& Stream, TPatchChunk& Chunk) {
  ReadFields(*this, Stream, Chunk);  // SetCount sets follow, each with their owner
  ParamSets.clear();
  ParamSets.resize(SetCount);
  for (auto& set : ParamSets) {
    set = std::make_unique<TParamSet>(this);
    set->Read(Stream, Chunk);
  }
}

void TMorphParameter::Read(TStream& Stream, TPatchChunk& Chunk) {
  ReadFields(*this, Stream, Chunk);
}

void TMorphParameters::Init() {
  VariationCount = 0;
  Value1 = 0;
  Value2.fill(0);
  Value3 = 0;
  Value4 = 0;
  Value5 = 0;
  Value6 = 0;
  // The variations' morph records outlive the reset.
}

void TMorphParameters::Read(TStream& Stream, TPatchChunk& Chunk) {
  VariationCount = static_cast<uint8_t>(Chunk.ReadBits(Stream, MorphBlockCountBits));
  Value4 = static_cast<uint8_t>(Chunk.ReadBits(Stream, MorphValue4Bits));
  Value5 = static_cast<int32_t>(Chunk.ReadBits(Stream, MorphValue5Bits));
  for (int block = 0; block < VariationCount; ++block) {
    const uint32_t v = Chunk.ReadBits(Stream, MorphVariationBits);
    Value1 = static_cast<uint8_t>(Chunk.ReadBits(Stream, MorphValue1Bits));
    for (auto& b : Value2) b = static_cast<uint8_t>(Chunk.ReadBits(Stream, MorphValue2Bits));
    Value3 = static_cast<uint8_t>(Chunk.ReadBits(Stream, MorphValue3Bits));
    const uint32_t n = Chunk.ReadBits(Stream, MorphParamCountBits);
    TVariation* variation = PatchSettings && v < PatchSettings->Variations.size()
                                ? PatchSettings->Variations[v].get()
                                : nullptr;
    if (variation) {
      variation->MorphParams.clear();
      variation->MorphParams.resize(n);
      for (auto& param : variation->MorphParams) {
        param = std::make_unique<TMorphParameter>();
        param->Read(Stream, Chunk);
      }
    } else {
      // A block that names no variation is read to stay in step, and dropped.
      TMorphParameter discarded;
      for (uint32_t i = 0; i < n; ++i) discarded.Read(Stream, Chunk);
    }
    Value6 = static_cast<uint8_t>(Chunk.ReadBits(Stream, MorphValue6Bits));
  }
}
