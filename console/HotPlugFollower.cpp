#include "HotPlugFollower.h"

#include <exception>
#include <memory>
#include <utility>

#include "HotPlugMonitor.h"
#include "LinkDoor.h"

THotPlugFollower::THotPlugFollower(TWindowSide window, THotPlugMonitor& monitor, QObject* parent)
    : QObject(parent), Window(std::move(window)) {
  connect(&monitor, &THotPlugMonitor::G2Unplugged, this, &THotPlugFollower::OnUnplugged);
  connect(&monitor, &THotPlugMonitor::G2PluggedIn, this, [this] { OnPluggedIn(); });
  Window.Door.AddIdleListener([this] { Follow(); });
}

void THotPlugFollower::OnUnplugged(const QString& devNode) {
  const TLinkView& link = Window.Link;
  // Another G2 leaving is not ours to follow.
  const QString node = QStringLiteral("/%1/%2").arg(QString::fromLocal8Bit(link.Bus.c_str()),
                                                    QString::fromLocal8Bit(link.Device.c_str()));
  if (link.Active && (devNode.isEmpty() || devNode.endsWith(node))) Window.SetUnplugged(true);
  Gone.push_back(devNode);
  // A plug-in told before this unplug is followed still: the scan finds whatever is there.
  Follow();
}

void THotPlugFollower::OnPluggedIn() {
  Plugged = true;
  Follow();
}

void THotPlugFollower::Follow() {
  if (Following || Window.Door.Busy() || (Gone.empty() && !Plugged)) return;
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
    if (*closed) Window.SetUnplugged(true);
    if (*opened) {
      Window.ShowOpened();
      Window.SetUnplugged(false);
    }
    Window.UpdateStatus();
  };
  Window.Door.Submit(std::move(command));
}
