// The G2's bit-packed patch and performance data: the bit reader, the chunk reader, the patch
// container with its section dispatcher, and one class per section.
//
// Bit reader contract: fields are read most significant bit first with no alignment between
// them; a byte is fetched from the stream only when one of its bits is needed, so after a read
// that ends on a byte boundary the stream stands right after that byte. A chunk header (id, size
// high, size low) is read byte-aligned and drops whatever bits of the current byte are left.
// Every failure is an EG2Error with a fixed message; readers never catch it, and the objects keep
// what was decoded before it. Counts read from the data are used as read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "G2Error.h"
#include "Stream.h"
#include "Strings.h"

class TBitMap;

class TBitReader {
 public:
  TBitReader() = default;
  // Count is 1 to 32.
  uint32_t ReadBits(TStream& Stream, uint8_t Count) {
    if (Map) [[unlikely]]
      return ReadMapped(Stream, Count, "", -1, false);
    return ReadPlain(Stream, Count);
  }
  // The same, naming the value for the bit map (Index: its element in an array, or -1).
  uint32_t ReadBits(TStream& Stream, uint8_t Count, const char* Name, int32_t Index = -1,
                    bool Text = false) {
    if (Map) [[unlikely]]
      return ReadMapped(Stream, Count, Name, Index, Text);
    return ReadPlain(Stream, Count);
  }

  int32_t BitsConsumed = 8;
  uint8_t CurrentByte = 0;
  TBitMap* Map = nullptr;  // not owned; while set, every read is recorded in it

  // Where the next bit stands in the stream, counted in bits. A memory stream's position is
  // taken without the virtual call: the bit map asks for it at every read.
  int64_t StreamBit(const TStream& Stream) const {
    const int64_t position = typeid(Stream) == typeid(TMemoryStream)
                                 ? static_cast<const TMemoryStream&>(Stream).GetPosition()
                                 : Stream.GetPosition();
    return position * 8 - (8 - (BitsConsumed < 0 ? 0 : BitsConsumed > 8 ? 8 : BitsConsumed));
  }

 private:
  uint32_t ReadPlain(TStream& Stream, uint8_t Count);
  uint32_t ReadMapped(TStream& Stream, uint8_t Count, const char* Name, int32_t Index, bool Text);
};

class TPatchChunk : public TBitReader {
 public:
  void ReadChunk(TStream& Stream);
  // A name: up to 16 bytes, ended by a zero byte when shorter. Key names its characters in the
  // bit map.
  std::string ReadName(TStream& Stream, const char* Key = "Name");
  // The 2-bit location after the header of the chunks that have one.
  uint32_t ReadLocation(TStream& Stream);
  void DumpChunk(TStream& Stream);

  uint8_t Id = 0;
  uint16_t Size = 0;
  TStrings* Log = nullptr;  // not owned; chunk logging is off while null
};

// ---- Modules and cables ----

class TModule {
 public:
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t Value1 = 0, Value2 = 0, Value3 = 0, Value4 = 0, Value5 = 0, Value6 = 0;
  std::vector<uint8_t> Values;
};

class TModuleList {
 public:
  void Init();
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t ModuleCount = 0;
  std::vector<std::unique_ptr<TModule>> Modules;  // an entry left empty by a failed decode is null
};

class TCable {
 public:
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t Value1 = 0, Value2 = 0, Value3 = 0, Value4 = 0, Value5 = 0, Value6 = 0;
};

class TCableList {
 public:
  void Init();
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint16_t Value1 = 0;
  uint16_t CableCount = 0;
  std::vector<std::unique_ptr<TCable>> Cables;
};

// ---- Parameters and morph parameters ----

class TModuleParameters;
class TParamSet;
class TPatchSettings;

class TParams {
 public:
  explicit TParams(TParamSet* AParamSet) : ParamSet(AParamSet) {}
  void Read(TStream& Stream, TPatchChunk& Chunk);

  TParamSet* ParamSet;  // back-reference, not owned
  uint8_t VariationIndex = 0;
  std::vector<uint8_t> Values;
};

class TParamSet {
 public:
  explicit TParamSet(TModuleParameters* AModuleParameters);
  void Init();
  void Read(TStream& Stream, TPatchChunk& Chunk);

  TModuleParameters* ModuleParameters;  // back-reference, not owned
  std::vector<std::unique_ptr<TParams>> Params;
  uint8_t ModuleIndex = 0;
  int32_t ParamCount = 0;
};

class TModuleParameters {
 public:
  TModuleParameters();
  void Init();
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t SetCount = 0;
  uint8_t VariationCount = 0;
  std::vector<std::unique_ptr<TParamSet>> ParamSets;
};

class TMorphParameter {
 public:
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t Value1 = 0, Value2 = 0, Value3 = 0, Value4 = 0, Value5 = 0;
};

class TMorphParameters {
 public:
  explicit TMorphParameters(TPatchSettings* APatchSettings) : PatchSettings(APatchSettings) {}
  void Init();
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t VariationCount = 0;
  uint8_t Value1 = 0;
  std::array<uint8_t, 6> Value2{};
  uint8_t Value3 = 0;
  uint8_t Value4 = 0;
  int32_t Value5 = 0;
  uint8_t Value6 = 0;
  TPatchSettings* PatchSettings;  // back-reference, not owned
};

// ---- Patch settings and variations ----

class TMorph {
 public:
  std::array<uint8_t, 9> Dials{};
  std::array<uint8_t, 9> Modes{};
  std::string Name;
};

