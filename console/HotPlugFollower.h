// The window follows the G2 as udev sees it come and go. Unplugged, the status bar says so at
// once, and the G2 is closed through the link's door as soon as no command runs (one under way
// fails at its transfer meanwhile); a G2 plugged in while none is open is opened as at the
// program start, as soon as no command runs. Every order of the two during a command comes to
// the same: what was reported last is what the window follows.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class THotPlugMonitor;
class TLinkDoor;
struct TLinkView;

class THotPlugFollower final : public QObject {
 public:
  // What the follower works through: the link's door and the window's few answers to it.
  struct TWindowSide {
    TLinkDoor& Door;
    const TLinkView& Link;                   // the link as the window last heard of it
    std::function<void(bool)> SetUnplugged;  // the status bar says "G2 unplugged", or not
    std::function<void()> ShowOpened;        // a G2 opened afresh: nothing decoded is shown
    std::function<void()> UpdateStatus;      // the status bar after a change of the link
  };

  // Follows monitor's reports (not owned; a child of the window or longer-lived).
  THotPlugFollower(TWindowSide window, THotPlugMonitor& monitor, QObject* parent);

  void OnUnplugged(const QString& devNode);
  void OnPluggedIn();

 private:
  // Hands what was reported to the link once nothing else runs.
  void Follow();

  TWindowSide Window;
  std::vector<QString> Gone;  // device nodes reported unplugged, not yet followed
  bool Plugged = false;       // a G2 was plugged in, not yet followed
  bool Following = false;     // a command of ours runs
};
