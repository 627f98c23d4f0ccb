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
  EXPECT_NE(info.Out.find("Extracted " + folder + "/Sub Bass.slotA.velpatch\n"), std::string::npos)
      << info.Out;
  // The extracted file goes back to the G2 as an upload reads it.
  const std::string extracted = folder + "/Drum Kit.slotD.velpatch";
  const TCliRun inspect = Cli({"inspect", extracted});
  EXPECT_EQ(inspect.Status, 0) << inspect.Err;
  const TCliRun upload = Cli({"--sim", "-e", "upload 1 " + extracted});
  EXPECT_EQ(upload.Status, 0) << upload.Err;
  EXPECT_NE(upload.Out.find("Upload, slot 1"), std::string::npos);
}

TEST(CliCapture, BadCapturesAndArgumentsGiveAClearErrorAndStatus) {
  const auto junk = TempPath("junk.pcap");
  WriteBytes(junk, std::vector<uint8_t>(64, 'x'));
  const struct {
    std::vector<std::string> Args;
    int Status;
    const char* Err;
  } cases[] = {
      {{"capture-info", junk.string()}, 1, "unknown file format"},
      {{"capture-info"}, 2, "capture-info takes a capture file"},
      {{"capture-info", junk.string(), "--extract"}, 2, "--extract needs an argument"},
      {{"--replay", junk.string(), "-e", "init"}, 2, "unknown file format"},
      {{"--replay", "/nonexistent/capture.pcap", "-e", "init"}, 2, "No such file"},
      {{"--capture", "/nonexistent/dir/capture.pcap", "--sim"}, 2, "cannot write the capture"},
      {{"--replay-device", "one", "--sim"}, 2, "--replay-device takes BUS:DEV"},
      {{"--sim", "--capture"}, 2, "--capture needs an argument"},
      {{"--capture", "a", "--capture", "b"}, 2, "--capture may be given once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.front() + " " + c.Args.back());
    const TCliRun run = Cli(c.Args);
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
  }
}

}  // namespace
