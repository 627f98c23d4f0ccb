// The window's menu bar, status bar and shortcuts on the virtual G2, offscreen: saving and
// clearing the log, reconnecting after a replug, Return in the message line, the size limits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "CliRunner.h"
#include "DisplayCheck.h"
#include "G2DeviceState.h"
#include "LogFile.h"
#include "SlotBackup.h"
#include "StateJson.h"
#include "TestFolder.h"
#include "UnitVelorn.h"
#include "VelornApplication.h"
#include "VelornPatchFile.h"
#include "VelornVersion.h"
#include "VirtualUsb.h"
#include "WindowMenus.h"
#include "WindowSettle.h"
#include "WindowUse.h"

namespace fs = std::filesystem;

namespace {

// Read as binary, so tests compare the bytes as they lie on the disk. A file that cannot be opened
// gives an empty string and no error of its own.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are written out before the function returns. The folder must exist
// already.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Gives each test a shown and settled window on a virtual bus. The dialogs are replaced by the
// members below: messages and questions are collected, while Answer and ChosenFile are what the
// user would have replied. Set those two before triggering an action.
class WindowMenusTest : public testing::Test {
 protected:
  explicit WindowMenusTest(int g2Count = 1) : Bus(g2Count) {}

  void SetUp() override {
    // The message sink goes in with the constructor, because a window that finds no G2 reports it
    // while it starts. The other callbacks can be set only afterwards, on the Menus that the
    // window has made.
    Window = std::make_unique<TfrmG2USBInterface>(
        Bus, [this](QMessageBox::Icon, const QString& text) { Messages << text; });
    Menus = Window->Menus;
    ASSERT_NE(Menus, nullptr);
    Menus->ChooseSaveFile = [this](const QString&, const QString& suggested) {
      Suggested = suggested;
      return ChosenFile;
    };
    Menus->Confirm = [this](const QString& question) {
      Questions << question;
      return Answer;
    };
    Menus->ChooseFolder = [this](const QString&) { return ChosenFile; };
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    ASSERT_TRUE(Settle(*Window));
  }

  void TearDown() override {
    // The window's callbacks write to Messages, Questions and Suggested, which are declared after
    // Window and would be destroyed before it. Closing the window here lets them outlive it.
    Window.reset();
    // A test takes a folder's write right away; removing what the folder holds needs it back.
    std::error_code ignored;
    // Only folders get their permissions back: deleting a file needs write access to the folder it
    // lies in, not to the file.
    for (const auto& entry : fs::recursive_directory_iterator(Dir.Path(), ignored))
      if (entry.is_directory(ignored)) fs::permissions(entry.path(), fs::perms::owner_all, ignored);
  }

  QStringList AreaLines() const { return LogAreaLines(*Window); }
  void Click(QPushButton* button) { ClickAndSettle(*Window, button); }

  // Settles first, so that what a click has queued has reached the device. The result is the
  // device's own list and not a copy, so a test can clear it to drop earlier traffic.
  std::vector<TByteBuffer>& Received() {
    Settle(*Window);
    return Bus.Device().State().ReceivedCommands;
  }

