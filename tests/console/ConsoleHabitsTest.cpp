// The window's habits on the virtual G2, offscreen: the message line's history, the find bar
// under the log, and what the window remembers between runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "G2DeviceState.h"
#include "LogFindBar.h"
#include "LogSearch.h"
#include "MessageHistory.h"
#include "TestFolder.h"
#include "UnitVelorn.h"
#include "VelornApplication.h"
#include "VirtualUsb.h"
#include "WindowMenus.h"
#include "WindowSettings.h"
#include "WindowSettle.h"

namespace fs = std::filesystem;

namespace {

// Qt's strings compared as std::string, which the test framework prints.
std::string S(const QString& text) { return text.toStdString(); }
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
std::vector<std::string> S(const QStringList& list) {
  std::vector<std::string> strings;
  for (const QString& text : list) strings.push_back(text.toStdString());
  return strings;
}
using Strings = std::vector<std::string>;

class HabitsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Settings and history go to the test's own folders, never the user's.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((Dir / "config").string()));
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString((Dir / "state").string()));
    Open();
  }

  void TearDown() override { Window.reset(); }

  void Open() {
    Window = std::make_unique<TfrmG2USBInterface>(
        Bus, [this](QMessageBox::Icon, const QString& text) { Messages << text; });
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    ASSERT_TRUE(Settle(*Window));
    FindBar = Window->findChild<TLogFindBar*>();
    History = Window->findChild<TMessageHistory*>();
    ASSERT_NE(FindBar, nullptr);
    ASSERT_NE(History, nullptr);
  }

  void Type(QWidget* widget, const QString& text) {
    widget->setFocus();
    QTest::keyClicks(widget, text);
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : Window.get(), key, modifiers);
  }
  void Send(const QString& text) {
    Window->eCommand->clear();
    Type(Window->eCommand, text);
    QTest::keyClick(Window->eCommand, Qt::Key_Return);
    Settle(*Window);
  }

  // The find bar's status once it says `expected`, or what it says after a few seconds.
  std::string StatusOnceItIs(const char* expected) const {
    if (!QTest::qWaitFor(
            [&] { return FindBar->lFindStatus->text() == QString::fromUtf8(expected); }))
      return "still " + S(FindBar->lFindStatus->text());
    return S(FindBar->lFindStatus->text());
  }

  QString Selected() const { return Window->Memo1->textCursor().selectedText(); }
  int SelectedBlock() const { return Window->Memo1->textCursor().block().blockNumber(); }

  TVirtualUsb Bus;
  std::unique_ptr<TfrmG2USBInterface> Window;
  TLogFindBar* FindBar = nullptr;
  TMessageHistory* History = nullptr;
  QStringList Messages;
  TTestFolder Dir{"velorn-habits"};
};

// ---- The message line's history ----

TEST_F(HabitsTest, UpAndDownWalkTheMessagesSentNewestFirstAndBringBackTheLineBeingTyped) {
  Send(QStringLiteral("80"));
  Send(QStringLiteral("01 2C 41 35 04"));
  Send(QStringLiteral("01 2C 41 35 04"));  // the same again is kept once
  Send(QStringLiteral("   "));             // nothing to send, nothing to recall
  Send(QStringLiteral("0c 41 35 04"));
  // Every line was sent as the button sends it: the history leaves Return alone.
  EXPECT_EQ(Bus.Device().State().ReceivedCommands.size(), 4u);

  QLineEdit* line = Window->eCommand;
  line->setText(QStringLiteral("12 3"));
  line->setFocus();
  const QStringList walk = {"0c 41 35 04", "01 2C 41 35 04", "80", "80"};
  for (const QString& expected : walk) {
    Key(Qt::Key_Up);
    EXPECT_EQ(S(line->text()), S(expected));
  }
  Key(Qt::Key_Down);
  EXPECT_EQ(S(line->text()), "01 2C 41 35 04");
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  EXPECT_EQ(S(line->text()), "12 3");  // the draft, as it was left
  Key(Qt::Key_Down);
  EXPECT_EQ(S(line->text()), "12 3");

  // A recalled line is sent as typed, and becomes the newest.
  Key(Qt::Key_Up);
  Key(Qt::Key_Up);
  QTest::keyClick(line, Qt::Key_Return);
  EXPECT_EQ(S(History->Entries()),
            Strings({"01 2C 41 35 04", "0c 41 35 04", "01 2C 41 35 04", "80"}));
}

