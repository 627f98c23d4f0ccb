// Shared helpers of the patch-data tests: fixtures are written field by field with the bit
// writer, then decoded from an in-memory stream.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "BitWriter.h"
#include "G2_File.h"
#include "PatchCompare.h"
#include "PatchDecode.h"
#include "PatchRandom.h"
#include "PatchWriter.h"

// A body built field by field: Bits(value, width) in wire order.
class TFixture {
 public:
  TFixture& Bits(uint32_t Value, uint8_t Count) {
    W.WriteBits(Value, Count);
    return *this;
  }
  TFixture& Bytes(std::initializer_list<uint8_t> List) {
    for (uint8_t b : List) W.WriteBits(b, 8);
    return *this;
  }
  TFixture& Name(const std::string& N) {
    W.WriteName(N);
    return *this;
  }
  TFixture& Begin(uint8_t Id) {
    W.BeginChunk(Id);
    return *this;
  }
  TFixture& End() {
    W.EndChunk();
    return *this;
  }
  const TByteBuffer& Buffer() const { return W.Bytes(); }
  TMemoryStream Stream() const { return TMemoryStream(W.Bytes()); }

  TBitWriter W;
};

// A stream that is not a memory stream, so the reader takes its general path; it counts the
// reads asked of it.
class TPlainStream final : public TStream {
 public:
  explicit TPlainStream(TByteBuffer B) : Bytes(std::move(B)) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    ++Reads;
    int64_t n = 0;
    for (; n < Count && Position < GetSize(); ++n)
      static_cast<uint8_t*>(Buffer)[n] = Bytes[Position++];
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t GetPosition() const override { return Position; }
  void SetPosition(int64_t P) override { Position = P; }
  int64_t GetSize() const override { return static_cast<int64_t>(Bytes.size()); }
  void SetSize(int64_t) override {}

  TByteBuffer Bytes;
  int64_t Position = 0;
  int Reads = 0;
};

// A patch that a fresh owner would hold: constructed and reset.
inline std::unique_ptr<TPatch> NewPatch() {
  auto p = std::make_unique<TPatch>();
  p->Init();
  return p;
}

// Decodes a patch body the way a download does: two closing bytes (the CRC) follow the body.
inline void DecodeBody(TPatch& Patch, TByteBuffer Body) {
  Body.push_back(0xAB);
  Body.push_back(0xCD);
  TMemoryStream s(std::move(Body));
  DecodePatchBody(s, Patch);
}

// Expects that Call raises EG2Error with exactly Message.
template <typename F>
void ExpectG2Error(F Call, const std::string& Message) {
  try {
    Call();
    ADD_FAILURE() << "no exception, expected \"" << Message << "\"";
  } catch (const EG2Error& e) {
    EXPECT_EQ(e.what(), Message);
  }
}

// Random but consistent content for every section, within each field's width: the fields
// come from their descriptions, the shapes that tie counts together are built here.
class TRandomPatch {
 public:
  explicit TRandomPatch(uint32_t Seed) : Rng(Seed) {}

  uint32_t Bits(int n) { return Fields(0).Bits(n); }
  int Range(int lo, int hi) { return Fields(0).Range(lo, hi); }
  std::string Text(int MaxLength) { return Fields(0).Text(MaxLength); }

  void Description(TPatchDescription& d);
  void Modules(TModuleList& l);
  void Cables(TCableList& l);
  void Parameters(TModuleParameters& p);
  void Settings(TPatchSettings& s);
  void Morphs(TMorphParameters& m);
  void Knobs(TKnobList& l);
  void Controllers(TControllerList& l);
  void ModuleNames(TModuleNames& n);
  void ParamNames(TParamNames& n);
  void MorphLabels(TMorphNames& n);
  void Whole(TPatch& p);
  void Performance(TPerformanceSettings& p);

 private:
  TRandomFields Fields(int MaxItems) { return TRandomFields(Rng, MaxItems); }

  std::mt19937 Rng;
};
