// velorn-cli as a user runs it: the real binary on the virtual G2, its log against golden files,
// its exit statuses, --state and inspect. Set VELORN_UPDATE_GOLDEN=1 to rewrite the golden files
// after a deliberate change of the log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "CliProcessSupport.h"
#include "G2DeviceState.h"
#include "VelornVersion.h"

namespace {

using namespace CliProcess;

// With VELORN_UPDATE_GOLDEN set, the file is written first and then read back, so the comparison
// passes unless the actual text is empty. ReadFile gives an empty string for a file it cannot
// open, so a missing golden file and an empty one fail alike. The ASSERT leaves only this
// function; the calling test goes on.
void ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(GOLDEN_DIR) + "/" + name;
  if (std::getenv("VELORN_UPDATE_GOLDEN")) WriteFile(path, actual);
  const std::string expected = ReadFile(path);
  ASSERT_FALSE(expected.empty()) << "no golden file " << path;
  EXPECT_EQ(actual, expected) << "the log differs from " << path;
}

// Builds long script lines: Repeated(" 00", 3) gives " 00 00 00", three bytes for a send action.
std::string Repeated(const std::string& text, size_t times) {
  std::string all;
  for (size_t i = 0; i < times; ++i) all += text;
  return all;
}

// A patch file as the maker's software would save it around a body.
std::string PatchFile(const TByteBuffer& body) {
  // The zero that ends the text header is added as a char, and the next two bytes with an explicit
  // length, because a plain literal would stop at its first zero byte.
  std::string file = std::string("Version=Velorn\r\n") + '\0' + std::string("\x17\x00", 2);
  file.append(body.begin(), body.end());
  // These last four bytes are the same for every body, not computed from it. Only the zeros need a
  // length; the other two can be added as a plain literal.
  file += std::string("\0\0", 2) + "\xCA\xFE";
  return file;
}

TEST(CliProcess, LogsMatchTheGoldenFiles) {
  TRun run =
      RunCliProcess({"--sim", "-e", "init", "-e", "version", "-e", "version B", "-e", "list"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "");
  ExpectGolden("version-and-list.log", run.Out);

  // "--script -" takes the script from standard input, RunCliProcess's second argument. It mixes
  // whole-line and trailing # comments with actions, and a status of 0 with empty standard error
  // shows that both forms are accepted.
  run = RunCliProcess({"--sim", "--script", "-"},
                      "# a live edit, then the patch it changed\n"
                      "select-slot B\n"
                      "param B 2 2 0 99 0   # volume of variation 1\n"
                      "variation B 2\n"
                      "download B\n"
                      "send 0c 41 35 01\n"
                      "poll\n");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "");
  ExpectGolden("edit-and-download.log", run.Out);
}

TEST(CliProcess, StartUpAndListingGiveACompleteLog) {
  const TRun run = RunCliProcess({"--sim", "-e", "init-seq", "-e", "list"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "");
  // Each line is looked for on its own, so their order is not checked here. The name with \xC3\xA9
  // is expected as UTF-8, and the space after \xA9 ends the hex escape.
  for (const char* line : {"Init G2\n", "Init mode\n", "Init slot 3\n", "Unknown 7, slot 3, ",
                           "Mode:0 Bank: 0 Patch: 0 Sub Bass\n", "Caf\xC3\xA9 Organ\n",
                           "Mode:1 Bank: 1 Patch: 3 Rehearsal\n"})
    EXPECT_NE(run.Out.find(line), std::string::npos) << line;
  EXPECT_EQ(run.Out.find("ERROR"), std::string::npos);
  // rfind from position 0 can match only at the very start, so this is a "starts with" test; the
  // same form is used further down.
  EXPECT_EQ(run.Out.rfind("\n=======\nInit G2\n", 0), 0u);
}

TEST(CliProcess, UsageErrorsRunNothing) {
  // In the first case a valid init stands before the bad slot E. Had it run, its log would be on
  // standard output, so the empty output shows that checking ends before the first action starts.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--sim", "-e", "init", "-e", "download E"},
        std::vector<std::string>{"--frobnicate"}, std::vector<std::string>{"-e"},
        std::vector<std::string>{"--sim", "-e", "send 0c 41 zz"}}) {
    const TRun run = RunCliProcess(args);
    EXPECT_EQ(run.Status, 2) << args.back();
    EXPECT_EQ(run.Out, "") << "nothing may run before the whole command line is checked";
    EXPECT_EQ(run.Err.rfind("velorn-cli: ", 0), 0u) << run.Err;
    EXPECT_NE(run.Err.find("Try 'velorn-cli --help'"), std::string::npos) << run.Err;
  }
  const TRun script = RunCliProcess({"--sim", "--script", "-", "-e", "init"}, "init\nversion 7\n");
  EXPECT_EQ(script.Status, 2);
  EXPECT_EQ(script.Out, "");
  EXPECT_NE(script.Err.find("script line 2: bad slot \"7\""), std::string::npos);
  EXPECT_NE(script.Err.find("usage: velorn-cli"), std::string::npos);
}

