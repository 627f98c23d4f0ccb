// What the window remembers between runs: its size and place, the folders its file dialogs
// opened last, the Watch toggle (in velorn.conf of the user's XDG config folder), and the
// messages sent from the message line (in the XDG state folder: they are history, not choice).
// Both are written through the safe writer. A settings file that cannot be read, or is not one,
// is told in one line, kept as it is, and the window starts as new; settings that cannot be
// written are named once in the window's status bar.
#pragma once

#include <QString>
#include <QVariantMap>
#include <iosfwd>

class TfrmG2USBInterface;

class TWindowSettings final {
 public:
  // Reads the files; err takes the one line about a file that cannot be used.
  explicit TWindowSettings(std::ostream& err);
  ~TWindowSettings();
  TWindowSettings(const TWindowSettings&) = delete;
  TWindowSettings& operator=(const TWindowSettings&) = delete;

  // Gives the window what was kept and keeps what changes from now on; names in its status bar
  // settings that cannot be kept. Call once, before the window is shown; the window must outlive
  // this object or be saved first.
  void Attach(TfrmG2USBInterface& window);
  // Writes the window's geometry, the toggle and the message history.
  void Save();

  static QString ConfigFile();   // $XDG_CONFIG_HOME/velorn/velorn.conf
  static QString HistoryFile();  // $XDG_STATE_HOME/velorn/messages

  QString Folder(const QString& dialog) const;
  void SetFolder(const QString& dialog, const QString& folder);

 private:
  // Writes the settings; a failure is told once, in the status bar when there is a window.
  void Write();
  void WriteMessages(const QStringList& entries);
  void Tell(const QString& why);

  QVariantMap Values;
  TfrmG2USBInterface* Window = nullptr;
  bool Usable = true;  // false when the file could not be read: it is then not written either
  QString Unusable;    // why, for the status bar
  bool Told = false;
};
