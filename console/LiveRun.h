// The window while a command runs on the link's thread: after a moment the status bar names the
// running request and its seconds, how many commands wait behind it, and offers Stop; the
// controls that start an exchange are greyed out meanwhile. Stop, or Esc, shows the command
// stopped at once. One Esc serves the whole window: what it means follows the state.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class QShortcut;
class QStatusBar;
class QTimer;
class QWidget;
class TLinkDoor;

class TLiveRun final : public QObject {
 public:
  // Adds the running label and Stop to bar, no taller than barHeight, and Esc to window.
  TLiveRun(TLinkDoor& door, QWidget& window, QStatusBar& bar, int barHeight);

  // What is greyed out while a command shows running.
  void SetExchangeControls(std::vector<QWidget*> controls, std::vector<QAction*> items);
  // Asked first when Esc is pressed; true when it took the key (an open, focused find bar).
  std::function<bool()> EscapeTaken;
  // Asked last when Esc is pressed and nothing runs (an open find bar elsewhere closes).
  std::function<void()> EscapeIdle;
  // Called when the controls come back after a command.
  std::function<void()> OnShownIdle;

  // The door's title and context events.
  void SetTitle(const std::string& title);
  void SetContext(const QString& context);
  // Ends the running command and drops those waiting.
  void Stop();
  QString RunningText() const;
  bool Shown() const { return IsShown; }

  QLabel* lRunning;
  QPushButton* bStop;

  // After this long a command counts as running and the status bar shows it.
  static constexpr int ShowAfterMs = 150;

 private:
  void Started();
  void Ended();
  void ShowRunning(bool running);
  void EnableExchanges(bool enabled);

  TLinkDoor& Door;
  bool IsShown = false;
  QString Title;
  QString Context;
  QElapsedTimer Clock;
  QTimer* Ticker;
  QShortcut* Escape;
  std::vector<QWidget*> Controls;
  std::vector<QAction*> Items;
};
