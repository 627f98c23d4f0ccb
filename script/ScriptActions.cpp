// The script language's actions (velorn-cli's and the window's Run script): each is one entry,
// and runs one of the console's actions.
#include <sys/stat.h>

#include "BitMapDiff.h"
#include "BitMapText.h"
#include "G2Catalogue.h"
#include "PatchDecode.h"
#include "PatchFile.h"
#include "ScriptLanguage.h"
#include "ScriptTexts.h"
#include "ScriptWatch.h"
#include "SlotBackup.h"
#include "VelornPatchFile.h"

namespace {

// Keeps the low 8 bits, so -1 would become 255. Callers with an optional number therefore test for
// a negative value before they convert it.
uint8_t Byte(int value) { return static_cast<uint8_t>(value); }

using K = TScriptArgKind;
using A = TConsoleActions;
using C = TScriptAction;

// Slot 0 is A and slot 3 is D; the number is not checked here.
std::string SlotLetter(int slot) { return std::string(1, static_cast<char>('A' + slot)); }

TActionResult NoDownload(int slot) {
  return TActionResult::Fail(ScriptTexts::Slot + SlotLetter(slot) + ScriptTexts::NoDownloadedPatch);
}

// A table's lines into the log, where the action's output goes.
void LogText(TG2USBInterface& g2, const std::string& text) {
  // Without a log list the text is dropped and the action goes on.
  if (!g2.LogLines) return;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    // The newline is left out of the line and stepped over by end + 1, so "a\nb\n" adds the lines
    // a and b and no empty one after them.
    end = text.find('\n', start);
    g2.LogLines->Add(text.substr(start, end - start));
  }
}

TActionResult SavePatch(const TG2USBInterface& g2, int slot, const std::string& file, bool force) {
  const TG2USBInterface::TDownloadedPatch& patch = g2.DownloadedPatches[static_cast<size_t>(slot)];
  // An empty body is how a slot without a download shows. The slot itself is used as an index
  // unchecked, so it has to be in range already.
  if (patch.Body.empty()) return NoDownload(slot);
  const TSaveResult saved = SaveDownloadedPatch(file, slot, patch, force);
  return saved.Saved ? TActionResult{} : TActionResult::Fail(saved.Message);
}

// A Velorn patch file whose trailer does not match its body is refused with the note inspect
// gives, unless --force asks for it all the same.
TActionResult UploadPatchFile(A& actions, int32_t slot, const std::string& file, bool force) {
  TPreparedUpload upload = PrepareUploadFile(file);
  // With force the trailer is not even looked at. Without it, damage ends the action before
  // anything is handed to UploadPrepared, and the status is BadFile rather than a plain failure.
  if (!force && CheckVelornTrailer(upload).Damaged())
    return {TActionResult::TStatus::BadFile,
            VelornTrailerNote(upload) + ScriptTexts::ForceSendsDamaged};
  return actions.UploadPrepared(slot, upload);
}

// The bit map of the slot's last download, a line a field, into the log.
TActionResult PrintFields(TG2USBInterface& g2, int slot) {
  const TByteBuffer& body = g2.DownloadedPatches[static_cast<size_t>(slot)].Body;
  if (body.empty()) return NoDownload(slot);
  TPatch patch;
  const TBitMap map = MapPatchBody(body, patch);
  // Logged before Failed is looked at, so the fields that did decode can still be read when the
  // action ends in a failure.
  LogText(g2, BitMapTable(map));
  return map.Failed ? TActionResult::Fail(BitMapFailureText(map)) : TActionResult{};
}

// A diff operand as the script wrote it, for messages.
std::string PatchLabel(const TScriptPatch& patch) {
  // A file name takes precedence, here as in PatchBody; Slot and Previous count only when File is
  // empty. The label and the body thus always speak of the same operand.
  if (!patch.File.empty()) return QuotedWord(patch.File);
  return ScriptTexts::SlotPatch + SlotLetter(patch.Slot) +
         (patch.Previous ? ScriptTexts::PreviousPatch : "");
}

