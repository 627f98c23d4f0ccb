// velorn-demo's --capture and --replay: the window's start-up recorded at the USB seam, and
// answered from a capture, with the options read as the programs read them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CaptureReader.h"
#include "CaptureSession.h"
#include "CliRunner.h"
#include "LibUSB.h"
#include "TestFolder.h"
#include "UnitVelorn.h"
#include "VelornApplication.h"
#include "VirtualUsb.h"
#include "WindowSettle.h"
#include "WindowUse.h"

namespace {

// The folder is the same for every caller in the program, so a name stands for one file at a time:
// a second call with it deletes what the first call's user wrote. Removing a file that is not
// there is no error.
std::filesystem::path TempPath(const std::string& name) {
  const std::filesystem::path& folder = ProgramTestFolder();
  std::filesystem::remove(folder / name);  // a capture replaces no file
  return folder / name;
}

// The program's command line as main gets it: argv[0] the program, then args, then null.
struct TArgv {
  // Pointers aim into the strings that Args owns, so the program's name goes in before the first
  // pointer is taken, and Args must not change afterwards. A copied TArgv would still point into
  // the strings of the original. Count leaves out the closing null: {"--help"} gives a Count of 2
  // and three Pointers.
  explicit TArgv(std::vector<std::string> args) : Args(std::move(args)) {
    Args.insert(Args.begin(), "velorn-demo");
    for (std::string& arg : Args) Pointers.push_back(arg.data());
    Pointers.push_back(nullptr);
    Count = static_cast<int>(Args.size());
  }
  std::vector<std::string> Args;
  std::vector<char*> Pointers;
  int Count = 0;
};

// What is left of a run once its window has closed. Fields that the run did not reach keep their
// defaults, so Log and Messages are also empty when no window was made; check Ready before reading
// anything into them.
struct TWindowRun {
  int Status = -1;  // TakeProgramOptions' status
  bool Ready = false;
  bool Differed = false;
  std::string Err;
  QStringList Log;
  QStringList Messages;
};

// Starts velorn-demo's window in process with the given options, clicks the buttons, and
// closes it.
TWindowRun RunDemo(std::vector<std::string> args, const std::vector<const char*>& clicks) {
  TWindowRun run;
  TArgv argv(std::move(args));
  TCliCaptureOptions options;
  std::ostringstream out, err;
  run.Status =
      TakeProgramOptions(argv.Count, argv.Pointers.data(), "velorn-demo", true, options, out, err);
  // A status of 0 or more is the exit status of a program that ends at its options; -1 goes on to
  // the window. Err is not filled on this way out.
  if (run.Status >= 0) return run;
  TVirtualUsb bus;
  {
    // The session stands outside the window's block, so the window closes while its library still
    // exists. It ends with its own block, before err is read and before a caller opens the capture
    // file.
    TCliCaptureSession capture(options, bus, err, "velorn-demo");
    run.Ready = capture.Ready();
    if (run.Ready) {
      // The window is given the session's library and not the bus, which is what lets the session
      // record or answer its transfers. Messages are collected, as a dialog would wait for a user.
      TfrmG2USBInterface window(capture.Library(), [&run](QMessageBox::Icon, const QString& text) {
        run.Messages << text;
      });
      window.show();
      EXPECT_TRUE(Settle(window));
      for (const char* name : clicks) {
        // A missing button fails the test without ending the run, hence the null check before the
        // click. The clicks follow one another directly; only after the last one is the window
        // left to settle.
        auto* button = window.findChild<QPushButton*>(QString::fromUtf8(name));
        EXPECT_NE(button, nullptr) << name;
        if (button != nullptr) QTest::mouseClick(button, Qt::LeftButton);
      }
      EXPECT_TRUE(Settle(window));
      run.Log = LogAreaLines(window);
    }
    // Asked after the window has closed, so a difference met during the closing would count too.
    run.Differed = capture.Differed();
  }
  run.Err = err.str();
  return run;
}

// Reads the whole capture, lets SelectG2 pick the device and keeps that device's transfers, so
// that two recordings can be compared one transfer at a time.
std::vector<UsbCapture::TTransfer> G2Transfers(const std::filesystem::path& path) {
  const UsbCapture::TCapture capture = UsbCapture::ReadCapture(path.string());
  return UsbCapture::DeviceTransfers(capture, UsbCapture::SelectG2(capture));
}

// The transfers must agree in number and order. A different size ends this function at once, since
// the loop indexes both lists by the length of actual; the calling test still goes on.
void ExpectSameTransfers(const std::vector<UsbCapture::TTransfer>& actual,
                         const std::vector<UsbCapture::TTransfer>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].Kind, expected[i].Kind) << "transfer " << i;
    EXPECT_EQ(actual[i].Endpoint, expected[i].Endpoint) << "transfer " << i;
    EXPECT_EQ(actual[i].Result(), expected[i].Result()) << "transfer " << i;
    EXPECT_EQ(actual[i].Data, expected[i].Data) << "transfer " << i;
  }
}

