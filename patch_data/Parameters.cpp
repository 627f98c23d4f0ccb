/*
 * Decodes the parameter values as a tree: the module parameters create the sets, each set creates
 * one TParams per variation, and each TParams reads its values. Counts pass down through the owner
 * pointers, so an object has to read its own fields before its children. Morph parameters take
 * another path: their records are stored in the variations of the shared TPatchSettings, which
 * must exist by then.
 */
#include "PatchFields.h"

using namespace PatchFields;

void TParams::Read(TStream& Stream, TPatchChunk& Chunk) {
  ReadFields(*this, Stream, Chunk);  // the values' count is the set's
  const int32_t count = ParamSet ? ParamSet->ParamCount : 0;
  // No set, or a count of 0, gives an empty list and reads no value bits.
  Values.assign(count > 0 ? count : 0, 0);
  for (size_t i = 0; i < Values.size(); ++i)
    Values[i] = static_cast<uint8_t>(
        Chunk.ReadBits(Stream, ParamValueBits, "Values", static_cast<int32_t>(i)));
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
  // The slots start out null and are filled in turn. If a read throws, the current entry stays
  // partly decoded and the later ones stay null.
  Params.resize(ModuleParameters ? ModuleParameters->VariationCount : 0);
  for (size_t i = 0; i < Params.size(); ++i) {
    TBitMapScope scope(Chunk, "Params", static_cast<int32_t>(i));
    Params[i] = std::make_unique<TParams>(this);
    Params[i]->Read(Stream, Chunk);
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
  // With SetCount 3 and VariationCount 9, three sets of nine TParams follow, 27 in all.
  ParamSets.resize(SetCount);
  for (size_t i = 0; i < ParamSets.size(); ++i) {
    TBitMapScope scope(Chunk, "ParamSets", static_cast<int32_t>(i));
    // The set keeps this address to look up VariationCount, so the object must stay in place while
    // its sets are in use.
    ParamSets[i] = std::make_unique<TParamSet>(this);
    ParamSets[i]->Read(Stream, Chunk);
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
  auto read = [&](int Bits, const char* Name, int32_t Index = -1) {
    return Chunk.ReadBits(Stream, static_cast<uint8_t>(Bits), Name, Index);
  };
  VariationCount = static_cast<uint8_t>(read(MorphBlockCountBits, "VariationCount"));
  Value4 = static_cast<uint8_t>(read(MorphValue4Bits, "Value4"));
  Value5 = static_cast<int32_t>(read(MorphValue5Bits, "Value5"));
  for (int block = 0; block < VariationCount; ++block) {
    TBitMapScope scope(Chunk, "Blocks", block);
    const uint32_t v = read(MorphVariationBits, "Variation");
    // Value1, Value2, Value3 and Value6 are overwritten by each block, so they end up with the
    // last block's values; with no blocks they keep what they had.
    Value1 = static_cast<uint8_t>(read(MorphValue1Bits, "Value1"));
    for (size_t i = 0; i < Value2.size(); ++i)
      Value2[i] = static_cast<uint8_t>(read(MorphValue2Bits, "Value2", static_cast<int32_t>(i)));
    Value3 = static_cast<uint8_t>(read(MorphValue3Bits, "Value3"));
    const uint32_t n = read(MorphParamCountBits, "ParamCount");
    // The index in the data, not the block's position, picks the variation, so blocks may come in
    // any order. With nine variations, an index of 12 gives null here.
    TVariation* variation = PatchSettings && v < PatchSettings->Variations.size()
                                ? PatchSettings->Variations[v].get()
                                : nullptr;
    if (variation) {
      // A second block for the same variation replaces the first one's records instead of adding
      // to them.
      variation->MorphParams.clear();
      variation->MorphParams.resize(n);
      for (size_t i = 0; i < n; ++i) {
        TBitMapScope item(Chunk, "MorphParams", static_cast<int32_t>(i));
        variation->MorphParams[i] = std::make_unique<TMorphParameter>();
        variation->MorphParams[i]->Read(Stream, Chunk);
      }
    } else {
      // A block that names no variation is read to stay in step, and dropped.
      TMorphParameter discarded;
      for (uint32_t i = 0; i < n; ++i) {
        TBitMapScope item(Chunk, "MorphParams", static_cast<int32_t>(i));
        discarded.Read(Stream, Chunk);
      }
    }
    Value6 = static_cast<uint8_t>(read(MorphValue6Bits, "Value6"));
  }
}