// The body an operand names: a file's, or one of the slot's last two downloads.
TActionResult PatchBody(const TConsoleActions& actions, const TScriptPatch& patch,
                        TByteBuffer& body) {
  // Success with a file is judged by problem staying empty, not by the body's size.
  if (!patch.File.empty()) {
    std::string problem;
    body = ReadPatchBodyFile(patch.File, problem);
    if (problem.empty()) return {};
    return TActionResult::Fail(PatchLabel(patch) + ": " + problem);
  }
  const TSlotDownloads& downloads = actions.Downloads();
  body = (patch.Previous ? downloads.Previous(patch.Slot) : downloads.Last(patch.Slot)).Body;
  if (!body.empty()) return {};
  // Reached only with an empty body. The two messages keep apart a slot with no download at all
  // and one that merely has no earlier download to compare with.
  if (!patch.Previous) return NoDownload(patch.Slot);
  return TActionResult::Fail(ScriptTexts::Slot + SlotLetter(patch.Slot) +
                             ScriptTexts::NoPreviousDownload);
}

// The changes from the first patch to the second into the log, as velorn-cli diff prints them.
// Differences are what the action is asked for, not a failure; a patch that cannot be read or
// does not decode whole is (what decoded is still compared).
TActionResult DiffPatches(TConsoleActions& actions, const TScriptAction& action) {
  TPatch patches[2];
  TBitMap maps[2];
  // Gathers the decoding failures of both operands, so that one message can name both. An operand
  // that cannot be read, or is no patch, returns from the loop at once instead.
  std::string failures;
  for (size_t i = 0; i < 2; ++i) {
    TByteBuffer body;
    if (TActionResult read = PatchBody(actions, action.Patches[i], body); !read.Ok()) return read;
    maps[i] = MapPatchBody(body, patches[i]);
    // Tested before Failed: a body that does not begin with a patch description is reported as no
    // patch body, not as a decoding failure, and no comparison is made.
    if (maps[i].Chunks.empty() || maps[i].Chunks[0].Id != G2::ChunkPatchDescription)
      return TActionResult::Fail(PatchLabel(action.Patches[i]) + ": " + NotAPatchBody);
    if (maps[i].Failed) {
      if (!failures.empty()) failures += ' ';
      failures += PatchLabel(action.Patches[i]) + ": " + BitMapFailureText(maps[i]);
    }
    maps[i].BuildTree();
  }
  const TBitDiff diff = DiffBitMaps(maps[0], maps[1]);
  // Equal patches log nothing and, if both decoded whole, the action succeeds.
  if (!diff.Equal()) LogText(actions.Link(), BitDiffTable(maps[0], maps[1], diff));
  return failures.empty() ? TActionResult{} : TActionResult::Fail(failures);
}

TActionResult Backup(TConsoleActions& actions, const std::string& folder, bool force) {
  // A folder that is not there yet is made; any other trouble with it is told by the saves.
  mkdir(folder.c_str(), 0777);
  // Lives outside the callback because the count is needed after BackUpAllSlots has returned, for
  // the message about a cancelled backup.
  size_t existing = 0;
  const TBackupReport report = BackUpAllSlots(actions, actions.Link(), folder, {},
                                              [&](const std::vector<std::string>& files) {
                                                existing = files.size();
                                                // The answer to the list of files is simply whether
                                                // --force was given; a script has nobody to ask.
                                                return force;
                                              });
  if (report.Cancelled)
    return TActionResult::Fail(std::to_string(existing) + ScriptTexts::BackupWouldReplace);
  // Joins the report's failures with spaces into one message, so that trouble with one save does
  // not hide trouble with another.
  std::string failures;
  for (const std::string& failure : report.Failures)
    failures += (failures.empty() ? "" : " ") + failure;
  return failures.empty() ? TActionResult{} : TActionResult::Fail(failures);
}

}  // namespace