  // Declared before Window so that it is destroyed after it: the window works on this bus for as
  // long as it is open.
  TVirtualUsb Bus;
  std::unique_ptr<TfrmG2USBInterface> Window;
  // Taken from the window in SetUp; not to be used once the window has closed.
  TWindowMenus* Menus = nullptr;
  QStringList Messages;
  QStringList Questions;
  QString Suggested;
  bool Answer = true;
  // The reply to the file dialog and to the folder dialog alike; empty stands for a cancelled
  // dialog.
  std::string ChosenFile;
  TTestFolder Dir{"velorn-window"};
};

// ---- The bars and the size ----

TEST_F(WindowMenusTest, BarsSurroundTheClientAreaWhichKeepsItsDesignSize) {
  EXPECT_EQ(Window->windowTitle(), "Velorn v3");
  EXPECT_EQ(Window->centralWidget()->size(), QSize(705, 636));
  // The log has the upper 272 pixels and the panel the 364 below them, together the 636 of the
  // client area. The menu bar and the status bar add to the window's height and take nothing from
  // these.
  EXPECT_EQ(Window->Memo1->geometry(), QRect(0, 0, 705, 272));
  EXPECT_EQ(Window->Panel1->geometry(), QRect(0, 272, 705, 364));
  EXPECT_EQ(Window->height(), 636 + Window->menuBar()->height() + Window->statusBar()->height());

  struct TItem {
    const char* Menu;
    QAction* Action;
    const char* Text;
    const char* Shortcut;
  };
  // Shortcuts are compared in Qt's portable spelling, which does not follow the user's language;
  // an empty one means that the item has none. Menu is the title with its ampersand, as it must
  // match the menu bar's text.
  const TItem items[] = {
      {"&File", Menus->miUploadPatch, "&Upload patch…", ""},
      {"&File", Menus->miSavePatch, "&Save patch…", "Ctrl+S"},
      {"&File", Menus->miBackUpAllSlots, "&Back up all slots…", ""},
      {"&File", Menus->miSaveLog, "Save &log…", "Ctrl+Shift+S"},
      {"&File", Menus->miReconnect, "&Reconnect to the G2", ""},
      {"&File", Menus->miQuit, "&Quit", "Ctrl+Q"},
      {"&Edit", Menus->miCopy, "&Copy", "Ctrl+C"},
      {"&Edit", Menus->miSelectAll, "Select &All", "Ctrl+A"},
      {"&Edit", Menus->miClearLog, "C&lear log", ""},
      {"&Help", Menus->miAbout, "&About Velorn", ""},
  };
  for (const TItem& item : items) {
    SCOPED_TRACE(item.Text);
    EXPECT_EQ(item.Action->text(), QString::fromUtf8(item.Text));
    EXPECT_EQ(item.Action->shortcut().toString(), QString::fromUtf8(item.Shortcut));
    bool inMenu = false;
    for (QAction* menu : Window->menuBar()->actions())
      if (menu->text() == item.Menu) inMenu = menu->menu()->actions().contains(item.Action);
    EXPECT_TRUE(inMenu);
  }
}

TEST_F(WindowMenusTest, AtTheSmallestSizeNoControlCoversAnotherAndTheLogKeepsTheRest) {
  // Asks for less than the window allows, so it stops at its minimum size; the wait lets the event
  // loop deliver the resize before the sizes are read.
  Window->resize(450, 400);
  QTest::qWait(0);
  const QSize client = Window->centralWidget()->size();
  EXPECT_EQ(client, MinimumClientSize(*Window->Memo1));
  // All the shrinking is the log's: the panel keeps its 364 pixels at the bottom, and what is left
  // must still show three lines of text.
  EXPECT_EQ(Window->Panel1->geometry(), QRect(0, client.height() - 364, client.width(), 364));
  EXPECT_EQ(Window->Memo1->geometry(), QRect(0, 0, client.width(), client.height() - 364));
  EXPECT_GE(Window->Memo1->viewport()->height(), 3 * Window->Memo1->fontMetrics().lineSpacing());

  // The patch-name line sits over its empty box by design; nothing else overlaps, and every
  // control is whole inside the panel.
  std::vector<QWidget*> controls;
  // Only the panel's direct children are compared. The buttons inside a group box lie over that
  // box on purpose and would otherwise count as overlaps.
  for (QObject* child : Window->Panel1->children())
    if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isVisible())
      controls.push_back(widget);
  // An empty or short list would pass the checks below without testing anything.
  ASSERT_GE(controls.size(), 12u);
  for (QWidget* a : controls) {
    EXPECT_TRUE(Window->Panel1->rect().contains(a->geometry())) << a->objectName().toStdString();
    for (QWidget* b : controls) {
      // Comparing the addresses takes each pair once and leaves out a control paired with itself.
      if (a >= b) continue;
      const bool byDesign = (a == Window->GroupBox3 || b == Window->GroupBox3) &&
                            (a == Window->ePatchName || b == Window->ePatchName);
      if (byDesign) continue;
      EXPECT_FALSE(a->geometry().intersects(b->geometry()))
          << a->objectName().toStdString() << " and " << b->objectName().toStdString();
    }
  }
}