// velorn-cli's recording of the start-up sequence on the virtual G2.
std::filesystem::path CliStartUp() {
  // Each call records anew over the same name, so a path from an earlier call then leads to the
  // new recording. A failed run is an EXPECT because a function that returns a value cannot use
  // ASSERT.
  const std::filesystem::path path = TempPath("cli-init-seq.pcap");
  std::ostringstream out, err;
  std::istringstream in;
  EXPECT_EQ(RunCli({"--sim", "-e", "init-seq", "--capture", path.string()}, in, out, err), 0)
      << err.str();
  return path;
}

TEST(WindowCapture, TheWindowsStartUpIsRecordedAsVelornCliSendsIt) {
  const std::filesystem::path path = TempPath("demo-init-seq.pcap");
  const TWindowRun run = RunDemo({"--capture", path.string()}, {"bStartInitSeq"});
  ASSERT_TRUE(run.Ready) << run.Err;
  EXPECT_TRUE(run.Messages.isEmpty()) << run.Messages.join("; ").toStdString();
  const std::vector<UsbCapture::TTransfer> window = G2Transfers(path);
  // Two recordings that both lack the start-up would also be equal, so the frames sent to the G2
  // are counted as well.
  size_t frames = 0;
  for (const UsbCapture::TTransfer& t : window)
    if (t.Kind == UsbCapture::TTransfer::TKind::BulkOut) ++frames;
  EXPECT_GE(frames, 6u);  // Init, the versions, the performance and the four slots' patches
  ExpectSameTransfers(window, G2Transfers(CliStartUp()));
}

TEST(WindowCapture, ReplayOfACliRecordingRunsTheStartUpAsTheVirtualG2Does) {
  // Without options the same RunDemo works on the virtual G2 directly, which gives the log that
  // the replay has to reproduce line for line.
  const TWindowRun live = RunDemo({}, {"bStartInitSeq"});
  const TWindowRun replay = RunDemo({"--replay", CliStartUp().string()}, {"bStartInitSeq"});
  ASSERT_TRUE(replay.Ready) << replay.Err;
  EXPECT_FALSE(replay.Differed);
  EXPECT_EQ(replay.Err, "");
  EXPECT_TRUE(replay.Messages.isEmpty()) << replay.Messages.join("; ").toStdString();
  EXPECT_EQ(replay.Log, live.Log);
}

TEST(WindowCapture, AtTheFirstDifferenceTheReportGoesToStderrAndTheDeviceIsGone) {
  // The capture holds the start-up; the window asks for something else.
  const TWindowRun run =
      RunDemo({"--replay", CliStartUp().string()}, {"bGetPatchVersion", "bInit"});
  ASSERT_TRUE(run.Ready) << run.Err;
  EXPECT_TRUE(run.Differed);
  // A search backwards from position 0 can match only at the very start, so a result of 0 means
  // that Err begins with this line; more of the report may follow it.
  EXPECT_EQ(run.Err.rfind("Replay: transfer 1 differs from the capture\n", 0), 0u) << run.Err;
  // The window went on: Init, after the difference, fails as on a device that has gone.
  ASSERT_TRUE(run.Log.contains("Init")) << run.Log.join("\n").toStdString();
  EXPECT_EQ(run.Log.back(), "ERROR : error writing to bulk endpoint: No such device");
  EXPECT_TRUE(run.Messages.isEmpty()) << run.Messages.join("; ").toStdString();
}

