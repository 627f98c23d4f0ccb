/*
 * Builds the main window and turns clicks into commands for the link's thread. A handler reads the
 * controls, then Submit packs the link work and a completion into a command for Door; the
 * completion comes back through RunHandler, which turns exceptions into messages. Decoded state
 * takes another path: Door->OnView replaces View, and the panel is drawn from that copy.
 * Construction order matters, since the log, the menus and the other helpers are handed controls
 * and objects made before them, and the callbacks are connected before the first Reconnect.
 */
#include "UnitVelorn.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>
#include <algorithm>
#include <exception>
#include <utility>

#include "ClientArea.h"
#include "ConsoleTexts.h"
#include "ConsoleWidgets.h"
#include "DownloadHistory.h"
#include "ExplorerHookup.h"
#include "FileFilters.h"
#include "HexMessage.h"
#include "HotPlugFollower.h"
#include "LiveRun.h"
#include "LogFindBar.h"
#include "MessageHistory.h"
#include "PanelSettings.h"
#include "ScriptRun.h"
#include "WatchG2.h"
#include "WindowMenus.h"

using namespace ConsoleWidgets;

namespace {

// Controls anchored to the right edge keep their distance to it.
constexpr int CommandRightGap = VelornClientWidth - (16 + 580);
// Measured at the design width: 705 - 596 leaves 109 to the right of the command line, and 705 -
// 613 gives 92 here. This one counts from a button's left edge, so a button 75 wide ends 17 short
// of the panel's edge.
constexpr int ButtonRightGap = VelornClientWidth - 613;

}  // namespace

// ---- TfrmG2USBInterface ----

TfrmG2USBInterface::TfrmG2USBInterface(TLibUsb& usb, TMessageSink messageSink, QWidget* parent)
    : QMainWindow(parent), MessageSink(std::move(messageSink)) {
  setObjectName(QStringLiteral("frmG2USBInterface"));
  setWindowTitle(QString::fromLatin1(ConsoleTexts::Title));
  setFont(RequestedFont("Tahoma", 11, QFont::SansSerif));
  // These defaults are looked up at each upload, so replacing them after construction takes effect
  // with the next click.
  ChooseUploadFile = [this] { return ShowOpenDialog(); };
  AskSendDamaged = [this](const QString& text) { return AskInMessageBox(this, text); };

  CreateControls();
  SetTabOrder();
  // Needs Memo1, so it follows CreateControls; until here LogLines is null, which ShowMessage
  // tests for.
  LogLines = std::make_unique<TMemoLines>(Memo1);
  for (const char* line : ConsoleTexts::NoticeLines) LogLines->Add(line);
  LogLines->Flush();
  // The caret would otherwise ride along at the end of the last line and pull the view there.
  Memo1->moveCursor(QTextCursor::Start);
  Door = new TLinkDoor(usb, this);
  Downloads = new TDownloadHistory(this);
  // Downloads and LogLines are dereferenced here and must exist already. Of the two submitters,
  // the first runs a command as the user's own, the second as Kept, which a Stop leaves to finish.
  Menus = new TWindowMenus({*this, *Memo1, *LogLines, *eCommand, *bSendMsg, *bUpLoadPatch, View,
                            [this] { return SelectedSlot(); }, *Downloads,
                            [this](const std::function<void()>& handler) { RunHandler(handler); },
                            [this](TLinkDoor::TRun run, TLinkDoor::TDone done) {
                              Submit(std::move(run), std::move(done));
                            },
                            [this](TLinkDoor::TRun run, TLinkDoor::TDone done) {
                              Submit(std::move(run), std::move(done), TShown::Kept);
                            },
                            [this](TLinkDoor::TDone done) { Reconnect(std::move(done)); },
                            [this] { ShowStartStates(); }});
  Explorer = new TExplorerHookup(
      *this, *Downloads, *rgSlot,
      [this](int slot, std::function<void(bool)> done) {
        DownloadSlotAgain(slot, std::move(done));
      },
      *Menus->View);
  new TMessageHistory(eCommand, bSendMsg);
  // The member serves LayOutClient, which tests it for null; the local copy is what the Esc
  // callbacks below capture.
  auto* findBar = FindBar = new TLogFindBar({Memo1, this, Menus->Edit, Menus->miClearLog,
                                             [this] { LayOutClient(centralWidget()->size()); }});
  Live = new TLiveRun(*Door, *this, *statusBar(), Menus->lDeviceStatus->sizeHint().height());
  auto* watch = new TWatchG2(*this, *Menus->miReconnect);
  auto* script = new TScriptRun(*this, *Menus->miBackUpAllSlots);
  // Comes after TScriptRun is made, because its menu entry is in the second list.
  Live->SetExchangeControls(
      {bSendMsg, bStartInitSeq, bInit, bGetPatchVersion, bList, bDnLoadPatch, bUpLoadPatch,
       bPollG2},
      {Menus->miUploadPatch, Menus->miBackUpAllSlots, Menus->miReconnect, script->miRunScript});
  Live->OnShownIdle = [this] { Menus->UpdateStatus(); };
  // One Esc for the window: an open find bar with the focus in it or in the log closes first;
  // else a running command stops; else an open find bar closes.
  Live->EscapeTaken = [findBar, this] {
    QWidget* focus = QApplication::focusWidget();
    if (!findBar->isVisible() || focus == nullptr) return false;
    if (!findBar->isAncestorOf(focus) && focus != Memo1) return false;
    findBar->Close();
    return true;
  };
  Live->EscapeIdle = [findBar] {
    if (findBar->isVisible()) findBar->Close();
  };
  (void)watch;
  // None of the window's own control handlers is connected before this, so the start values set by
  // CreateControls submit nothing.
  ConnectHandlers();
  ConnectDoor();

  // Its completion uses Downloads and Menus, and its events arrive through the callbacks of
  // ConnectDoor, so all of these have to be in place first.
  Reconnect();
  Menus->UpdateStatus();
}