TEST_F(WindowMenusTest, ReturnInTheMessageLinePressesSendMsgWhichEmptiesTheLine) {
  // The space does not separate bytes here: the digits 8 and 0 make the single byte 0x80. The
  // count of one also shows that opening the window had sent nothing.
  Window->eCommand->setText("8 0");
  QTest::keyClick(Window->eCommand, Qt::Key_Return);
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0], TByteBuffer{0x80});
  // Emptied as it went, and Up brings it back; a line with nothing to send stays to be mended.
  EXPECT_EQ(Window->eCommand->text(), "");
  QTest::keyClick(Window->eCommand, Qt::Key_Up);
  EXPECT_EQ(Window->eCommand->text(), "8 0");
  Window->eCommand->setText("xyz");
  QTest::keyClick(Window->eCommand, Qt::Key_Return);
  EXPECT_EQ(Received().size(), 1u);
  EXPECT_EQ(Window->eCommand->text(), "xyz");
}

TEST_F(WindowMenusTest, AboutNamesVersionLicenceLibrariesAndTheReadme) {
  const QString about = Menus->AboutText();
  EXPECT_TRUE(about.startsWith(QStringLiteral("Velorn ") + VelornVersion)) << about.toStdString();
  EXPECT_TRUE(about.contains("GPL-3.0-or-later"));
  EXPECT_TRUE(about.contains(QStringLiteral("Qt ") + qVersion()));
  EXPECT_TRUE(about.contains("libusb 0.1: libusb-0.1.so.")) << about.toStdString();
  // Takes everything after the first "README: " as the path, so that entry has to stay the last
  // one in the box.
  const QString readme = about.section("README: ", 1).trimmed();
  // A distribution's build names only the installed README, not there while it builds.
  EXPECT_TRUE(QFileInfo::exists(readme) || readme == QStringLiteral(VELORN_INSTALLED_README))
      << readme.toStdString();
}

TEST_F(WindowMenusTest, CopyAndSelectAllWorkOnTheMessageLineOrElseOnTheLog) {
  // The focus decides what the two menu items work on: with the message line focused they take its
  // text, with a button focused they take the log, the notice at its top included.
  Window->eCommand->setText("0c 41");
  Window->eCommand->setFocus();
  Menus->miSelectAll->trigger();
  Menus->miCopy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "0c 41");

  Window->bInit->setFocus();
  Menus->miSelectAll->trigger();
  Menus->miCopy->trigger();
  const QString copied = QApplication::clipboard()->text();
  EXPECT_EQ(copied.split('\n'), AreaLines());
}

// ---- The log ----

// The log is saved as the window shows it, which is as velorn-cli shows it on a terminal.
TEST_F(WindowMenusTest, SavedLogIsWhatVelornCliPrintsForTheSameActions) {
  // The same two actions, in the same order, as the init-seq and list given to velorn-cli below.
  // Both sides start on a fresh virtual G2, so the texts can be compared byte for byte.
  Click(Window->bStartInitSeq);
  Click(Window->bList);
  ASSERT_TRUE(Messages.isEmpty()) << Messages.front().toStdString();
  ChosenFile = (Dir / "session.log").string();
  Menus->miSaveLog->trigger();
  ASSERT_TRUE(Messages.isEmpty()) << Messages.front().toStdString();
  EXPECT_EQ(Suggested, "velorn.log");
  EXPECT_TRUE(Questions.isEmpty());

  std::istringstream in;
  std::ostringstream out, err;
  // As velorn-cli writes it into a file: the bytes a screen shows as '.' are kept.
  const int status = RunCli({"--sim", "-e", "init-seq", "-e", "list"}, {in, out, err, false});
  ASSERT_EQ(status, 0) << err.str();
  EXPECT_EQ(ReadFile(ChosenFile), out.str());
}

