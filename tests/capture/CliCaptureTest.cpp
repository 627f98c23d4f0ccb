// velorn-cli's --capture, --replay and capture-info, run in-process.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "CaptureReader.h"
#include "CaptureTestSupport.h"
#include "CliRunner.h"

using namespace CaptureTest;

namespace {

struct TCliRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Runs the command line with an empty input and keeps output and errors apart, so that a test can
// require one to match a recording and the other to be empty. Status stays -1 until RunCli
// returns.
TCliRun Cli(const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  TCliRun run;
  run.Status = RunCli(args, in, out, err);
  run.Out = out.str();
  run.Err = err.str();
  return run;
}

// Checks the replay at three depths: against the simulated G2's recording, against a recording of
// that replay, and with one command changed. The commands must be given in the recorded order,
// because the replay compares each transfer with the next one in the capture.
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
  // Empty errors say more than status 0: recorded transfers left over would be noted here without
  // changing the status.
  EXPECT_EQ(replayed.Err, "");
  const TCliRun twice = Cli({"--replay", again, "-e", "init-seq", "-e", "list"});
  EXPECT_EQ(twice.Status, 0) << twice.Err;
  EXPECT_EQ(twice.Out, recorded.Out);

  // Shares init-seq with the recording and leaves it right after, where the recording goes on with
  // the list. The report must therefore show the version request for slot 2 as the actual
  // transfer.
  const TCliRun changed = Cli({"--replay", file, "-e", "init-seq", "-e", "version 2"});
  EXPECT_EQ(changed.Status, 1);
  EXPECT_NE(changed.Err.find("Replay: transfer "), std::string::npos) << changed.Err;
  EXPECT_NE(changed.Err.find("actual: bulk out, endpoint 0x03, 9 bytes\n"
                             "000000 - 00 09 01 2C 41 35 02"),
            std::string::npos)
      << changed.Err;
}

// A replayed watch keeps the recording's time: it polls as often as the recorded one did, and
// a watch without an end (stopped by Ctrl+C when it was recorded) ends where the recording went
// on with something else.
TEST(CliCapture, AReplayedWatchPollsAsTheRecordedOneDid) {
  const std::string file = TempPath("watch.pcap").string();
  // The version request after the watch matters: it is the something else at which the endless
  // watch below has to stop.
  const TCliRun recorded = Cli({"--sim", "-e", "watch 1", "-e", "version 4", "--capture", file});
  ASSERT_EQ(recorded.Status, 0) << recorded.Err;
  for (const char* watch : {"watch 1", "watch"}) {
    const TCliRun replayed = Cli({"--replay", file, "-e", watch, "-e", "version 4"});
    EXPECT_EQ(replayed.Status, 0) << watch << ": " << replayed.Err;
    EXPECT_EQ(replayed.Out, recorded.Out) << watch;
    EXPECT_EQ(replayed.Err, "") << watch;
  }
}

TEST(CliCapture, CaptureInfoSummarisesAndExtracts) {
  const std::string file = TempPath("cli.pcap").string();
  ASSERT_EQ(Cli({"--sim", "-e", "init-seq", "--capture", file}).Status, 0);
  // TempPath makes only the parent, so the extraction has to make this folder itself.
  const std::string folder = TempPath("patches").string();
  const TCliRun info = Cli({"capture-info", file, "--extract", folder});
  EXPECT_EQ(info.Status, 0) << info.Err;
  // The text stops before the version number, which this test does not fix. Slot 3 here is the
  // slot-D of the file names, as slots count from 0 and letters from A.
  EXPECT_NE(info.Out.find("\n  Download, slot 3, patch_version "), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("Extracted " + folder + "/Sub Bass.slot-A.velpatch\n"), std::string::npos)
      << info.Out;
  // The extracted file goes back to the G2 as an upload reads it.
  const std::string extracted = folder + "/Drum Kit.slot-D.velpatch";
  const TCliRun inspect = Cli({"inspect", extracted});
  EXPECT_EQ(inspect.Status, 0) << inspect.Err;
  // The path has a space in it, from the patch name, and no quotes, so the upload command must
  // take the rest of its line as the file.
  const TCliRun upload = Cli({"--sim", "-e", "upload 1 " + extracted});
  EXPECT_EQ(upload.Status, 0) << upload.Err;
  EXPECT_NE(upload.Out.find("Upload, slot 1"), std::string::npos);
}