TfrmG2USBInterface::~TfrmG2USBInterface() = default;

void TfrmG2USBInterface::ConnectDoor() {
  Door->OnLines = [this](const std::vector<std::string>& lines, const std::string& title) {
    for (const std::string& line : lines) LogLines->Add(line);
    Live->SetTitle(title);
  };
  Door->OnContext = [this](const QString& context) { Live->SetContext(context); };
  // View is replaced before anything else is told, because PatchUpdate and the lines around it
  // read the new copy. A negative UpdatedSlot leaves the panel as it is.
  Door->OnView = [this](const std::shared_ptr<TLinkView>& view) {
    const int updated = view->UpdatedSlot;
    View = std::move(*view);
    Downloads->Take(View.Downloads);
    if (updated >= 0) PatchUpdate(updated);
    Menus->UpdateStatus();
  };
  // The flag is cleared before close(), so each request to quit closes once; if Door is busy again
  // by then, closeEvent sets it anew.
  Door->OnIdle = [this] {
    if (!CloseWhenIdle) return;
    CloseWhenIdle = false;
    close();
  };
}

void TfrmG2USBInterface::FollowHotPlug(THotPlugMonitor& monitor) {
  new THotPlugFollower({*Door, View, [this](bool unplugged) { Menus->SetUnplugged(unplugged); },
                        [this] {
                          Downloads->Clear();
                          ShowStartStates();
                        },
                        [this] { Menus->UpdateStatus(); }},
                       monitor, this);
}