TEST(MessageHistory, KeepsTheNewestTwoHundredAndDropsRepeatsInARow) {
  QLineEdit line;
  QPushButton send;
  TMessageHistory history(&line, &send);
  for (int i = 0; i < 205; ++i) {
    history.Add(QString::number(i));
    history.Add(QString::number(i));
  }
  ASSERT_EQ(history.Entries().size(), TMessageHistory::MaxEntries);
  EXPECT_EQ(S(history.Entries().first()), "204");
  EXPECT_EQ(S(history.Entries().last()), "5");

  // What is read back from a file is held to the same rules.
  history.SetEntries({"a", "a", "", "b", "a"});
  EXPECT_EQ(S(history.Entries()), Strings({"a", "b", "a"}));
}

// ---- Find in the log ----

TEST_F(HabitsTest, FindBarGoesFromMatchToMatchHighlightsThemAndClosesWithEscape) {
  for (int i = 0; i < 40; ++i)
    Window->LogLines->Add(i % 10 == 3 ? "line " + std::to_string(i) + " Needle here"
                                      : "line " + std::to_string(i));
  Window->LogLines->Flush();
  // Tall enough for the whole log: every match is in view.
  Window->resize(705, 1400);
  QTest::qWait(0);
  const QRect fullLog = Window->Memo1->geometry();

  QTest::keyClick(Window.get(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(FindBar->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), FindBar->eFind);
  // The bar takes its room from the log, under it.
  EXPECT_EQ(Window->Memo1->geometry().bottom() + 1, FindBar->geometry().top());
  EXPECT_EQ(FindBar->geometry().bottom(), fullLog.bottom());

  Type(FindBar->eFind, QStringLiteral("needle"));  // case is ignored
  QTRY_VERIFY(!FindBar->Searching());
  EXPECT_EQ(S(Selected()), "Needle");
  const QTextCursor first = Window->Memo1->textCursor();
  EXPECT_EQ(S(FindBar->lFindStatus->text()), "4 matches");
  // Every match in view is marked; the one found in its own colour.
  const auto marks = Window->Memo1->extraSelections();
  ASSERT_EQ(marks.size(), 4);
  int current = 0;
  for (const auto& mark : marks) {
    EXPECT_EQ(S(mark.cursor.selectedText().toLower()), "needle");
    if (mark.cursor.selectionStart() == first.selectionStart()) {
      ++current;
      EXPECT_NE(mark.format.background(), marks.last().format.background());
    }
  }
  EXPECT_EQ(current, 1);

  // F3 forward through the four, round the end back to the first; Shift+F3 back round again.
  std::vector<int> starts{first.selectionStart()};
  for (int i = 0; i < 4; ++i) {
    Key(Qt::Key_F3);
    QTRY_VERIFY(!FindBar->Searching());
    starts.push_back(Window->Memo1->textCursor().selectionStart());
  }
  EXPECT_EQ(starts[4], starts[0]);
  for (int i = 1; i < 4; ++i) EXPECT_GT(starts[i], starts[i - 1]);
  EXPECT_NE(FindBar->lFindStatus->text().indexOf("went round"), -1);
  Key(Qt::Key_F3, Qt::ShiftModifier);
  QTRY_VERIFY(!FindBar->Searching());
  EXPECT_EQ(Window->Memo1->textCursor().selectionStart(), starts[3]);

  // A text that is not there is told so; the selection stays where it was.
  Type(FindBar->eFind, QStringLiteral("x"));
  QTRY_VERIFY(!FindBar->Searching());
  EXPECT_EQ(S(FindBar->lFindStatus->text()), "Not found");
  EXPECT_EQ(Window->Memo1->textCursor().selectionStart(), starts[3]);

  Key(Qt::Key_Escape);
  EXPECT_FALSE(FindBar->isVisible());
  EXPECT_TRUE(Window->Memo1->extraSelections().isEmpty());
  EXPECT_EQ(Window->Memo1->geometry(), fullLog);
  EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(HabitsTest, FindInAMillionLineLogLeavesTheWindowAnswering) {
  for (int i = 0; i < 1000000; ++i) Window->LogLines->Add("000000 - 00 05 80 91 88");
  Window->LogLines->Add("the only one");
  Window->LogLines->Flush();
  Window->Memo1->moveCursor(QTextCursor::Start);

  QTest::keyClick(Window.get(), Qt::Key_F, Qt::ControlModifier);
  FindBar->eFind->setText(QStringLiteral("only"));
  FindBar->FindNext();
  // The search has only begun when the call returns: the rest runs in slices from the event
  // loop, which meanwhile takes the user's keys.
  EXPECT_TRUE(FindBar->Searching());
  EXPECT_EQ(S(FindBar->StatusText()), "Searching…");
  bool keyTaken = false;
  QTimer::singleShot(0, [&] {
    keyTaken = FindBar->Searching();
    QTest::keyClicks(Window->eCommand, QStringLiteral("80"));
  });
  QTRY_VERIFY_WITH_TIMEOUT(!FindBar->Searching(), 30000);
  EXPECT_TRUE(keyTaken);
  EXPECT_EQ(S(Window->eCommand->text()), "80");
  EXPECT_EQ(S(Selected()), "only");
  EXPECT_EQ(SelectedBlock(), Window->Memo1->document()->blockCount() - 1);
  EXPECT_EQ(S(FindBar->lFindStatus->text()), "1 match");
}

// How many of the log's pixels over the text from `start` to `end` have the colour.
int PixelsOf(QPlainTextEdit* log, int start, int end, const QColor& colour) {
  QTextCursor from(log->document()), to(log->document());
  from.setPosition(start);
  to.setPosition(end);
  const QRect area = log->cursorRect(from).united(log->cursorRect(to));
  const QImage image = log->viewport()->grab().toImage();
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.rect().contains(x, y) && QColor(image.pixel(x, y)) == colour) ++count;
  return count;
}

TEST_F(HabitsTest, FindBarDrawsTheFoundMatchOrangeAndItsCountFollowsTheGrowingLog) {
  Window->LogLines->Add("first needle");
  Window->LogLines->Add("second needle");
  Window->LogLines->Flush();
  QTest::keyClick(Window.get(), Qt::Key_F, Qt::ControlModifier);
  Type(FindBar->eFind, QStringLiteral("needle"));
  EXPECT_EQ(StatusOnceItIs("2 matches"), "2 matches");

  // The found one is orange as drawn, over the selection it also is; the other one is not.
  const QColor orange(255, 160, 60);
  const QTextCursor found = Window->Memo1->textCursor();
  const QString log = Window->Memo1->toPlainText();
  const auto other = static_cast<int>(log.lastIndexOf(QStringLiteral("needle")));
  ASSERT_NE(other, found.selectionStart());
  EXPECT_GT(PixelsOf(Window->Memo1, found.selectionStart(), found.selectionEnd(), orange), 20);
  EXPECT_EQ(PixelsOf(Window->Memo1, other, other + 6, orange), 0);

  // The log goes on while the bar is open: the count follows it, and a log cleared starts it
  // again.
  for (int i = 0; i < 3 * TMemoLines::LinesPerBlock; ++i)
    Window->LogLines->Add(i % 10 == 0 ? "more NEEDLE" : "line");
  Window->LogLines->Flush();
  EXPECT_EQ(StatusOnceItIs("12 matches"), "12 matches");
  Window->LogLines->Add("last needle");
  EXPECT_EQ(StatusOnceItIs("13 matches"), "13 matches");
  Window->Menus->miClearLog->trigger();
  EXPECT_EQ(StatusOnceItIs("0 matches"), "0 matches");
}

// Going round the log's end, a find stops at the first match it meets there, not one past it,
// and comes back to where it began when that is the only one.
TEST(LogSearch, GoingRoundTheEndStopsAtTheFirstMatchThere) {
  QTextDocument document;
  // Blocks as the log area has them, lines parted within; the matches at the log's two ends.
  document.setPlainText(QStringLiteral("ab line") + QChar(QChar::LineSeparator) +
                        QStringLiteral("x\nmiddle\nlast ab"));
  const QString text = document.toPlainText();
  const auto first = static_cast<int>(text.indexOf(QStringLiteral("ab")));
  const auto last = static_cast<int>(text.lastIndexOf(QStringLiteral("ab")));
  ASSERT_EQ(first, 0);
  ASSERT_EQ(last, text.size() - 2);

  struct TCase {
    const char* Name;
    QString Needle;
    int From;
    bool Forward;
    int Found;
  };
  const TCase cases[] = {
      {"forward from the last match", QStringLiteral("ab"), last, true, first},
      {"forward from the end", QStringLiteral("ab"), static_cast<int>(text.size()), true, first},
      {"back from the first match", QStringLiteral("AB"), first, false, last},
      {"forward from the only match", QStringLiteral("middle"),
       static_cast<int>(text.indexOf(QStringLiteral("middle"))), true,
       static_cast<int>(text.indexOf(QStringLiteral("middle")))},
      {"back from the only match", QStringLiteral("middle"),
       static_cast<int>(text.indexOf(QStringLiteral("middle"))), false,
       static_cast<int>(text.indexOf(QStringLiteral("middle")))},
  };
  for (const TCase& c : cases) {
    TLogSearch search;
    search.StartFind(&document, c.Needle, c.From, c.Forward);
    while (search.Step()) {
    }
    EXPECT_EQ(search.Found(), c.Found) << c.Name;
    EXPECT_TRUE(search.Wrapped()) << c.Name;
  }
}

// ---- Remembered between runs ----

TEST_F(HabitsTest, GeometryFoldersAndHistoryComeBackInTheNextRun) {
  const fs::path patches = Dir / "patches", logs = Dir / "logs", uploads = Dir / "uploads",
                 backups = Dir / "backups";
  for (const fs::path& folder : {patches, logs, uploads, backups}) fs::create_directories(folder);
  {
    std::ostringstream err;
    TWindowSettings settings(err);
    EXPECT_EQ(err.str(), "");  // no file yet is no fault
    // The tests' own answers stand in for the dialogs, under what the settings add.
    Window->ChooseUploadFile = [&] { return (uploads / "nothing.velpatch").string(); };
    Window->Menus->ChooseSaveFile = [&](const QString& caption, const QString&) {
      return ((caption == "Save log" ? logs : patches) / "out").string();
    };
    Window->Menus->ChooseFolder = [&](const QString&) { return backups.string(); };
    settings.Attach(*Window);
    Window->resize(900, 820);
    Window->move(40, 30);
    Send(QStringLiteral("80"));
    Send(QStringLiteral("0c 41 35 04"));
    Window->Menus->miSaveLog->trigger();
    Window->bUpLoadPatch->click();
    Window->Menus->miBackUpAllSlots->trigger();
    Settle(*Window);
    Window->Menus->ChooseSaveFile(QStringLiteral("Save patch"), QStringLiteral("a.velpatch"));
    settings.Save();
  }
  Window.reset();
  Open();
  QStringList suggested;
  Window->Menus->ChooseSaveFile = [&](const QString&, const QString& name) {
    suggested << name;
    return std::string();
  };
  std::ostringstream err;
  TWindowSettings settings(err);
  settings.Attach(*Window);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(Window->size(), QSize(900, 820));
  EXPECT_EQ(S(History->Entries()), Strings({"0c 41 35 04", "80"}));
  EXPECT_EQ(S(Window->UploadFolder), uploads.string());
  EXPECT_EQ(S(Window->Menus->BackupFolder), backups.string());
  Window->Menus->ChooseSaveFile(QStringLiteral("Save log"), QStringLiteral("velorn.log"));
  Window->Menus->ChooseSaveFile(QStringLiteral("Save patch"), QStringLiteral("b.velpatch"));
  EXPECT_EQ(S(suggested),
            Strings({(logs / "velorn.log").string(), (patches / "b.velpatch").string()}));
  // A folder that is gone since is not offered.
  fs::remove_all(logs);
  suggested.clear();
  Window->Menus->ChooseSaveFile(QStringLiteral("Save log"), QStringLiteral("velorn.log"));
  EXPECT_EQ(S(suggested), Strings({"velorn.log"}));
}

TEST_F(HabitsTest, TheWatchToggleComesBackAsItWasLeft) {
  // The toggle is the window's own checkable item named miWatch; here one stands in for it.
  auto addToggle = [this] {
    auto* watch = new QAction(QStringLiteral("Watch"), Window.get());
    watch->setObjectName(QStringLiteral("miWatch"));
    watch->setCheckable(true);
    return watch;
  };
  for (const bool state : {true, false}) {
    SCOPED_TRACE(state);
    Window.reset();
    Open();
    {
      QAction* watch = addToggle();
      std::ostringstream err;
      TWindowSettings settings(err);
      settings.Attach(*Window);
      watch->setChecked(state);
      settings.Save();
    }
    Window.reset();
    Open();
    QAction* watch = addToggle();
    watch->setChecked(!state);
    std::ostringstream err;
    TWindowSettings settings(err);
    settings.Attach(*Window);
    EXPECT_EQ(watch->isChecked(), state);
  }
}

// A settings file that cannot be read, or is none, may be someone's: it is told in one line and
// in the status bar, the window starts as new, and the file is never written over.
TEST_F(HabitsTest, ASettingsFileThatCannotBeUsedIsToldAndKeptAndTheWindowStartsAsNew) {
  const fs::path file = TWindowSettings::ConfigFile().toStdString();
  fs::create_directories(file.parent_path());
  const std::string garbage("\0\xFF[\x01=\n\xFE\xFF", 8);
  const std::string oneBadLine = "[window]\nwatch=true\nnot a setting\n";
  struct TCase {
    const char* Name;
    std::function<void()> Spoil;
    const char* Told;
    std::string Kept;  // the file's bytes after the run; empty for no regular file
  };
  const TCase cases[] = {
      {"garbage", [&] { std::ofstream(file, std::ios::binary) << garbage; },
       "is not a settings file", garbage},
      {"one bad line", [&] { std::ofstream(file, std::ios::binary) << oneBadLine; },
       "is not a settings file", oneBadLine},
      {"a folder in its place", [&] { fs::create_directories(file); }, "cannot be read", ""},
      {"a pipe in its place", [&] { ::mkfifo(file.c_str(), 0600); }, "cannot be read", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(file);
    c.Spoil();
    Window.reset();
    Open();
    const QSize before = Window->size();
    std::ostringstream err;
    {
      TWindowSettings settings(err);
      settings.Attach(*Window);
      EXPECT_EQ(Window->size(), before);
      Window->resize(before + QSize(40, 40));
      QCoreApplication::processEvents();  // no settings are written behind the window's back
      settings.Save();
    }
    const std::string told = err.str();
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_NE(told.find(c.Told), std::string::npos) << told;
    EXPECT_NE(told.find(file.string()), std::string::npos) << told;
    const std::string shown = S(Window->statusBar()->currentMessage());
    EXPECT_NE(shown.find(c.Told), std::string::npos) << shown;
    if (!c.Kept.empty()) {
      EXPECT_TRUE(ReadBytes(file) == c.Kept);
    }
    EXPECT_EQ(fs::is_regular_file(file), !c.Kept.empty());
    // Nothing beside it either: no file of a half-done write, no lock.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1);
  }
}

// Folders where nothing can be written are named once in the status bar when the window opens;
// the window goes on as it would.
TEST_F(HabitsTest, UnwritableSettingsAreNamedOnceInTheStatusBar) {
  const fs::path blocker = Dir / "not-a-folder";
  std::ofstream(blocker) << "x";
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((blocker / "config").string()));
  qputenv("XDG_STATE_HOME", QByteArray::fromStdString((blocker / "state").string()));
  std::ostringstream err;
  TWindowSettings settings(err);
  settings.Attach(*Window);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(S(Window->statusBar()->currentMessage()),
            "Settings are not kept: the folder " + blocker.string() + " cannot be written.");
  Window->statusBar()->clearMessage();
  Send(QStringLiteral("80"));
  settings.Save();  // told already: not again
  EXPECT_EQ(S(Window->statusBar()->currentMessage()), "");
  EXPECT_EQ(ReadBytes(blocker), "x");
}

}  // namespace
