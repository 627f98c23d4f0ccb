// The decoded performance and patches as JSON. Every object has its class's fields as keys, in
// declaration order; a field that holds one object per location is a two-element array; byte
// arrays are arrays of numbers; names are strings whose bytes 0x80 to 0xFF are their Latin-1
// characters; a list entry left empty by a failed decode is null. Back-references and the
// chunk-reader state that two name sections inherit are left out: they are not patch data.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "G2_File.h"

// A JSON string literal for a name of single-byte (Latin-1) characters.
std::string JsonString(const std::string& latin1);

// Printed: indent is the depth in levels of two spaces that the nested lines start from.
std::string PatchJson(const TPatch& patch, int indent = 0);
std::string PerformanceJson(const TPerformanceSettings& performance, int indent = 0);

// {"PerformanceSettings": {...}, "Patches": [four patches]}
std::string StateJson(const TPerformanceSettings& performance,
                      const std::array<std::unique_ptr<TPatch>, 4>& patches);

// {"PatchName": name, "Patch": {...}}
std::string InspectJson(const std::string& patchName, const TPatch& patch);