void TfrmG2USBInterface::closeEvent(QCloseEvent* event) {
  // Quit during a command stops it; the window closes, and the G2 with it, once it has ended.
  if (Door->Busy()) {
    // The window stays open until OnIdle calls close() again. A Kept command is not cut short by
    // Stop, so closing can wait for its regular end.
    Door->Stop();
    CloseWhenIdle = true;
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

// Positions are those of the design width of 705 and relative to each control's parent;
// LayOutClient later adapts the few that follow the window's size.
void TfrmG2USBInterface::CreateControls() {
  auto* client = Create<TClientArea>("Client", this);
  client->OnResize = [this](const QSize& size) { LayOutClient(size); };
  setCentralWidget(client);

  Memo1 = Create<QPlainTextEdit>("Memo1", client);
  SetUpLogArea(Memo1);

  Panel1 = Create<QFrame>("Panel1", client);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setAutoFillBackground(true);
  QPalette face = Panel1->palette();
  // The frame fills its background with the Window role, so giving that role the Button colour
  // paints the whole panel in the button face.
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  Panel1->setPalette(face);

  eCommand = Create<QLineEdit>("eCommand", Panel1);
  eCommand->setGeometry(16, 7, 580, 21);
  eCommand->setToolTip(QString::fromLatin1(ConsoleTexts::CommandHint));

  // Every button made here is 75 by 25 and a child of Panel1, which therefore has to exist first.
  auto button = [this](const char* name, const char* caption, const char* hint, int left, int top) {
    auto* b = Create<QPushButton>(name, QString::fromLatin1(caption), Panel1);
    b->setGeometry(left, top, 75, 25);
    b->setToolTip(QString::fromLatin1(hint));
    return b;
  };
  using namespace ConsoleTexts;
  bSendMsg = button("bSendMsg", SendMsgCaption, SendMsgHint, 613, 5);
  bStartInitSeq = button("bStartInitSeq", StartInitSeqCaption, StartInitSeqHint, 16, 34);
  bInit = button("bInit", InitCaption, InitHint, 129, 34);
  bGetPatchVersion = button("bGetPatchVersion", PatchVersionCaption, PatchVersionHint, 210, 34);
  bList = button("bList", ListCaption, ListHint, 315, 34);
  bDnLoadPatch = button("bDnLoadPatch", DnLoadPatchCaption, DnLoadPatchHint, 428, 34);
  bUpLoadPatch = button("bUpLoadPatch", UpLoadPatchCaption, UpLoadPatchHint, 509, 34);
  bPollG2 = button("bPollG2", PollG2Caption, PollG2Hint, 613, 34);

  // The patch-name line sits over this empty box, so the box is made first.
  GroupBox3 = Create<QGroupBox>("GroupBox3", Panel1);
  GroupBox3->setGeometry(14, 65, 683, 40);
  ePatchName = Create<QLineEdit>("ePatchName", Panel1);
  // Spans 75 to 96 vertically, inside the box's 65 to 105; being a later sibling, it is drawn
  // above the box.
  ePatchName->setGeometry(30, 75, 148, 21);

  // Captions sit close to their boxes, as the design's narrow choice columns need.
  const QString closeCaptions = QStringLiteral("QRadioButton, QCheckBox { spacing: 2px; }");
  GroupBox1 = Create<QGroupBox>("GroupBox1", Panel1);
  GroupBox1->setStyleSheet(closeCaptions);
  GroupBox1->setGeometry(16, 112, 681, 57);
  // The item index doubles as the slot number sent to the link: A is 0 and D is 3.
  rgSlot = Create<TRadioGroup>("rgSlot", QString::fromLatin1(ConsoleTexts::SlotCaption),
                               QStringList{"A", "B", "C", "D"}, 4, GroupBox1);
  rgSlot->setGeometry(14, 9, 148, 35);
  // Indexes count from 0 while the captions count from 1, so caption 3 is variation 2 to the link.
  rgVariation =
      Create<TRadioGroup>("rgVariation", QString::fromLatin1(ConsoleTexts::VariationCaption),
                          QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}, 8, GroupBox1);
  rgVariation->setGeometry(174, 9, 266, 35);
  cbMode = CreateCheckBox("cbMode", ConsoleTexts::PerfModeCaption, GroupBox1, 458, 22, 72);
  GroupBox2 = Create<QGroupBox>("GroupBox2",
                                QString::fromLatin1(ConsoleTexts::PatchSettingsCaption), Panel1);
  GroupBox2->setGeometry(16, 171, 681, 174);
  GroupBox2->setStyleSheet(closeCaptions);
  CreateSettingControls();

  ShowStartStates();
}

void TfrmG2USBInterface::ConnectHandlers() {
  // Every handler runs inside RunHandler, so no exception unwinds through Qt.
  auto onClick = [this](QPushButton* button, void (TfrmG2USBInterface::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
  };
  // Unlike clicked, toggled also fires when code changes the box. A handler connected this way
  // must therefore return while Updating is set, or a refresh of the panel would send commands.
  auto onToggle = [this](QCheckBox* box, void (TfrmG2USBInterface::*handler)()) {
    connect(box, &QCheckBox::toggled, this,
            [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
  };
  // Changing the choice toggles the old button off and the new one on; only the latter counts.
  auto onChoice = [this](TRadioGroup* group, void (TfrmG2USBInterface::*handler)()) {
    connect(group->Group(), &QButtonGroup::idToggled, this, [this, handler](int, bool checked) {
      if (checked) RunHandler([this, handler] { (this->*handler)(); });
    });
  };

  onClick(bSendMsg, &TfrmG2USBInterface::bSendMsgClick);
  onClick(bPollG2, &TfrmG2USBInterface::bPollG2Click);
  onClick(bInit, &TfrmG2USBInterface::bInitClick);
  onClick(bStartInitSeq, &TfrmG2USBInterface::bStartInitSeqClick);
  onClick(bGetPatchVersion, &TfrmG2USBInterface::bGetPatchVersionClick);
  onClick(bList, &TfrmG2USBInterface::bListClick);
  onClick(bDnLoadPatch, &TfrmG2USBInterface::bDnLoadPatchClick);
  onClick(bUpLoadPatch, &TfrmG2USBInterface::bUpLoadPatchClick);

  onChoice(rgSlot, &TfrmG2USBInterface::rgSlotClick);
  onChoice(rgVariation, &TfrmG2USBInterface::rgVariationClick);
  onToggle(cbMode, &TfrmG2USBInterface::cbModeClick);
  ConnectSettingControls();
}

// At the design height of 636 the log gets 636 - 364 = 272. Below 364 the log shrinks to nothing
// and the panel's top goes negative, so its lower rows stay in view. The command line is 705 - 16
// - 109 = 580 wide at the design width and 780 at 905.
void TfrmG2USBInterface::LayOutClient(const QSize& size) {
  const int width = size.width();
  const int height = size.height();
  Memo1->setGeometry(0, 0, width, std::max(0, height - VelornPanelHeight));
  Panel1->setGeometry(0, height - VelornPanelHeight, width, VelornPanelHeight);
  eCommand->resize(std::max(0, width - 16 - CommandRightGap), eCommand->height());
  bSendMsg->move(width - ButtonRightGap, bSendMsg->y());
  bPollG2->move(width - ButtonRightGap, bPollG2->y());
  // Laid out last, when the log area already has its new size.
  if (FindBar != nullptr) FindBar->LayOut();
}

// The second catch is for exceptions not derived from std::exception, which carry no text to show.
void TfrmG2USBInterface::RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowMessage(QMessageBox::Critical, QString::fromUtf8(error.what()));
  } catch (...) {
    ShowMessage(QMessageBox::Critical, QString::fromLatin1(ConsoleTexts::UnexpectedError));
  }
  // Reached after a failure too, since the catches swallow the exception, so the menus follow
  // whatever the handler managed to change.
  if (Menus) Menus->UpdateStatus();
}

// Running sets neither flag, Quiet sets Quiet alone, and Kept sets both, as a kept command is not
// shown either.
void TfrmG2USBInterface::Submit(TLinkDoor::TRun run, TLinkDoor::TDone done, TShown shown) {
  TLinkDoor::TCommand command;
  command.Run = std::move(run);
  command.Quiet = shown != TShown::Running;
  command.Kept = shown == TShown::Kept;
  // Runs the completion inside RunHandler as well, so an exception thrown by done is shown like
  // one from a click.
  command.Done = [this, done = std::move(done)](const TLinkDoor::TEnding& ending) {
    RunHandler([&] {
      switch (ending.End) {
        case TLinkDoor::TEnd::Failed:
          // An error without text gets the general message instead of an empty box.
          ShowMessage(QMessageBox::Critical,
                      ending.Error.empty() ? QString::fromLatin1(ConsoleTexts::UnexpectedError)
                                           : QString::fromUtf8(ending.Error));
          break;
        case TLinkDoor::TEnd::Unplugged:
          // The log has the library's error; the status bar says the rest.
          Menus->SetUnplugged(true);
          break;
        case TLinkDoor::TEnd::Done:
        case TLinkDoor::TEnd::Stopped:
          break;
      }
      // Called for every ending, also a failed or stopped one, so a completion that needs success
      // has to test ending.End itself.
      if (done) done(ending);
    });
  };
  Door->Submit(std::move(command));
}

void TfrmG2USBInterface::Reconnect(TLinkDoor::TDone done) {
  // The completion does not test how the command ended: the old link's patches are dropped even
  // when opening the new one failed.
  Submit([](TLinkSide& link) { link.Reopen(); },
         [this, done = std::move(done)](const TLinkDoor::TEnding& ending) {
           // What was decoded from the device before is gone with the old link: the panel
           // shows nothing of it until a patch is read again.
           Downloads->Clear();
           // The link's events come before the completion, so View already describes the new link
           // here.
           Downloads->Take(View.Downloads);
           // Only an active link takes the unplugged notice back; otherwise it stays as it was.
           if (View.Active) Menus->SetUnplugged(false);
           if (done) done(ending);
         });
}

void TfrmG2USBInterface::ShowMessage(QMessageBox::Icon icon, const QString& text) {
  if (LogLines) LogLines->Flush();  // the log up to the failure, before the box waits
  if (MessageSink) {
    MessageSink(icon, text);
    return;
  }
  // Without a sink the box is modal, and exec() runs an event loop of its own, so the link's
  // events can still reach the window while the box waits.
  QMessageBox box(icon, QString::fromLatin1(ConsoleTexts::MessageBoxTitle), text, QMessageBox::Ok,
                  this);
  box.exec();
}

std::string TfrmG2USBInterface::ShowOpenDialog() {
  if (OpenDialog1 == nullptr) {
    OpenDialog1 = Create<QFileDialog>("OpenDialog1", this);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setNameFilters(
        QString::fromLatin1(FileFilters::Patch).split(QStringLiteral(";;")));
    // Read only when the dialog is created; a later change of UploadFolder does not move a dialog
    // that was shown before.
    if (!UploadFolder.isEmpty()) OpenDialog1->setDirectory(UploadFolder);
  }
  // The same dialog is shown every time, so it offers the file chosen last.
  if (OpenDialog1->exec() != QDialog::Accepted) return {};
  const QStringList files = OpenDialog1->selectedFiles();
  if (files.isEmpty()) return {};
  // The name is kept as bytes in the file system's encoding; bUpLoadPatchClick turns it back with
  // decodeName for its message.
  return QFile::encodeName(files.first()).toStdString();
}

int TfrmG2USBInterface::SelectedSlot() const { return rgSlot->ItemIndex(); }

int TfrmG2USBInterface::SelectedVariation() const { return rgVariation->ItemIndex(); }

// In performance mode the version belongs to the performance and the slot choice does not matter;
// otherwise slot C, for example, gives 2.
uint8_t TfrmG2USBInterface::VersionSlot() const {
  return cbMode->isChecked() ? PerformanceSlot : static_cast<uint8_t>(SelectedSlot());
}

// A refusal is an ordinary result and not an exception, so Submit shows no message for it; this
// puts one in the status bar, such as "Variation 3 not done:" and the reason.
void TfrmG2USBInterface::SayRefused(const QString& what, const TActionResult& result) {
  if (result.Ok()) return;
  statusBar()->showMessage(
      QStringLiteral("%1 not done: %2").arg(what, QString::fromStdString(result.Reason)));
}

// ---- The message console ----
// Every command takes what it sends from the controls now, at the click.

void TfrmG2USBInterface::bSendMsgClick() {
  // The line is emptied as its message goes, as a shell's is (Up brings it back); a line with
  // nothing to send stays, to be mended.
  const std::string line = eCommand->text().toUtf8().toStdString();
  // The parse only decides whether to empty the line. The text was copied before clear() and is
  // submitted in either case.
  if (!ParseHexMessage(line).empty()) eCommand->clear();
  Submit([line](TLinkSide& link) { link.Actions().SendMessageLine(line); });
}

void TfrmG2USBInterface::bPollG2Click() {
  Submit([](TLinkSide& link) { link.Actions().Poll(); });
}

void TfrmG2USBInterface::bInitClick() {
  Submit([](TLinkSide& link) { link.Actions().Init(); });
}

// ---- The request buttons ----

void TfrmG2USBInterface::bStartInitSeqClick() {
  Submit([](TLinkSide& link) { link.Actions().InitSeq(); });
}

void TfrmG2USBInterface::bGetPatchVersionClick() {
  // Asks for the performance's version whatever the slot choice and the mode box say, whereas
  // DownloadSlotAgain picks through VersionSlot.
  Submit([](TLinkSide& link) { link.Actions().PatchVersion(PerformanceSlot); });
}

void TfrmG2USBInterface::bListClick() {
  Submit([](TLinkSide& link) { link.Actions().List(); });
}

void TfrmG2USBInterface::bDnLoadPatchClick() { DownloadSlotAgain(SelectedSlot()); }

void TfrmG2USBInterface::DownloadSlotAgain(int slot, std::function<void(bool downloaded)> done) {
  // A choice without a valid slot submits nothing.
  if (slot < 0 || slot > 3) return;
  // Shared by both functions: the link's thread writes it and the completion reads it on the
  // window's thread after the run has ended, so it needs no lock. It stays false when the run
  // leaves early.
  auto downloaded = std::make_shared<bool>(false);
  Submit(
      [slot, versionSlot = VersionSlot(), downloaded](TLinkSide& link) {
        // The download has to name a version, so that is asked for first; a refused answer skips
        // the download.
        uint8_t version = 0;
        if (!link.Actions().VersionFor(versionSlot, version).Ok()) return;
        *downloaded = link.Actions().DownloadVersion(static_cast<uint8_t>(slot), version).Ok();
      },
      [downloaded, done = std::move(done)](const TLinkDoor::TEnding& ending) {
        // Both tests are needed: a command can end as Done although the G2 refused the download,
        // and a stopped one does not count.
        if (done) done(ending.End == TLinkDoor::TEnd::Done && *downloaded);
      });
}

void TfrmG2USBInterface::bNoteClick() {
  Submit([](TLinkSide& link) { link.Actions().PlayTestNote(); });
}

// ---- The slot and patch-settings panel ----

void TfrmG2USBInterface::rgSlotClick() {
  // A refresh of the panel changes controls too, and those changes must not go back to the G2 as
  // commands.
  if (Updating) return;
  // The slot is read here, at the click, because the run works on the link's thread, where widgets
  // must not be touched.
  Submit([slot = static_cast<uint8_t>(SelectedSlot())](
             TLinkSide& link) { link.Actions().SelectSlot(slot); },
         [this](const TLinkDoor::TEnding& ending) {
           // Draws the slot selected at that moment, which may be a later choice than the one this
           // command sent.
           if (ending.End == TLinkDoor::TEnd::Done) UpdateControls();
         });
}

void TfrmG2USBInterface::rgVariationClick() {
  if (Updating) return;
  const int slot = SelectedSlot();
  const int variation = SelectedVariation();
  // Carries the outcome from the link's thread to the completion, which reads it only after the
  // run is over.
  auto result = std::make_shared<TActionResult>();
  Submit([slot, variation,
          result](TLinkSide& link) { *result = link.Actions().SelectVariation(slot, variation); },
         [this, variation, result](const TLinkDoor::TEnding& ending) {
           if (ending.End != TLinkDoor::TEnd::Done) return;
           // The index counts from 0, so index 2 is named "Variation 3". An accepted change says
           // nothing.
           SayRefused(QStringLiteral("Variation %1").arg(variation + 1), *result);
           // The refresh puts the choice back on the slot's active variation, which only an
           // acknowledged change has moved.
           UpdateControls();
         });
}

void TfrmG2USBInterface::cbModeClick() {
  if (Updating) return;
  // The box has already changed when this runs, so ticking it makes mode 1 and versionSlot the
  // performance's, and clearing it makes mode 0 and versionSlot the selected slot.
  Submit(
      [mode = cbMode->isChecked() ? 1 : 0, versionSlot = VersionSlot()](TLinkSide& link) {
        // The order counts: the mode is set first, then the version is asked for, and InitMode
        // goes on with that version. If the version is refused, InitMode is left out.
        link.Actions().SetPerfMode(mode);
        uint8_t version = 0;
        if (!link.Actions().VersionFor(versionSlot, version).Ok()) return;
        link.Actions().InitMode(version);
      },
      [this](const TLinkDoor::TEnding& ending) {
        if (ending.End == TLinkDoor::TEnd::Done) UpdateControls();
      });
}

void TfrmG2USBInterface::PatchUpdate(int PatchIndex) {
  if (PatchIndex == SelectedSlot()) UpdateControls();
}

void TfrmG2USBInterface::UpdateControls() {
  // Set before any control is touched, since SetItemIndex below can fire the same signals as a
  // click, and rgVariationClick returns while this is true.
  Updating = true;
  // Cleared however the refresh ends, so a failed refresh does not silence the panel.
  struct TUpdatingGuard {
    bool& Flag;
    ~TUpdatingGuard() { Flag = false; }
  } guard{Updating};

  const int slot = SelectedSlot();
  // With no valid slot or no decoded patch the panel keeps what it shows; the guard still clears
  // Updating.
  if (slot < 0 || slot >= static_cast<int>(View.Slots.size())) return;
  const TSlotView& patch = View.Slots[static_cast<size_t>(slot)];
  if (!patch.HasPatch) return;

  // Comes before the index is read, so the settings shown are those of the active variation. A
  // negative value leaves the choice alone, and the variation picked in the panel is shown.
  if (patch.ActiveVariation >= 0) rgVariation->SetItemIndex(patch.ActiveVariation);
  const int index = rgVariation->ItemIndex();
  // Stays null when the patch has no settings, when the index is past its variations (index 5 with
  // three of them), or when that entry is empty; ShowSettings then shows the start states.
  const TVariation* v = nullptr;
  if (patch.HasSettings && index >= 0 && index < static_cast<int>(patch.Variations.size()))
    if (const auto& shown = patch.Variations[static_cast<size_t>(index)]) v = &*shown;

  // Without a decoded name the old text stays. The length is passed along, so the name needs no
  // terminating zero.
  if (patch.HasName)
    ePatchName->setText(
        QString::fromLatin1(patch.Name.data(), static_cast<qsizetype>(patch.Name.size())));

  // A patch with fewer variations than the panel offers has nothing to show for the others.
  ShowSettings(v);
}

// ---- Patch-file upload ----

void TfrmG2USBInterface::bUpLoadPatchClick() {
  // The file is chosen, read and, when damaged, asked about before anything is submitted.
  const std::string fileName = ChooseUploadFile ? ChooseUploadFile() : ShowOpenDialog();
  // An empty name means the choice was cancelled, and nothing has been read or submitted yet.
  if (fileName.empty()) return;

  // Read once, on the window's thread. The shared pointer keeps the prepared data alive until the
  // link's thread has used it, after this function has returned.
  auto upload = std::make_shared<TPreparedUpload>(PrepareUploadFile(fileName));
  // When the answer is no, the upload ends here and the link never hears of it.
  if (!SendDespiteDamage(*upload, fileName, AskSendDamaged)) return;
  auto result = std::make_shared<TActionResult>();
  Submit([slot = SelectedSlot(), upload,
          result](TLinkSide& link) { *result = link.Actions().UploadPrepared(slot, *upload); },
         [this, fileName, result](const TLinkDoor::TEnding& ending) {
           if (ending.End != TLinkDoor::TEnd::Done) return;
           // A skipped upload changes nothing on the panel and an unusable file only brings a
           // warning; the other two outcomes go on to the refresh.
           switch (result->Status) {
             case TActionResult::TStatus::Skipped:
               return;
             case TActionResult::TStatus::BadFile:
               ShowMessage(QMessageBox::Warning,
                           QString::fromLatin1(ConsoleTexts::UnusableFile)
                               .arg(QFile::decodeName(QByteArray::fromStdString(fileName)),
                                    QString::fromUtf8(result->Reason)));
               return;
             case TActionResult::TStatus::Done:
             case TActionResult::TStatus::Failed:
               break;
           }
           // Redraws the selected slot from View, after a failed upload as well as a finished one.
           UpdateControls();
         });
}