// A file that cannot be read, written or used exits 1; a fault in the command line 2. Files
// there already are left as they were.
TEST(CliCapture, BadCapturesAndArgumentsGiveAClearErrorAndStatus) {
  // Sixty-four equal bytes match no capture format's opening number, so the file opens but is
  // refused as unknown.
  const auto junk = TempPath("junk.pcap");
  WriteBytes(junk, std::vector<uint8_t>(64, 'x'));
  const auto kept = TempPath("kept.pcap");
  WriteBytes(kept, {'k', 'e', 'p', 't'});
  // Printed raw, this name would change a terminal's window title. No such file is made; the cases
  // that use it check that messages spell its control bytes out as \x1B and \x07.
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
  // Err is looked for as a part of the message, so the program's prefix and any further text are
  // free to change. Whatever the case, no raw escape byte may reach the errors and nothing may
  // reach the output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.front() + " " + c.Args.back());
    const TCliRun run = Cli(c.Args);
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find('\x1B'), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
  // Covers the case that tried to record over this file: its four bytes must have survived.
  EXPECT_EQ(ReadBytes(kept), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
  // Goes through the folder shared by this test's files, where a refused save could have left a
  // hidden one.
  for (const auto& entry : std::filesystem::directory_iterator(kept.parent_path()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// --capture and --extract replace a file only with --force, and leave no hidden file behind.
TEST(CliCapture, FilesThereAreReplacedOnlyWithForce) {
  const std::string file = TempPath("forced.pcap").string();
  WriteBytes(file, {'o', 'l', 'd'});
  // These are assertions because the rest builds on them: the refused run must leave the three
  // bytes alone, and the forced one then makes the capture that the extraction below reads.
  ASSERT_EQ(Cli({"--sim", "-e", "init-seq", "--capture", file}).Status, 1);
  ASSERT_EQ(ReadBytes(file).size(), 3u);
  const TCliRun forced = Cli({"--sim", "-e", "init-seq", "--capture", file, "--force"});
  ASSERT_EQ(forced.Status, 0) << forced.Err;
  EXPECT_GT(ReadBytes(file).size(), 1000u);

  const auto folder = TempPath("patches");
  std::filesystem::create_directories(folder);
  const auto there = folder / "Sub Bass.slot-A.velpatch";
  // Takes the name of one of the four patches, so that the extraction meets a single clash among
  // files it could otherwise write.
  WriteBytes(there, {'m', 'i', 'n', 'e'});
  const TCliRun refused = Cli({"capture-info", file, "--extract", folder.string()});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_NE(refused.Err.find("1 of the 4 files are in " + folder.string() +
                             " already and were left as they were (--force replaces them)"),
            std::string::npos)
      << refused.Err;
  EXPECT_EQ(ReadBytes(there), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  // Refusal is all or nothing: the three patches without a clash are not written either, so the
  // folder still holds one file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  const TCliRun replaced = Cli({"capture-info", file, "--extract", folder.string(), "--force"});
  EXPECT_EQ(replaced.Status, 0) << replaced.Err;
  // The old content was 4 bytes, so a size above 100 shows that it was replaced.
  EXPECT_GT(ReadBytes(there).size(), 100u);
  for (const auto& entry : std::filesystem::directory_iterator(TempPath("")))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

}  // namespace

namespace {

// The capture as a G2 with other endpoint numbers, on another bus and device number, would have
// given it: every record moved there, the endpoints renumbered in the transfers and in the
// configuration descriptor. Without descriptors, as usbmon started after the enumeration gives it.
void MoveDevice(const std::string& from, const std::string& to, bool descriptors = true) {
  // Interrupt in, bulk in and bulk out, in that order. The new numbers keep the top bit, which
  // gives the direction, so reads stay reads and writes stay writes. Endpoints not listed pass
  // through unchanged.
  const std::map<uint8_t, uint8_t> renumbered = {{0x81, 0x83}, {0x82, 0x84}, {0x03, 0x05}};
  const auto renumber = [&](uint8_t endpoint) {
    const auto found = renumbered.find(endpoint);
    return found == renumbered.end() ? endpoint : found->second;
  };
  UsbCapture::TCapture capture = UsbCapture::ReadCapture(from);
  for (UsbCapture::TUsbRecord& r : capture.Records) {
    r.Bus = 2;
    r.Device = 4;
    if (r.TransferType != UsbCapture::TransferControl) {
      r.Endpoint = renumber(r.Endpoint);
      continue;
    }
    // GET_DESCRIPTOR of the configuration: walk its descriptors to the endpoints.
    if (r.Data.size() < 9 || r.Data[1] != 2) continue;
    // Each descriptor starts with its length and type, and type 5, an endpoint, has its address in
    // the third byte. After a configuration and an interface of 9 bytes each, an endpoint at 18
    // has its address at 20, where 0x81 becomes 0x83. A length below 2 ends the walk, as a zero
    // would keep it in place for ever.
    for (size_t at = 0; at + 2 < r.Data.size() && r.Data[at] >= 2; at += r.Data[at])
      if (r.Data[at + 1] == 5) r.Data[at + 2] = renumber(r.Data[at + 2]);
  }
  if (!descriptors) {
    std::erase_if(capture.Records, [](const UsbCapture::TUsbRecord& r) {
      return r.TransferType == UsbCapture::TransferControl;
    });
  }
  WriteRecords(to, capture.LinkType, capture.Records);
}

}  // namespace

// The log must not depend on where the device sits or how its endpoints are numbered, so both
// moved captures are held against the output of the original recording.
TEST(CliCapture, AG2WithOtherEndpointsAndNumbersReplaysAsRecorded) {
  const std::string recordedFile = TempPath("cli.pcap").string();
  const TCliRun recorded =
      Cli({"--sim", "-e", "init-seq", "-e", "variation 1 3", "--capture", recordedFile});
  ASSERT_EQ(recorded.Status, 0) << recorded.Err;
  const std::string moved = TempPath("moved.pcap").string();
  MoveDevice(recordedFile, moved);

  const TCliRun replayed = Cli({"--replay", moved, "-e", "init-seq", "-e", "variation 1 3"});
  EXPECT_EQ(replayed.Status, recorded.Status);
  EXPECT_EQ(replayed.Out, recorded.Out);
  EXPECT_EQ(replayed.Err, "");
  // Without descriptors, the endpoints come from the transfers themselves.
  const std::string bare = TempPath("bare.pcap").string();
  // Starts again from the original file, since renumbering and dropping the descriptors happen in
  // one pass.
  MoveDevice(recordedFile, bare, false);
  const TCliRun fromBare = Cli({"--replay", bare, "-e", "init-seq", "-e", "variation 1 3"});
  EXPECT_EQ(fromBare.Status, recorded.Status);
  EXPECT_EQ(fromBare.Out, recorded.Out);
  EXPECT_EQ(fromBare.Err, "");
  const TCliRun info = Cli({"capture-info", moved});
  EXPECT_NE(info.Out.find("  2:4 0ffc:0002 (G2)"), std::string::npos) << info.Out;

  // Recorded through the replay, the device keeps its numbers and endpoints.
  const std::string again = TempPath("again.pcap").string();
  // Asks for init-seq alone, leaving the recorded variation change unasked, which still exits 0.
  ASSERT_EQ(Cli({"--replay", moved, "-e", "init-seq", "--capture", again}).Status, 0);
  const UsbCapture::TCapture capture = UsbCapture::ReadCapture(again);
  const UsbCapture::TCaptureDevice& g2 = UsbCapture::SelectG2(capture);
  EXPECT_EQ(g2.Bus, 2);
  EXPECT_EQ(g2.Device, 4);
  for (const UsbCapture::TTransfer& t : UsbCapture::DeviceTransfers(capture, g2)) {
    // Control transfers keep their endpoint in MoveDevice, so only the others can be held to the
    // new numbers.
    if (t.Kind == UsbCapture::TTransfer::TKind::Control) continue;
    EXPECT_TRUE(t.Endpoint == 0x83 || t.Endpoint == 0x84 || t.Endpoint == 0x05)
        << static_cast<int>(t.Endpoint);
  }
}

TEST(CliCapture, RecordedTransfersLeftUnaskedAreNotedWithoutChangingTheStatus) {
  const std::string file = TempPath("cli.pcap").string();
  ASSERT_EQ(Cli({"--sim", "-e", "init", "-e", "version 4", "--capture", file}).Status, 0);
  // The version request is a write, an interrupt read and nothing else.
  const TCliRun shorter = Cli({"--replay", file, "-e", "init"});
  EXPECT_EQ(shorter.Status, 0);
  // The 2 are the write and the interrupt read of the version request; init has used up everything
  // before them.
  EXPECT_EQ(shorter.Err, "velorn-cli: the replay ends with 2 recorded transfers never asked for\n");
  // The second init asks for a transfer past the end of the capture, which is a difference and
  // exits 1. By then both version transfers have been asked for, so no note about leftovers may
  // appear.
  const TCliRun failing = Cli({"--replay", file, "-e", "init", "-e", "version 4", "-e", "init"});
  EXPECT_EQ(failing.Status, 1);
  EXPECT_EQ(failing.Err.find("never asked for"), std::string::npos) << failing.Err;
}
