// File → Run script…: a velorn-cli script run in the window. The same parser and the same
// actions as velorn-cli, one at a time on the worker thread: the log is what velorn-cli prints
// for the script. A script with a bad line is refused whole, before anything is sent, as
// velorn-cli refuses it. While it runs, the status bar shows the line it is on and Stop ends it;
// a line whose action fails is named in the status bar and the script goes on.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <string>

class QAction;
class TfrmG2USBInterface;

class TScriptRun final : public QObject {
  Q_OBJECT

 public:
  // Asks for the script to run; an empty name means the user cancelled.
  using TScriptChooser = std::function<std::string()>;

  // Adds File → Run script… to the menu of after, right after it; a child of the window.
  TScriptRun(TfrmG2USBInterface& window, QAction& after);

  // Runs the script in file. A file that cannot be read, or a bad line, is shown to the user
  // and nothing is sent.
  void Run(const std::string& file);

  QAction* miRunScript;
  // A seam that tests answer in place of the file dialog.
  TScriptChooser ChooseScript;
  // The lines of the last run whose action failed, as the status bar names them:
  // "script line 3: save: slot C holds no downloaded patch; download it first".
  QStringList Failures;

 private:
  // In the status bar: done or stopped (where), and the failed lines.
  void ShowOutcome(bool stopped, const std::string& where);

  TfrmG2USBInterface& Window;
};