const std::vector<TScriptActionEntry>& ScriptActions() {
  // Each entry holds the name, the arguments, the help text and the function to run. The functions
  // find their values by position, and only some kinds use up a place in Numbers: a file goes to
  // Text, hex bytes to Bytes and patches to Patches. Adding, removing or moving an argument
  // therefore means checking the indexes in that entry's function. The list is built on the first
  // call and stays for the life of the program.
  static const std::vector<TScriptActionEntry> actions = {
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
         // A negative number means VERSION was left out. Testing for that rather than for zero
         // keeps 0 usable as a version.
         return c.Numbers[1] < 0 ? a.Download(slot, slot)
                                 : a.DownloadVersion(slot, Byte(c.Numbers[1]));
       }},
      {"upload",
       {{K::Slot, "SLOT", "slot"}, {K::File, "FILE", "file"}, {K::Force, "--force", "", true}},
       "sends a patch file to a slot",
       [](A& a, const C& c) {
         // The system's reason, where the file cannot be opened, says more than the upload can.
         if (std::string problem = PatchFileProblem(c.Text); !problem.empty())
           return TActionResult{TActionResult::TStatus::BadFile, std::move(problem)};
         // --force is Numbers[1] although it stands third, since FILE takes no number. In backup,
         // where no slot comes before it, it is Numbers[0].
         return UploadPatchFile(a, c.Numbers[0], c.Text, c.Numbers[1] > 0);
       }},
      {"save",
       {{K::Slot, "SLOT", "slot"}, {K::File, "FILE", "file"}, {K::Force, "--force", "", true}},
       "saves a slot's last downloaded patch to a file",
       [](A& a, const C& c) {
         // Works on what the link already holds; nothing is downloaded here, so a download of the
         // slot has to come first.
         return SavePatch(a.Link(), c.Numbers[0], c.Text, c.Numbers[1] > 0);
       }},
      {"fields",
       {{K::Slot, "SLOT", "slot"}},
       "prints every field of a slot's last downloaded patch and its bits",
       [](A& a, const C& c) { return PrintFields(a.Link(), c.Numbers[0]); }},
      {"diff",
       {{K::Patch, "A", "patch"}, {K::Patch, "B", "patch"}},
       "lists the fields that differ between two patches: files, slot:A, slot:A@previous",
       [](A& a, const C& c) { return DiffPatches(a, c); }},
      {"backup",
       {{K::File, "DIR", "folder"}, {K::Force, "--force", "", true}},
       "downloads the four slots and saves them and the performance",
       [](A& a, const C& c) { return Backup(a, c.Text, c.Numbers[0] > 0); }},
      {"poll", {}, "reads a message the G2 has waiting", [](A& a, const C&) { return a.Poll(); }},
      {"watch",
       {{K::Seconds, "SECONDS", "seconds", true}},
       "logs what the G2 sends of its own accord, until SECONDS or Ctrl+C",
       [](A& a, const C& c) { return WatchG2(a, c.Numbers[0]); }},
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
         // All six arguments are numbers, so the indexes follow the argument list exactly: n[1] is
         // LOCATION and n[5] VARIATION. The slot is passed on as it is, the others are narrowed to
         // bytes.
         const std::vector<int>& n = c.Numbers;
         return a.SetPatchParam(n[0], Byte(n[1]), Byte(n[2]), Byte(n[3]), Byte(n[4]), Byte(n[5]));
       }},
      {"note",
       {},
       "plays the test note for a second",
       [](A& a, const C&) { return a.PlayTestNote(); }},
  };
  // The vector is const and static, so references and pointers to its entries stay valid after the
  // call.
  return actions;
}

TActionResult RunScriptAction(TConsoleActions& actions, const TScriptAction& action) {
  // Comes before every action, whichever it is, so by the time diff reads Downloads() this call
  // has been made. An action run by calling its entry directly would miss it.
  actions.NoteDownloads();
  // Entry is followed without a test, so the action must already have been matched to an entry.
  return action.Entry->Run(actions, action);
}
