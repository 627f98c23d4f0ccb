#include "HotPlugFollower.h"

#include <exception>
#include <memory>

#include "DownloadHistory.h"
#include "HotPlugMonitor.h"
#include "UnitVelorn.h"
#include "WindowMenus.h"

THotPlugFollower::THotPlugFollower(TfrmG2USBInterface& window, THotPlugMonitor& monitor)
    : QObject(&window), Window(window) {
  connect(&monitor, &THotPlugMonitor::G2Unplugged, this, &THotPlugFollower::OnUnplugged);
  connect(&monitor, &THotPlugMonitor::G2PluggedIn, this, [this] { OnPluggedIn(); });
  Window.Door->OnIdle = [this, before = Window.Door->OnIdle] {
    Follow();
    if (before) before();
  };
}

void THotPlugFollower::OnUnplugged(const QString& devNode) {
  const TLinkView& link = Window.View;
  // Another G2 leaving is not ours to follow.
  const QString node = QStringLiteral("/%1/%2").arg(QString::fromLocal8Bit(link.Bus.c_str()),
                                                    QString::fromLocal8Bit(link.Device.c_str()));
  if (link.Active && (devNode.isEmpty() || devNode.endsWith(node)))
    Window.Menus->SetUnplugged(true);
  Gone.push_back(devNode);
  // A plug-in told before this unplug is followed still: the scan finds whatever is there.
  Follow();
}

void THotPlugFollower::OnPluggedIn() {
  Plugged = true;
  Follow();
}

void THotPlugFollower::Follow() {
  if (Following || Window.Door->Busy() || (Gone.empty() && !Plugged)) return;
  std::vector<QString> gone;
  gone.swap(Gone);
  const bool plugged = Plugged;
  Plugged = false;
  Following = true;
  auto opened = std::make_shared<bool>(false);
  auto closed = std::make_shared<bool>(false);
  TLinkDoor::TCommand command;
  command.Kept = true;
  command.Quiet = true;
  command.Run = [gone, plugged, opened, closed](TLinkSide& link) {
    if (!gone.empty()) *closed = link.CloseIfAt(gone);
    // One G2 at a time, as at the start.
    if (!plugged || link.G2().GetUSBActive()) return;
    try {
      link.Reopen();
    } catch (const std::exception&) {
      // Nothing there yet, or gone again: the status bar goes on saying so.
    }
    *opened = link.G2().GetUSBActive();
  };
  command.Done = [this, opened, closed](const TLinkDoor::TEnding&) {
    Following = false;
    if (*closed) Window.Menus->SetUnplugged(true);
    if (*opened) {
      Window.Downloads->Clear();
      Window.ShowStartStates();
      Window.Menus->SetUnplugged(false);
    }
    Window.Menus->UpdateStatus();
  };
  Window.Door->Submit(std::move(command));
}
