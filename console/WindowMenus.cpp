/*
 * Builds the console's menus and status line and carries out their commands. Handlers run inside
 * the window's RunHandler and report a failure by throwing its text. Work on the G2 goes through
 * Side.Submit, Side.Finish or Side.Reconnect and continues in the ending passed along, so data
 * needed there is captured by value or shared. Questions and file choices go through the function
 * members Confirm, ChooseSaveFile and ChooseFolder, which the constructor fills with dialogs.
 * UpdateStatus derives both the status text and whether Save patch is enabled, and must run after
 * a change to what they depend on.
 */
#include "WindowMenus.h"

#include <link.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "DownloadHistory.h"
#include "FileFilters.h"
#include "LogArea.h"
#include "LogFile.h"
#include "ReadmeLocation.h"
#include "SlotBackup.h"
#include "UnitVelorn.h"
#include "VelornPatchFile.h"
#include "VelornVersion.h"

namespace {

// The file of the libusb 0.1 library loaded into this process, without its folder; empty when
// none is loaded.
QString LoadedLibUsbFile() {
  std::string path;
  // The callback is a plain C function pointer and can capture nothing, so the result travels
  // through the data pointer. Returning 1 ends the walk at the first match, 0 goes on to the next
  // loaded object.
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) {
        const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.find("/libusb-0.1.so") == std::string::npos) return 0;
        *static_cast<std::string*>(data) = name;
        return 1;
      },
      &path);
  if (path.empty()) return {};
  // The loaded name is the soname link; the file it points at carries the full version.
  if (char* real = realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  return QFileInfo(QFile::decodeName(path.c_str())).fileName();
}

// Each failure gets a line of its own below the first sentence. The tail is appended as it is, so
// it brings its own line break.
[[noreturn]] void ThrowIncomplete(const std::vector<std::string>& failures,
                                  const std::string& tail) {
  std::string text = "The backup is not complete.";
  for (const std::string& failure : failures) text += "\n" + failure;
  throw std::runtime_error(text + tail);
}

}  // namespace

// With a line spacing of 16, a document margin of 4, a frame of 1 and a scroll bar 14 high, the
// log needs 48 + 8 + 2 + 14 = 72 pixels below the panel.
QSize MinimumClientSize(const QPlainTextEdit& memo) {
  // The log keeps three lines with its frame and its horizontal scroll bar.
  const int logHeight = 3 * memo.fontMetrics().lineSpacing() +
                        static_cast<int>(2 * memo.document()->documentMargin()) +
                        2 * memo.frameWidth() + memo.horizontalScrollBar()->sizeHint().height();
  // The design width is the narrowest at which the right-anchored buttons stay clear of the
  // button row and the groups, which reach almost to the right edge, are whole.
  return {VelornClientWidth, VelornPanelHeight + logHeight};
}

