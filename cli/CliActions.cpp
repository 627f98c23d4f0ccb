// velorn-cli's actions: each is one entry, and runs one of the console's actions.
#include "CliFiles.h"
#include "CliScript.h"

namespace {

// Keeps the low eight bits only, so a negative number would turn into a large byte (-1 into 255).
// Entries with an argument that may be left out therefore test for a negative number before they
// narrow it.
uint8_t Byte(int value) { return static_cast<uint8_t>(value); }

using K = TCliArgKind;
using A = TConsoleActions;
using C = TCliAction;

}  // namespace

// The table pairs each action's argument list with the code that runs it. The lambdas capture
// nothing: console and parsed arguments come in with each call, so one table serves every run.
// Numbers is indexed in the order of the entry's argument list, so a change to that list must be
// matched in its lambda.
const std::vector<TCliActionSpec>& CliActions() {
  static const std::vector<TCliActionSpec> actions = {
      {"init-seq",
       {},
       "the start-up: init, performance, four slots, list",
       [](A& a, const C&) { return a.InitSeq(); }},
      {"init",
       {},
       "resets the G2's patch version counters",
       [](A& a, const C&) { return a.Init(); }},
      {"version",
       {{K::SlotOrPerformance, "SLOT", "slot", true}},
       "a slot's patch version, or the performance's (4)",
       [](A& a, const C& c) { return a.PatchVersion(Byte(c.Numbers[0] < 0 ? 4 : c.Numbers[0])); }},
      {"list", {}, "lists the patches stored in the G2", [](A& a, const C&) { return a.List(); }},
      {"download",
       {{K::Slot, "SLOT", "slot"}, {K::Byte, "VERSION", "version", true}},
       "downloads a slot's patch (its current version)",
       [](A& a, const C& c) {
         const uint8_t slot = Byte(c.Numbers[0]);
         // A negative version means none was given; 0 is a version like another. With slot 2, a
         // negative second number calls Download(2, 2), while 0 calls DownloadVersion(2, 0).
         return c.Numbers[1] < 0 ? a.Download(slot, slot)
                                 : a.DownloadVersion(slot, Byte(c.Numbers[1]));
       }},
      {"upload",
       {{K::Slot, "SLOT", "slot"}, {K::File, "FILE", "file"}},
       "sends a patch file to a slot",
       [](A& a, const C& c) {
         // The system's reason, where the file cannot be opened, says more than the upload can.
         if (std::string problem = FileProblem(c.Text); !problem.empty())
           return TActionResult{TActionResult::TStatus::BadFile, std::move(problem)};
         // Only the path is handed on, so the file can still change or vanish after the check
         // above; the upload's own result is what counts.
         return a.UploadFile(c.Numbers[0], c.Text);
       }},
      {"poll", {}, "reads a message the G2 has waiting", [](A& a, const C&) { return a.Poll(); }},
      {"send",
       {{K::HexBytes, "HEX...", "hex byte"}},
       "sends a message of hex bytes, awaits the reply",
       [](A& a, const C& c) { return a.Send(c.Bytes); }},
      {"select-slot",
       {{K::Slot, "SLOT", "slot"}},
       "selects a slot",
       [](A& a, const C& c) { return a.SelectSlot(Byte(c.Numbers[0])); }},
      {"variation",
       {{K::Slot, "SLOT", "slot"}, {K::Variation, "N", "variation"}},
       "selects a variation of a slot",
       [](A& a, const C& c) { return a.SelectVariation(c.Numbers[0], c.Numbers[1]); }},
      {"perf-mode",
       {{K::Mode, "0|1", "mode"}},
       "switches performance mode off or on",
       [](A& a, const C& c) { return a.SetPerfMode(c.Numbers[0]); }},
      {"init-mode",
       {{K::Byte, "VERSION", "version"}},
       "the mode's start-up: performance and four slots",
       [](A& a, const C& c) { return a.InitMode(Byte(c.Numbers[0])); }},
      {"perf-settings",
       {{K::Byte, "VERSION", "version"}},
       "downloads the performance settings",
       [](A& a, const C& c) { return a.PerfSettings(Byte(c.Numbers[0])); }},
      {"patch-name",
       {{K::Slot, "SLOT", "slot"}, {K::Byte, "VERSION", "version"}},
       "asks for a slot's patch name",
       [](A& a, const C& c) { return a.PatchName(Byte(c.Numbers[0]), Byte(c.Numbers[1])); }},
      {"param",
       {{K::Slot, "SLOT", "slot"},
        {K::Byte, "LOCATION", "location"},
        {K::Byte, "MODULE", "module"},
        {K::Byte, "PARAMETER", "parameter"},
        {K::Byte, "VALUE", "value"},
        {K::Byte, "VARIATION", "variation"}},
       "sets one parameter of a slot's patch",
       [](A& a, const C& c) {
         const std::vector<int>& n = c.Numbers;
         // Five of the six arguments have the same kind, so two swapped indices would still
         // compile. The numbers 1 0 5 2 64 3 mean slot 1, location 0, module 5, parameter 2, value
         // 64, variation 3.
         return a.SetPatchParam(n[0], Byte(n[1]), Byte(n[2]), Byte(n[3]), Byte(n[4]), Byte(n[5]));
       }},
      {"note",
       {},
       "plays the test note for a second",
       [](A& a, const C&) { return a.PlayTestNote(); }},
  };
  // The reference stays valid until the program's statics are destroyed, and the const vector
  // never moves its entries.
  return actions;
}
