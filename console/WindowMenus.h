// The menu bar, the status bar and the keyboard shortcuts around the window's client area,
// which keeps its layout: the window grows by the bars' height.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "G2_USB.h"
#include "LinkDoor.h"
#include "SlotBackup.h"

class QAction;
class QMenu;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class TDownloadHistory;
class TMemoLines;
struct TLinkView;

class TWindowMenus final : public QObject {
 public:
  // Asks for a file to write; suggestedName is offered. An empty name means the user cancelled.
  using TSaveFileChooser =
      std::function<std::string(const QString& caption, const QString& suggestedName)>;
  // Asks a yes/no question; true for yes.
  using TQuestion = std::function<bool(const QString& question)>;
  // Asks for a folder; empty means the user cancelled.
  using TFolderChooser = std::function<std::string(const QString& caption)>;

  // What the bars work on: the window's frame, the log area, a few controls and the link's door.
  struct TWindowSide {
    QMainWindow& Window;  // holds the bars; the dialogs' parent; Quit closes it
    QPlainTextEdit& Log;
    TMemoLines& LogLines;
    QLineEdit& Command;  // Return sends it, as Send does
    QPushButton& Send;
    QPushButton& Upload;    // File → Upload clicks it
    const TLinkView& Link;  // as the window last heard of it
    std::function<int()> SelectedSlot;
    TDownloadHistory& Downloads;
    // Runs a menu's handler as the window runs its own (an exception is shown).
    std::function<void(const std::function<void()>&)> RunHandler;
    // A command the user asked for; one that finishes what the user agreed to (a backup's
    // files): never shown running, and a Stop leaves it to end.
    std::function<void(TLinkDoor::TRun, TLinkDoor::TDone)> Submit, Finish;
    std::function<void(TLinkDoor::TDone)> Reconnect;
    std::function<void()> ShowStartStates;
  };

  // Builds the bars on the window (a child of it) and sizes the window so that the client area
  // has its design size. The log area holds only the notice when this is called.
  explicit TWindowMenus(TWindowSide window);

  // The status bar and the About box name the virtual G2 instead of the system's libusb.
  void SetVirtualG2(bool value);
  // The status bar says the G2 was unplugged until a G2 is open again.
  void SetUnplugged(bool value);
  // The file --capture names: while no G2 has been opened, the status says it is not written.
  void SetCaptureFile(const QString& file);
  // Shows whether a G2 is open, and offers Save patch when the selected slot holds a
  // downloaded patch; after every handler.
  void UpdateStatus();
  QString DeviceStatus() const;
  QString AboutText() const;

  // The log's own lines, after the notice.
  QStringList LogLines() const;

  // Handlers of the menu items.
  void miSavePatchClick();
  void miBackUpAllSlotsClick();
  void miSaveLogClick();
  void miReconnectClick();
  void miCopyClick();
  void miSelectAllClick();
  void miClearLogClick();
  void miAboutClick();

  // Seams that tests answer in place of the modal dialogs.
  TSaveFileChooser ChooseSaveFile;
  TQuestion Confirm;
  TFolderChooser ChooseFolder;
  // Where the folder dialog opens; empty for the current folder.
  QString BackupFolder;

  QAction* miUploadPatch;
  QAction* miSavePatch;
  QAction* miBackUpAllSlots;
  QAction* miSaveLog;
  QAction* miReconnect;
  QAction* miQuit;
  QAction* miCopy;
  QAction* miSelectAll;
  QAction* miClearLog;
  QAction* miAbout;
  QMenu* Edit = nullptr;
  QMenu* View = nullptr;
  QLabel* lDeviceStatus;

 private:
  QStringList AllLogAreaLines() const;
  std::string ShowSaveDialog(const QString& caption, const QString& suggestedName);
  // Writes a backup whose downloads all came back, after asking before replacing files.
  void WriteBackupFiles(const std::shared_ptr<const TBackupDownloads>& downloads,
                        const std::string& folder);
  // Asks before replacing a file; false when the user says no.
  bool MayReplace(const std::string& path);
  // The selected slot's downloaded patch, or null.
  const TG2USBInterface::TDownloadedPatch* SelectedDownload() const;

  TWindowSide Side;
  QMainWindow& Window;
  QStringList Notice;
  bool VirtualG2 = false;
  bool Unplugged = false;
  QString CaptureFile;
  bool EverOpened = false;  // a G2 was opened: the capture holds its traffic
};

// The smallest client area at which no control covers another and the log keeps a few lines.
QSize MinimumClientSize(const QPlainTextEdit& log);