// Window is taken from Side because the parameter has been moved from by then, which relies on
// Side being initialised first.
TWindowMenus::TWindowMenus(TWindowSide window)
    : QObject(&window.Window), Side(std::move(window)), Window(Side.Window) {
  setObjectName(QStringLiteral("WindowMenus"));
  // Whatever the log holds at this moment counts as the notice: LogLines leaves that many lines
  // out and Clear log writes them back. The window must therefore have written its notice before
  // the menus are made, and nothing else.
  Notice = AllLogAreaLines();
  ChooseSaveFile = [this](const QString& caption, const QString& suggestedName) {
    return ShowSaveDialog(caption, suggestedName);
  };
  Confirm = [this](const QString& question) {
    return QMessageBox::question(&Window, QStringLiteral("Velorn"), question) == QMessageBox::Yes;
  };
  ChooseFolder = [this](const QString& caption) {
    return QFile::encodeName(QFileDialog::getExistingDirectory(&Window, caption, BackupFolder))
        .toStdString();
  };

  // A null handler leaves the item unconnected, for the caller to tie to a button or to the window
  // itself.
  auto item = [this](QMenu* menu, const char* name, const char* text, QKeySequence shortcut,
                     void (TWindowMenus::*handler)()) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    if (handler != nullptr)
      connect(action, &QAction::triggered, this,
              [this, handler] { Side.RunHandler([this, handler] { (this->*handler)(); }); });
    return action;
  };
  QMenuBar* bar = Window.menuBar();
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  miUploadPatch = item(file, "miUploadPatch", "&Upload patch…", {}, nullptr);
  // The item presses the button, so while the button is disabled the item does nothing either.
  connect(miUploadPatch, &QAction::triggered, &Side.Upload, &QPushButton::click);
  miSavePatch = item(file, "miSavePatch", "&Save patch…", QKeySequence(QStringLiteral("Ctrl+S")),
                     &TWindowMenus::miSavePatchClick);
  miBackUpAllSlots = item(file, "miBackUpAllSlots", "&Back up all slots…", {},
                          &TWindowMenus::miBackUpAllSlotsClick);
  file->addSeparator();
  miSaveLog = item(file, "miSaveLog", "Save &log…", QKeySequence(QStringLiteral("Ctrl+Shift+S")),
                   &TWindowMenus::miSaveLogClick);
  file->addSeparator();
  miReconnect =
      item(file, "miReconnect", "&Reconnect to the G2", {}, &TWindowMenus::miReconnectClick);
  file->addSeparator();
  miQuit = item(file, "miQuit", "&Quit", QKeySequence(QStringLiteral("Ctrl+Q")), nullptr);
  // Closing the window, rather than leaving the event loop directly, gives the window its close
  // event.
  connect(miQuit, &QAction::triggered, &Window, &QWidget::close);

  QMenu* edit = Edit = bar->addMenu(QStringLiteral("&Edit"));
  miCopy = item(edit, "miCopy", "&Copy", QKeySequence::Copy, &TWindowMenus::miCopyClick);
  miSelectAll = item(edit, "miSelectAll", "Select &All", QKeySequence::SelectAll,
                     &TWindowMenus::miSelectAllClick);
  edit->addSeparator();
  miClearLog = item(edit, "miClearLog", "C&lear log", {}, &TWindowMenus::miClearLogClick);

  // Windows of their own beside the console's (the Patch explorer).
  View = bar->addMenu(QStringLiteral("&View"));

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  miAbout = item(help, "miAbout", "&About Velorn", {}, &TWindowMenus::miAboutClick);

  lDeviceStatus = new QLabel(Window.statusBar());
  lDeviceStatus->setObjectName(QStringLiteral("lDeviceStatus"));
  Window.statusBar()->addWidget(lDeviceStatus);
  // Needs the label and miSavePatch, so it cannot move above the lines that create them.
  UpdateStatus();

  // Return in the message line sends it, as Send Msg does.
  connect(&Side.Command, &QLineEdit::returnPressed, &Side.Send, &QPushButton::click);

  Window.centralWidget()->setMinimumSize(MinimumClientSize(Side.Log));
  // resize() covers the menu bar and the status bar too, so their heights are added to that of the
  // client area.
  Window.resize(VelornClientWidth, VelornClientHeight + bar->sizeHint().height() +
                                       Window.statusBar()->sizeHint().height());
}

void TWindowMenus::SetVirtualG2(bool value) {
  VirtualG2 = value;
  UpdateStatus();
}

void TWindowMenus::SetUnplugged(bool value) {
  Unplugged = value;
  UpdateStatus();
}

void TWindowMenus::SetCaptureFile(const QString& file) {
  CaptureFile = file;
  UpdateStatus();
}

// The order decides: unplugged wins even while the link still counts as active, and the capture's
// hint shows only until a G2 has been opened once. After that a closed link reads plainly "no G2".
QString TWindowMenus::DeviceStatus() const {
  const TLinkView& link = Side.Link;
  if (Unplugged) return QStringLiteral("G2 unplugged");
  // A capture holds a G2's traffic or is not written at all; whoever waits for one is told.
  if (!link.Active && !EverOpened && !CaptureFile.isEmpty())
    return QStringLiteral("no G2: the capture \"%1\" is written only once one is opened")
        .arg(CaptureFile);
  if (!link.Active) return QStringLiteral("no G2");
  if (VirtualG2) return QStringLiteral("virtual G2");
  return QStringLiteral("G2 on bus %1, device %2")
      .arg(QString::fromLocal8Bit(link.Bus.c_str()), QString::fromLocal8Bit(link.Device.c_str()));
}

void TWindowMenus::UpdateStatus() {
  // Set here and never cleared here, so an opened G2 is remembered only if this runs while the
  // link is active. It comes before the text, which depends on it.
  if (Side.Link.Active) EverOpened = true;
  lDeviceStatus->setText(DeviceStatus());
  miSavePatch->setEnabled(SelectedDownload() != nullptr);
}

// Null when no slot from 0 to 3 is selected or when the slot's last download has an empty body.
// The pointer leads into the download history, which keeps the ownership.
const TG2USBInterface::TDownloadedPatch* TWindowMenus::SelectedDownload() const {
  const int slot = Side.SelectedSlot();
  if (slot < 0 || slot > 3) return nullptr;
  const auto& patch = Side.Downloads.Last(slot);
  return patch.Body.empty() ? nullptr : &patch;
}