TEST(CliProcess, HelpAndVersionGoToStandardOutput) {
  TRun run = RunCliProcess({"--help"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "");
  EXPECT_NE(run.Out.find("  upload SLOT FILE "), std::string::npos);
  EXPECT_NE(run.Out.find("Exit status"), std::string::npos);
  run = RunCliProcess({"--version"});
  EXPECT_EQ(run.Status, 0);
  // The whole output is compared, so a further line of text would fail the test.
  EXPECT_EQ(run.Out, std::string("velorn-cli ") + VelornVersion + "\n");
}

// Bad input of every kind: the status, and the one line on standard error that says why.
TEST(CliProcess, BadInputGivesItsStatusAndAClearMessage) {
  // These names must differ from stdin, stdout and stderr in the same folder, which RunCliProcess
  // overwrites and removes on each run.
  const std::string empty = Temp("empty.bin"), unusable = Temp("noheader.bin");
  WriteFile(empty, "");
  WriteFile(unusable, "no zero byte anywhere");
  // Status 1 is for work that failed once started, 2 for a command line or script turned down
  // beforehand; the variation and version row must succeed without a message. A long unknown
  // action is cut to 80 characters, "dance" and 75 of the x's, and control bytes are shown as \x
  // text. The frame limit depends on the message: 109218 zero bytes are held to 65530, while 80
  // and 65531 zeros make 65532, one over the 65531 allowed there.
  ExpectBadInputs({
      {{"--sim", "--script", "/"},
       "",
       1,
       "velorn-cli: cannot read the script \"/\": Is a directory\n"},
      {{"--sim", "--script", "/nonexistent/script"},
       "",
       1,
       "velorn-cli: cannot read the script \"/nonexistent/script\": No such file or directory\n"},
      {{"--sim", "-e", "download A 7"},
       "",
       1,
       "velorn-cli: -e 1: download: the reply failed its checks; nothing was decoded\n"},
      {{"--sim", "-e", "init", "-e", "upload B /"},
       "",
       1,
       "velorn-cli: -e 2: upload: \"/\" cannot be uploaded: Is a directory\n"},
      {{"--sim", "-e", "upload B /nonexistent/x.bin"},
       "",
       1,
       "velorn-cli: -e 1: upload: \"/nonexistent/x.bin\" cannot be uploaded: No such file or "
       "directory\n"},
      {{"--sim", "-e", "upload A " + empty},
       "",
       1,
       "velorn-cli: -e 1: upload: \"" + empty + "\" is empty; nothing sent\n"},
      {{"--sim", "--script", "-"},
       "init\nupload C " + unusable + "\n",
       1,
       "velorn-cli: script line 2: upload: \"" + unusable +
           "\" cannot be uploaded: The file has no zero byte ending its text header.\n"},
      {{"--sim", "-e", "variation A 7", "-e", "version 4"}, "", 0, ""},
      {{"--sim", "-e", "init", "--state", "/nonexistent/dir/s.json"},
       "",
       1,
       "velorn-cli: Cannot save \"/nonexistent/dir/s.json\": the folder \"/nonexistent/dir\" "
       "cannot be used: No such file or directory.\n"},
      {{"inspect", "/"}, "", 1, "velorn-cli: \"/\": Is a directory\n"},
      {{"inspect", "-"},
       "",
       1,
       "velorn-cli: standard input is empty; there is no patch to decode\n"},
      {{"inspect", "-"},
       PatchFile({0x41, 0x00, 0x01, 0x00}),
       1,
       "velorn-cli: standard input: Error parsing patch data. (section 0x41, body byte 3)\n"},
      {{"--sim", "-e", "dance" + std::string(1000, 'x')},
       "",
       2,
       "velorn-cli: -e 1: unknown action \"dance" + std::string(75, 'x') + "...\"\n"},
      {{"--sim", "-e", "list\x1B]0;owned\x07"},
       "",
       2,
       "velorn-cli: -e 1: unknown action \"list\\x1B]0;owned\\x07\"\n"},
      {{"--frobnicate"}, "", 2, "velorn-cli: unknown argument \"--frobnicate\"\n"},
      // Options that make no sense alone or together, and a message no frame carries.
      {{"--sim", "--replay-device", "1:5", "-e", "init"},
       "",
       2,
       "velorn-cli: --replay-device goes with --replay\n"},
      {{"--sim", "-e", "init", "--force"},
       "",
       2,
       "velorn-cli: --force goes with --state or --capture\n"},
      {{"--sim", "--replay", "/nonexistent.pcap", "-e", "init"},
       "",
       2,
       "velorn-cli: --sim and --replay do not go together: the capture answers in place of the "
       "G2\n"},
      {{"--sim", "--script", "-"},
       "init\nsend" + Repeated(" 00", 109218) + "\n",
       2,
       "velorn-cli: script line 2: Message too long: 109218 bytes, at most 65530 fit in one "
       "frame.\n"},
      {{"--sim", "--script", "-"},
       "send 80" + Repeated(" 00", 65531) + "\n",
       2,
       "velorn-cli: script line 1: Message too long: 65532 bytes, at most 65531 fit in one "
       "frame.\n"},
  });
}

TEST(CliProcess, FailedActionsGiveStatusOneAndTheNextActionStillRuns) {
  const std::string unusable = Temp("noheader.bin");
  WriteFile(unusable, "no zero byte anywhere");
  // Both uploads fail before anything is sent, one for its missing header and one for its missing
  // file, so the log must hold no "Upload" line while the init after them still appears.
  TRun run = RunCliProcess(
      {"--sim", "-e", "upload A " + unusable, "-e", "upload B /nonexistent/x.bin", "-e", "init"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("-e 1: upload: "), std::string::npos);
  EXPECT_NE(run.Err.find("-e 2: upload: "), std::string::npos);
  EXPECT_EQ(run.Out.find("Upload"), std::string::npos);
  EXPECT_NE(run.Out.find("\nInit\n"), std::string::npos);

  // A patch that does not decode: the device refuses it, and the link, which decodes only what
  // was acknowledged, decodes nothing.
  const std::string garbage = Temp("garbage.bin");
  // This file has the text header, so it passes the check that stops noheader.bin and is sent; the
  // refusal then comes from the device.
  WriteFile(garbage, PatchFile({0x21, 0x00, 0x01, 0x00, 0x41, 0x00, 0x00}));
  run = RunCliProcess({"--sim", "-e", "upload A " + garbage, "-e", "init"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Out.find("Upload, slot 0"), std::string::npos);
  // The exact match shows that init added no error of its own, yet the status above is still 1: a
  // later success does not clear an earlier failure.
  EXPECT_EQ(run.Err, "velorn-cli: -e 1: upload: the G2 refused the patch\n");

  // Without a G2 every action fails, each on its own line.
  run = RunCliProcess({"-e", "init", "-e", "poll"});
  // This run has neither --sim nor --replay, so the expected messages hold only on a machine with
  // no real G2 attached.
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("velorn-cli: No g2 device found\n"), std::string::npos);
  EXPECT_NE(run.Err.find("velorn-cli: -e 1: init: USB not active.\n"), std::string::npos);
  EXPECT_NE(run.Err.find("velorn-cli: -e 2: poll: USB not active.\n"), std::string::npos);
}

TEST(CliProcess, AFailedWriteToStandardOutputIsReported) {
  const std::string err = Temp("stderr"), capture = Temp("full.pcap");
  std::remove(capture.c_str());
  // The capture made here is the input of capture-info below. Without it that command would fail
  // for another reason, so the test stops here if the run fails.
  ASSERT_EQ(RunCliProcess({"--sim", "-e", "init", "--capture", capture}).Status, 0);
  // The entries are raw shell text with a leading space, so only the path is quoted. The first two
  // are spelled as std::string because the list needs one element type and the third already is
  // one.
  for (const std::string& args :
       {std::string(" --sim -e init"), std::string(" --help"), " capture-info " + Quote(capture)}) {
    // The command is built by hand because RunCliProcess sends standard output to a file of its
    // own. On Linux, writes to /dev/full fail with "No space left on device".
    const std::string command = Quote(VELORN_CLI) + args + " >/dev/full 2>" + Quote(err);
    const int raw = std::system(command.c_str());
    // Even --help, which otherwise ends with 0, must give 1 when its text cannot be written.
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1) << args;
    EXPECT_EQ(ReadFile(err),
              "velorn-cli: cannot write to standard output: No space left on device\n")
        << args;
  }
  std::remove(err.c_str());
  std::remove(capture.c_str());
}

TEST(CliProcess, StateAndInspectPrintTheDecodedPatches) {
  const std::string state = Temp("state.json");
  TRun run = RunCliProcess({"--sim", "-e", "init-seq", "--state", state});
  EXPECT_EQ(run.Status, 0);
  const std::string json = ReadFile(state);
  // Removed as soon as it is read, since the golden file test below saves to the same path.
  std::remove(state.c_str());
  ASSERT_EQ(json.rfind("{\n  \"PerformanceSettings\": {", 0), 0u);
  EXPECT_NE(json.find("\"PerformanceName\": \"Velorn Live Set\""), std::string::npos);
  EXPECT_NE(json.find("\"PatchName\": \"Drum Kit\""), std::string::npos);
  EXPECT_NE(json.find("\"Patches\": ["), std::string::npos);
  EXPECT_NE(json.find("\"Name\": \"Keyboard\""), std::string::npos);

  TG2DeviceState device;
  // The PatchName expected below is this file name without its extension. The space in it also
  // exercises the quoting in RunCliProcess.
  const std::string file = Temp("Glass Pad.bin");
  WriteFile(file, PatchFile(device.PatchBody(1)));
  run = RunCliProcess({"inspect", file});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Out.rfind("{\n  \"PatchName\": \"Glass Pad\",\n  \"Patch\": {", 0), 0u);
  EXPECT_NE(run.Out.find("\"Name\": \"Reverb Hall\""), std::string::npos);
  // The same patch, decoded on the device side and through the link, gives the same JSON.
  auto compact = [](std::string text) {
    // The state file nests patches deeper than inspect does, so the indentation differs. Spaces
    // inside names go too, on both sides alike: "Drum Kit" becomes "DrumKit".
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
  };
  const std::string patch = compact(run.Out);
  // Compares up to 3000 characters from "ModuleParameters" on, leaving out what precedes that key.
  // If the key were missing, find would give npos and substr would throw, which also fails the
  // test.
  EXPECT_NE(compact(json).find(patch.substr(patch.find("\"ModuleParameters\""), 3000)),
            std::string::npos);

  TByteBuffer broken = device.PatchBody(1);
  // Only the first byte changes, so the failure comes from the section id and not from a damaged
  // header.
  broken[0] = 0x41;  // an id the dispatcher does not know
  WriteFile(file, PatchFile(broken));
  run = RunCliProcess({"inspect", file});
  EXPECT_EQ(run.Status, 1);
  // A failed decode must leave standard output empty, so a script reading it never gets half a
  // JSON document.
  EXPECT_EQ(run.Out, "");
  EXPECT_NE(run.Err.find("Error parsing patch data."), std::string::npos);

  run = RunCliProcess({"inspect", "/nonexistent/file.bin"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_FALSE(run.Err.empty());
}

// Users' scripts read these keys: the whole output is compared, byte for byte.
TEST(CliProcess, StateAndInspectJsonMatchTheGoldenFiles) {
  const std::string state = Temp("state.json");
  TRun run = RunCliProcess({"--sim", "-e", "init-seq", "--state", state});
  EXPECT_EQ(run.Status, 0);
  // If the state was not saved, ReadFile gives an empty string and the comparison fails.
  ExpectGolden("state-after-init-seq.json", ReadFile(state));
  std::remove(state.c_str());

  TG2DeviceState device;
  // The patch name comes from the file name, so the file keeps its own name in a folder of its own.
  const std::string folder = Temp("golden");
  // mkdir fails if the folder already exists, so one left behind stops the test here.
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string file = folder + "/Glass Pad.bin";
  WriteFile(file, PatchFile(device.PatchBody(1)));
  run = RunCliProcess({"inspect", file});
  EXPECT_EQ(run.Status, 0);
  ExpectGolden("inspect-glass-pad.json", run.Out);
  // The file goes first because rmdir removes only an empty folder. The checks above do not return
  // from the test when they fail, so this clean-up still runs.
  std::remove(file.c_str());
  rmdir(folder.c_str());
}

}  // namespace
