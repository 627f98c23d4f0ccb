// File → Run script… on the virtual G2, offscreen: a script gives the window the log velorn-cli
// prints for it and names the same failed lines; a script with a bad line is refused whole, as
// velorn-cli refuses it; the status bar shows the line that runs, and Stop ends the script.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "CliRunner.h"
#include "G2DeviceState.h"
#include "LiveRun.h"
#include "LogFile.h"
#include "ScriptRun.h"
#include "TestFolder.h"
#include "UnitVelorn.h"
#include "WaitingUsb.h"
#include "WindowMenus.h"
#include "WindowSettle.h"

namespace fs = std::filesystem;

namespace {

class ScriptRunTest : public testing::Test {
 protected:
  std::string Script(const std::string& text) {
    const std::string path = (Dir / "session.txt").string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  static TScriptRun& Runner(TfrmG2USBInterface& window) { return *window.findChild<TScriptRun*>(); }

  TTestFolder Dir{"velorn-script"};
  QStringList Messages;
  TfrmG2USBInterface::TMessageSink Sink = [this](QMessageBox::Icon, const QString& text) {
    Messages << text;
  };
};

TEST_F(ScriptRunTest, AScriptGivesTheLogAndTheFailedLinesVelornCliGives) {
  const std::string script = Script(
      "# the start-up, then a few requests\n"
      "init-seq\n"
      "\n"
      "version 4\n"
      "save C \"" +
      (Dir / "no-folder" / "c.velpatch").string() +
      "\"\n"
      "upload A \"" +
      (Dir / "missing.velpatch").string() +
      "\"\n"
      "variation A 2\n"
      "download A\n"
      "list\n");
  TVirtualUsb bus;
  TfrmG2USBInterface window(bus, Sink);
  // The menu item runs what the dialog chose.
  Runner(window).ChooseScript = [&] { return script; };
  window.findChild<QAction*>(QStringLiteral("miRunScript"))->trigger();
  ASSERT_TRUE(Settle(window));
  ASSERT_TRUE(Messages.isEmpty()) << Messages.front().toStdString();

  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(RunCli({"--sim", "--script", script}, {in, out, err, false}), 1);  // as into a file
  EXPECT_EQ(LogFileText(window.Menus->LogLines()).toStdString(), out.str());
  // velorn-cli's lines on standard error, without its name.
  QStringList cliFailures = QString::fromStdString(err.str()).split('\n', Qt::SkipEmptyParts);
  for (QString& line : cliFailures) line.remove(0, QStringLiteral("velorn-cli: ").size());
  ASSERT_EQ(Runner(window).Failures.size(), 2);
  EXPECT_EQ(Runner(window).Failures, cliFailures);
  EXPECT_TRUE(Runner(window).Failures[0].startsWith(QStringLiteral("script line 5: save: ")));
  EXPECT_EQ(window.statusBar()->currentMessage(),
            QStringLiteral("Script done, 2 failed: ") +
                Runner(window).Failures.join(QStringLiteral("; ")));
}

TEST_F(ScriptRunTest, AScriptWithABadLineOrAFileThatCannotBeReadSendsNothing) {
  TVirtualUsb bus;
  TfrmG2USBInterface window(bus, Sink);
  ASSERT_TRUE(Settle(window));
  const size_t sent = bus.Device().State().ReceivedCommands.size();
  const QStringList before = window.Menus->LogLines();
  Runner(window).Run(Script("version 4\ndownload E\nlist\n"));
  Runner(window).Run((Dir / "none.txt").string());
  ASSERT_EQ(Messages.size(), 2);
  EXPECT_EQ(Messages[0], QStringLiteral("script line 2: bad slot \"E\" (0 to 3 or A to D)"));
  EXPECT_EQ(Messages[1], QStringLiteral("Cannot read the script \"%1\": No such file or directory")
                             .arg(QString::fromStdString((Dir / "none.txt").string())));
  EXPECT_EQ(bus.Device().State().ReceivedCommands.size(), sent);
  EXPECT_EQ(window.Menus->LogLines(), before);
}

TEST_F(ScriptRunTest, TheStatusBarShowsTheLineAndStopEndsTheScript) {
  TWaitingUsb bus;
  TfrmG2USBInterface window(bus, Sink);
  window.show();
  ASSERT_TRUE(Settle(window));
  bus.Device().Faults.Silent = true;
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  QString shown;
  QTimer::singleShot(1400, &window, [&] {
    shown = window.Live->lRunning->text();
    window.Live->bStop->click();
  });
  // A watch between its polls, then a request on a G2 that does not answer.
  Runner(window).Run(Script("watch 1\nversion 4\nversion 4\nlist\n"));
  ASSERT_TRUE(Settle(window));
  // The loop ran all along, the watch's pauses included: a loop held through each of the ten
  // pauses would count a tick a pause; fewer than the 140 of an idle machine are asked, for a
  // loaded one.
  EXPECT_GT(ticks, 25);
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Script line 2: Get patch version, slot 4 \u2014 ")))
      << shown.toStdString();
  EXPECT_EQ(window.Menus->LogLines().count(QStringLiteral("ERROR : Stopped by the user.")), 1);
  EXPECT_EQ(window.statusBar()->currentMessage(),
            QStringLiteral("Script stopped at script line 2"));
  EXPECT_TRUE(window.View.Active);
  EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(ScriptRunTest, AWatchInAScriptKeepsTheWindowLiveBetweenItsPolls) {
  TWaitingUsb bus;
  bus.Waits = false;  // every poll answers at once: the watch itself waits between them
  TfrmG2USBInterface window(bus, Sink);
  window.show();
  ASSERT_TRUE(Settle(window));
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  const int reads = bus.InterruptReads;
  Runner(window).Run(Script("watch 1\n"));
  ASSERT_TRUE(Settle(window));
  EXPECT_GT(ticks, 20);  // the loop ran between the polls, not a tick a poll (see above)
  // About one poll each WatchPollMs, not as fast as the G2 answers.
  EXPECT_GE(bus.InterruptReads - reads, 5);
  EXPECT_LE(bus.InterruptReads - reads, 15);
  EXPECT_EQ(window.statusBar()->currentMessage(), QStringLiteral("Script done"));
}

}  // namespace