// Names the library found at run time beside the version built with, for libusb and for Qt, as the
// two can differ on a user's system.
QString TWindowMenus::AboutText() const {
  const QString libUsbFile = LoadedLibUsbFile();
  const QString libUsb = QStringLiteral("libusb 0.1: %1 (built with %2)")
                             .arg(libUsbFile.isEmpty() ? QStringLiteral("not loaded") : libUsbFile,
                                  QStringLiteral(VELORN_LIBUSB_BUILD_VERSION));
  QStringList lines{
      QStringLiteral("Velorn %1").arg(QString::fromLatin1(VelornVersion)),
      QStringLiteral("A test console for the G2 synthesizer."),
      QString(),
      QStringLiteral("Licence: GPL-3.0-or-later (the GNU General Public License, version 3 or "
                     "any later version)."),
      QString(),
      QStringLiteral("Qt %1 (built with %2)")
          .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR)),
      libUsb,
  };
  if (VirtualG2) lines << QStringLiteral("The virtual G2 answers in place of the USB library.");
  lines << QString()
        << QStringLiteral("README: %1").arg(ReadmePath(QCoreApplication::applicationDirPath()));
  return lines.join(QLatin1Char('\n'));
}

QStringList TWindowMenus::AllLogAreaLines() const {
  // Lines still held back must be in the document before it is read.
  Side.LogLines.Flush();
  return WrittenLogLines(*Side.Log.document());
}

// With a notice of 3 lines and 10 in the area, the last 7 are returned.
QStringList TWindowMenus::LogLines() const { return AllLogAreaLines().mid(Notice.size()); }

// The caption also selects the file filter: exactly "Save log" gives the log's, any other caption
// the patch's. A cancelled dialog gives an empty path, on which the callers give up.
std::string TWindowMenus::ShowSaveDialog(const QString& caption, const QString& suggestedName) {
  // The question before replacing a file is asked here, with the others, not by the dialog.
  const QString filters = QString::fromLatin1(
      caption == QLatin1String("Save log") ? FileFilters::Log : FileFilters::Patch);
  const QString name = QFileDialog::getSaveFileName(&Window, caption, suggestedName, filters,
                                                    nullptr, QFileDialog::DontConfirmOverwrite);
  return QFile::encodeName(name).toStdString();
}

// Asks only about an existing regular file. For a free name, or a folder of that name, it answers
// true and leaves the outcome to the saving.
bool TWindowMenus::MayReplace(const std::string& path) {
  const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(path)));
  return !info.isFile() ||
         Confirm(QStringLiteral("\"%1\" already exists. Replace it?").arg(info.fileName()));
}

// A failed save is shown as an error, with the saver's own sentence.
static void ThrowUnlessSaved(const TSaveResult& result) {
  if (!result.Saved) throw std::runtime_error(result.Message);
}

void TWindowMenus::miSavePatchClick() {
  // Looked up afresh, since the item's enabled state dates from the last UpdateStatus.
  const TG2USBInterface::TDownloadedPatch* patch = SelectedDownload();
  if (patch == nullptr) return;
  const int slot = Side.SelectedSlot();
  const std::string path = ChooseSaveFile(QStringLiteral("Save patch"),
                                          QString::fromStdString(VelornPatchFileName(patch->Name)));
  if (path.empty() || !MayReplace(path)) return;
  ThrowUnlessSaved(SaveDownloadedPatch(path, slot, *patch, true));
}

void TWindowMenus::miBackUpAllSlotsClick() {
  const std::string folder = ChooseFolder(QStringLiteral("Back up all slots into"));
  // An empty path means that the choice was cancelled.
  if (folder.empty()) return;
  // The downloads run on the link; the question and the files come once they all came back.
  auto downloads = std::make_shared<TBackupDownloads>();
  Side.Submit(
      [downloads](TLinkSide& link) {
        *downloads = DownloadForBackup(
            link.Actions(), link.G2(), [&link](int, int, const std::string& next) {
              link.SetContext(
                  QStringLiteral("Back up all slots: %1").arg(QString::fromStdString(next)));
              // Asked before each next step, so that Stop takes effect between downloads and not
              // only after the last.
              return !link.StopRequested();
            });
      },
      [this, downloads, folder](const TLinkDoor::TEnding& ending) {
        // A run that was stopped, failed or was cancelled asks nothing and writes nothing.
        if (ending.End != TLinkDoor::TEnd::Done || downloads->Cancelled) return;
        WriteBackupFiles(downloads, folder);
      });
}

