/*
 * Turns a recorded bit map into text, either as an aligned table or as JSON with one chunk or
 * field a line. Both forms walk the map's fields in their stored order and take paths, bit strings
 * and chunk-relative offsets from the map itself. The table collects all its rows before writing
 * any, since a column's width depends on every row. A failed decode still prints the fields it
 * holds, with the failure after them.
 */
#include "BitMapText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

std::string ChunkLabel(const TBitMap& Map, int32_t Chunk) {
  if (Chunk < 0) return "-";
  const TBitChunk& chunk = Map.Chunks[static_cast<size_t>(Chunk)];
  char text[16];
  if (chunk.Location >= 0)
    std::snprintf(text, sizeof text, "0x%02X/%d", chunk.Id, chunk.Location);
  else
    std::snprintf(text, sizeof text, "0x%02X", chunk.Id);
  return text;
}

// Bit 99 gives "12.3": 99 / 8 = 12, and 99 % 8 = 3.
std::string BytePosition(uint32_t Bit) {
  return std::to_string(Bit / 8) + "." + std::to_string(Bit % 8);
}

std::string BitMapFailureText(const TBitMap& Map) {
  if (!Map.Failed) return {};
  std::string text = "decoding stopped at " + BytePosition(Map.FailureBit);
  if (!Map.FailurePath.empty()) text += " (" + Map.FailurePath + ")";
  return text + ": " + Map.Failure;
}

std::string BitMapTable(const TBitMap& Map) {
  constexpr size_t Columns = 7;
  std::vector<std::array<std::string, Columns>> rows;
  rows.reserve(Map.Fields.size() + 1);
  rows.push_back({"PATH", "CHUNK", "BODY", "IN CHUNK", "WIDTH", "BITS", "VALUE"});
  for (const TBitField& field : Map.Fields)
    rows.push_back({Map.Path(field), ChunkLabel(Map, field.Chunk), BytePosition(field.Bit),
                    BytePosition(Map.ChunkBit(field)), std::to_string(field.Width),
                    Map.BitsText(field), Map.ValueText(field)});
  // The heading row is measured too, so a column is never narrower than its title.
  std::array<size_t, Columns> widths{};
  for (const auto& row : rows)
    for (size_t c = 0; c < Columns; ++c) widths[c] = std::max(widths[c], row[c].size());
  std::string text;
  text.reserve(rows.size() * 80);
  for (const auto& row : rows) {
    for (size_t c = 0; c < Columns; ++c) {
      text += row[c];
      // Numbers line up on the right, words on the left; the last column is not padded.
      if (c + 1 < Columns) text.append(widths[c] - row[c].size() + 2, ' ');
    }
    text += '\n';
  }
  // Added after the padding, so a long message widens no column.
  if (Map.Failed) text += BitMapFailureText(Map) + "\n";
  return text;
}

std::string BitMapJson(const TBitMap& Map) {
  using TJson = nlohmann::ordered_json;
  TJson chunks = TJson::array();
  // Chunks are written in index order, because each field's "Chunk" below is a position in this
  // array.
  for (size_t i = 0; i < Map.Chunks.size(); ++i) {
    const TBitChunk& chunk = Map.Chunks[i];
    TJson entry = {{"Id", chunk.Id}, {"Size", chunk.Size}, {"Bit", chunk.Bit}, {"End", chunk.End}};
    entry["Location"] = chunk.Location >= 0 ? TJson(chunk.Location) : TJson(nullptr);
    chunks.push_back(std::move(entry));
  }
  TJson fields = TJson::array();
  for (const TBitField& field : Map.Fields) {
    // Indexed by TBitKind's numeric value, so the order must follow the enum, and a new kind needs
    // its name here.
    static constexpr std::array<const char*, 3> Kinds = {"field", "unread", "raw"};
    TJson entry = {{"Path", Map.Path(field)},
                   {"Kind", Kinds[static_cast<size_t>(field.Kind)]},
                   {"Chunk", field.Chunk >= 0 ? TJson(field.Chunk) : TJson(nullptr)},
                   {"Bit", field.Bit},
                   {"ChunkBit", Map.ChunkBit(field)},
                   {"Width", field.Width}};
    // Ranges carry only their place and width. Value is the plain number even for a name's
    // character, unlike the table's text.
    if (field.Kind == TBitKind::Field) {
      entry["Bits"] = Map.BitsText(field);
      entry["Value"] = field.Raw;
    }
    fields.push_back(std::move(entry));
  }
  TJson failure = nullptr;
  if (Map.Failed)
    failure = {{"Message", Map.Failure}, {"Bit", Map.FailureBit}, {"Path", Map.FailurePath}};
  // One chunk or field a line: thousands of them stay readable and easy to grep.
  auto lines = [](const TJson& items) {
    std::string text = "[";
    // dump() without an indent puts no line breaks in an item, which keeps each on its line.
    for (size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "\n  " : ",\n  ") + items[i].dump();
    return text + (items.empty() ? "]" : "\n ]");
  };
  return "{\n \"Size\": " + std::to_string(Map.Body.size()) + ",\n \"Chunks\": " + lines(chunks) +
         ",\n \"Fields\": " + lines(fields) + ",\n \"Failure\": " + failure.dump() + "\n}\n";
}