TEST_F(WindowMenusTest, SavedLogIsUtf8WithOneLineFeedPerLine) {
  // The byte E9 is é in Latin-1 and becomes the two bytes C3 A9 in the file. The empty line adds
  // just its line feed, so the text ends in two of them.
  Window->LogLines->Add("caf\xE9");
  Window->LogLines->Add("");
  EXPECT_EQ(LogFileText(Menus->LogLines()), QByteArray("caf\xC3\xA9\n\n"));
}

TEST_F(WindowMenusTest, ClearLogKeepsTheNoticeAndTheLogGoesOnAfterIt) {
  const QStringList notice = AreaLines();
  // The notice is the 16 lines that the log area shows before anything is logged.
  // Menus->LogLines() leaves them out, which is why it is empty after clearing while the area is
  // not.
  ASSERT_EQ(notice.size(), 16);
  for (int i = 0; i < 40; ++i) Click(Window->bInit);  // lines over several blocks
  Menus->miClearLog->trigger();
  EXPECT_EQ(AreaLines(), notice);
  EXPECT_TRUE(Menus->LogLines().isEmpty());
  Menus->miClearLog->trigger();  // nothing removes the notice
  EXPECT_EQ(AreaLines(), notice);

  Click(Window->bPollG2);
  Click(Window->bInit);
  const QStringList after = AreaLines();
  EXPECT_EQ(after.mid(0, 16), notice);
  // The notice fills indexes 0 to 15, so the new lines start at 16; three of them are compared,
  // hence at least 19.
  ASSERT_GE(after.size(), 19);
  EXPECT_EQ(after.mid(16, 3), (QStringList{"", "====", "Init"}));
}

TEST_F(WindowMenusTest, SavingOverAFileAsksAndNoKeepsTheFile) {
  const fs::path target = Dir / "kept.log";
  WriteFile(target, "before\n");
  ChosenFile = target.string();
  Click(Window->bInit);

  Answer = false;
  Menus->miSaveLog->trigger();
  ASSERT_EQ(Questions.size(), 1);
  // The question names the file without its folder.
  EXPECT_EQ(Questions[0], "\"kept.log\" already exists. Replace it?");
  EXPECT_EQ(ReadFile(target), "before\n");

  Answer = true;
  Menus->miSaveLog->trigger();
  // The earlier "before" line must be gone: a confirmed save replaces the file and does not append
  // to it.
  EXPECT_EQ(ReadFile(target), LogFileText(Menus->LogLines()).toStdString());
  EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(WindowMenusTest, CancelledSaveWritesNothing) {
  // An empty name is what a cancelled dialog gives. Dir starts empty, so any file in it afterwards
  // would come from the save.
  ChosenFile.clear();
  Menus->miSaveLog->trigger();
  EXPECT_TRUE(fs::is_empty(Dir.Path()));
  EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(WindowMenusTest, FailedSavesSayWhyAndLoseNothing) {
  const fs::path readOnly = Dir / "read-only";
  fs::create_directories(readOnly);
  WriteFile(readOnly / "old.log", "old\n");
  // Only the folder loses its write permission, old.log keeps its own, so the refusal expected
  // below comes from the folder.
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
  // Root may write whatever the modes say, so for root the save into the read-only folder would
  // succeed and its case is left out.
  const bool rootIgnoresModes = ::geteuid() == 0;
  Click(Window->bInit);  // something to write

  struct TCase {
    fs::path Target;
    const char* Reason;
  };
  // The cases fail at different points: /dev/full can be opened but refuses every write as a full
  // disk would, the second has no folder to write into, and the third names a folder as the file.
  std::vector<TCase> cases{{"/dev/full", "No space left on device"},
                           {Dir / "no-such-folder" / "x.log", "No such file or directory"},
                           {Dir.Path(), "it is a folder"}};
  if (!rootIgnoresModes) cases.push_back({readOnly / "old.log", "Permission denied"});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Target.string());
    // Emptied for each case, so that exactly one message can be asked for. Answer is still true,
    // so a question about an existing target does not stop the save before it fails.
    Messages.clear();
    ChosenFile = c.Target.string();
    Menus->miSaveLog->trigger();
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].startsWith(
        QStringLiteral("Cannot save \"%1\": ").arg(QString::fromStdString(ChosenFile))))
        << Messages[0].toStdString();
    EXPECT_TRUE(Messages[0].contains(c.Reason, Qt::CaseInsensitive)) << Messages[0].toStdString();
  }
  EXPECT_EQ(ReadFile(readOnly / "old.log"), "old\n");
}