// May run several times for one backup: when the writing gives up over a new file, it is called
// again with the same downloads, so the G2 is not read a second time.
void TWindowMenus::WriteBackupFiles(const std::shared_ptr<const TBackupDownloads>& downloads,
                                    const std::string& folder) {
  const QString folderName = QFile::decodeName(QByteArray::fromStdString(folder));
  // A backup is the whole G2 or nothing: the files of before stay as they were.
  if (!downloads->Failures.empty()) ThrowIncomplete(downloads->Failures, "\nNo file was written.");
  // The question is asked here; the files are written on the link's thread, as the disk may
  // take longer than the window can wait without freezing. A file that appeared after the
  // question is not replaced unasked: the writing gives up, and the question comes again.
  const std::vector<std::string> existing = ExistingBackupFiles(*downloads, folder);
  // With no file there no question is asked, and the writing then accepts only a folder that still
  // has none of them.
  if (!existing.empty() &&
      !Confirm(QStringLiteral("%1 of the backup's files already exist in \"%2\". Replace them?")
                   .arg(existing.size())
                   .arg(folderName)))
    return;
  auto report = std::make_shared<TBackupReport>();
  Side.Finish(
      [downloads, folder, existing, report](TLinkSide&) {
        *report = WriteBackup(*downloads, folder, [&existing](const std::vector<std::string>& now) {
          // If a and b were there at the question, finding a, b and c now gives false, as nobody
          // agreed to replace c. Finding only a is fine.
          return std::all_of(now.begin(), now.end(), [&existing](const std::string& file) {
            return std::find(existing.begin(), existing.end(), file) != existing.end();
          });
        });
      },
      [this, downloads, folder, folderName, report](const TLinkDoor::TEnding& ending) {
        if (ending.End != TLinkDoor::TEnd::Done) return;
        // Looked at before the failures: a cancelled writing leads to a new question, not to an
        // error.
        if (report->Cancelled) {
          WriteBackupFiles(downloads, folder);
          return;
        }
        // No tail here, because some of the files may have been written before the failure.
        if (!report->Failures.empty()) ThrowIncomplete(report->Failures, {});
        Window.statusBar()->showMessage(QStringLiteral("Backed up %1 files into %2")
                                            .arg(report->Written.size())
                                            .arg(folderName),
                                        10000);
      });
}

void TWindowMenus::miSaveLogClick() {
  const std::string path = ChooseSaveFile(QStringLiteral("Save log"), QStringLiteral("velorn.log"));
  if (path.empty() || !MayReplace(path)) return;
  // The notice is left out of the file. The bytes stay in this local, as the view handed to the
  // saver does not own them.
  const QByteArray text = LogFileText(LogLines());
  ThrowUnlessSaved(SaveFileSafely(path, std::string_view(text.constData(), text.size()), true));
}

void TWindowMenus::miReconnectClick() {
  // The ending's outcome is not examined: the panel is reset and the status renewed whether or not
  // a G2 was opened.
  Side.Reconnect([this](const TLinkDoor::TEnding&) {
    // What was decoded from the device before is gone with the old link: the panel shows
    // nothing of it until a patch is read again.
    Side.ShowStartStates();
    UpdateStatus();
  });
}

// The menu's shortcut takes Ctrl+C for the whole window, so a focused line edit has to be served
// here. With the focus anywhere else the log's selection is copied.
void TWindowMenus::miCopyClick() {
  if (auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
    line->copy();
    return;
  }
  Side.Log.copy();
}

void TWindowMenus::miSelectAllClick() {
  // Chosen by focus as in miCopyClick, so that the two commands act on the same text.
  if (auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
    line->selectAll();
    return;
  }
  Side.Log.selectAll();
}

// The notice is put back rather than the log left empty, because LogLines drops that many lines
// from the top. Without it the first lines logged afterwards would be missing from a saved log.
void TWindowMenus::miClearLogClick() {
  Side.LogLines.Flush();
  QTextCursor cursor(Side.Log.document());
  cursor.select(QTextCursor::Document);
  // Inserting over the selection replaces the whole text in one edit. The line separators keep the
  // notice's lines together in a single paragraph.
  cursor.insertText(Notice.join(QChar::LineSeparator));
  Side.Log.moveCursor(QTextCursor::Start);
}

void TWindowMenus::miAboutClick() {
  QMessageBox::about(&Window, QStringLiteral("About Velorn"), AboutText());
}
