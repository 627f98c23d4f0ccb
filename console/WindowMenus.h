// The menu bar, the status bar and the keyboard shortcuts around the window's client area,
// which keeps its layout: the window grows by the bars' height.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QAction;
class QLabel;
class TfrmG2USBInterface;

class TWindowMenus final : public QObject {
 public:
  // Asks for a file to write; suggestedName is offered. An empty name means the user cancelled.
  using TSaveFileChooser =
      std::function<std::string(const QString& caption, const QString& suggestedName)>;
  // Asks a yes/no question; true for yes.
  using TQuestion = std::function<bool(const QString& question)>;

  // Builds the bars on the window (a child of it) and sizes the window so that the client area
  // has its design size. The log area holds only the notice when this is called.
  explicit TWindowMenus(TfrmG2USBInterface& window);

  // The status bar and the About box name the virtual G2 instead of the system's libusb.
  void SetVirtualG2(bool value);
  // Shows whether a G2 is open, after the device was opened or closed.
  void UpdateStatus();
  QString DeviceStatus() const;
  QString AboutText() const;

  // The log's own lines, after the notice.
  QStringList LogLines() const;

  // Handlers of the menu items.
  void miSaveLogClick();
  void miReconnectClick();
  void miCopyClick();
  void miSelectAllClick();
  void miClearLogClick();
  void miAboutClick();

  // Seams that tests answer in place of the modal dialogs.
  TSaveFileChooser ChooseSaveFile;
  TQuestion Confirm;

  QAction* miUploadPatch;
  QAction* miSaveLog;
  QAction* miReconnect;
  QAction* miQuit;
  QAction* miCopy;
  QAction* miSelectAll;
  QAction* miClearLog;
  QAction* miAbout;
  QLabel* lDeviceStatus;

 private:
  QStringList AllLogAreaLines() const;
  std::string ShowSaveDialog(const QString& caption, const QString& suggestedName);
  // Asks before replacing a file, then writes it; a failure is shown to the user.
  void SaveFile(const std::string& path, const QByteArray& bytes, const QString& what);

  TfrmG2USBInterface& Window;
  QStringList Notice;
  bool VirtualG2 = false;
};

// The smallest client area at which no control covers another and the log keeps a few lines.
QSize MinimumClientSize(const TfrmG2USBInterface& window);
