// The fixed texts of the patch data. Stored logs and the window rely on their exact wording,
// typos included: correct none of them.
#pragma once

namespace PatchTexts {

inline constexpr const char* ReadError = "Read error.";
inline constexpr const char* ChunkReadError = "Error reading chunk.";
inline constexpr const char* ParseError = "Error parsing patch data.";
inline constexpr const char* UnknownChunk1ReadError = "Read error patch unknown chunk 1.";
inline constexpr const char* PatchNotesReadError = "Read error patch notes.";
inline constexpr const char* ChunkTooLarge = "Chunk too large to encode.";
// The chunk log's header line: id in two hex digits, size in decimal.
inline constexpr const char* ChunkLogLine = "Chunk id: %02X, size: %u";

}  // namespace PatchTexts