// ---- Patches ----

TEST_F(WindowMenusTest, SavePatchIsOfferedOnlyForASlotWithADownloadedPatch) {
  EXPECT_FALSE(Menus->miSavePatch->isEnabled());
  Window->Updating = true;  // off without the mode change's start-up, which downloads every slot
  Window->cbMode->setChecked(false);
  Settle(*Window);
  Window->Updating = false;
  Click(Window->bDnLoadPatch);  // slot A
  EXPECT_TRUE(Menus->miSavePatch->isEnabled());
  // Slot B has no downloaded patch and choosing it fetches none, so the item goes off. Slot A's
  // patch is kept meanwhile: going back turns the item on without another download.
  Window->rgSlot->Button(1)->click();
  Settle(*Window);
  EXPECT_FALSE(Menus->miSavePatch->isEnabled());
  Window->rgSlot->Button(0)->click();
  Settle(*Window);
  EXPECT_TRUE(Menus->miSavePatch->isEnabled());
  ASSERT_TRUE(Messages.isEmpty()) << Messages.front().toStdString();
}

TEST_F(WindowMenusTest, SavedPatchIsTheDownloadedBodyAndUploadsAsIt) {
  Click(Window->bStartInitSeq);
  Window->rgSlot->Button(1)->click();
  Settle(*Window);
  TG2DeviceState& device = Bus.Device().State();
  // Name and body are taken from the virtual device and not from the window, so the file is held
  // against what the G2 really has.
  const std::string name = device.Performance->Slots[1]->PatchName;
  const TByteBuffer body = device.PatchBody(1);

  ChosenFile = (Dir / "b.velpatch").string();
  // Goes through the shortcut and not the action, so it also shows that Ctrl+S reaches the window.
  QTest::keySequence(Window.get(), QKeySequence(QStringLiteral("Ctrl+S")));
  ASSERT_TRUE(Messages.isEmpty()) << Messages.front().toStdString();
  EXPECT_EQ(Suggested, QString::fromStdString(VelornPatchFileName(name)));
  const TVelornPatchFile file = ReadVelornPatchFile(ChosenFile);
  ASSERT_EQ(file.Body, body);
  ASSERT_TRUE(file.TrailerMatches());  // a damaged file would stop the upload at a question
  EXPECT_EQ(file.Info.PatchName, name);
  EXPECT_EQ(file.Info.Slot, 1);
  EXPECT_EQ(file.Info.Version, device.SlotVersions[1]);

  // Sent to slot D, the file goes out as the name of the file and exactly the body.
  Window->rgSlot->Button(3)->click();
  Settle(*Window);
  // Drops the traffic of the start-up and of the slot changes, so that the upload is the one
  // message left to look at.
  Received().clear();
  Window->ChooseUploadFile = [this] { return ChosenFile; };
  Click(Window->bUpLoadPatch);
  ASSERT_TRUE(Messages.isEmpty()) << Messages.front().toStdString();
  ASSERT_EQ(Received().size(), 1u);
  // The name comes from the file, "b" for b.velpatch, and not from the patch name stored inside
  // it; a zero byte ends it and the body follows unchanged.
  TByteBuffer expected{'b', 0x00};
  expected.insert(expected.end(), body.begin(), body.end());
  const TByteBuffer& sent = Received()[0];
  // The six bytes ahead of the name are not compared; the size is checked first because the next
  // line steps over them.
  ASSERT_GE(sent.size(), 6u);
  EXPECT_EQ(TByteBuffer(sent.begin() + 6, sent.end()), expected);
}

