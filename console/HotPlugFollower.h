// The window follows the G2 as udev sees it come and go: an unplugged G2 is closed at once and
// the status bar says so; a G2 plugged in while none is open is opened as at the program start.
#pragma once

#include <QObject>

class QString;
class THotPlugMonitor;
class TfrmG2USBInterface;

class THotPlugFollower final : public QObject {
 public:
  // Follows monitor's reports (not owned; a child of the window or longer-lived).
  THotPlugFollower(TfrmG2USBInterface& window, THotPlugMonitor& monitor);

  void OnUnplugged(const QString& devNode);
  void OnPluggedIn();

 private:
  void CloseUnplugged(const QString& devNode);

  TfrmG2USBInterface& Window;
};
