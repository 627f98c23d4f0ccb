// velorn-cli fields and diff as a user runs them: a patch file's every field, what changed
// between two, and the exit statuses that scripts test.
#include <gtest/gtest.h>

#include <algorithm>

#include "CliProcessSupport.h"
#include "G2DeviceState.h"
#include "VelornPatchFile.h"

namespace {

using namespace CliProcess;

// Wraps the body in the patch file format with fixed metadata. Raw gives the same body bare, so
// files made by the two differ only in the wrapping.
std::string VelornFile(const TByteBuffer& body) {
  const TByteBuffer bytes = VelornPatchFileBytes({"Glass Pad", 1, 1, "2026-01-01T00:00:00Z"}, body);
  return std::string(bytes.begin(), bytes.end());
}

std::string Raw(const TByteBuffer& body) { return std::string(body.begin(), body.end()); }

TEST(CliExplorer, FieldsListsEveryFieldOfAFileOrABody) {
  TG2DeviceState device;
  const TByteBuffer body = device.PatchBody(1);
  const std::string file = Temp("glass.velpatch"), raw = Temp("glass.bin");
  WriteFile(file, VelornFile(body));
  WriteFile(raw, Raw(body));

  const TRun run = RunCliProcess({"fields", file});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  // With position 0, rfind can match only at the start, so the output must begin with the table's
  // header.
  EXPECT_EQ(run.Out.rfind("PATH ", 0), 0u);
  EXPECT_NE(run.Out.find("\nPatchDescription.ActiveVariation "), std::string::npos);
  // The body alone, and the body on standard input, give the same table.
  EXPECT_EQ(RunCliProcess({"fields", raw}).Out, run.Out);
  EXPECT_EQ(RunCliProcess({"fields", "-"}, Raw(body)).Out, run.Out);

  const TRun json = RunCliProcess({"fields", "--json", file});
  EXPECT_EQ(json.Status, 0);
  // Size counts the body's bytes, not those of the file, which has a header as well.
  EXPECT_EQ(json.Out.rfind("{\n \"Size\": " + std::to_string(body.size()) + ",", 0), 0u);
  // One JSON line a field, as many as the table has rows under its header.
  size_t fields = 0;
  for (size_t at = json.Out.find("{\"Path\":"); at != std::string::npos;
       at = json.Out.find("{\"Path\":", at + 1))
    ++fields;
  // Each table line ends in a newline, the header's too: 3 fields would give 4 newlines, hence the
  // one added.
  EXPECT_EQ(fields + 1, static_cast<size_t>(std::count(run.Out.begin(), run.Out.end(), '\n')));
}

TEST(CliExplorer, FilesThatAreNoPatchOrBreakOffAreRefused) {
  TG2DeviceState device;
  TByteBuffer body = device.PatchBody(1);
  const std::string text = Temp("notes.txt"), cut = Temp("cut.bin");
  // The length is given because the text holds NUL bytes: 16 characters and 6 NULs make 22.
  // Without it the string would end at the first NUL.
  WriteFile(text, std::string("just some words\n\0\0\0\0\0\0", 22));
  body.resize(40);
  WriteFile(cut, Raw(body));

  TRun run = RunCliProcess({"fields", text});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_NE(run.Err.find("not a patch"), std::string::npos) << run.Err;

  // A body that breaks off is listed up to the failing field, and the failure named.
  run = RunCliProcess({"fields", cut});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out.rfind("PATH ", 0), 0u);
  EXPECT_NE(run.Err.find("decoding stopped at "), std::string::npos) << run.Err;

  // Naming no file is a usage error, status 2; a file that does not exist gives status 1.
  EXPECT_EQ(RunCliProcess({"fields"}).Status, 2);
  EXPECT_EQ(RunCliProcess({"fields", "/nonexistent/patch.velpatch"}).Status, 1);
}

// One run of diff. An empty OutHas asks nothing of the output, but status 0 still demands that it
// be empty.
struct TDiffCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Stdin;
  int Status;
  std::string OutHas;
};

// Status 0 means equal, 1 different and 2 trouble, so a script can tell a damaged or missing file
// from a real difference. Files a and b hold one body, with and without the wrapping, and must
// count as equal.
TEST(CliExplorer, DiffExitsAsDiffDoes) {
  TG2DeviceState device;
  const TByteBuffer body = device.PatchBody(1);
  TByteBuffer damaged(body.begin(), body.begin() + 40);
  const std::string a = Temp("a.velpatch"), b = Temp("b.bin"), c = Temp("c.bin"), d = Temp("d.bin");
  WriteFile(a, VelornFile(body));
  WriteFile(b, Raw(body));
  WriteFile(c, Raw(device.PatchBody(2)));
  WriteFile(d, Raw(damaged));

  const std::vector<TDiffCase> cases = {
      {"equal", {"diff", a, b}, "", 0, ""},
      {"equal through standard input", {"diff", a, "-"}, Raw(body), 0, ""},
      {"different", {"diff", a, c}, "", 1, "CHANGE"},
      {"different as JSON", {"diff", "--json", a, c}, "", 1, "\"Equal\": false"},
      {"damaged second file", {"diff", a, d}, "", 2, ""},
      {"missing file", {"diff", a, "/nonexistent/b.bin"}, "", 2, ""},
      {"one file", {"diff", a}, "", 2, ""},
  };
  for (const TDiffCase& test : cases) {
    SCOPED_TRACE(test.Name);
    const TRun run = RunCliProcess(test.Args, test.Stdin);
    EXPECT_EQ(run.Status, test.Status) << run.Err;
    if (test.Status == 0) {
      EXPECT_EQ(run.Out, "");
    }
    if (!test.OutHas.empty()) {
      EXPECT_NE(run.Out.find(test.OutHas), std::string::npos);
    }
    if (test.Status == 2) {
      EXPECT_FALSE(run.Err.empty());
    }
  }
}