TEST_F(WindowMenusTest, SavingAPatchOverAFileAsksFirst) {
  // The start-up downloads the patches; without one the save item would be disabled and its
  // trigger would do nothing.
  Click(Window->bStartInitSeq);
  ChosenFile = (Dir / "a.velpatch").string();
  WriteFile(ChosenFile, "keep");
  Answer = false;
  Menus->miSavePatch->trigger();
  EXPECT_EQ(Questions, QStringList{"\"a.velpatch\" already exists. Replace it?"});
  EXPECT_EQ(ReadFile(ChosenFile), "keep");
}

TEST_F(WindowMenusTest, BackUpSavesEverySlotAndThePerformance) {
  ChosenFile = Dir.Path().string();
  // No start-up comes before this: the backup downloads what it needs itself. The patches it
  // fetched then count as downloaded, so saving a patch is possible at the end.
  Menus->miBackUpAllSlots->trigger();
  Settle(*Window);
  ASSERT_TRUE(Messages.isEmpty()) << Messages.front().toStdString();
  TG2DeviceState& device = Bus.Device().State();
  for (int slot = 0; slot < 4; ++slot) {
    SCOPED_TRACE(slot);
    const std::string name = device.Performance->Slots[static_cast<size_t>(slot)]->PatchName;
    const fs::path path = Dir / BackupPatchFileName(slot, name);
    ASSERT_TRUE(fs::exists(path));
    const TVelornPatchFile file = ReadVelornPatchFile(path.string());
    EXPECT_EQ(file.Body, device.PatchBody(slot));
    EXPECT_EQ(file.Info.Slot, slot);
    // Uploaded, the file names the patch as it was named.
    EXPECT_EQ(PatchNameFromFileName(path.filename().string()), name.substr(0, 16));
  }
  EXPECT_EQ(ReadFile(Dir / BackupPerformanceFileName), PerformanceJson(*device.Performance) + "\n");
  EXPECT_TRUE(Menus->miSavePatch->isEnabled());

  // Again into the same folder: one question for all the files, and no leaves them.
  const auto written = fs::last_write_time(Dir / BackupPerformanceFileName);
  Answer = false;
  Menus->miBackUpAllSlots->trigger();
  Settle(*Window);
  // The 5 are the four slots' patches and the performance. A single question over both runs also
  // shows that the first backup, into an empty folder, asked nothing.
  EXPECT_EQ(
      Questions,
      QStringList{QStringLiteral("5 of the backup's files already exist in \"%1\". Replace them?")
                      .arg(QString::fromStdString(Dir.Path().string()))});
  EXPECT_EQ(fs::last_write_time(Dir / BackupPerformanceFileName), written);
  EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(WindowMenusTest, ABackupFileThatAppearsWhileTheQuestionIsOpenIsNotReplacedUnasked) {
  ChosenFile = Dir.Path().string();
  const fs::path performance = Dir / BackupPerformanceFileName;
  WriteFile(performance.string(), "first");
  TG2DeviceState& device = Bus.Device().State();
  // The name is worked out from the device's patch before the backup starts, so that the callback
  // can create the very file the backup is about to write.
  const fs::path slotA = Dir / BackupPatchFileName(0, device.Performance->Slots[0]->PatchName);
  // Slot A's file is made while the question about the performance's is open; the second
  // question, about both, is answered no.
  Menus->Confirm = [&](const QString& question) {
    Questions << question;
    if (Questions.size() == 1) WriteFile(slotA.string(), "second");
    return Questions.size() == 1;
  };
  Menus->miBackUpAllSlots->trigger();
  Settle(*Window);
  const QString folder = QString::fromStdString(Dir.Path().string());
  EXPECT_EQ(
      Questions,
      (QStringList{QStringLiteral("1 of the backup's files already exist in \"%1\". Replace them?")
                       .arg(folder),
                   QStringLiteral("2 of the backup's files already exist in \"%1\". Replace them?")
                       .arg(folder)}));
  EXPECT_EQ(ReadFile(performance), "first");
  EXPECT_EQ(ReadFile(slotA), "second");
  // Just the two files made by the test are there: the no also kept back the files that did not
  // exist yet.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()), 2);
  EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(WindowMenusTest, BackUpNamesTheSlotsItCouldNotDownload) {
  // No answer to the performance's version, nor to slot A's and slot B's.
  Bus.Device().Faults.MissingReplies = 3;
  ChosenFile = Dir.Path().string();
  Menus->miBackUpAllSlots->trigger();
  Settle(*Window);
  EXPECT_EQ(Messages, QStringList{"The backup is not complete.\n"
                                  "The performance settings could not be downloaded: no reply "
                                  "from the G2 (time-out, result -110).\n"
                                  "Slot A could not be downloaded: no reply from the G2 (time-out, "
                                  "result -110).\n"
                                  "Slot B could not be downloaded: no reply from the G2 (time-out, "
                                  "result -110).\n"
                                  "No file was written."});
  // A backup is the whole G2 or nothing: the files of before stay as they were.
  EXPECT_TRUE(fs::is_empty(Dir.Path()));
}

// ---- The device ----

TEST_F(WindowMenusTest, ReconnectFindsTheG2AgainAfterItWasUnpluggedAndPluggedIn) {
  // A capture that holds the G2 opened at the start is written whatever comes after.
  Menus->SetCaptureFile(QStringLiteral("session.pcap"));
  EXPECT_EQ(Menus->lDeviceStatus->text(), "G2 on bus 001, device 002");
  Bus.Unplug();
  // Reconnecting is what makes the window look at the bus again; with the G2 gone it ends without
  // a device, and the next click logs an error where it would have sent something.
  Menus->miReconnect->trigger();
  Settle(*Window);
  EXPECT_EQ(Messages, QStringList{"No g2 device found"});  // as at the program start
  EXPECT_EQ(Menus->lDeviceStatus->text(), "no G2");
  Click(Window->bInit);
  EXPECT_EQ(AreaLines().back(), "ERROR : USB not active.");

  Bus.PlugIn();
  Menus->miReconnect->trigger();
  Settle(*Window);
  EXPECT_EQ(Messages.size(), 1);
  // Plugged in again, the G2 has a new device number, 3 after 2, so it must be searched for afresh
  // and not reopened under the old one.
  EXPECT_EQ(Menus->lDeviceStatus->text(), "G2 on bus 001, device 003");
  Click(Window->bInit);
  // One message in all: the Init clicked while there was no G2 was not kept back and sent later.
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0], TByteBuffer{0x80});
  EXPECT_EQ(Bus.OpenHandles(), 1);  // the handle of before the replug was closed
}

