#include "CliPatchExplorer.h"

#include <ostream>

#include "BitMapDiff.h"
#include "BitMapText.h"
#include "CliFiles.h"
#include "CliTexts.h"
#include "G2Catalogue.h"
#include "PatchDecode.h"
#include "PatchFile.h"
#include "VelornPatchFile.h"

namespace {

constexpr char FieldsUsage[] = "usage: velorn-cli fields FILE|- [--json]\n";
constexpr char DiffUsage[] = "usage: velorn-cli diff A B [--json]  (- for standard input)\n";

struct TArguments {
  bool Json = false;
  std::vector<std::string> Files;
};

// The words after the subcommand: --json anywhere, the rest file names ("-" among them).
TArguments Arguments(const std::vector<std::string>& args) {
  TArguments parsed;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--json")
      parsed.Json = true;
    else
      parsed.Files.push_back(args[i]);
  }
  return parsed;
}

std::string Label(const std::string& file) {
  return file == "-" ? std::string(CliTexts::StandardInput) : QuotedWord(file);
}

// A file's map; false, with one line on err, when the file cannot be read or is no patch. A
// body that does not decode whole gives its map, Failed.
bool MapFile(const std::string& file, const TCliStreams& io, TPatch& patch, TBitMap& map) {
  std::string bytes, error;
  // Only a regular file has an end to wait for; a patch file is never larger than the limit.
  if (file != "-") error = PatchFileProblem(file);
  TByteBuffer body;
  if (error.empty() &&
      ReadWholeFile(file, io.In, bytes, error, MaxPatchFileSize, PatchFileTooLarge))
    PatchBodyOfFile(file, bytes, body, error);
  if (error.empty()) {
    map = MapPatchBody(body, patch);
    // A body whose first chunk header cannot even be read is no patch either.
    if (map.Chunks.empty() || map.Chunks[0].Id != G2::ChunkPatchDescription) error = NotAPatchBody;
  }
  if (error.empty()) return true;
  io.Err << CliTexts::Prefix << Label(file) << ": " << error << "\n";
  return false;
}

}  // namespace

int RunFields(const std::vector<std::string>& args, const TCliStreams& io) {
  const TArguments parsed = Arguments(args);
  if (parsed.Files.size() != 1) {
    io.Err << CliTexts::Prefix << "fields takes exactly one file\n" << FieldsUsage;
    return 2;
  }
  TPatch patch;
  TBitMap map;
  if (!MapFile(parsed.Files[0], io, patch, map)) return 1;
  io.Out << (parsed.Json ? BitMapJson(map) : BitMapTable(map));
  io.Out.flush();
  if (map.Failed)
    io.Err << CliTexts::Prefix << Label(parsed.Files[0]) << ": " << BitMapFailureText(map) << "\n";
  return map.Failed || !io.Out ? 1 : 0;
}

int RunDiff(const std::vector<std::string>& args, const TCliStreams& io) {
  const TArguments parsed = Arguments(args);
  if (parsed.Files.size() != 2 || (parsed.Files[0] == "-" && parsed.Files[1] == "-")) {
    io.Err << CliTexts::Prefix << "diff takes two files, at most one of them -\n" << DiffUsage;
    return 2;
  }
  TPatch patches[2];
  TBitMap maps[2];
  bool trouble = false;
  for (int i = 0; i < 2; ++i) {
    if (!MapFile(parsed.Files[i], io, patches[i], maps[i])) return 2;
    // What decoded is still compared; the run counts as trouble all the same.
    if (maps[i].Failed) {
      io.Err << CliTexts::Prefix << Label(parsed.Files[i]) << ": " << BitMapFailureText(maps[i])
             << "\n";
      trouble = true;
    }
    maps[i].BuildTree();
  }
  const TBitDiff diff = DiffBitMaps(maps[0], maps[1]);
  if (parsed.Json)
    io.Out << BitDiffJson(maps[0], maps[1], diff);
  else if (!diff.Equal())
    io.Out << BitDiffTable(maps[0], maps[1], diff);
  io.Out.flush();
  if (trouble || !io.Out) return 2;
  return diff.Equal() ? 0 : 1;
}
