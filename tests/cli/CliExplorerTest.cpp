// velorn-cli fields and diff as a user runs them: a patch file's every field, what changed
// between two, and the exit statuses that scripts test.
#include <gtest/gtest.h>

#include <algorithm>

#include "CliProcessSupport.h"
#include "G2DeviceState.h"
#include "VelornPatchFile.h"

namespace {

using namespace CliProcess;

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
  EXPECT_EQ(run.Out.rfind("PATH ", 0), 0u);
  EXPECT_NE(run.Out.find("\nPatchDescription.ActiveVariation "), std::string::npos);
  // The body alone, and the body on standard input, give the same table.
  EXPECT_EQ(RunCliProcess({"fields", raw}).Out, run.Out);
  EXPECT_EQ(RunCliProcess({"fields", "-"}, Raw(body)).Out, run.Out);

  const TRun json = RunCliProcess({"fields", "--json", file});
  EXPECT_EQ(json.Status, 0);
  EXPECT_EQ(json.Out.rfind("{\n \"Size\": " + std::to_string(body.size()) + ",", 0), 0u);
  // One JSON line a field, as many as the table has rows under its header.
  size_t fields = 0;
  for (size_t at = json.Out.find("{\"Path\":"); at != std::string::npos;
       at = json.Out.find("{\"Path\":", at + 1))
    ++fields;
  EXPECT_EQ(fields + 1, static_cast<size_t>(std::count(run.Out.begin(), run.Out.end(), '\n')));
}

TEST(CliExplorer, FilesThatAreNoPatchOrBreakOffAreRefused) {
  TG2DeviceState device;
  TByteBuffer body = device.PatchBody(1);
  const std::string text = Temp("notes.txt"), cut = Temp("cut.bin");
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

  EXPECT_EQ(RunCliProcess({"fields"}).Status, 2);
  EXPECT_EQ(RunCliProcess({"fields", "/nonexistent/patch.velpatch"}).Status, 1);
}

struct TDiffCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Stdin;
  int Status;
  std::string OutHas;
};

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

}  // namespace