TEST_F(WindowMenusTest, ReconnectWhileOpenClosesAndOpensAgain) {
  Click(Window->bStartInitSeq);
  // Makes sure that the old link has left something in the window before it is replaced.
  ASSERT_FALSE(Window->ePatchName->text().isEmpty());
  Menus->miReconnect->trigger();
  Settle(*Window);
  EXPECT_TRUE(Messages.isEmpty());
  EXPECT_EQ(Bus.OpenHandles(), 1);
  // The device number stays 002, since the G2 was not unplugged; one open handle shows that the
  // old one was closed.
  EXPECT_EQ(Menus->lDeviceStatus->text(), "G2 on bus 001, device 002");
  Menus->SetVirtualG2(true);
  EXPECT_EQ(Menus->lDeviceStatus->text(), "virtual G2");
}

// The new link has read no patch yet: the panel shows nothing of the old one, as at the start,
// and the reset sends nothing.
TEST_F(WindowMenusTest, ReconnectShowsThePanelAsAtTheStartUntilAPatchIsRead) {
  // Counts what a patch sets on the panel: checked buttons and boxes in GroupBox2 and scroll bars
  // away from 0. A panel with no patch gives 0, so one number tells the two states apart.
  const auto chosen = [this] {
    int checked = 0;
    for (const QRadioButton* button : Window->GroupBox2->findChildren<QRadioButton*>())
      checked += button->isChecked() ? 1 : 0;
    for (const QCheckBox* box : Window->GroupBox2->findChildren<QCheckBox*>())
      checked += box->isChecked() ? 1 : 0;
    for (const QScrollBar* bar : Window->Panel1->findChildren<QScrollBar*>())
      checked += bar->value() != 0 ? 1 : 0;
    return checked;
  };
  ASSERT_EQ(chosen(), 0);
  Click(Window->bStartInitSeq);
  // Moves the slot and the mode away from their starting values, as the checks after the reconnect
  // would otherwise hold without any reset.
  Window->rgSlot->Button(2)->click();
  Settle(*Window);
  Window->cbMode->setChecked(false);
  Settle(*Window);
  ASSERT_GT(chosen(), 3);
  ASSERT_FALSE(Window->ePatchName->text().isEmpty());
  const size_t sent = Received().size();

  Menus->miReconnect->trigger();

  Settle(*Window);
  EXPECT_EQ(chosen(), 0);
  EXPECT_TRUE(Window->ePatchName->text().isEmpty());
  EXPECT_EQ(Window->rgSlot->ItemIndex(), 0);
  EXPECT_EQ(Window->rgVariation->ItemIndex(), 0);
  EXPECT_TRUE(Window->cbMode->isChecked());
  // Setting the controls back must not act like a user's click, which would send the slot or the
  // mode to the G2.
  EXPECT_EQ(Received().size(), sent);

  // After the reset the panel still has to follow a patch that is read over the new link.
  Click(Window->bStartInitSeq);
  EXPECT_GT(chosen(), 3);
}