// The script's diff and fields on the virtual G2's downloads: param B's value changes
// variation 0's volume between two downloads of slot A.
struct TScriptCase {
  const char* Name;
  std::vector<std::string> Actions;
  int Status;
  std::vector<std::string> Changed;  // the paths of the changed lines diff prints, in order
  std::string ErrHas;
};

// The paths of the lines that diff's table printed into the log.
std::vector<std::string> ChangedPaths(const std::string& out) {
  std::vector<std::string> paths;
  // The newline in the search ties the word to the start of a line, so the same word further along
  // a line is not taken.
  for (size_t at = out.find("\nchanged "); at != std::string::npos;
       at = out.find("\nchanged ", at + 1)) {
    // The 9 skips the newline, the word and one space; any further padding is passed over by the
    // search. With the newline at 0 and three spaces after the word, the search starts at 9 and
    // finds the path at 11.
    const size_t path = out.find_first_not_of(' ', at + 9);
    // The path runs to the next space. Were there none, the count would be huge and substr would
    // stop at the end of the text.
    paths.push_back(out.substr(path, out.find(' ', path) - path));
  }
  return paths;
}

TEST(CliExplorer, TheScriptsDiffComparesDownloadsAndFiles) {
  const std::string saved = Temp("before.velpatch");
  const std::string change = "param A 2 2 0 99 0";
  const std::vector<std::string> volume = {"PatchSettings.Variations[0].PatchVolume"};
  // Within a script, differences found are no failure: the status stays 0, unlike the diff
  // command's 1. Here 1 is an action that failed when run, and 2 one whose arguments were refused.
  // Two cases save to the same file, hence --force.
  const std::vector<TScriptCase> cases = {
      {"a value changed between two downloads",
       {"download A", change, "download A", "diff slot:A@previous slot:a"},
       0,
       volume,
       ""},
      {"a file against the slot",
       {"download A", "save A " + saved + " --force", change, "download A",
        "diff " + saved + " slot:A"},
       0,
       volume,
       ""},
      {"equal", {"download A", "save A " + saved + " --force", "diff slot:A " + saved}, 0, {}, ""},
      {"a download the same as the last leaves no previous",
       {"download A", "download A", "diff slot:A@previous slot:A"},
       1,
       {},
       "diff: slot A has no download before its last one"},
      {"no download", {"diff slot:B slot:A"}, 1, {}, "diff: slot B holds no downloaded patch"},
      {"a file that is no patch",
       {"download A", "diff slot:A /nonexistent/patch.velpatch"},
       1,
       {},
       "diff: \"/nonexistent/patch.velpatch\": "},
      {"standard input is the script's", {"diff - slot:A"}, 2, {}, "bad patch \"-\""},
      {"a slot that is none", {"diff slot:E slot:A"}, 2, {}, "bad patch \"slot:E\""},
  };
  for (const TScriptCase& test : cases) {
    SCOPED_TRACE(test.Name);
    std::vector<std::string> args = {"--sim"};
    // Each action gets its own -e in one process, so the slots' downloads last from action to
    // action and are gone in the next case.
    for (const std::string& action : test.Actions) args.insert(args.end(), {"-e", action});
    const TRun run = RunCliProcess(args);
    EXPECT_EQ(run.Status, test.Status) << run.Err;
    EXPECT_EQ(ChangedPaths(run.Out), test.Changed) << run.Out;
    EXPECT_EQ(run.Out.find("\nadded "), std::string::npos);
    EXPECT_EQ(run.Out.find("\nremoved "), std::string::npos);
    if (!test.ErrHas.empty()) {
      EXPECT_NE(run.Err.find(test.ErrHas), std::string::npos) << run.Err;
    }
  }
}

TEST(CliExplorer, TheFieldsActionPrintsTheSlotsLastDownload) {
  const std::string saved = Temp("fields.velpatch");
  // The save takes the same download that fields prints, so the saved file can supply the expected
  // text below.
  const TRun run =
      RunCliProcess({"--sim", "-e", "download C", "-e", "save C " + saved, "-e", "fields C"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const TRun file = RunCliProcess({"fields", saved});
  ASSERT_EQ(file.Status, 0) << file.Err;
  // The table, header and every line, stands in the log as the file's fields print it.
  EXPECT_NE(run.Out.find("\n" + file.Out), std::string::npos) << run.Out;

  // A new process starts with no downloads, so slot B is empty here.
  const TRun none = RunCliProcess({"--sim", "-e", "fields B"});
  EXPECT_EQ(none.Status, 1);
  EXPECT_EQ(none.Out.find("PATH "), std::string::npos);
  EXPECT_NE(none.Err.find("fields: slot B holds no downloaded patch; download it first"),
            std::string::npos)
      << none.Err;
}

}  // namespace
