// Encoders for every patch and performance section, each the exact inverse of its reader in
// G2_File.h. Each Write... function writes a whole chunk: header, the 2-bit location where the
// chunk id takes one, and the bit-packed body. Decoding what they write into a freshly
// constructed and initialised object gives back the same values.
//
// What goes on the wire:
// - A count that announces one list (ModuleCount, CableCount, SetCount, KnobCount,
//   ControllerCount, NameCount, the parameter-name ModuleCount, the patch settings' and the
//   morph section's VariationCount) is written as the length of that list, cut to its bit width;
//   the stored count field is not consulted. Null list entries go out as default items.
// - Counts that size nested lists of their own (TModuleParameters::VariationCount,
//   TParamSet::ParamCount, TParamNamesParam::NameBytes, TParamNamesModule::ByteCount) are
//   written as stored, and the nested lists are padded with zeros or cut to match them. Use
//   ParamNamesByteCount to announce a parameter-name module's entries.
// - The patch settings carry one record per variation in Variations, with indexes 0 to n-1, so
//   morph dials and modes of variations at or above n are not carried when n is below 9. The
//   morph section carries one block per variation, for at most the first 16 (its index is 4 bits
//   wide); all blocks carry the section's own values.
// - Morph labels go out without 0 bytes and at most 255 characters long.
#pragma once

#include <cstdint>
#include <vector>

#include "BitWriter.h"
#include "G2Catalogue.h"
#include "G2_File.h"

using G2::ChunkControllers, G2::ChunkCableList, G2::ChunkKnobs, G2::ChunkModuleList,
    G2::ChunkModuleNames, G2::ChunkMorphParameters, G2::ChunkParameters, G2::ChunkParamNames,
    G2::ChunkPatchDescription, G2::ChunkPatchNotes, G2::ChunkUnknown1, G2::LocationPatchSettings;

// ---- Field writers: the inverse of each item's Read, no chunk header ----
void WriteModule(TBitWriter& W, const TModule& Module);
void WriteCable(TBitWriter& W, const TCable& Cable);
void WriteParams(TBitWriter& W, const TParams& Params, int32_t ParamCount);
void WriteParamSet(TBitWriter& W, const TParamSet& Set, uint8_t VariationCount);
void WriteMorphParameter(TBitWriter& W, const TMorphParameter& Param);
void WriteKnob(TBitWriter& W, const TKnob& Knob);
void WriteController(TBitWriter& W, const TController& Controller);
void WriteModuleName(TBitWriter& W, const TModuleName& Name);
void WriteParamNamesModule(TBitWriter& W, const TParamNamesModule& Module);
void WriteSlotSettings(TBitWriter& W, const TSlotSettings& Slot);

// The byte count that a parameter-name module must announce for its entries: 3 + 7 × K bytes for
// an entry with K names (K = NameBytes / 7, 0 when NameBytes is 255).
int32_t ParamNamesByteCount(const TParamNamesModule& Module);

// ---- Whole chunks ----
void WritePatchDescription(TBitWriter& W, const TPatchDescription& Description);  // 0x21
void WriteModuleList(TBitWriter& W, const TModuleList& List, uint8_t Location);   // 0x4A
void WriteCableList(TBitWriter& W, const TCableList& List, uint8_t Location);     // 0x52
void WriteModuleParameters(TBitWriter& W, const TModuleParameters& Parameters,
                           uint8_t Location);                                       // 0x4D
void WritePatchSettings(TBitWriter& W, const TPatchSettings& Settings);             // 0x4D, 2
void WriteMorphParameters(TBitWriter& W, const TMorphParameters& Morph);            // 0x65
void WriteKnobList(TBitWriter& W, const TKnobList& List);                           // 0x62
void WriteControllerList(TBitWriter& W, const TControllerList& List);               // 0x60
void WriteModuleNames(TBitWriter& W, const TModuleNames& Names, uint8_t Location);  // 0x5A
void WriteParamNames(TBitWriter& W, const TParamNames& Names, uint8_t Location);    // 0x5B
void WriteMorphNames(TBitWriter& W, const TMorphNames& Names);                      // 0x5B, 2
// A chunk copied byte for byte (0x69, 0x6F); more than 65535 bytes raise EG2Error.
void WriteRawChunk(TBitWriter& W, uint8_t Id, const std::vector<uint8_t>& Body);

// The whole patch as a chunk sequence: description, module lists, cable lists, module
// parameters, patch settings, morph parameters, knobs, controllers, morph labels, module names,
// parameter names (both locations each, location 0 first), then the 0x69 and 0x6F raw chunks
// when they are not empty. Nothing follows the last chunk: TPatch::Read stops once at most two
// bytes remain, so the caller appends the two bytes that close the message (a download reply's
// CRC) before decoding.
TByteBuffer EncodePatchBody(const TPatch& Patch);

// The performance record that TPerformanceSettings::Read decodes, names and values in wire order.
void WritePerformanceRecord(TBitWriter& W, const TPerformanceSettings& Performance);
TByteBuffer EncodePerformanceRecord(const TPerformanceSettings& Performance);