// The same fixture on a bus without a G2. The window still opens and settles, and the message
// about the missing device is already collected when a test begins.
class NoG2WindowTest : public WindowMenusTest {
 protected:
  NoG2WindowTest() : WindowMenusTest(0) {}
};

TEST_F(NoG2WindowTest, StatusSaysNoG2) {
  EXPECT_EQ(Messages, QStringList{"No g2 device found"});
  EXPECT_EQ(Menus->lDeviceStatus->text(), "no G2");
  // With --capture, that nothing will be written unless a G2 is opened.
  Menus->SetCaptureFile(QStringLiteral("session.pcap"));
  EXPECT_EQ(Menus->lDeviceStatus->text(),
            "no G2: the capture \"session.pcap\" is written only once one is opened");
}

// ---- Without a display ----

TEST(DisplayCheck, TheToolkitIsStartedOnlyWhereItCanOpenADisplay) {
  // Args leave out the program's name. A variable that Environment does not list counts as unset.
  struct TCase {
    std::vector<std::string> Args;
    std::vector<std::pair<const char*, const char*>> Environment;
    bool Expected;
  };
  // The platform decides which variable counts: xcb needs DISPLAY even where WAYLAND_DISPLAY is
  // set, a list needs one entry that can open, and offscreen and vnc need neither. An empty
  // DISPLAY is as good as none. On the command line, -platform goes before QT_QPA_PLATFORM, and
  // -display names a display by itself.
  const TCase cases[] = {
      {{}, {}, false},
      {{}, {{"DISPLAY", ""}}, false},
      {{}, {{"DISPLAY", ":0"}}, true},
      {{}, {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
      {{}, {{"QT_QPA_PLATFORM", "xcb"}}, false},
      {{}, {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false},
      {{}, {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":1"}}, true},
      {{}, {{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, true},
      {{"-platform", "offscreen"}, {}, true},
      {{"--platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
      {{"-display", ":2"}, {}, true},
      {{"-platform"}, {}, false},  // an option without its value names nothing
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args{"velorn"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    // Filled only once args is complete, since the pointers lead into its strings and a later
    // insertion could move them.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    std::string trace;
    for (const std::string& arg : args) trace += arg + " ";
    for (const auto& [name, value] : c.Environment) trace += std::string(name) + "=" + value + " ";
    SCOPED_TRACE(trace);
    // Stands in for getenv, null for an unset variable included, so the result does not depend on
    // the display of the machine that runs the tests.
    const TEnvironment environment = [&c](const char* name) -> const char* {
      // Made a std::string so that the names are compared by their text; two plain pointers would
      // be compared by address.
      for (const auto& [key, value] : c.Environment)
        if (std::string(key) == name) return value;
      return nullptr;
    };
    EXPECT_EQ(CanOpenDisplay(static_cast<int>(argv.size()), argv.data(), environment), c.Expected);
  }
}

}  // namespace