TEST(WindowCapture, OptionsAreCheckedBeforeTheWindowAndTheToolkitKeepsItsOwn) {
  struct TCase {
    std::vector<std::string> Args;
    // Handed to TakeProgramOptions as its flag for the virtual G2. With false, --replay is refused
    // with a reason and --panel-every counts as unknown.
    bool Replay;
    int Status;
    std::string Err;
  };
  // The usage text with the flag set. The last case derives the shorter one from it: cut at the
  // first " [--replay", it loses --replay, --replay-device and --panel-every together, and the
  // toolkit's part is put back at the end.
  const std::string DemoUsage =
      "Usage: velorn-demo [--version] [--help] [--capture FILE [--force]] [--replay FILE "
      "[--replay-device BUS:DEV]] [--panel-every SECONDS] [QT OPTIONS]\n";
  // Args come without the program's name, which TArgv adds. In the case with an escape byte, the
  // message must show it as the four characters \x1B and not send the byte itself to a terminal.
  const std::vector<TCase> cases = {
      {{"--capture"}, true, 2, "velorn-demo: --capture needs an argument\n"},
      {{"--replay", "a", "--replay", "b"}, true, 2, "velorn-demo: --replay may be given once\n"},
      {{"--replay", "a", "--replay-device", "1-5"},
       true,
       2,
       "velorn-demo: --replay-device takes BUS:DEV, for example 1:5\n"},
      {{"--replay-device", "1:5"}, true, 2, "velorn-demo: --replay-device goes with --replay\n"},
      {{"--replay", "a"},
       false,
       2,
       "velorn-demo: --replay needs the virtual G2: use velorn-demo\n"},
      {{"--help"}, false, 0, ""},
      {{"--version"}, true, 0, ""},
      {{"-platform", "offscreen", "--capture", "c.pcap", "-style", "fusion"}, false, -1, ""},
      {{"--bogus"}, true, 2, "velorn-demo: unknown option \"--bogus\"\n" + DemoUsage},
      {{"file.pcap"}, true, 2, "velorn-demo: unexpected argument \"file.pcap\"\n" + DemoUsage},
      {{"-platform", "offscreen", "-\x1B[2J"},
       true,
       2,
       "velorn-demo: unknown option \"-\\x1B[2J\"\n" + DemoUsage},
      {{"--force"}, true, 2, "velorn-demo: --force goes with --capture\n"},
      {{"--panel-every", "0.05"},
       true,
       2,
       "velorn-demo: --panel-every needs a number of seconds, 0 or 0.1 to 86400\n"},
      {{"--panel-every", "2"},
       false,
       2,
       "velorn-demo: unknown option \"--panel-every\"\n" +
           DemoUsage.substr(0, DemoUsage.find(" [--replay")) + " [QT OPTIONS]\n"},
  };
  for (const TCase& c : cases) {
    // A fresh argv for each case, because TakeProgramOptions changes the count and the pointers it
    // is given.
    TArgv argv(c.Args);
    TCliCaptureOptions options;
    std::ostringstream out, err;
    const std::string label = c.Args.front();
    EXPECT_EQ(TakeProgramOptions(argv.Count, argv.Pointers.data(), "velorn-demo", c.Replay, options,
                                 out, err),
              c.Status)
        << label;
    EXPECT_EQ(err.str(), c.Err) << label;
    if (c.Status == 0) {
      EXPECT_NE(out.str(), "") << label;
    }
    // Only the case with --capture gets here. Its seven arguments shrink to five: --capture and
    // c.pcap are taken out, the toolkit's options keep their order, and the null moves up behind
    // the last one kept.
    if (c.Status == -1) {
      EXPECT_EQ(options.CaptureFile, "c.pcap");
      const std::vector<std::string> kept(argv.Pointers.begin(),
                                          argv.Pointers.begin() + argv.Count);
      EXPECT_EQ(kept, (std::vector<std::string>{"velorn-demo", "-platform", "offscreen", "-style",
                                                "fusion"}));
      EXPECT_EQ(argv.Pointers[static_cast<size_t>(argv.Count)], nullptr);
    }
  }
  // velorn's help leaves out what only the virtual G2 can do.
  TArgv argv({"--help"});
  TCliCaptureOptions options;
  std::ostringstream out, err;
  EXPECT_EQ(
      TakeProgramOptions(argv.Count, argv.Pointers.data(), "velorn", false, options, out, err), 0);
  EXPECT_NE(out.str().find("--capture FILE"), std::string::npos);
  EXPECT_EQ(out.str().find("--replay"), std::string::npos);
  EXPECT_EQ(out.str().find("--panel-every"), std::string::npos);
}

TEST(WindowCapture, PanelEveryGivesTheDemoItsSecondsAndKeepsTheDefaultWhenAbsent) {
  for (const auto& [args, seconds] :
       std::vector<std::pair<std::vector<std::string>, double>>{{{"--panel-every", "0"}, 0},
                                                                {{"--panel-every", "2.5"}, 2.5},
                                                                {{"-style", "fusion"}, 7}}) {
    TArgv argv(args);
    TCliCaptureOptions options;
    std::ostringstream out, err;
    // Starts at a value that neither --panel-every row gives, so the row without the option shows
    // that it was left untouched. The three numbers are exact as doubles and can be compared with
    // ==.
    double given = 7;
    EXPECT_EQ(TakeProgramOptions(argv.Count, argv.Pointers.data(), "velorn-demo", true, options,
                                 out, err, &given),
              -1);
    EXPECT_EQ(given, seconds) << args.front();
  }
}

}  // namespace
