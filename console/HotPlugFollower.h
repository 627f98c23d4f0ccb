// The window follows the G2 as udev sees it come and go. Unplugged, the status bar says so at
// once, and the G2 is closed through the link's door as soon as no command runs (one under way
// fails at its transfer meanwhile); a G2 plugged in while none is open is opened as at the
// program start, as soon as no command runs. Every order of the two during a command comes to
// the same: what was reported last is what the window follows.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

class THotPlugMonitor;
class TfrmG2USBInterface;

class THotPlugFollower final : public QObject {
 public:
  // Follows monitor's reports (not owned; a child of the window or longer-lived).
  THotPlugFollower(TfrmG2USBInterface& window, THotPlugMonitor& monitor);

  void OnUnplugged(const QString& devNode);
  void OnPluggedIn();

 private:
  // Hands what was reported to the link once nothing else runs.
  void Follow();

  TfrmG2USBInterface& Window;
  std::vector<QString> Gone;  // device nodes reported unplugged, not yet followed
  bool Plugged = false;       // a G2 was plugged in, not yet followed
  bool Following = false;     // a command of ours runs
};
