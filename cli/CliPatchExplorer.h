// velorn-cli fields and diff: a patch file's bit map as a table, and what changed between two
// patch files, field by field.
#pragma once

#include <string>
#include <vector>

#include "CliRunner.h"
#include "Stream.h"

// "fields FILE|- [--json]": 0 when the body decoded whole; 1 for a file that cannot be read,
// is not a patch or does not decode whole (its map is still printed up to the failure).
int RunFields(const std::vector<std::string>& args, const TCliStreams& io);

// "diff A B [--json]": 0 when equal, 1 when they differ, 2 for trouble (a usage error, a file
// that cannot be read, is not a patch or does not decode whole), as diff(1) has it.
int RunDiff(const std::vector<std::string>& args, const TCliStreams& io);
