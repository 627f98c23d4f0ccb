// The window's Watch G2 toggle: while it is on, the G2's interrupt endpoint is polled every
// WatchPollMs through the link's door, and every message the G2 sends of its own accord (a knob
// turned, a variation chosen on its panel) is logged as Poll G2 logs it. A poll that finds
// nothing says nothing. Commands go first: no poll is submitted while one runs or waits, and
// what the user asks for during a poll runs right after it.
#pragma once

#include <QObject>
#include <string>

class QAction;
class QTimer;
class TfrmG2USBInterface;

class TWatchG2 final : public QObject {
 public:
  // Adds the toggle, off, to the menu of after, right after it; a child of the window.
  TWatchG2(TfrmG2USBInterface& window, QAction& after);

  QAction* miWatch;

 private:
  void Poll();
  // Turns the watch off after a failed poll, and says why in the status bar.
  void End(const std::string& reason);

  TfrmG2USBInterface& Window;
  QTimer* Timer;
};
