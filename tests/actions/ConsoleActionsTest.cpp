// The console's actions on the virtual G2: each says truthfully whether the G2 gave the answer
// it waits for, while the log and the link's listeners see what they saw before.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ActionTexts.h"
#include "ConsoleActions.h"
#include "G2DeviceModel.h"
#include "PatchWriter.h"
#include "VirtualUsb.h"

namespace {

// Runs a real TG2USBInterface and TConsoleActions against the virtual bus, so a test steers the
// device through Faults() and reads the outcome from the action's result, Log and PatchUpdates.
// Members are built in declaration order and destroyed in reverse, which keeps Bus and Log alive
// for as long as the link and the actions that refer to them.
class ConsoleActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    G2.LogLines = &Log;
    G2.TestNoteDelayMs = 0;
    // Hooked up before Open, so a patch update during opening would be counted as well.
    G2.OnPatchUpdate = [this](TG2USBInterface*, int) { ++PatchUpdates; };
    Actions.Open();
  }
  // Runs before the members are destroyed, so the link is closed while the bus and the log still
  // exist.
  void TearDown() override { G2.SetUSBActive(false); }
  // A reference into the live device model: what is assigned here applies to the requests that
  // follow, even from inside a listener.
  TG2Faults& Faults() { return Bus.Device().Faults; }

  // The link gathers the bus list when it is made, so the bus is made first.
  TVirtualUsb Bus;
  TStringList Log;
  TG2USBInterface G2{Bus};
  TConsoleActions Actions{G2, Log};
  int PatchUpdates = 0;
};

// Builds the upload as the zero-ended name "Test", the encoded body of a freshly initialised patch
// and two zero bytes. Each case makes its own stream, so none depends on where an earlier upload
// left the read position.
TMemoryStream UploadStream() {
  TPatch patch;
  patch.Init();
  TByteBuffer bytes = {'T', 'e', 's', 't', 0};
  const TByteBuffer body = EncodePatchBody(patch);
  bytes.insert(bytes.end(), body.begin(), body.end());
  bytes.push_back(0);
  bytes.push_back(0);
  return TMemoryStream(bytes);
}

using TFaultSetter = std::function<void(TG2Faults&)>;

// The cases share one fixture and run in table order on the same open link, so device state
// carries over from one to the next; only the faults are reset between them.
TEST_F(ConsoleActionsTest, EachActionReportsTheAnswerItGotFromTheG2) {
  struct {
    const char* Name;
    TFaultSetter Fault;
    std::function<TActionResult(TConsoleActions&)> Run;
    std::string Reason;  // "" when the action is done; a prefix of the reason otherwise
  } cases[] = {
      {"init", {}, [](TConsoleActions& a) { return a.Init(); }, ""},
      {"init, a write retried", [](TG2Faults& f) { f.WriteTimeouts = 2; },
       [](TConsoleActions& a) { return a.Init(); }, ""},
      {"init, no reply", [](TG2Faults& f) { f.MissingReplies = 1; },
       [](TConsoleActions& a) { return a.Init(); }, ActionTexts::NoReplyTimeout},
      {"init, bad CRC", [](TG2Faults& f) { f.BadCrcReplies = 1; },
       [](TConsoleActions& a) { return a.Init(); }, std::string(ActionTexts::BadCrc) + "Bad crc"},
      {"version", {}, [](TConsoleActions& a) { return a.PatchVersion(4); }, ""},
      {"download", {}, [](TConsoleActions& a) { return a.Download(1, 1); }, ""},
      {"download, wrong version",
       {},
       [](TConsoleActions& a) { return a.DownloadVersion(0, 77); },
       ActionTexts::NothingDecoded},
      {"download, part of the reply", [](TG2Faults& f) { f.IncompleteExtended = 1; },
       [](TConsoleActions& a) { return a.DownloadVersion(0, 0); }, "error reading from bulk"},
      {"perf-settings, wrong version",
       {},
       [](TConsoleActions& a) { return a.PerfSettings(99); },
       ActionTexts::NothingDecoded},
      {"variation", {}, [](TConsoleActions& a) { return a.SelectVariation(0, 3); }, ""},
      {"variation, refused", [](TG2Faults& f) { f.WrongAcks = 1; },
       [](TConsoleActions& a) { return a.SelectVariation(0, 3); }, ActionTexts::VariationRefused},
      {"upload",
       {},
       [](TConsoleActions& a) {
         TMemoryStream stream = UploadStream();
         return a.Upload(2, stream);
       },
       ""},
      {"upload, refused", [](TG2Faults& f) { f.WrongAcks = 1; },
       [](TConsoleActions& a) {
         TMemoryStream stream = UploadStream();
         return a.Upload(2, stream);
       },
       ActionTexts::UploadRefused},
      {"upload, no slot",
       {},
       [](TConsoleActions& a) {
         TMemoryStream stream = UploadStream();
         return a.Upload(4, stream);
       },
       "Invalid slot 4."},
      {"list", {}, [](TConsoleActions& a) { return a.List(); }, ""},
      {"setting",
       {},
       [](TConsoleActions& a) { return a.SetPatchSetting(0, 0, &TVariation::BendRange, 5); },
       ""},
      {"note", {}, [](TConsoleActions& a) { return a.PlayTestNote(); }, ""},
      {"poll, silent G2", [](TG2Faults& f) { f.Silent = true; },
       [](TConsoleActions& a) { return a.Poll(); }, ""},
      {"init, silent G2", [](TG2Faults& f) { f.Silent = true; },
       [](TConsoleActions& a) { return a.Init(); }, ActionTexts::NoReplyTimeout},
  };
  for (const auto& c : cases) {
    Faults() = TG2Faults{};
    // Cases without a fault hold an empty std::function, and calling one would throw.
    if (c.Fault) c.Fault(Faults());
    const TActionResult result = c.Run(Actions);
    // Silent is a flag, not a count, so it is cleared by hand; after the last case this also lets
    // TearDown close a device that answers again.
    Faults() = TG2Faults{};
    if (c.Reason.empty()) {
      EXPECT_TRUE(result.Ok()) << c.Name << ": " << result.Reason;
    } else {
      EXPECT_EQ(result.Status, TActionResult::TStatus::Failed) << c.Name;
      // rfind from position 0 can match only at the very start, so this is a prefix test: a reason
      // may go on after the expected text, but nothing may precede it.
      EXPECT_EQ(result.Reason.rfind(c.Reason, 0), 0u) << c.Name << ": " << result.Reason;
    }
    EXPECT_EQ(G2.LogLines, &Log) << c.Name << ": the log is handed back";
  }
}