class TVariation {
 public:
  uint8_t PatchVolume = 0;
  uint8_t VolumeAux = 0;
  uint8_t GlideType = 0;
  uint8_t GlideSpeed = 0;
  uint8_t Bend = 0;
  uint8_t BendRange = 0;
  uint8_t VibratoMod = 0;
  uint8_t VibratoDepth = 0;
  uint8_t VibratoRate = 0;
  uint8_t Arpeggiator = 0;
  uint8_t ArpSpeed = 0;
  uint8_t ArpDirection = 0;
  uint8_t OctaveShift = 0;
  uint8_t SustainPedal = 0;
  uint8_t ArpOctaves = 0;
  std::vector<std::unique_ptr<TMorphParameter>> MorphParams;
};

class TPatchSettings {
 public:
  TPatchSettings();
  void Init();
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t GroupCount = 0;
  uint8_t VariationCount = 0;
  std::array<std::unique_ptr<TMorph>, 8> Morphs;
  std::vector<std::unique_ptr<TVariation>> Variations;
};

// ---- Knobs, controllers and names ----

class TKnob {
 public:
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t Assigned = 0;
  uint8_t Value1 = 0, Value2 = 0, Value3 = 0, Value4 = 0;
};

class TKnobList {
 public:
  void Init();
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint16_t KnobCount = 0;
  std::vector<std::unique_ptr<TKnob>> Knobs;
};

class TController {
 public:
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t Value1 = 0, Value2 = 0, Value3 = 0, Value4 = 0;
};

class TControllerList {
 public:
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t ControllerCount = 0;
  std::vector<std::unique_ptr<TController>> Controllers;
};

class TModuleName {
 public:
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t ModuleIndex = 0;
  std::string Name;
};

class TModuleNames : public TPatchChunk {
 public:
  void Init();
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t Value1 = 0;
  uint8_t NameCount = 0;
  std::vector<std::unique_ptr<TModuleName>> Names;
};

class TParamName {
 public:
  uint32_t Value1 = 0;
  uint32_t Value2 = 0;
  uint8_t Value3 = 0;
};

class TParamNamesParam {
 public:
  uint8_t ParamIndex = 0;
  uint8_t NameBytes = 0;
  uint8_t Value1 = 0;
  std::vector<std::unique_ptr<TParamName>> Names;
};

class TParamNamesModule {
 public:
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t ModuleIndex = 0;
  int32_t ByteCount = 0;
  std::vector<std::unique_ptr<TParamNamesParam>> Params;
};

class TParamNames : public TPatchChunk {
 public:
  void Init();
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t ModuleCount = 0;
  std::vector<std::unique_ptr<TParamNamesModule>> Modules;
};

class TMorphNames {
 public:
  explicit TMorphNames(TPatchSettings* APatchSettings) : PatchSettings(APatchSettings) {}
  void Init();
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t Location = 0;
  uint8_t ModuleCount = 0;
  uint8_t ModuleIndex = 0;
  uint8_t ByteCount = 0;
  TPatchSettings* PatchSettings;  // back-reference, not owned
};

// ---- Patch container ----

class TPatchDescription {
 public:
  void Init();
  void Read(TStream& Stream, TPatchChunk& Chunk);

  std::array<uint8_t, 7> HeadBytes{};
  uint8_t Value1 = 0;
  uint8_t Value2 = 0;
  uint16_t Value3 = 0;
  uint8_t Value4 = 0;
  std::array<bool, 7> Flags{};
  uint8_t Value5 = 0;
  uint8_t ActiveVariation = 0;
  uint8_t Value6 = 0;
  uint8_t Value7 = 0;
};

class TPatch {
 public:
  TPatch();
  void Init();
  // Decodes chunk after chunk, starting with the one whose header Chunk has just read, until at
  // most two bytes of the stream remain.
  void Read(TStream& Stream, TPatchChunk& Chunk);

  std::array<std::unique_ptr<TModuleParameters>, 2> ModuleParameters;
  std::unique_ptr<TPatchSettings> PatchSettings;
  std::unique_ptr<TPatchDescription> PatchDescription;
  std::unique_ptr<TMorphParameters> MorphParameters;
  std::array<std::unique_ptr<TModuleList>, 2> ModuleList;
  std::array<std::unique_ptr<TCableList>, 2> CableList;
  std::unique_ptr<TKnobList> KnobList;
  std::unique_ptr<TControllerList> ControllerList;
  std::array<std::unique_ptr<TModuleNames>, 2> ModuleNames;
  std::array<std::unique_ptr<TParamNames>, 2> ParamNames;
  std::unique_ptr<TMorphNames> MorphNames;
  std::vector<uint8_t> UnknownChunk1;
  std::vector<uint8_t> PatchNotes;
};

// ---- Performance settings ----

class TSlotSettings {
 public:
  void Init();
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t SlotValue1 = 0, SlotValue2 = 0, SlotValue3 = 0, SlotValue4 = 0;
  std::string PatchName;
  uint8_t SlotValue5 = 0, SlotValue6 = 0, SlotValue7 = 0, SlotValue8 = 0, SlotValue9 = 0,
          SlotValue10 = 0;
};

class TPerformanceSettings {
 public:
  TPerformanceSettings();
  void Init();
  void Read(TStream& Stream, TPatchChunk& Chunk);

  uint8_t PerfValue1 = 0, PerfValue2 = 0, PerfValue3 = 0, PerfValue4 = 0, PerfValue5 = 0,
          PerfValue6 = 0, PerfValue7 = 0, PerfValue8 = 0, PerfValue9 = 0;
  std::string PerformanceName;
  uint8_t PerfValue10 = 0, PerfValue11 = 0, PerfValue12 = 0;
  std::array<std::unique_ptr<TSlotSettings>, 4> Slots;
};
