// The G2's language named once: the chunk ids of its patch data. The link, the virtual G2, the
// patch data and the test doubles all take their bytes from here.
#pragma once

#include <cstdint>

namespace G2 {

// Chunk ids of the patch body.
inline constexpr uint8_t ChunkPatchDescription = 0x21;
inline constexpr uint8_t ChunkPadding = 0x2D;  // a two-byte entry with no body of its own
inline constexpr uint8_t ChunkModuleList = 0x4A;
inline constexpr uint8_t ChunkParameters = 0x4D;
inline constexpr uint8_t ChunkCableList = 0x52;
inline constexpr uint8_t ChunkModuleNames = 0x5A;
inline constexpr uint8_t ChunkParamNames = 0x5B;
inline constexpr uint8_t ChunkControllers = 0x60;
inline constexpr uint8_t ChunkKnobs = 0x62;
inline constexpr uint8_t ChunkMorphParameters = 0x65;
inline constexpr uint8_t ChunkUnknown1 = 0x69;
inline constexpr uint8_t ChunkPatchNotes = 0x6F;

// The location that selects the patch settings (in 0x4D) and the morph labels (in 0x5B).
inline constexpr uint8_t LocationPatchSettings = 2;

}  // namespace G2