TEST_F(ConsoleActionsTest, StartUpIsDoneOnlyWhenThePerformanceAndEverySlotCameBack) {
  TActionResult result = Actions.InitSeq();
  EXPECT_TRUE(result.Ok()) << result.Reason;
  // The count runs from SetUp, so the four updates cover Open and InitSeq together, one for each
  // slot.
  EXPECT_EQ(PatchUpdates, 4) << "the window's listener still hears every slot";

  // A reply lost after slot A's download ends the mode's start-up there; the listing still runs
  // and succeeds, but the start-up did not give what it waits for.
  int downloads = 0;
  // Replaces the fixture's listener, so PatchUpdates stands still from here and downloads counts
  // this second start-up alone.
  G2.OnPatchUpdate = [&](TG2USBInterface*, int slot) {
    ++downloads;
    if (slot == 0) Faults().MissingReplies = 1;  // the next request after slot A's download
  };
  result = Actions.InitSeq();
  EXPECT_EQ(result.Status, TActionResult::TStatus::Failed);
  // Slots count from 0: slot 0 arrived and armed the fault, so slot 1 is the first one missing and
  // downloads stays at 1.
  EXPECT_EQ(result.Reason, "the patch of slot 1 did not come back") << result.Reason;
  EXPECT_EQ(downloads, 1);
  EXPECT_NE(std::find(Log.Lines.begin(), Log.Lines.end(), "List"), Log.Lines.end());
}

TEST_F(ConsoleActionsTest, PollSaysWhenNothingCameAndAClosedDeviceFails) {
  const TActionResult idle = Actions.Poll();
  EXPECT_TRUE(idle.Ok()) << idle.Reason;
  G2.SetUSBActive(false);
  // Emptied so that the last line checked below can only come from the poll on the closed device.
  Log.Lines.clear();
  const TActionResult closed = Actions.Poll();
  EXPECT_EQ(closed.Status, TActionResult::TStatus::Failed);
  EXPECT_EQ(closed.Reason, "USB not active.");
  EXPECT_EQ(Log.Lines.back(), ActionTexts::NoMessages);
}

TEST_F(ConsoleActionsTest, TheMessageLineIsLenientAndAnEmptyOneSendsNothing) {
  // None of these characters is a hex digit, so no byte is left to send.
  EXPECT_EQ(Actions.SendMessageLine("xyz; ?").Status, TActionResult::TStatus::Skipped);
  EXPECT_TRUE(Log.Lines.empty());
  const TActionResult sent = Actions.SendMessageLine("0c,41;35 0");  // the odd digit is dropped
  EXPECT_TRUE(sent.Ok()) << sent.Reason;
  // Stops the test here if the log is too short, since the next check indexes its third line.
  ASSERT_GE(Log.Lines.size(), 3u);
  // The 27 characters are the nine of "000000 - " plus six bytes at three each. The typed 0c shows
  // up as 2C, followed by 41 and 35 unchanged; the rest of the line is not compared.
  EXPECT_EQ(Log.Lines[2].substr(0, 27), "000000 - 00 08 01 2C 41 35 ");
}

}  // namespace
