// velorn-cli's --capture, --replay and capture-info, run in-process.
#include <gtest/gtest.h>

#include <sstream>

#include "CaptureTestSupport.h"
#include "CliRunner.h"

using namespace CaptureTest;

namespace {

struct TCliRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

TCliRun Cli(const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  TCliRun run;
  run.Status = RunCli(args, in, out, err);
  run.Out = out.str();
  run.Err = err.str();
  return run;
}

TEST(CliCapture, ARecordedSessionReplaysToTheSameLogAndAChangeExitsOne) {
  const std::string file = TempPath("cli.pcap").string();
  const TCliRun recorded = Cli({"--sim", "-e", "init-seq", "-e", "list", "--capture", file});
  ASSERT_EQ(recorded.Status, 0) << recorded.Err;
  ASSERT_FALSE(recorded.Out.empty());

  // Recording a replay gives a capture that replays alike too.
  const std::string again = TempPath("again.pcap").string();
  const TCliRun replayed =
      Cli({"--replay", file, "-e", "init-seq", "-e", "list", "--capture", again});
  EXPECT_EQ(replayed.Status, 0) << replayed.Err;
  EXPECT_EQ(replayed.Out, recorded.Out);
  EXPECT_EQ(replayed.Err, "");
  const TCliRun twice = Cli({"--replay", again, "-e", "init-seq", "-e", "list"});
  EXPECT_EQ(twice.Status, 0) << twice.Err;
  EXPECT_EQ(twice.Out, recorded.Out);

  const TCliRun changed = Cli({"--replay", file, "-e", "init-seq", "-e", "version 2"});
  EXPECT_EQ(changed.Status, 1);
  EXPECT_NE(changed.Err.find("Replay: transfer "), std::string::npos) << changed.Err;
  EXPECT_NE(changed.Err.find("actual: bulk out, endpoint 0x03, 9 bytes\n"
                             "000000 - 00 09 01 2C 41 35 02"),
            std::string::npos)
      << changed.Err;
}

TEST(CliCapture, CaptureInfoSummarisesAndExtracts) {
  const std::string file = TempPath("cli.pcap").string();
  ASSERT_EQ(Cli({"--sim", "-e", "init-seq", "--capture", file}).Status, 0);
  const std::string folder = TempPath("patches").string();
  const TCliRun info = Cli({"capture-info", file, "--extract", folder});
  EXPECT_EQ(info.Status, 0) << info.Err;
  EXPECT_NE(info.Out.find("\n  Download, slot 3, patch_version "), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("Extracted " + folder + "/Sub Bass.slot-A.velpatch\n"), std::string::npos)
      << info.Out;
  // The extracted file goes back to the G2 as an upload reads it.
  const std::string extracted = folder + "/Drum Kit.slot-D.velpatch";
  const TCliRun inspect = Cli({"inspect", extracted});
  EXPECT_EQ(inspect.Status, 0) << inspect.Err;
  const TCliRun upload = Cli({"--sim", "-e", "upload 1 " + extracted});
  EXPECT_EQ(upload.Status, 0) << upload.Err;
  EXPECT_NE(upload.Out.find("Upload, slot 1"), std::string::npos);
}

// A file that cannot be read, written or used exits 1; a fault in the command line 2. Files
// there already are left as they were.
TEST(CliCapture, BadCapturesAndArgumentsGiveAClearErrorAndStatus) {
  const auto junk = TempPath("junk.pcap");
  WriteBytes(junk, std::vector<uint8_t>(64, 'x'));
  const auto kept = TempPath("kept.pcap");
  WriteBytes(kept, {'k', 'e', 'p', 't'});
  const std::string escape = TempPath("\x1B]0;title\x07.pcap").string();
  const struct {
    std::vector<std::string> Args;
    int Status;
    std::string Err;
  } cases[] = {
      {{"capture-info", junk.string()}, 1, "unknown file format"},
      {{"capture-info", "/nonexistent/capture.pcap"}, 1, "No such file"},
      {{"capture-info", escape}, 1, "\\x1B]0;title\\x07.pcap"},
      {{"capture-info"}, 2, "capture-info takes a capture file"},
      {{"capture-info", junk.string(), "--extract"}, 2, "--extract needs an argument"},
      {{"capture-info", junk.string(), "--force"}, 2, "--force goes with --extract"},
      {{"capture-info", junk.string(), "--bogus\x1B[2J"},
       2,
       "unknown argument \"--bogus\\x1B[2J\""},
      {{"--replay", junk.string(), "-e", "init"}, 1, "unknown file format"},
      {{"--replay", "/nonexistent/capture.pcap", "-e", "init"}, 1, "No such file"},
      {{"--capture", "/nonexistent/dir/capture.pcap", "--sim"},
       1,
       "Cannot save \"/nonexistent/dir/capture.pcap\": the folder \"/nonexistent/dir\" cannot be "
       "used: No such file or directory."},
      {{"--capture", kept.string(), "--sim", "-e", "init"},
       1,
       "Cannot save \"" + kept.string() + "\": the file exists and was left as it was."},
      {{"--capture", escape + "/x", "--sim"}, 1, "\\x1B]0;title\\x07.pcap"},
      {{"--replay-device", "one", "--sim"}, 2, "--replay-device takes BUS:DEV"},
      {{"--sim", "--capture"}, 2, "--capture needs an argument"},
      {{"--capture", "a", "--capture", "b"}, 2, "--capture may be given once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.front() + " " + c.Args.back());
    const TCliRun run = Cli(c.Args);
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find('\x1B'), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
  EXPECT_EQ(ReadBytes(kept), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
  for (const auto& entry : std::filesystem::directory_iterator(kept.parent_path()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// --capture and --extract replace a file only with --force, and leave no hidden file behind.
TEST(CliCapture, FilesThereAreReplacedOnlyWithForce) {
  const std::string file = TempPath("forced.pcap").string();
  WriteBytes(file, {'o', 'l', 'd'});
  ASSERT_EQ(Cli({"--sim", "-e", "init-seq", "--capture", file}).Status, 1);
  ASSERT_EQ(ReadBytes(file).size(), 3u);
  const TCliRun forced = Cli({"--sim", "-e", "init-seq", "--capture", file, "--force"});
  ASSERT_EQ(forced.Status, 0) << forced.Err;
  EXPECT_GT(ReadBytes(file).size(), 1000u);

  const auto folder = TempPath("patches");
  std::filesystem::create_directories(folder);
  const auto there = folder / "Sub Bass.slot-A.velpatch";
  WriteBytes(there, {'m', 'i', 'n', 'e'});
  const TCliRun refused = Cli({"capture-info", file, "--extract", folder.string()});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_NE(refused.Err.find("1 of the 4 files are in " + folder.string() +
                             " already and were left as they were (--force replaces them)"),
            std::string::npos)
      << refused.Err;
  EXPECT_EQ(ReadBytes(there), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  const TCliRun replaced = Cli({"capture-info", file, "--extract", folder.string(), "--force"});
  EXPECT_EQ(replaced.Status, 0) << replaced.Err;
  EXPECT_GT(ReadBytes(there).size(), 100u);
  for (const auto& entry : std::filesystem::directory_iterator(TempPath("")))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

}  // namespace
