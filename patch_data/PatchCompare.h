// Field-by-field equality of decoded patches and performance records, for round-trip checks.
// Every field that the wire carries is compared; list entries left null by a failed decode equal
// only null entries. TMorphNames::Location is set by Init and never read, so it is not compared.
#pragma once

#include <string>

#include "G2_File.h"

// True when both hold the same values. Otherwise, when FirstDifference is given, it receives a
// short path to the first field that differs, e.g. "ModuleList[1].Modules[3].Value4: 5 != 6".
bool SamePatch(const TPatch& A, const TPatch& B, std::string* FirstDifference = nullptr);
bool SamePerformance(const TPerformanceSettings& A, const TPerformanceSettings& B,
                     std::string* FirstDifference = nullptr);
